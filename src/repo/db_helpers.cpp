/*
 * Turns database failures into command errors and hands out pooled connections; a failed version
 * read stays a DbError for the caller to convert.
 */
#include "repo/db_helpers.hpp"

#include <sqlite3.h>

#include <shared_mutex>

#include "repo/app_state.hpp"
#include "repo/open_workspace.hpp"

namespace kv {

CommandError map_db_error(const DbError& error) {
  if (error.no_row) return CommandError::not_found(kNotFound);
  if (error.refused) return CommandError::invalid(error.message);
  // A message ending in "users.username" fails the first test below and gives kDuplicateUsername;
  // other constraint failures, such as NOT NULL, fall through to the database error.
  if (error.code == SQLITE_CONSTRAINT && error.message.find("UNIQUE") != std::string::npos) {
    if (error.message.find("projects.code") != std::string::npos) return CommandError::invalid(kDuplicateProjectCode);
    if (error.message.find("users.username") != std::string::npos) return CommandError::invalid(kDuplicateUsername);
    return CommandError::invalid(kValueInUse);
  }
  return CommandError::database(error.message);
}

Result<PooledConnection> workspace_connection(AppState& state) {
  // Held across both the null test and the checkout, so no thread locking the mutex exclusively
  // can replace the workspace in between.
  std::shared_lock lock(state.workspace_mutex);
  if (!state.workspace) return fail(CommandError::no_workspace());
  auto conn = state.workspace->pool->checkout();
  if (!conn) return fail(CommandError::database(conn.error()));
  return std::move(*conn);
}

DbResult<std::int64_t> read_user_version(Connection& conn) {
  static constexpr std::string_view kSql = "PRAGMA user_version";
  auto stmt = conn.prepare(kSql);
  if (!stmt) return tl::unexpected(std::move(stmt).error());
  if (auto row = stmt->single_row(); !row) return tl::unexpected(std::move(row).error());
  // The value is copied out before stmt is dropped, which resets the cached statement.
  return stmt->column_int64(0);
}

}  // namespace kv
