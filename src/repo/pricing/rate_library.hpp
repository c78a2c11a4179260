#pragma once
// The workspace's rate library in the database, and the priced items of
// other projects that rate suggestions draw on beside it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/decimal.hpp"
#include "base/result.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

namespace kv::pricing {

// One library row as stored; no id for a row not saved yet.
struct LibraryRate {
  std::optional<std::int32_t> id;
  std::string code;
  std::string description;
  std::string unit;
  std::int64_t rate_s = 0;
  std::string currency;
  std::string source;
  std::optional<std::string> date;
  std::string tags;
};

inline constexpr std::size_t kLibraryListLimit = 2000;

// Live rows whose description, code or tags are LIKE `pattern` (every live
// row when the pattern is "%%"), by description in byte order, at most 2000.
Result<std::vector<LibraryRate>> search_library_rates(Connection& conn, std::string_view pattern);
// Whether the id names a live row.
Result<bool> library_rate_is_live(Connection& conn, std::int32_t id);
// Updates the row named by rate.id, or inserts a new row with a new uuid and
// answers its id; `now` is the stamp of updated_at (and created_at).
Result<std::int32_t> save_library_rate_row(Connection& conn, const LibraryRate& rate, std::string_view now);
Result<void> delete_library_rate_row(Connection& conn, std::int32_t id, std::string_view now);

// A priced item of another project, as a suggestion may offer it: the texts
// are the row's as read, valid only while it is handed over.
struct ForeignItem {
  std::int32_t project_id = 0;
  std::string_view reference;
  std::string_view description;
  std::string_view unit;
  std::int64_t rate_s = 0;
};

inline constexpr std::size_t kForeignItemLimit = 100'000;

// Hands `take` each live, non-summary item priced above zero of live projects
// other than `project_id`, by item id, at most 100,000.
Result<void> read_foreign_priced_items(Connection& conn, std::int32_t project_id,
                                       const std::function<void(const ForeignItem&)>& take);

// The code and currency of the project, deleted or not; notFound "Not found." without one.
struct ProjectCodeCurrency {
  std::string code;
  std::string currency;
};
Result<ProjectCodeCurrency> project_code_currency(Connection& conn, std::int32_t project_id);

// A live, non-summary BOQ item with its project; none when there is no such item.
struct LibrarySourceItem {
  std::int32_t project_id = 0;
  std::string reference;
  std::string description;
  std::string unit;
  std::int64_t rate_s = 0;
};
Result<std::optional<LibrarySourceItem>> live_leaf_item(Connection& conn, std::int32_t item_id);

}  // namespace kv::pricing

namespace kv {

template <>
struct Describe<pricing::LibraryRate> {
  using T = pricing::LibraryRate;
  static constexpr std::string_view path = "repo::pricing::LibraryRate";
  static constexpr auto fields = std::tuple{Field{"id", &T::id, {.optional = true}},
                                            Field{"code", &T::code},
                                            Field{"description", &T::description},
                                            Field{"unit", &T::unit},
                                            Field{"rate", &T::rate_s, {}, AsText<scaled_text_from_s>{}},
                                            Field{"currency", &T::currency},
                                            Field{"source", &T::source},
                                            Field{"date", &T::date, {.optional = true}},
                                            Field{"tags", &T::tags}};
};

}  // namespace kv
