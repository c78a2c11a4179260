#pragma once
// Saved grid layouts (personal, or shared on a project) and saved rule
// filters (each user's own). The state texts are JSON that only the screens
// read; here they are checked with the same SQLite functions as the tables'
// CHECK constraints, so a text that passes can always be stored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

namespace kv {

inline constexpr std::string_view kLayoutNotFound = "Layout not found.";
inline constexpr std::string_view kFilterNotFound = "Filter not found.";

// A saved grid layout, as stored and as the screen sends it (a new one has
// no id); the three state texts are JSON.
struct LayoutRow {
  std::optional<std::int32_t> id;
  std::string name;
  std::string window;
  bool shared = false;
  std::string columns;
  std::optional<std::string> group1;
  std::optional<std::string> group2;
  std::string sort;
  std::string filters;
};

// A stored layout travels as the layout the screen sends, with its id. Names
// keep their own 120-character rule; columns, sort, filters and rules are JSON texts.
template <>
struct Describe<LayoutRow> {
  using T = LayoutRow;
  static constexpr std::string_view path = "repo::codes::Layout";
  static constexpr auto fields = std::tuple{
      Field{"id", &T::id, {.optional = true}},
      Field{"name", &T::name, {.label = kOwnLengthRule}},
      Field{"window", &T::window},
      Field{"shared", &T::shared, {.doc = " Shared with everyone on the project (otherwise personal)."}},
      Field{"columns", &T::columns,
            {.label = kOwnLengthRule, .doc = " JSON text of the grid state (columns, widths, order, pinned, decimals)."}},
      Field{"group1", &T::group1, {.optional = true}},
      Field{"group2", &T::group2, {.optional = true}},
      Field{"sort", &T::sort, {.label = kOwnLengthRule, .doc = " JSON text: [{colId, sort}]."}},
      Field{"filters", &T::filters, {.label = kOwnLengthRule, .doc = " JSON text of the active filter."}}};
};

// Whether the text is one JSON value (white space around it allowed).
Result<bool> is_json_text(Connection& conn, const std::string& text);
// Whether the text is a JSON object whose key "rules" holds an array.
Result<bool> is_rule_filter_text(Connection& conn, const std::string& text);

// The window's layouts the user reaches from the project: their own personal
// ones (from any project) and those shared on this project, by name and id.
Result<std::vector<LayoutRow>> list_layouts(Connection& conn, std::int32_t user_id, std::int32_t project_id,
                                            const std::string& window);
// Whether a layout the user reaches from the project is shared; none when
// they reach no layout of that id.
Result<std::optional<bool>> reachable_layout_shared(Connection& conn, std::int32_t user_id, std::int32_t project_id,
                                                    std::int32_t layout_id);
// A new layout (shared: no owner) created in the project; answers its id.
Result<std::int32_t> insert_layout(Connection& conn, std::int32_t user_id, std::int32_t project_id,
                                   const LayoutRow& layout);
// Saves name, state texts and groupings over a reachable layout; notFound
// "Layout not found." when the user reaches none of that id.
Result<void> update_layout(Connection& conn, std::int32_t user_id, std::int32_t project_id, const LayoutRow& layout);
// Deletes a reachable layout; nothing when there is none.
Result<void> delete_layout(Connection& conn, std::int32_t user_id, std::int32_t project_id, std::int32_t layout_id);

// A saved rule filter (a new one has no id); `rules` is its JSON text.
struct FilterRow {
  std::optional<std::int32_t> id;
  std::string name;
  std::string rules;
};

template <>
struct Describe<FilterRow> {
  using T = FilterRow;
  static constexpr std::string_view path = "repo::codes::SavedFilter";
  static constexpr auto fields = std::tuple{
      Field{"id", &T::id, {.optional = true}},
      Field{"name", &T::name, {.label = kOwnLengthRule}},
      Field{"rules", &T::rules,
            {.label = kOwnLengthRule,
             .doc = " JSON text: {\"match\": \"all\"|\"any\", \"rules\": [{field, op, value}]}."}}};
};

// The user's saved filters by name and id.
Result<std::vector<FilterRow>> list_filters(Connection& conn, std::int32_t user_id);
Result<std::int32_t> insert_filter(Connection& conn, std::int32_t user_id, const std::string& name,
                                   const std::string& rules);
// Saves over one of the user's filters; notFound "Filter not found." when it
// is not theirs or does not exist.
Result<void> update_filter(Connection& conn, std::int32_t user_id, std::int32_t filter_id, const std::string& name,
                           const std::string& rules);
// Deletes one of the user's filters; nothing when it is not theirs.
Result<void> delete_filter(Connection& conn, std::int32_t user_id, std::int32_t filter_id);

}  // namespace kv
