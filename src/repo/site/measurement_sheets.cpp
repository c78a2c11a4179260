/*
 * Reads and writes measurement sheets, each of which may link to an inspection request through
 * ir_id. Deletion sets a timestamp that hides the row from the list. Updates and deletes match on
 * id alone, so checking the project is left to the caller.
 */
#include "repo/site/measurement_sheets.hpp"

#include "base/clock.hpp"
#include "base/ulid.hpp"
#include "repo/sql.hpp"

namespace kv {

namespace {

constexpr std::string_view kListSheet =
    "SELECT id, no, item_id, location, dims, qty_s, status, date, ir_id FROM measurement_sheets "
    "WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY date, no";
constexpr std::string_view kInsertSheet =
    "INSERT INTO measurement_sheets (uuid, project_id, no, item_id, location, dims, qty_s, status, date, ir_id, "
    "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11)";
constexpr std::string_view kUpdateSheet =
    "UPDATE measurement_sheets SET no = ?2, item_id = ?3, location = ?4, dims = ?5, qty_s = ?6, status = ?7, "
    "date = ?8, ir_id = ?9, updated_at = ?10 WHERE id = ?1";
// The link stays on the deleted row, but measured quantities look at live sheets only. An approved
// request with an item can therefore count by its own quantity again once its last live sheet is
// deleted.
constexpr std::string_view kDeleteSheet = "UPDATE measurement_sheets SET deleted_at = ?2 WHERE id = ?1";

}  // namespace

Result<std::vector<SheetRecord>> list_sheet_records(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn, kListSheet, project_id));
  std::vector<SheetRecord> out;
  while (KV_TRY(next_row(stmt))) {
    // The column numbers follow the SELECT order of kListSheet, so a change to one needs the same
    // change in the other.
    SheetRecord s{.id = stmt.column_int32(0),
                  .no = stmt.column_text(1),
                  .item_id = stmt.column_int32(2),
                  .location = stmt.column_text(3),
                  .dims = stmt.column_text(4),
                  .qty_s = stmt.column_int64(5),
                  .status = stmt.column_text(6),
                  .date = stmt.column_text(7)};
    // The null test keeps a sheet without a request apart from one with an id; ir_id is then left
    // unset.
    if (!stmt.is_null(8)) s.ir_id = stmt.column_int32(8);
    out.push_back(std::move(s));
  }
  return out;
}

Result<std::int32_t> insert_sheet(Connection& conn, std::int32_t project_id, const SheetRecord& s) {
  KV_CHECK(execute(conn, kInsertSheet, new_ulid(), project_id, s.no, s.item_id, s.location, s.dims, s.qty_s, s.status,
                   s.date, s.ir_id, now_rfc3339()));
  // Belongs to the insert just above, so no other insert on this connection may come between them.
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

// The whole record is written, the link included: a caller that leaves ir_id unset removes the
// sheet's link.
Result<void> update_sheet(Connection& conn, const SheetRecord& s) {
  return execute(conn, kUpdateSheet, s.id, s.no, s.item_id, s.location, s.dims, s.qty_s, s.status, s.date, s.ir_id,
                 now_rfc3339());
}

Result<void> delete_sheet(Connection& conn, std::int32_t id) { return execute(conn, kDeleteSheet, id, now_rfc3339()); }

}  // namespace kv
