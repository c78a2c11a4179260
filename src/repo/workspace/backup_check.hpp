#pragma once
// A look inside a workspace copy before it is put back: read-only, and without
// leaving journal files beside it.
#include <cstdint>
#include <filesystem>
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
  // order; and the users who could sign in and manage the workspace (active,
  // not deleted, holding the administrator role).
  std::vector<std::string> schema_differences;
  std::int64_t active_administrators = 0;
};

struct BackupCheckError {
  bool at_open = false;  // the file could not be opened at all
  std::string text;      // SQLite's text
};

// Opens the file read-only as an immutable database (the copy is not written
// by anyone, so no locks and no -wal/-shm files are made), runs PRAGMA
// quick_check and, when it says "ok", reads PRAGMA user_version; for a schema
// from 1 to the supported one it then compares the copy's schema objects with
// a workspace migrated to the same version in memory and counts its
// administrators.
tl::expected<BackupFacts, BackupCheckError> inspect_backup(const std::filesystem::path& file);

}  // namespace kv
