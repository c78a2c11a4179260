#pragma once
// The quantity measured on site per BOQ item up to a cut-off: the one
// definition that valuation, the commercial audit and subcontract checks share.
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "base/decimal.hpp"
#include "base/result.hpp"
#include "repo/db.hpp"

namespace kv {

using MeasuredQuantities = std::unordered_map<std::int32_t, Decimal>;

// For the live records of the project, dates compared as YYYY-MM-DD text with
// `cutoff` (the cut-off day counts): approved sheets dated by the cut-off;
// sheets not rejected whose live request was approved by then (approved_date,
// else its date); approved requests with an item and no live sheet of their
// own. Two statements; exact sums at 4 places; every counted item has an
// entry, also when its quantities add up to 0. Makes no access check.
Result<MeasuredQuantities> measured_qty_by_item(Connection& conn, std::int32_t project_id, std::string_view cutoff);

}  // namespace kv
