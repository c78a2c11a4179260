#include "repo/write_plan.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>
#include <limits>

namespace kv {

namespace {

bool plan_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The words of a statement's text outside its string literals, in lower case.
std::vector<std::string> plan_words(const char* sql) {
  std::vector<std::string> out;
  std::string word;
  for (const char* p = sql; *p; ++p) {
    if (*p == '\'') {
      while (*++p && *p != '\'') {
      }
      if (!*p) break;
      continue;
    }
    if (plan_name_char(*p)) {
      word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*p))));
    } else if (!word.empty()) {
      out.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

// The condition of a DELETE's text, past its WHERE outside string literals
// and quoted names; none without one.
const char* plan_where(const char* sql) {
  for (const char* p = sql; *p; ++p) {
    if (*p == '\'' || *p == '"') {
      const char quote = *p;
      while (*++p && *p != quote) {
      }
      if (!*p) return nullptr;
      continue;
    }
    if (strncasecmp(p, "where", 5) == 0 && (p == sql || !plan_name_char(p[-1])) && !plan_name_char(p[5])) return p + 5;
  }
  return nullptr;
}

bool plan_starts_pragma(const char* sql) {
  while (std::isspace(static_cast<unsigned char>(*sql))) ++sql;
  return strncasecmp(sql, "pragma", 6) == 0;
}

// Statements that write no rows though SQLite counts them as writing.
bool plan_writes_no_rows(const std::string& kind) {
  for (const char* word : {"begin", "commit", "end", "rollback", "savepoint", "release", "pragma", "vacuum", "attach",
                           "detach", "analyze"}) {
    if (kind == word) return true;
  }
  return false;
}

// The table a writing statement writes: the word after INTO, UPDATE [OR x]
// or DELETE FROM.
std::string plan_written_table(const std::vector<std::string>& words) {
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "into" || (w == "from" && i > 0 && words[i - 1] == "delete")) return words[i + 1];
    if (w == "update" && i == 0) {
      std::size_t at = i + 1;
      if (words[at] == "or" && at + 2 < words.size()) at += 2;
      return words[at];
    }
  }
  return "";
}

std::string plan_text_at(sqlite3_stmt* stmt, int column) {
  const unsigned char* t = sqlite3_column_text(stmt, column);
  return t ? reinterpret_cast<const char*>(t) : "";
}

}  // namespace

void WritePlan::spoil(std::string why) {
  if (why_.empty()) why_ = std::move(why);
}

void WritePlan::load_schema(sqlite3* db) {
  if (schema_loaded_) return;
  schema_loaded_ = true;
  db_ = db;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT type, lower(name), lower(tbl_name), coalesce(sql, '') FROM sqlite_master", -1,
                         &stmt, nullptr) != SQLITE_OK) {
    spoil("the schema could not be read");
    return;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const std::string type = plan_text_at(stmt, 0), name = plan_text_at(stmt, 1), table = plan_text_at(stmt, 2);
    if (type == "table" || type == "view") names_.insert(name);
    if (type == "view") views_[name] = plan_text_at(stmt, 3);
    if (type == "trigger") triggers_[table].push_back(plan_text_at(stmt, 3));
  }
  sqlite3_finalize(stmt);
  if (sqlite3_prepare_v2(db,
                         "SELECT lower(m.name), lower(f.\"table\") FROM sqlite_master m, pragma_foreign_key_list(m.name) f "
                         "WHERE m.type = 'table'",
                         -1, &stmt, nullptr) != SQLITE_OK) {
    spoil("the references could not be read");
    return;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) below_[plan_text_at(stmt, 1)].insert(plan_text_at(stmt, 0));
  sqlite3_finalize(stmt);
  // A table's one INTEGER key column is its rowid.
  if (sqlite3_prepare_v2(db,
                         "SELECT lower(m.name), lower(p.name), upper(p.type) FROM sqlite_master m, "
                         "pragma_table_info(m.name) p WHERE m.type = 'table' AND p.pk > 0",
                         -1, &stmt, nullptr) != SQLITE_OK) {
    spoil("the keys could not be read");
    return;
  }
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> keys;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    keys[plan_text_at(stmt, 0)].emplace_back(plan_text_at(stmt, 1), plan_text_at(stmt, 2));
  }
  sqlite3_finalize(stmt);
  for (const auto& [table, columns] : keys) {
    if (columns.size() == 1 && columns[0].second == "INTEGER") rowid_column_[table] = columns[0].first;
  }
}

const std::vector<std::string>& WritePlan::tables_named(const char* sql) {
  auto found = named_.find(sql);
  if (found != named_.end()) return found->second;
  std::set<std::string> tables;
  std::vector<std::string> pending = plan_words(sql);
  std::set<std::string> views_seen;
  while (!pending.empty()) {
    std::string word = std::move(pending.back());
    pending.pop_back();
    if (!names_.count(word)) continue;
    if (auto view = views_.find(word); view != views_.end()) {
      if (views_seen.insert(word).second) {
        for (auto& w : plan_words(view->second.c_str())) pending.push_back(std::move(w));
      }
      continue;
    }
    tables.insert(std::move(word));
  }
  return named_.emplace(sql, std::vector<std::string>(tables.begin(), tables.end())).first->second;
}

void WritePlan::reach(const std::string& table, bool deleting) {
  // (table, deletes, reached by the statement itself rather than through it)
  struct Reached {
    std::string table;
    bool deletes;
    bool direct;
  };
  std::vector<Reached> pending{{table, deleting, true}};
  std::set<std::pair<std::string, bool>> seen;
  while (!pending.empty()) {
    Reached r = std::move(pending.back());
    pending.pop_back();
    // Rows a vouched reader may still read go through this write.
    if (!r.direct && vouched_.count(r.table)) spoil("a write reaches other rows of " + r.table);
    if (!seen.insert({r.table, r.deletes}).second) continue;
    reached_.insert(r.table);
    // Rows changed or gone by a cascade or a trigger: which, is not known here.
    if (!r.direct) {
      rows_changed_.insert(r.table);
      if (r.deletes) unsure_rowid_.insert(r.table);
    }
    // A trigger may write any table it names, and delete from it.
    if (auto on = triggers_.find(r.table); on != triggers_.end()) {
      for (const std::string& sql : on->second) {
        for (const std::string& other : tables_named(sql.c_str())) {
          if (other != r.table) pending.push_back({other, true, false});
        }
      }
    }
    if (!r.deletes) continue;
    if (auto refs = below_.find(r.table); refs != below_.end()) {
      for (const std::string& child : refs->second) pending.push_back({child, true, false});
    }
  }
}

std::optional<DbResult<bool>> WritePlan::step(sqlite3_stmt* stmt) {
  // Once spoiled, the work that plans it stops at its next statement.
  if (spoiled()) return DbResult<bool>(tl::unexpected(DbError::misuse("the plan is spoiled: " + why_)));
  const char* sql = sqlite3_sql(stmt);
  if (!sql) return std::nullopt;
  load_schema(sqlite3_db_handle(stmt));
  if (sqlite3_stmt_readonly(stmt)) {
    // Checked as it begins; a PRAGMA reads the schema, not rows.
    if (!reached_.empty() && !spoiled() && !sqlite3_stmt_busy(stmt) && !plan_starts_pragma(sql)) {
      for (const std::string& table : tables_named(sql)) {
        if (reached_.count(table) && !vouched_.count(table)) spoil("a read of " + table + " after a write reaching it");
      }
    }
    return std::nullopt;
  }
  const std::vector<std::string> words = plan_words(sql);
  const std::string kind = words.empty() ? std::string() : words.front();
  if (plan_writes_no_rows(kind)) return std::nullopt;
  // The statement is kept with the values bound to it, every one of them.
  Write kept{sql, {}, std::nullopt};
  const int parameters = sqlite3_bind_parameter_count(stmt);
  if (parameters > 0) {
    auto values = bound_.find(stmt);
    if (values == bound_.end() || static_cast<int>(values->second.size()) < parameters) {
      spoil("a write with a value bound past its statement");
      return false;
    }
    kept.values.assign(values->second.begin(), values->second.begin() + parameters);
  }
  writes_.push_back(std::move(kept));
  const std::string table = plan_written_table(words);
  if (table.empty() || !names_.count(table)) {
    spoil("a write to no known table");
    return false;
  }
  bool deleting = kind == "delete" || kind == "replace";
  for (std::size_t i = 0; i + 1 < words.size() && !deleting; ++i) deleting = words[i] == "or" && words[i + 1] == "replace";
  reach(table, deleting);
  if (kind == "delete" && !next_rowid_.count(table) && !rows_changed_.count(table)) {
    // The next rowid is one above the largest of the rows the deletes leave.
    // Its condition with its values written in serves only a read of the
    // rows it leaves, which is refused unless it reads alone.
    char* expanded = sqlite3_expanded_sql(stmt);
    if (!expanded) {
      spoil("a delete whose condition could not be read");
      return false;
    }
    const char* where = plan_where(expanded);
    keep_after_deletes_[table].push_back(where ? std::string(where) : std::string("1"));
    sqlite3_free(expanded);
  } else if (deleting) {
    // Planned rows deleted, or rows replaced: the largest left is not known.
    unsure_rowid_.insert(table);
  }
  // Which rows a later delete's condition meets may depend on these.
  if (kind != "delete") rows_changed_.insert(table);
  if (kind == "insert" || kind == "replace") {
    auto next = next_rowid_.find(table);
    if (next == next_rowid_.end()) {
      // One above the largest rowid, or above the table's sequence when it keeps one.
      std::int64_t top = 0;
      sqlite3_stmt* max = nullptr;
      std::string query = "SELECT max(rowid) FROM \"" + table + "\"";
      if (auto deletes = keep_after_deletes_.find(table); deletes != keep_after_deletes_.end()) {
        for (std::size_t i = 0; i < deletes->second.size(); ++i) {
          query += (i ? " AND " : " WHERE ") + ("NOT coalesce((" + deletes->second[i] + "), 0)");
        }
      }
      // A table without a rowid (or one the query cannot read) gives no rowid to know.
      if (sqlite3_prepare_v2(db_, query.c_str(), -1, &max, nullptr) != SQLITE_OK || (max && !sqlite3_stmt_readonly(max))) {
        unsure_rowid_.insert(table);
        sqlite3_finalize(max);
        max = nullptr;
      }
      if (max && sqlite3_step(max) == SQLITE_ROW) top = sqlite3_column_int64(max, 0);
      sqlite3_finalize(max);
      if (sqlite3_prepare_v2(db_, "SELECT seq FROM sqlite_sequence WHERE lower(name) = ?1", -1, &max, nullptr) ==
          SQLITE_OK) {
        sqlite3_bind_text(max, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(max) == SQLITE_ROW) top = std::max<std::int64_t>(top, sqlite3_column_int64(max, 0));
      }
      sqlite3_finalize(max);
      next = next_rowid_.emplace(table, top).first;
    }
    if (next->second == std::numeric_limits<std::int64_t>::max()) spoil("a table at the top of its rowids");
    last_rowid_ = ++next->second;
    last_insert_at_ = writes_.size() - 1;
    last_insert_sure_ = !unsure_rowid_.count(table);
    // An insert that names the rowid's column gives it itself.
    if (auto key = rowid_column_.find(table); key != rowid_column_.end()) {
      for (std::size_t i = 0; i < words.size() && words[i] != "values" && words[i] != "select"; ++i) {
        if (words[i] == key->second) last_insert_sure_ = false;
      }
    }
  }
  return false;
}

void WritePlan::bound(sqlite3_stmt* stmt, int index, Value value) {
  if (index < 1) return;
  std::vector<Value>& values = bound_[stmt];
  if (values.size() < static_cast<std::size_t>(index)) values.resize(index);
  values[index - 1] = std::move(value);
}

void WritePlan::bound_unkept(sqlite3_stmt* stmt, const char* what) {
  if (!sqlite3_stmt_readonly(stmt)) spoil(std::string(what) + " written");
}

std::int64_t WritePlan::last_insert_rowid() {
  if (!last_rowid_ || !last_insert_sure_) {
    spoil("a rowid that cannot be known ahead");
    return 0;
  }
  writes_[last_insert_at_].rowid = last_rowid_;
  return *last_rowid_;
}

// While it plans, the connection writes nothing of its own: a write that
// went around the plan would be refused, never made twice.
PlanningWrites::PlanningWrites(Connection& conn, WritePlan& plan) : conn_(conn) {
  if (!conn.exec("PRAGMA query_only = ON")) plan.spoil("the connection could not be held to reading");
  conn.set_write_plan(&plan);
}

PlanningWrites::~PlanningWrites() {
  conn_.set_write_plan(nullptr);
  (void)conn_.exec("PRAGMA query_only = OFF");
}

UntouchedRows::UntouchedRows(Connection& conn, std::string table) : plan_(conn.write_plan()), table_(std::move(table)) {
  if (plan_) ++plan_->vouched_[table_];
}

UntouchedRows::~UntouchedRows() {
  if (!plan_) return;
  if (--plan_->vouched_[table_] == 0) plan_->vouched_.erase(table_);
}

bool planning(const Connection& conn) { return conn.write_plan() != nullptr; }

bool plan_touched(const Connection& conn, std::string_view table) {
  const WritePlan* plan = conn.write_plan();
  return plan && plan->touched(table);
}

DbResult<bool> apply_write_plan(Connection& conn, const WritePlan& plan) {
  if (plan.spoiled()) return tl::unexpected(DbError::misuse("a spoiled plan cannot be applied"));
  for (const WritePlan::Write& write : plan.writes()) {
    auto stmt = conn.prepare_uncached(write.sql);
    if (!stmt) return tl::unexpected(std::move(stmt).error());
    for (std::size_t i = 0; i < write.values.size(); ++i) {
      const WritePlan::Value& value = write.values[i];
      const int index = static_cast<int>(i) + 1;
      switch (value.kind) {
        case WritePlan::Value::Kind::Null: stmt->bind(index, nullptr); break;
        case WritePlan::Value::Kind::Integer: stmt->bind(index, value.integer); break;
        case WritePlan::Value::Kind::Real: stmt->bind(index, value.real); break;
        case WritePlan::Value::Kind::Text: stmt->bind(index, std::string_view(value.bytes)); break;
        case WritePlan::Value::Kind::Blob: stmt->bind_blob(index, value.bytes); break;
      }
    }
    if (auto done = stmt->run(); !done) return tl::unexpected(std::move(done).error());
    if (write.rowid && conn.last_insert_rowid() != *write.rowid) return false;
  }
  return true;
}

}  // namespace kv
