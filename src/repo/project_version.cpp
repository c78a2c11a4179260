/*
 * Guards project edits with a version counter: a writer passes the version it last saw, and the
 * bump succeeds only if that is still the stored one.
 */
#include "repo/project_version.hpp"

#include "base/clock.hpp"
#include "repo/db_helpers.hpp"

namespace kv {

namespace {
constexpr std::string_view kSelectVersion = "SELECT version FROM projects WHERE id = ?1 AND deleted_at IS NULL";
constexpr std::string_view kBumpVersion = "UPDATE projects SET version = version + 1, updated_at = ?2 WHERE id = ?1";
}  // namespace

Result<std::int32_t> project_version(Connection& conn, std::int32_t project_id) {
  auto stmt = conn.prepare(kSelectVersion);
  if (!stmt) return fail(map_db_error(stmt.error()));
  stmt->bind(1, project_id);
  if (auto row = stmt->single_row(); !row) {
    // Only the absence of a live row becomes notFound; other failures keep their database error.
    if (row.error().no_row) return fail(CommandError::not_found(kProjectNotFound));
    return fail(map_db_error(row.error()));
  }
  return stmt->column_int32(0);
}

Result<std::int32_t> bump_project_version(Connection& conn, std::int32_t project_id, std::int32_t expected) {
  std::int32_t current = KV_TRY(project_version(conn, project_id));
  // With 7 stored, expecting 7 stores and returns 8, while expecting 6 fails with a conflict
  // carrying 7, and nothing is written.
  if (current != expected) return fail(CommandError::conflict(current));
  auto stmt = conn.prepare(kBumpVersion);
  if (!stmt) return fail(map_db_error(stmt.error()));
  if (auto done = stmt->bind_all(project_id, now_rfc3339()).run(); !done) return fail(map_db_error(done.error()));
  return expected + 1;
}

}  // namespace kv
