#include "repo/workspace/backup_check.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

namespace kv {

namespace {

// "file:" URI of the path, every byte but the unreserved ones and "/" escaped.
std::string file_uri(const std::filesystem::path& file) {
  std::string uri = "file:";
  for (unsigned char c : file.string()) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                 c == '-' || c == '.' || c == '_' || c == '~';
    uri += plain ? std::string(1, char(c)) : fmt::format("%{:02X}", c);
  }
  return uri + "?immutable=1";
}

struct Handle {
  sqlite3* db = nullptr;
  ~Handle() { sqlite3_close_v2(db); }
};

// The first column of the first row as text; the error text on failure.
tl::expected<std::string, std::string> first_value(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return tl::unexpected(sqlite3_errmsg(db));
  int rc = sqlite3_step(stmt);
  std::string value;
  if (rc == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(stmt, 0);
    value = text ? reinterpret_cast<const char*>(text) : "";
  }
  std::string error = rc == SQLITE_ROW || rc == SQLITE_DONE ? "" : sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  if (!error.empty()) return tl::unexpected(error);
  return value;
}

}  // namespace

tl::expected<BackupFacts, BackupCheckError> inspect_backup(const std::filesystem::path& file) {
  Handle h;
  int rc = sqlite3_open_v2(file_uri(file).c_str(), &h.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  if (rc != SQLITE_OK) {
    return tl::unexpected(BackupCheckError{true, h.db ? sqlite3_errmsg(h.db) : sqlite3_errstr(rc)});
  }
  BackupFacts facts;
  auto check = first_value(h.db, "PRAGMA quick_check");
  if (!check) return tl::unexpected(BackupCheckError{false, check.error()});
  facts.quick_check = *check;
  if (facts.quick_check != "ok") return facts;
  auto version = first_value(h.db, "PRAGMA user_version");
  if (!version) return tl::unexpected(BackupCheckError{false, version.error()});
  facts.user_version = std::stoll(*version);
  return facts;
}

}  // namespace kv
