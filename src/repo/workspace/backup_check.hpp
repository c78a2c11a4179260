#pragma once
// A look inside a workspace copy before it is put back: read-only, and without
// leaving journal files beside it.
#include <cstdint>
#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace kv {

struct BackupFacts {
  std::string quick_check;        // the first row of PRAGMA quick_check
  std::int64_t user_version = 0;  // read only when quick_check is "ok"
};

struct BackupCheckError {
  bool at_open = false;  // the file could not be opened at all
  std::string text;      // SQLite's text
};

// Opens the file read-only as an immutable database (the copy is not written
// by anyone, so no locks and no -wal/-shm files are made), runs PRAGMA
// quick_check and, when it says "ok", reads PRAGMA user_version.
tl::expected<BackupFacts, BackupCheckError> inspect_backup(const std::filesystem::path& file);

}  // namespace kv
