#pragma once
// The stored bill and item curves of the time distribution, their one writer,
// the checks of a curve's target, and the cost loading of a schedule by month.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/result.hpp"
#include "domain/schedule/time_distribution.hpp"
#include "repo/db.hpp"

namespace kv {

inline constexpr std::string_view kChooseBillOrItem = "Choose a bill or an item.";

// A bill or a BOQ item whose curve is written.
struct DistTarget {
  enum class Kind { Bill, Item } kind = Kind::Bill;
  std::int32_t id = 0;
};

// The stored months of one curve and the source of its earliest row.
struct StoredCurve {
  MonthValues months;  // ascending, percentages with 4 places
  std::string source;
};

struct StoredCurves {
  std::unordered_map<std::int32_t, StoredCurve> bills, items;
};

// Every row of the project in one query, ordered by month.
Result<StoredCurves> load_stored_curves(Connection& conn, std::int32_t project_id);

// Exactly one id given, else invalid "Choose a bill or an item."; a live bill of
// the project ("Bill not found.") or a live non-summary item of it ("BOQ item not found.").
Result<DistTarget> resolve_dist_target(Connection& conn, std::int32_t project_id, std::optional<std::int32_t> bill_id,
                                       std::optional<std::int32_t> item_id);

// Replaces the target's whole curve (every source): the non-zero percentages,
// rounded to 4 places, with `source`. Opens no transaction: callers run it in
// theirs, with the version bump. A month given twice is "This value is already in use.".
Result<void> write_distribution(Connection& conn, std::int32_t project_id, const DistTarget& target,
                                const MonthValues& months, std::string_view source);

// Per activity of the schedule, its (month, cost) rows as read.
Result<std::unordered_map<std::string, MonthValues>> load_activity_cost_months(Connection& conn,
                                                                               std::int32_t schedule_id);

}  // namespace kv
