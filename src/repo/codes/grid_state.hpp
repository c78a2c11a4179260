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

namespace kv {

inline constexpr std::string_view kLayoutNotFound = "Layout not found.";
inline constexpr std::string_view kFilterNotFound = "Filter not found.";

struct LayoutRow {
  std::int32_t id = 0;
  std::string name;
  std::string window;
  bool shared = false;
  std::string columns;
  std::optional<std::string> group1;
  std::optional<std::string> group2;
  std::string sort;
  std::string filters;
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

struct FilterRow {
  std::int32_t id = 0;
  std::string name;
  std::string rules;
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
