#pragma once
// The routines every command and job uses to reach the workspace database and
// to turn its failures into command errors.
#include <cstdint>

#include "base/result.hpp"
#include "repo/db.hpp"
#include "repo/pool.hpp"

namespace kv {

struct AppState;

inline constexpr std::string_view kNotFound = "Not found.";
inline constexpr std::string_view kDuplicateProjectCode = "Another project already uses this code.";
inline constexpr std::string_view kDuplicateUsername = "Another user already has this username.";
inline constexpr std::string_view kValueInUse = "This value is already in use.";

// The one conversion of a database failure: a query that found no row is
// notFound "Not found."; a UNIQUE constraint failure is invalid with the
// project-code, username or generic text (case-sensitive tests on SQLite's
// "table.column" message); anything else is database with SQLite's text.
CommandError map_db_error(const DbError& error);

// A connection of the open workspace's pool. No workspace: noWorkspace "No
// workspace is open."; a failed checkout: database with the pool's text. Holds
// the workspace slot's read lock only while it waits for the connection.
Result<PooledConnection> workspace_connection(AppState& state);

// PRAGMA user_version: the number of the last migration applied to the file.
DbResult<std::int64_t> read_user_version(Connection& conn);

}  // namespace kv
