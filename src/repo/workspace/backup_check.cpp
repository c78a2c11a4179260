/*
 * Judges a workspace copy in stages: SQLite's integrity check, the schema version, the schema
 * objects against those of a freshly migrated in-memory database, the stored values and last the
 * administrators' password hashes. A bad check result, an unsupported version or a schema
 * difference ends the run early with the facts gathered so far, while a refused value does not.
 * The order matters, since the later queries name tables and columns that the schema comparison
 * has shown to exist. The helpers return failures as plain text, which inspect_backup wraps in a
 * BackupCheckError, so a finding about the copy stays apart from a failure to examine it.
 */
#include "repo/workspace/backup_check.hpp"

#include <sqlite3.h>

#include <map>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "base/version.hpp"
#include "repo/db.hpp"
#include "repo/migrations.hpp"
#include "repo/stored_values.hpp"

namespace kv {

namespace {

// "file:" URI of the path, every byte but the unreserved ones and "/" escaped.
std::string file_uri(const std::filesystem::path& file) {
  std::string uri = "file:";
  // Reading bytes as unsigned keeps those above 127 from turning negative, so each escape has
  // exactly two hex digits. An unescaped "?" or "#" would end the path early: "a b?.db" becomes
  // "file:a%20b%3F.db?immutable=1".
  for (unsigned char c : file.string()) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                 c == '-' || c == '.' || c == '_' || c == '~';
    uri += plain ? std::string(1, char(c)) : fmt::format("%{:02X}", c);
  }
  return uri + "?immutable=1";
}

// Closes on every return path, including a failed open, after which SQLite usually still hands
// back a handle; closing null does nothing.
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
  // A statement that yields no row is a success with an empty value, the same result as a NULL or
  // empty first column.
  if (rc == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(stmt, 0);
    value = text ? reinterpret_cast<const char*>(text) : "";
  }
  // The message is copied before the finalize, because SQLite owns the text and later calls on the
  // connection may replace it.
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
  // Keyed by name before type, so iteration runs in name order. The value joins the owning table's
  // name and the SQL, so a change in either shows as a difference.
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
  // Running the real migrations from 0 keeps the expected schema in step with them, with no second
  // description to maintain.
  if (auto done = run_migrations(*memory, 0, version); !done) return tl::unexpected(done.error());
  return schema_objects(memory->handle());
}

// Missing and altered objects come first, then the extra ones, each group in name order. As the
// type is part of the key, a view standing in for the table users gives two entries: "table users
// is missing" and "view users is not part of a workspace".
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

// The password hashes of the administrators who could manage the workspace;
// whether one can sign in is the password rule's to say.
constexpr const char* kAdministratorHashes =
    "SELECT DISTINCT u.id, u.password_hash FROM users u JOIN user_roles ur ON ur.user_id = u.id "
    "JOIN roles r ON r.id = ur.role_id WHERE r.key = 'admin' AND u.active = 1 AND u.deleted_at IS NULL "
    "AND typeof(u.password_hash) = 'text' ORDER BY u.id";

// The second column of every row as text; the error text on failure.
tl::expected<std::vector<std::string>, std::string> second_values(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return tl::unexpected(sqlite3_errmsg(db));
  std::vector<std::string> out;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(stmt, 1);
    out.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
  }
  std::string error = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  if (!error.empty()) return tl::unexpected(error);
  return out;
}

// The tables whose rows are checked: every table but SQLite's own, the
// full-text indexes and the tables they keep (named after them), in name order.
constexpr const char* kTablesQuery =
    "SELECT t.name, t.sql FROM sqlite_schema t WHERE t.type = 'table' AND t.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
    "AND t.sql NOT LIKE 'CREATE VIRTUAL TABLE%' AND NOT EXISTS (SELECT 1 FROM sqlite_schema v WHERE v.type = 'table' "
    "AND v.sql LIKE 'CREATE VIRTUAL TABLE%' AND substr(t.name, 1, length(v.name) + 1) = v.name || '_') ORDER BY t.name";

// Identifiers cannot be bound as parameters, so names are quoted into the SQL text; an inner quote
// is doubled, turning a"b into "a""b".
std::string sql_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

struct Stmt {
  sqlite3_stmt* stmt = nullptr;
  ~Stmt() { sqlite3_finalize(stmt); }
};

// The value of one column of the current row as the rule reads it.
StoredValue column_value(sqlite3_stmt* stmt, int i) {
  using K = StoredValue::Kind;
  // The type is asked for before any conversion, since reading a column as another type can change
  // what SQLite reports for it. Blobs fall to Other.
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER: return {.kind = K::Integer, .integer = sqlite3_column_int64(stmt, i)};
    case SQLITE_FLOAT: return {.kind = K::Real, .real = sqlite3_column_double(stmt, i)};
    case SQLITE_TEXT: {
      // The text is fetched before its byte count, so the count is that of the UTF-8 form and
      // embedded zero bytes are kept. The returned view points into SQLite's memory and must be
      // used before the statement is stepped or finalized.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      return {.kind = K::Text, .text = std::string_view(text ? text : "", sqlite3_column_bytes(stmt, i))};
    }
    case SQLITE_NULL: return {.kind = K::Null};
    default: return {.kind = K::Other};
  }
}

// The first refusal among one table's rows; the error text on failure.
tl::expected<std::optional<std::string>, std::string> table_refusal(sqlite3* db, const std::string& table,
                                                                    const std::string& create_sql) {
  const std::set<std::string> json = json_columns_of(create_sql);
  Stmt columns;
  if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info(?1) ORDER BY cid", -1, &columns.stmt, nullptr) !=
      SQLITE_OK) {
    return tl::unexpected(sqlite3_errmsg(db));
  }
  sqlite3_bind_text(columns.stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  std::vector<std::pair<std::string, StoredColumnRule>> rules;
  bool has_id = false;
  int rc;
  while ((rc = sqlite3_step(columns.stmt)) == SQLITE_ROW) {
    std::string name = reinterpret_cast<const char*>(sqlite3_column_text(columns.stmt, 0));
    has_id = has_id || name == "id";
    StoredColumnRule rule = stored_column_rule(table, name, json.contains(name));
    if (rule.checks_anything()) rules.emplace_back(std::move(name), rule);
  }
  if (rc != SQLITE_DONE) return tl::unexpected(sqlite3_errmsg(db));
  // With no column to check, the table's rows are not scanned at all.
  if (rules.empty()) return std::nullopt;

  // A row is named by its id where it has one, else by its rowid, else (a
  // table without rowids) by its position from 1.
  const bool positions = !has_id && create_sql.find("WITHOUT ROWID") != std::string::npos;
  // Column 0 is reserved for naming the row, so rule i reads column i + 1. For a table t with an
  // id and rules on a and b, the query is SELECT id, "a", "b" FROM "t".
  std::string select = has_id ? "SELECT id" : positions ? "SELECT NULL" : "SELECT rowid";
  for (const auto& [name, rule] : rules) select += ", " + sql_identifier(name);
  select += " FROM " + sql_identifier(table);
  Stmt rows;
  if (sqlite3_prepare_v2(db, select.c_str(), -1, &rows.stmt, nullptr) != SQLITE_OK) {
    return tl::unexpected(sqlite3_errmsg(db));
  }
  std::size_t position = 0;
  while ((rc = sqlite3_step(rows.stmt)) == SQLITE_ROW) {
    ++position;
    for (std::size_t i = 0; i < rules.size(); ++i) {
      const int at = static_cast<int>(i) + 1;
      const int type = sqlite3_column_type(rows.stmt, at);
      const StoredColumnRule& rule = rules[i].second;
      if (type == SQLITE_NULL) continue;
      // These tests settle the common cases without building a StoredValue. An integer within the
      // figure's rule passes here, while any other non-null value in a figure column goes on to
      // the full check; a column without a figure has only its text examined.
      if (rule.figure && type == SQLITE_INTEGER && rule.figure->holds(sqlite3_column_int64(rows.stmt, at))) continue;
      if (!rule.figure && type != SQLITE_TEXT) continue;
      auto refusal = stored_value_refusal(rule, rules[i].first, column_value(rows.stmt, at));
      if (!refusal) continue;
      const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(rows.stmt, 0));
      // The position is counted from 1, so the third row is named "3". A NULL id leaves the name
      // empty.
      const std::string row = positions ? std::to_string(position) : id ? id : "";
      return stored_value_error(table, row, rules[i].first, *refusal).message;
    }
  }
  if (rc != SQLITE_DONE) return tl::unexpected(sqlite3_errmsg(db));
  return std::nullopt;
}

// The first refusal over every table; the error text on failure.
tl::expected<std::optional<std::string>, std::string> workspace_refusal(sqlite3* db) {
  std::vector<std::pair<std::string, std::string>> tables;
  {
    // The inner scope finalizes the listing before any table is scanned; the names and SQL are
    // copied out because the column pointers do not outlive the step.
    Stmt list;
    if (sqlite3_prepare_v2(db, kTablesQuery, -1, &list.stmt, nullptr) != SQLITE_OK) {
      return tl::unexpected(sqlite3_errmsg(db));
    }
    int rc;
    while ((rc = sqlite3_step(list.stmt)) == SQLITE_ROW) {
      const auto* sql = reinterpret_cast<const char*>(sqlite3_column_text(list.stmt, 1));
      tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list.stmt, 0)), sql ? sql : "");
    }
    if (rc != SQLITE_DONE) return tl::unexpected(sqlite3_errmsg(db));
  }
  for (const auto& [table, sql] : tables) {
    auto refusal = table_refusal(db, table, sql);
    // Stops on either a failure or a refusal: the outer value is missing when SQLite failed, and
    // the inner one is set when a row was refused. Only a present but empty result moves on to the
    // next table.
    if (!refusal || *refusal) return refusal;
  }
  return std::nullopt;
}

}  // namespace

tl::expected<BackupFacts, BackupCheckError> inspect_backup(const std::filesystem::path& file) {
  Handle h;
  int rc = sqlite3_open_v2(file_uri(file).c_str(), &h.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  if (rc != SQLITE_OK) {
    // The handle is null only when SQLite could not allocate one, and then the text comes from the
    // result code. A file that opens but is no database fails later, at quick_check, with at_open
    // false.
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
  // An empty schema_differences means nothing on this return, as no comparison was made; callers
  // have to look at user_version first.
  if (facts.user_version < 1 || facts.user_version > kSchemaSupported) return facts;

  auto expected = migrated_objects(facts.user_version);
  if (!expected) return tl::unexpected(BackupCheckError{false, expected.error()});
  auto found = schema_objects(h.db);
  if (!found) return tl::unexpected(BackupCheckError{false, found.error()});
  facts.schema_differences = differences(*expected, *found);
  if (!facts.schema_differences.empty()) return facts;

  auto refusal = workspace_refusal(h.db);
  if (!refusal) return tl::unexpected(BackupCheckError{false, refusal.error()});
  facts.value_refusal = std::move(*refusal);

  if (facts.user_version < 2) return facts;  // users arrive with the second migration
  // The user id in the first column keeps two administrators with equal hashes apart under
  // DISTINCT, while one holding the role twice still counts once.
  auto admins = second_values(h.db, kAdministratorHashes);
  if (!admins) return tl::unexpected(BackupCheckError{false, admins.error()});
  facts.administrator_hashes = std::move(*admins);
  return facts;
}

}  // namespace kv
