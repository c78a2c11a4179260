#pragma once
// What the check of a subcontractor's application reads beside the
// subcontract's lines: the quantity measured on site per BOQ item up to a
// cut-off, and the BOQ quantity per item.
#include <cstdint>
#include <map>
#include <string_view>

#include "base/decimal.hpp"
#include "base/result.hpp"
#include "repo/db.hpp"

namespace kv {

// For the live records of the project, dates compared as YYYY-MM-DD text with
// `cutoff` (the day itself counts): approved sheets dated by then; sheets not
// rejected whose live request was approved by then (approved_date, else its
// date); approved requests with an item and no live sheet. Every counted item
// has an entry, also when its quantities add up to 0. No access check.
Result<std::map<std::int32_t, Decimal>> site_measured_qty(Connection& conn, std::int32_t project_id,
                                                          std::string_view cutoff);

// The live BOQ items of the project: id -> quantity.
Result<std::map<std::int32_t, Decimal>> boq_qty_by_item(Connection& conn, std::int32_t project_id);

}  // namespace kv
