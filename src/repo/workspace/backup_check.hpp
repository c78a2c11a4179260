#pragma once
// A look inside a workspace copy before it is put back: read-only, and without
// leaving journal files beside it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace kv {

struct BackupFacts {
  std::string quick_check;        // the first row of PRAGMA quick_check
  std::int64_t user_version = 0;  // read only when quick_check is "ok"
  // Read only for a schema this version knows: each table, index, trigger or
  // view that is missing, extra or written differently from what the
  // migrations up to user_version make ("table users is missing"), in name
  // order; and the password hashes of the users who would manage the
  // workspace (active, not deleted, holding the administrator role).
  std::vector<std::string> schema_differences;
  std::vector<std::string> administrator_hashes;
  // Read only for a copy whose schema is as the migrations make it: the first
  // value, table by table in name order and row by row, that the rule of
  // stored values refuses (repo/stored_values.hpp), as its refusal "Table
  // {table}, row {id}, field {column}: …" (the row by its id, else its rowid,
  // else its position from 1).
  // The tables of full-text indexes, which the schema keeps itself, are left out.
  std::optional<std::string> value_refusal;
};

struct BackupCheckError {
  bool at_open = false;  // the file could not be opened at all
  std::string text;      // SQLite's text
};

// Opens the file read-only as an immutable database (the copy is not written
// by anyone, so no locks and no -wal/-shm files are made), runs PRAGMA
// quick_check and, when it says "ok", reads PRAGMA user_version; for a schema
// from 1 to the supported one it then compares the copy's schema objects with
// a workspace migrated to the same version in memory, reads its
// administrators' password hashes and holds every row to the rule of stored
// values.
tl::expected<BackupFacts, BackupCheckError> inspect_backup(const std::filesystem::path& file);

}  // namespace kv
