#include "repo/workspace/backup_check.hpp"

#include <sqlite3.h>

#include <map>
#include <tuple>

#include <fmt/format.h>

#include "base/version.hpp"
#include "repo/db.hpp"
#include "repo/migrations.hpp"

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

// Every schema object but SQLite's own (its statistics, sequences and the
// indexes it makes for a table's constraints, which follow from the table's
// text): type and name, and the text that made it.
constexpr const char* kObjectsQuery =
    "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_schema WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'";

using Objects = std::map<std::pair<std::string, std::string>, std::string>;

tl::expected<Objects, std::string> schema_objects(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, kObjectsQuery, -1, &stmt, nullptr) != SQLITE_OK) return tl::unexpected(sqlite3_errmsg(db));
  Objects out;
  int rc;
  auto text = [&](int i) {
    const unsigned char* t = sqlite3_column_text(stmt, i);
    return std::string(t ? reinterpret_cast<const char*>(t) : "");
  };
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) out[{text(1), text(0)}] = text(2) + "\n" + text(3);
  std::string error = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  if (!error.empty()) return tl::unexpected(error);
  return out;
}

// The objects of a new workspace brought to `version` by the migrations.
tl::expected<Objects, std::string> migrated_objects(std::int64_t version) {
  auto memory = Connection::open_in_memory();
  if (!memory) return tl::unexpected(memory.error().message);
  if (auto done = run_migrations(*memory, 0, version); !done) return tl::unexpected(done.error());
  return schema_objects(memory->handle());
}

std::vector<std::string> differences(const Objects& expected, const Objects& found) {
  std::vector<std::string> out;
  for (const auto& [key, made] : expected) {
    auto it = found.find(key);
    if (it == found.end()) {
      out.push_back(fmt::format("{} {} is missing", key.second, key.first));
    } else if (it->second != made) {
      out.push_back(fmt::format("{} {} is not as this version makes it", key.second, key.first));
    }
  }
  for (const auto& [key, made] : found) {
    if (!expected.contains(key)) out.push_back(fmt::format("{} {} is not part of a workspace", key.second, key.first));
  }
  return out;
}

// Active administrators who can sign in: a password hash in the stored form
// (a PHC string of Argon2), else nobody can sign in with it.
constexpr const char* kActiveAdministrators =
    "SELECT count(DISTINCT u.id) FROM users u JOIN user_roles ur ON ur.user_id = u.id "
    "JOIN roles r ON r.id = ur.role_id WHERE r.key = 'admin' AND u.active = 1 AND u.deleted_at IS NULL "
    "AND (u.password_hash GLOB '$argon2id$v=[0-9]*$m=[0-9]*,t=[0-9]*,p=[0-9]*$?*$?*' "
    "OR u.password_hash GLOB '$argon2i$v=[0-9]*$m=[0-9]*,t=[0-9]*,p=[0-9]*$?*$?*' "
    "OR u.password_hash GLOB '$argon2d$v=[0-9]*$m=[0-9]*,t=[0-9]*,p=[0-9]*$?*$?*')";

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
  if (facts.user_version < 1 || facts.user_version > kSchemaSupported) return facts;

  auto expected = migrated_objects(facts.user_version);
  if (!expected) return tl::unexpected(BackupCheckError{false, expected.error()});
  auto found = schema_objects(h.db);
  if (!found) return tl::unexpected(BackupCheckError{false, found.error()});
  facts.schema_differences = differences(*expected, *found);
  if (!facts.schema_differences.empty()) return facts;

  if (facts.user_version < 2) return facts;  // users arrive with the second migration
  auto admins = first_value(h.db, kActiveAdministrators);
  if (!admins) return tl::unexpected(BackupCheckError{false, admins.error()});
  facts.active_administrators = std::stoll(*admins);
  return facts;
}

}  // namespace kv
