#pragma once
// The schema migrations of a workspace file and the seed of a new workspace.
// PRAGMA user_version holds the number of the last migration applied.
#include <cstdint>
#include <span>
#include <string>

#include <tl/expected.hpp>

#include "base/version.hpp"
#include "repo/db.hpp"

namespace kv {

struct Migration {
  int number = 0;    // 1 for 0001_workspace_meta.sql
  std::string name;  // the file name
  std::string sql;
};

// The numbered migrations compiled into the program, in number order (16).
std::span<const Migration> workspace_migrations();

// The seed that follows migration 0002 in the same transaction: the seven
// system roles with their access rows, workspace row 1 ("Workspace", a new
// ULID) and the EPS root "Enterprise", all stamped with one now_rfc3339 time.
DbResult<void> seed_workspace(Connection& conn);

// Brings a file from schema `from` to `to` (16 unless a test builds an older
// file): one deferred transaction runs every pending migration in order, the
// seed right after 0002, then sets user_version to `to` and commits. Nothing
// to do when from >= to. Any failure rolls everything back, leaving the file
// at `from`; the text names the file that failed and SQLite's message.
tl::expected<void, std::string> run_migrations(Connection& conn, std::int64_t from,
                                               std::int64_t to = kSchemaSupported);

}  // namespace kv
