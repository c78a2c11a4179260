#include "repo/subcontracts/application_data.hpp"

#include "repo/sql.hpp"

namespace kv {

constexpr std::string_view kMeasuredSheets =
    "SELECT s.item_id, s.qty_s FROM measurement_sheets s "
    "LEFT JOIN inspection_requests r ON r.id = s.ir_id AND r.deleted_at IS NULL "
    "WHERE s.project_id = ?1 AND s.deleted_at IS NULL AND ((s.status = 'approved' AND s.date <= ?2) OR "
    "(r.status = 'approved' AND COALESCE(r.approved_date, r.date) <= ?2 AND s.status != 'rejected'))";
constexpr std::string_view kMeasuredRequests =
    "SELECT r.item_id, r.qty_s FROM inspection_requests r WHERE r.project_id = ?1 AND r.deleted_at IS NULL "
    "AND r.item_id IS NOT NULL AND r.status = 'approved' AND COALESCE(r.approved_date, r.date) <= ?2 "
    "AND NOT EXISTS (SELECT 1 FROM measurement_sheets s WHERE s.ir_id = r.id AND s.deleted_at IS NULL)";

Result<std::map<std::int32_t, Decimal>> site_measured_qty(Connection& conn, std::int32_t project_id,
                                                          std::string_view cutoff) {
  std::map<std::int32_t, Decimal> out;
  for (std::string_view sql : {kMeasuredSheets, kMeasuredRequests}) {
    Statement stmt = KV_TRY(bound(conn, sql, project_id, cutoff));
    while (KV_TRY(next_row(stmt))) out[stmt.column_int32(0)] += Decimal::from_s(stmt.column_int64(1));
  }
  return out;
}

constexpr std::string_view kBoqQty = "SELECT id, qty_s FROM boq_items WHERE project_id = ?1 AND deleted_at IS NULL";

Result<std::map<std::int32_t, Decimal>> boq_qty_by_item(Connection& conn, std::int32_t project_id) {
  std::map<std::int32_t, Decimal> out;
  Statement stmt = KV_TRY(bound(conn, kBoqQty, project_id));
  while (KV_TRY(next_row(stmt))) out[stmt.column_int32(0)] = Decimal::from_s(stmt.column_int64(1));
  return out;
}

}  // namespace kv
