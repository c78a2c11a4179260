/*
 * Stores job positions, staff and daily attendance, each function running one SQL statement on the
 * caller's connection. The two listings and the attendance query pass over soft-deleted rows,
 * while updates find their row by id alone. Attendance is sparse: a day without units has no row.
 * Nothing here opens a transaction, so a caller that needs several writes to succeed or fail
 * together holds one around them.
 */
#include "repo/site/staff.hpp"

#include "base/clock.hpp"
#include "base/ulid.hpp"
#include "repo/sql.hpp"

namespace kv {

namespace {

constexpr std::string_view kPositions =
    "SELECT id, title, unit, rate_s, item_id FROM positions WHERE project_id = ?1 AND deleted_at IS NULL "
    "ORDER BY title";
// "end" is quoted because END is an SQL keyword; unquoted, the statement would not parse.
constexpr std::string_view kStaff =
    "SELECT id, name, id_no, position_id, start, \"end\" FROM staff WHERE project_id = ?1 AND deleted_at IS NULL "
    "ORDER BY name";
constexpr std::string_view kInsertPosition =
    "INSERT INTO positions (uuid, project_id, title, unit, rate_s, item_id, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)";
constexpr std::string_view kUpdatePosition =
    "UPDATE positions SET title = ?2, unit = ?3, rate_s = ?4, item_id = ?5, updated_at = ?6 WHERE id = ?1";
constexpr std::string_view kInsertStaff =
    "INSERT INTO staff (uuid, project_id, name, id_no, position_id, start, \"end\", created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)";
constexpr std::string_view kUpdateStaff =
    "UPDATE staff SET name = ?2, id_no = ?3, position_id = ?4, start = ?5, \"end\" = ?6, updated_at = ?7 "
    "WHERE id = ?1";
constexpr std::string_view kDeleteStaff = "UPDATE staff SET deleted_at = ?2 WHERE id = ?1";
// The rate comes from the position the member holds now, so changing that position or its rate
// also changes what past days are priced at. Dates are compared as text, which works because
// YYYY-MM-DD sorts in calendar order: 2024-03-01 to 2024-04-01 covers March without knowing its
// length. There is no ORDER BY, so callers can't rely on the order of the cells.
constexpr std::string_view kMonth =
    "SELECT a.staff_id, a.date, a.units_s, s.position_id, p.rate_s FROM attendance a "
    "JOIN staff s ON s.id = a.staff_id JOIN positions p ON p.id = s.position_id "
    "WHERE s.project_id = ?1 AND s.deleted_at IS NULL AND p.deleted_at IS NULL AND a.date >= ?2 AND a.date < ?3";
// The conflict clause relies on a unique (staff_id, date) pair in the table, which keeps one row
// per member and day.
constexpr std::string_view kSetCell =
    "INSERT INTO attendance (staff_id, date, units_s) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (staff_id, date) DO UPDATE SET units_s = excluded.units_s";
constexpr std::string_view kClearCell = "DELETE FROM attendance WHERE staff_id = ?1 AND date = ?2";

}  // namespace

Result<std::vector<PositionRecord>> list_positions(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn, kPositions, project_id));
  return read_rows<PositionRecord>(stmt);
}

Result<std::vector<StaffRecord>> list_staff(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn, kStaff, project_id));
  return read_rows<StaffRecord>(stmt);
}

Result<std::int32_t> write_position(Connection& conn, std::int32_t project_id, const PositionRecord& p) {
  // The id decides between update and insert. project_id is bound only on insert, so an update
  // leaves the row in the project it already has.
  if (p.id) {
    KV_CHECK(execute(conn, kUpdatePosition, *p.id, p.title, p.unit, p.rate_s, p.item_id, now_rfc3339()));
    return *p.id;
  }
  KV_CHECK(execute(conn, kInsertPosition, new_ulid(), project_id, p.title, p.unit, p.rate_s, p.item_id, now_rfc3339()));
  // Read straight after the insert, since a later insert on this connection would replace the
  // value.
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

Result<std::int32_t> write_staff(Connection& conn, std::int32_t project_id, const StaffRecord& s) {
  if (s.id) {
    KV_CHECK(execute(conn, kUpdateStaff, *s.id, s.name, s.id_no, s.position_id, s.start, s.end, now_rfc3339()));
    return *s.id;
  }
  KV_CHECK(execute(conn, kInsertStaff, new_ulid(), project_id, s.name, s.id_no, s.position_id, s.start, s.end,
                   now_rfc3339()));
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

Result<void> delete_staff(Connection& conn, std::int32_t id) { return execute(conn, kDeleteStaff, id, now_rfc3339()); }

Result<std::vector<AttendanceCell>> attendance_between(Connection& conn, std::int32_t project_id,
                                                       std::string_view first, std::string_view end) {
  Statement stmt = KV_TRY(bound(conn, kMonth, project_id, first, end));
  std::vector<AttendanceCell> out;
  while (KV_TRY(next_row(stmt))) {
    // The column numbers follow the SELECT list of kMonth and have to change with it.
    out.push_back(AttendanceCell{.staff_id = stmt.column_int32(0),
                                 .date = stmt.column_text(1),
                                 .units_s = stmt.column_int64(2),
                                 .position_id = stmt.column_int32(3),
                                 .rate_s = stmt.column_int64(4)});
  }
  return out;
}

Result<void> set_attendance_cell(Connection& conn, std::int32_t staff_id, std::string_view date,
                                 std::optional<std::int64_t> units_s) {
  // None and zero differ: none deletes the row, while 0 is stored and still comes back from
  // attendance_between.
  if (!units_s) return execute(conn, kClearCell, staff_id, date);
  return execute(conn, kSetCell, staff_id, date, *units_s);
}

}  // namespace kv
