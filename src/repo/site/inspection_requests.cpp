/*
 * Reads and writes inspection requests, which are deleted by a timestamp and hidden from the list
 * from then on. Updates and deletes find their row by id alone, so the project check belongs to
 * the caller. Deleting also touches measurement_sheets, because sheets can point at a request.
 */
#include "repo/site/inspection_requests.hpp"

#include "base/clock.hpp"
#include "base/ulid.hpp"
#include "repo/sql.hpp"

namespace kv {

namespace {

constexpr std::string_view kListIr =
    "SELECT id, no, item_id, location, qty_s, status, date, approved_date, remarks FROM inspection_requests "
    "WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY date, no";
// The shared ?11 gives a new row the same creation and update time.
constexpr std::string_view kInsertIr =
    "INSERT INTO inspection_requests (uuid, project_id, no, item_id, location, qty_s, status, date, approved_date, "
    "remarks, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11)";
constexpr std::string_view kUpdateIr =
    "UPDATE inspection_requests SET no = ?2, item_id = ?3, location = ?4, qty_s = ?5, status = ?6, date = ?7, "
    "approved_date = ?8, remarks = ?9, updated_at = ?10 WHERE id = ?1";
constexpr std::string_view kDeleteIr = "UPDATE inspection_requests SET deleted_at = ?2 WHERE id = ?1";
constexpr std::string_view kUnlinkSheets = "UPDATE measurement_sheets SET ir_id = NULL WHERE ir_id = ?1";

}  // namespace

Result<std::vector<IrRecord>> list_ir_records(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn, kListIr, project_id));
  return read_rows<IrRecord>(stmt);
}

Result<std::int32_t> insert_ir(Connection& conn, std::int32_t project_id, const IrRecord& ir) {
  KV_CHECK(execute(conn, kInsertIr, new_ulid(), project_id, ir.no, ir.item_id, ir.location, ir.qty_s, ir.status,
                   ir.date, ir.approved_date, ir.remarks, now_rfc3339()));
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

Result<void> update_ir(Connection& conn, const IrRecord& ir) {
  return execute(conn, kUpdateIr, ir.id, ir.no, ir.item_id, ir.location, ir.qty_s, ir.status, ir.date,
                 ir.approved_date, ir.remarks, now_rfc3339());
}

// Two statements without a transaction of their own: the caller needs one, or a failure of the
// second leaves sheets linked to a deleted request. Once unlinked, a sheet counts as measured only
// through its own approval.
Result<void> delete_ir(Connection& conn, std::int32_t id) {
  KV_CHECK(execute(conn, kDeleteIr, id, now_rfc3339()));
  return execute(conn, kUnlinkSheets, id);
}

}  // namespace kv
