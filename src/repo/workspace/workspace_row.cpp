/*
 * Runs one fixed statement per function, matching columns and parameters to WorkspaceRow's fields
 * by position, so the SQL and the C++ order must change together.
 */
#include "repo/workspace/workspace_row.hpp"

#include "base/clock.hpp"
#include "repo/db_helpers.hpp"

namespace kv {

namespace {
constexpr std::string_view kSelectRow = "SELECT name, country, default_currency FROM workspace WHERE id = 1";
constexpr std::string_view kUpdateRow =
    "UPDATE workspace SET name = ?1, country = ?2, default_currency = ?3, updated_at = ?4 WHERE id = 1";
constexpr std::string_view kCountUsers = "SELECT COUNT(*) FROM users WHERE deleted_at IS NULL";
}  // namespace

Result<WorkspaceRow> read_workspace_row(Connection& conn) {
  auto stmt = conn.prepare(kSelectRow);
  if (!stmt) return fail(map_db_error(stmt.error()));
  if (auto row = stmt->single_row(); !row) return fail(map_db_error(row.error()));
  return WorkspaceRow{stmt->column_text(0), stmt->column_text(1), stmt->column_text(2)};
}

DbResult<void> update_workspace_row(Connection& conn, const WorkspaceRow& row) {
  auto stmt = conn.prepare(kUpdateRow);
  if (!stmt) return tl::unexpected(std::move(stmt).error());
  // The timestamp is taken here, not from the caller. SQLite does not treat an UPDATE that matches
  // no row as an error.
  return stmt->bind_all(row.name, row.country, row.default_currency, now_rfc3339()).run();
}

Result<std::int64_t> count_users(Connection& conn) {
  auto stmt = conn.prepare(kCountUsers);
  if (!stmt) return fail(map_db_error(stmt.error()));
  if (auto row = stmt->single_row(); !row) return fail(map_db_error(row.error()));
  // COUNT(*) gives a row even for an empty table, so 0 is a real count, never a sign of failure.
  return stmt->column_int64(0);
}

}  // namespace kv
