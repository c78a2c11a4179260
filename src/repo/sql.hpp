#pragma once
// Short forms of the prepare-bind-step sequence that every repository function
// repeats, with the failure already turned into a CommandError by map_db_error.
#include <string_view>

#include "base/result.hpp"
#include "repo/db.hpp"
#include "repo/db_helpers.hpp"

namespace kv {

// The cached statement for `sql` with the values bound to ?1, ?2, ...
template <class... T>
Result<Statement> bound(Connection& conn, std::string_view sql, const T&... values) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(map_db_error(stmt.error()));
  stmt->bind_all(values...);
  return std::move(*stmt);
}

// Runs a statement that returns no rows (INSERT, UPDATE, DELETE).
template <class... T>
Result<void> execute(Connection& conn, std::string_view sql, const T&... values) {
  Statement stmt = KV_TRY(bound(conn, sql, values...));
  if (auto done = stmt.run(); !done) return fail(map_db_error(done.error()));
  return ok();
}

// The statement stepped onto its one row; no row is notFound "Not found.".
template <class... T>
Result<Statement> single(Connection& conn, std::string_view sql, const T&... values) {
  Statement stmt = KV_TRY(bound(conn, sql, values...));
  if (auto row = stmt.single_row(); !row) return fail(map_db_error(row.error()));
  return stmt;
}

// Steps to the next row; false at the end.
inline Result<bool> next_row(Statement& stmt) {
  auto row = stmt.step();
  if (!row) return fail(map_db_error(row.error()));
  return *row;
}

}  // namespace kv
