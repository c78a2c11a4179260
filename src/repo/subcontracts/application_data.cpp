/*
 * Reads a project's BOQ quantities into a map by item id, where a missing id means the item is
 * deleted or belongs elsewhere.
 */
#include "repo/subcontracts/application_data.hpp"

#include "repo/sql.hpp"

namespace kv {

constexpr std::string_view kBoqQty = "SELECT id, qty_s FROM boq_items WHERE project_id = ?1 AND deleted_at IS NULL";

Result<std::map<std::int32_t, Decimal>> boq_qty_by_item(Connection& conn, std::int32_t project_id) {
  std::map<std::int32_t, Decimal> out;
  Statement stmt = KV_TRY(bound(conn, kBoqQty, project_id));
  while (KV_TRY(next_row(stmt))) out[stmt.column_int32(0)] = Decimal::from_s(stmt.column_int64(1));
  return out;
}

}  // namespace kv
