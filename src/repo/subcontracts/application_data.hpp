#pragma once
// What the check of a subcontractor's application reads beside the
// subcontract's lines and the quantity measured on site
// (repo/site/measured_qty.hpp): the BOQ quantity per item.
#include <cstdint>
#include <map>

#include "base/decimal.hpp"
#include "base/result.hpp"
#include "repo/db.hpp"

namespace kv {

// The live BOQ items of the project: id -> quantity.
Result<std::map<std::int32_t, Decimal>> boq_qty_by_item(Connection& conn, std::int32_t project_id);

}  // namespace kv
