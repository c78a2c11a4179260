/*
 * Wraps SQLite connections, statements, transactions and online copies, and refuses rows whose
 * figures are out of range. A connection reads from the schema which columns hold figures; the
 * pre-update hook checks written rows against them and notes the first refusal, and
 * Statement::step turns that note into an error. The guard that carries both sits in the
 * connection's heap state, shared by pointer with its statements, so a statement must not outlive
 * its connection. A write outside a transaction gets a savepoint so that a refusal can undo it. An
 * attached WritePlan is asked first and may answer a step itself.
 */
#include "repo/db.hpp"

// Debian's SQLite is built with the pre-update hook; its header declares the
// hook only when asked, which the layer's build does for all its files
// (SQLITE_ENABLE_PREUPDATE_HOOK), as they compile in batches.
#include <sqlite3.h>

#include <cstring>
#include <utility>
#include <unordered_map>
#include <vector>

#include "base/figure_range.hpp"
#include "repo/issued_figures.hpp"
#include "repo/write_plan.hpp"
#include "repo/write_turns.hpp"

namespace kv {

namespace fs = std::filesystem;

// The figure columns of the schema's tables, read by the connection's
// pre-update hook for every row written, and the first refusal it met.
struct FigureGuard {
  // The transparent hash lets the hook look up a table by string_view without building a string
  // for each row.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  struct Table {
    // Compared with the column count SQLite reports for a row, to notice that the stored indexes
    // no longer fit the table.
    int columns = 0;
    std::vector<std::pair<int, FigureColumn>> figures;
    std::vector<std::string> names;  // by figure
    std::vector<int> records;        // the columns that hold an issued record (JSON text)
    std::string name;
  };
  std::unordered_map<std::string, Table, TextHash, std::equal_to<>> tables;
  // Starts at -1, meaning not read yet, so the first refresh does not take the layout for current.
  std::int64_t schema_version = -1;
  std::optional<std::string> refusal;
  std::string inserts_checked_ahead;  // a table whose inserts the writer has checked (InsertsCheckedAhead)
  WritePlan* plan = nullptr;          // the writes kept rather than run (repo/write_plan.hpp)
};

namespace {

// Before SQLite starts (this runs before main): without its memory
// statistics, which no part of the application reads, SQLite takes no
// process-wide lock on each of the many allocations a row's insert or read makes.
[[maybe_unused]] const int kMemoryStatisticsOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

// Runs before each row is inserted or updated: a figure outside its kind's
// range (on an update, only a figure that changes) is kept as the refusal.
// The hook may not run SQL, so the refusal is answered by Statement::step.
void check_figures(void* context, sqlite3* db, int op, const char* schema, const char* table, sqlite3_int64,
                   sqlite3_int64) {
  if (op == SQLITE_DELETE) return;
  auto* guard = static_cast<FigureGuard*>(context);
  // The first refusal stands until step collects it. Tables in temp or attached databases are not
  // checked.
  if (guard->refusal || std::strcmp(schema, "main") != 0) return;
  if (op == SQLITE_INSERT && !guard->inserts_checked_ahead.empty() && guard->inserts_checked_ahead == table) return;
  auto found = guard->tables.find(std::string_view(table));
  if (found == guard->tables.end()) return;
  const FigureGuard::Table& layout = found->second;
  if (sqlite3_preupdate_count(db) != layout.columns) return;  // read before a change of the table
  for (std::size_t i = 0; i < layout.figures.size(); ++i) {
    const auto& [index, column] = layout.figures[i];
    sqlite3_value* value = nullptr;
    if (sqlite3_preupdate_new(db, index, &value) != SQLITE_OK || !value) continue;
    // Null, text and real values pass; the ranges apply to stored integers.
    if (sqlite3_value_type(value) != SQLITE_INTEGER) continue;
    const std::int64_t stored = sqlite3_value_int64(value);
    if (column.holds(stored)) continue;
    // A figure that was already out of range and stays the same passes, so the other columns of
    // such a row can still be edited.
    if (op == SQLITE_UPDATE) {
      sqlite3_value* before = nullptr;
      if (sqlite3_preupdate_old(db, index, &before) == SQLITE_OK && before &&
          sqlite3_value_type(before) == SQLITE_INTEGER && sqlite3_value_int64(before) == stored) {
        continue;
      }
    }
    guard->refusal = figure_range_error(figure_label(layout.names[i]), column.kind).message;
    return;
  }
  // The figures of an issued record meet the same ranges.
  for (int index : layout.records) {
    sqlite3_value* value = nullptr;
    if (sqlite3_preupdate_new(db, index, &value) != SQLITE_OK || !value) continue;
    if (sqlite3_value_type(value) != SQLITE_TEXT) continue;
    const std::string_view text(reinterpret_cast<const char*>(sqlite3_value_text(value)),
                                static_cast<std::size_t>(sqlite3_value_bytes(value)));
    // As with the figures, an issued record whose bytes do not change is not checked again.
    if (op == SQLITE_UPDATE) {
      sqlite3_value* before = nullptr;
      if (sqlite3_preupdate_old(db, index, &before) == SQLITE_OK && before &&
          sqlite3_value_type(before) == SQLITE_TEXT &&
          std::string_view(reinterpret_cast<const char*>(sqlite3_value_text(before)),
                           static_cast<std::size_t>(sqlite3_value_bytes(before))) == text) {
        continue;
      }
    }
    if (auto checked = check_issued_record(layout.name, text); !checked) {
      guard->refusal = checked.error().message;
      return;
    }
  }
}

}  // namespace

// Call this right after the failure: the message and extended code belong to the connection's
// latest call, and another call would replace them. Without a connection the texts come from the
// code alone.
DbError DbError::from(sqlite3* db, int rc) {
  DbError e;
  e.extended_code = db ? sqlite3_extended_errcode(db) : rc;
  // The low byte of an extended code is its primary code: 517 & 0xFF is 5, so 517 is kept for rc
  // 5. For rc 19 it would belong to another error, and 19 is used instead.
  if ((e.extended_code & 0xFF) != (rc & 0xFF)) e.extended_code = rc;
  e.code = rc & 0xFF;
  e.message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return e;
}

// Carries SQLite's "done" code, which is no failure in itself; no_row lets callers tell an empty
// answer from a real error.
DbError DbError::none_found() {
  DbError e;
  e.code = SQLITE_DONE;
  e.extended_code = SQLITE_DONE;
  e.message = "query returned no rows";
  e.no_row = true;
  return e;
}

DbError DbError::misuse(std::string_view text) {
  DbError e;
  e.code = SQLITE_MISUSE;
  e.extended_code = SQLITE_MISUSE;
  e.message = std::string(text);
  return e;
}

// --- Statement ------------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      in_use_(std::exchange(other.in_use_, nullptr)),
      guard_(std::exchange(other.guard_, nullptr)),
      own_savepoint_(std::exchange(other.own_savepoint_, false)),
      bind_error_(std::move(other.bind_error_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // Gives back the statement held so far; otherwise it would leak, or its cache entry would stay
    // marked as in use.
    release();
    stmt_ = std::exchange(other.stmt_, nullptr);
    in_use_ = std::exchange(other.in_use_, nullptr);
    guard_ = std::exchange(other.guard_, nullptr);
    own_savepoint_ = std::exchange(other.own_savepoint_, false);
    bind_error_ = std::move(other.bind_error_);
  }
  return *this;
}

Statement::~Statement() { release(); }

// Ends the use of a statement in a fixed order: the plan forgets the pointer while it is still
// valid, an open savepoint is closed, and then the statement goes back to the cache or is
// finalized. A null in_use_ marks a statement this object owns itself. A second call does nothing.
void Statement::release() {
  if (!stmt_) return;
  if (guard_ && guard_->plan) guard_->plan->forget(stmt_);
  if (own_savepoint_) {
    // Reset comes first because releasing an outermost savepoint commits, and SQLite refuses to
    // commit while a write is still pending. The rows written so far are kept.
    sqlite3_reset(stmt_);
    end_own_savepoint(false);
  }
  if (in_use_) {
    sqlite3_reset(stmt_);
    // Keeps the next borrower from running with old values, and drops pointers to texts bound
    // without a copy.
    sqlite3_clear_bindings(stmt_);
    *in_use_ = false;
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  in_use_ = nullptr;
}

namespace {
// Keeps the first failure, so that bind calls can be chained without checks; step then answers it
// instead of running the statement.
void keep_bind_error(std::optional<DbError>& slot, sqlite3_stmt* stmt, int rc) {
  if (rc != SQLITE_OK && !slot) slot = DbError::from(sqlite3_db_handle(stmt), rc);
}
}  // namespace

namespace {
// The plan that keeps the statement's values: one attached to the connection,
// for a statement that writes (a read's values are bound to it alone).
WritePlan* plan_keeping(const FigureGuard* guard, sqlite3_stmt* stmt) {
  return guard && guard->plan && !sqlite3_stmt_readonly(stmt) ? guard->plan : nullptr;
}
}  // namespace

Statement& Statement::bind(int index, std::int64_t value) {
  // The value goes to the plan and to SQLite as well, so the statement can still run directly when
  // the plan leaves a step to it.
  if (WritePlan* plan = plan_keeping(guard_, stmt_)) {
    plan->bound(stmt_, index, {WritePlan::Value::Kind::Integer, value, 0, {}});
  }
  keep_bind_error(bind_error_, stmt_, sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, double value) {
  if (WritePlan* plan = plan_keeping(guard_, stmt_)) {
    plan->bound_unkept(stmt_, "a real value");
    plan->bound(stmt_, index, {WritePlan::Value::Kind::Real, 0, value, {}});
  }
  keep_bind_error(bind_error_, stmt_, sqlite3_bind_double(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  if (WritePlan* plan = plan_keeping(guard_, stmt_)) {
    if (value.find('\0') != std::string_view::npos) plan->bound_unkept(stmt_, "a text holding a NUL");
    plan->bound(stmt_, index, {WritePlan::Value::Kind::Text, 0, 0, std::string(value)});
  }
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's buffer may go after this
  // call.
  keep_bind_error(bind_error_, stmt_,
                  sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind(int index, KeptText value) {
  if (WritePlan* plan = plan_keeping(guard_, stmt_)) {
    if (value.text.find('\0') != std::string_view::npos) plan->bound_unkept(stmt_, "a text holding a NUL");
    plan->bound(stmt_, index, {WritePlan::Value::Kind::Text, 0, 0, std::string(value.text)});
  }
  // SQLITE_STATIC makes no copy: the caller's text must stay in place, unchanged, until the
  // parameter is bound again or the statement is released.
  keep_bind_error(bind_error_, stmt_,
                  sqlite3_bind_text64(stmt_, index, value.text.data(), value.text.size(), SQLITE_STATIC, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind(int index, std::nullptr_t) {
  if (WritePlan* plan = plan_keeping(guard_, stmt_)) plan->bound(stmt_, index, {});
  keep_bind_error(bind_error_, stmt_, sqlite3_bind_null(stmt_, index));
  return *this;
}

Statement& Statement::bind_blob(int index, std::string_view bytes) {
  if (WritePlan* plan = plan_keeping(guard_, stmt_)) {
    plan->bound(stmt_, index, {WritePlan::Value::Kind::Blob, 0, 0, std::string(bytes)});
  }
  // SQLite binds a null pointer as NULL, so empty bytes are given a real address to be stored as a
  // zero-length blob.
  keep_bind_error(bind_error_, stmt_,
                  sqlite3_bind_blob64(stmt_, index, bytes.empty() ? "" : bytes.data(), bytes.size(), SQLITE_TRANSIENT));
  return *this;
}

namespace {

// Outside a transaction, SAVEPOINT opens one and the matching RELEASE commits it.
constexpr const char* kOwnSavepoint = "SAVEPOINT stored_figures";
constexpr const char* kReleaseOwn = "RELEASE stored_figures";
// ROLLBACK TO undoes the changes but leaves the savepoint open; the RELEASE after it is what ends
// the transaction.
constexpr const char* kUndoOwn = "ROLLBACK TO stored_figures; RELEASE stored_figures";

// Whether the statement's first word, past white space and comments, is `word` (in capitals).
bool starts_with_word(const char* sql, std::string_view word) {
  // Loops because white space and comments may follow one another in any order before the first
  // word.
  while (true) {
    while (*sql == ' ' || *sql == '\n' || *sql == '\t' || *sql == '\r') ++sql;
    if (sql[0] == '-' && sql[1] == '-') {
      while (*sql && *sql != '\n') ++sql;
    } else if (sql[0] == '/' && sql[1] == '*') {
      const char* end = std::strstr(sql + 2, "*/");
      if (!end) return false;
      sql = end + 2;
    } else {
      break;
    }
  }
  for (char c : word) {
    // Clearing bit 0x20 turns a lower-case ASCII letter into its capital: 'b' (0x62) becomes 'B'
    // (0x42). The closing NUL matches no letter, so reading stops at the end of the text. What
    // follows the word is not looked at.
    if ((*sql & ~0x20) != c) return false;
    ++sql;
  }
  return true;
}

// The statements that write no rows though SQLite counts them as writing
// (BEGIN IMMEDIATE among them): transaction control, and settings and
// maintenance, some of which cannot run inside a transaction.
constexpr std::string_view kNoRowWrites[] = {"BEGIN", "COMMIT", "END",   "ROLLBACK", "SAVEPOINT",
                                             "RELEASE", "PRAGMA", "VACUUM", "ATTACH", "DETACH"};

// A statement that may write rows and runs outside a transaction: without a
// savepoint of its own, its rows would be committed before a refusal could
// be answered.
bool writes_on_its_own(sqlite3_stmt* stmt) {
  // A busy statement is between rows of a run already begun, too late for a savepoint around it.
  if (sqlite3_stmt_busy(stmt) || sqlite3_stmt_readonly(stmt)) return false;
  // Inside an open transaction the caller decides about commit and rollback, so no savepoint is
  // added.
  if (!sqlite3_get_autocommit(sqlite3_db_handle(stmt))) return false;
  const char* sql = sqlite3_sql(stmt);
  if (!sql) return false;
  for (std::string_view word : kNoRowWrites) {
    if (starts_with_word(sql, word)) return false;
  }
  return true;
}

}  // namespace

// Closes the statement's savepoint, keeping its rows or, with `undo`, dropping them. The result is
// an error only when keeping them failed.
std::optional<DbError> Statement::end_own_savepoint(bool undo) {
  own_savepoint_ = false;
  sqlite3* db = sqlite3_db_handle(stmt_);
  // A failure that ended the whole transaction has ended the savepoint with it.
  if (sqlite3_get_autocommit(db)) return std::nullopt;
  std::optional<DbError> failed;
  // This release is a commit and can fail, for instance on a deferred foreign key. The error is
  // copied before the undo below, which would replace it on the connection and which keeps the
  // transaction from staying open.
  if (!undo) {
    const int rc = sqlite3_exec(db, kReleaseOwn, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return std::nullopt;
    failed = DbError::from(db, rc);
  }
  sqlite3_exec(db, kUndoOwn, nullptr, nullptr, nullptr);
  return failed;
}

// Runs the statement to its next row: true with a row to read, false at the end. A failed bind is
// answered first, then the plan's own answer if it has one; otherwise SQLite runs the step. The
// hook cannot stop a write, so its refusal is turned into an error afterwards.
DbResult<bool> Statement::step() {
  if (bind_error_) return tl::unexpected(*bind_error_);
  if (guard_ && guard_->plan) {
    if (auto planned = guard_->plan->step(stmt_)) return *planned;
  }
  if (guard_) {
    guard_->refusal.reset();  // one met by a write outside these statements is not this one's
    // Opened before the first step and kept across the rows of one run, so that a refusal at a
    // later row undoes the earlier ones too.
    if (!own_savepoint_ && writes_on_its_own(stmt_)) {
      const int rc = sqlite3_exec(sqlite3_db_handle(stmt_), kOwnSavepoint, nullptr, nullptr, nullptr);
      if (rc != SQLITE_OK) return tl::unexpected(DbError::from(sqlite3_db_handle(stmt_), rc));
      own_savepoint_ = true;
    }
  }
  int rc = SQLITE_OK;
  if (own_savepoint_ && !sqlite3_stmt_busy(stmt_)) {
    // A write of its own takes the lock at its first step.
    write_turns::Asking asking;
    rc = sqlite3_step(stmt_);
  } else {
    rc = sqlite3_step(stmt_);
  }
  // Looked at before rc, because SQLite reports success for a refused row. Inside a caller's
  // transaction that row is already written, and the caller must roll back to be rid of it.
  if (guard_ && guard_->refusal) {
    DbError e = DbError::misuse(*guard_->refusal);
    e.refused = true;
    guard_->refusal.reset();
    sqlite3_reset(stmt_);
    if (own_savepoint_) end_own_savepoint(true);
    return tl::unexpected(std::move(e));
  }
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) {
    if (!own_savepoint_) return false;
    // The rows are committed here, so a failed commit becomes the failure of this last step.
    if (auto failed = end_own_savepoint(false)) return tl::unexpected(std::move(*failed));
    return false;
  }
  DbError e = DbError::from(sqlite3_db_handle(stmt_), rc);
  sqlite3_reset(stmt_);
  if (own_savepoint_) end_own_savepoint(true);
  return tl::unexpected(std::move(e));
}

// Steps to the end and discards any rows; a write that returns rows needs this to run completely.
DbResult<void> Statement::run() {
  while (true) {
    auto row = step();
    if (!row) return tl::unexpected(std::move(row).error());
    if (!*row) return {};
  }
}

// Leaves the statement on its first row for the column readers, and does not look for a second.
// The columns can be read until the next step, reset or release.
DbResult<void> Statement::single_row() {
  auto row = step();
  if (!row) return tl::unexpected(std::move(row).error());
  if (!*row) return tl::unexpected(DbError::none_found());
  return {};
}

// Makes the statement ready to run again with its bindings kept. Rows from an unfinished run on
// its own savepoint are kept, not undone.
void Statement::reset() {
  sqlite3_reset(stmt_);
  if (own_savepoint_) end_own_savepoint(false);
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

// SQLite answers 0 for NULL; use column_opt_int64 where the two must differ.
std::int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::column_double(int column) const { return sqlite3_column_double(stmt_, column); }

// NULL becomes an empty string. The length comes from SQLite, so a text with a NUL inside is
// copied whole.
std::string Statement::column_text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (!text) return {};
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

// Points into SQLite's own memory: the view ends with the next step, reset or release of the
// statement, so copy what has to last longer.
std::string_view Statement::column_view(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (!text) return {};
  return std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> Statement::column_opt_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return column_text(column);
}

std::optional<std::int64_t> Statement::column_opt_int64(int column) const {
  if (is_null(column)) return std::nullopt;
  return column_int64(column);
}

// --- Connection -----------------------------------------------------------------

struct Connection::State {
  struct Cached {
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;
  };
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  sqlite3* db = nullptr;
  FigureGuard guard;
  // Node-based: entries keep their address while statements borrow them.
  // Looked up by string_view, so a cache hit allocates nothing.
  std::unordered_map<std::string, Cached, TextHash, std::equal_to<>> cache;

  // Cached statements are finalized before the close. sqlite3_close_v2 puts off the real close
  // while uncached statements are still open.
  ~State() {
    for (auto& [sql, entry] : cache) sqlite3_finalize(entry.stmt);
    if (db) sqlite3_close_v2(db);
  }
};

Connection::Connection(std::unique_ptr<State> state) : state_(std::move(state)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

DbResult<Connection> Connection::open(const fs::path& path, OpenMode mode) {
  // Debian's SQLite reads names beginning "file:" as URIs whatever the open
  // flags say; an absolute path never begins that way.
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  // NOMUTEX drops SQLite's lock on the connection, so two threads must not use it at the same
  // time.
  int flags = SQLITE_OPEN_NOMUTEX |
              (mode == OpenMode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  auto state = std::make_unique<State>();
  int rc = sqlite3_open_v2(absolute.c_str(), &state->db, flags, nullptr);
  // SQLite may hand out a handle even when opening fails; the state's destructor closes it after
  // the error has been copied.
  if (rc != SQLITE_OK) {
    DbError e = DbError::from(state->db, rc);
    return tl::unexpected(std::move(e));
  }
  sqlite3_extended_result_codes(state->db, 1);
  // Waits up to 5000 ms for another connection's lock before a call answers busy.
  sqlite3_busy_timeout(state->db, 5000);
  // The hook keeps this address. The state lives on the heap, so moving the Connection does not
  // change it.
  sqlite3_preupdate_hook(state->db, check_figures, &state->guard);
  Connection conn(std::move(state));
  // A read-only connection writes no rows of its own, so the columns to check are not read.
  if (mode != OpenMode::ReadOnly) {
    if (auto read = conn.refresh_figure_columns(); !read) return tl::unexpected(std::move(read).error());
  }
  return conn;
}

// The new database has no tables, so there is nothing to read yet; Transaction::begin reads the
// figure columns once tables exist.
DbResult<Connection> Connection::open_in_memory() {
  auto state = std::make_unique<State>();
  int rc = sqlite3_open_v2(":memory:", &state->db, SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) return tl::unexpected(DbError::from(state->db, rc));
  sqlite3_extended_result_codes(state->db, 1);
  sqlite3_preupdate_hook(state->db, check_figures, &state->guard);
  return Connection(std::move(state));
}

// Reads anew which columns hold figures or issued records, if the schema has changed. Begin calls
// this for each transaction, and an unchanged schema costs just the version query.
DbResult<void> Connection::refresh_figure_columns() {
  FigureGuard& guard = state_->guard;
  auto version = prepare("PRAGMA schema_version");
  if (!version) return tl::unexpected(std::move(version).error());
  if (auto row = version->single_row(); !row) return tl::unexpected(std::move(row).error());
  const std::int64_t now = version->column_int64(0);
  if (now == guard.schema_version) return {};
  auto columns = prepare(
      "SELECT m.name, c.cid, c.name FROM sqlite_schema AS m JOIN pragma_table_xinfo(m.name) AS c "
      "WHERE m.type = 'table' ORDER BY m.name, c.cid");
  if (!columns) return tl::unexpected(std::move(columns).error());
  guard.tables.clear();
  while (true) {
    auto row = columns->step();
    if (!row) return tl::unexpected(std::move(row).error());
    if (!*row) break;
    std::string table_name = columns->column_text(0);
    FigureGuard::Table& table = guard.tables[table_name];
    ++table.columns;
    std::string name = columns->column_text(2);
    if (auto figure = figure_column(name)) {
      table.figures.emplace_back(columns->column_int32(1), *figure);
      table.names.push_back(std::move(name));
    } else if (holds_issued_record(table_name, name)) {
      table.records.push_back(columns->column_int32(1));
      table.name = std::move(table_name);
    }
  }
  // Tables with nothing to check are dropped, so the hook leaves right after its lookup for them.
  std::erase_if(guard.tables,
                [](const auto& entry) { return entry.second.figures.empty() && entry.second.records.empty(); });
  // Set last, so that a read that failed midway is repeated by the next call.
  guard.schema_version = now;
  return {};
}

sqlite3* Connection::handle() const { return state_->db; }

// While this object lives, the hook skips inserts into the named table; updates of it are still
// checked. The previous name is put back at the end, so nested uses must end in reverse order, and
// the connection must outlive them.
InsertsCheckedAhead::InsertsCheckedAhead(Connection& conn, std::string table)
    : conn_(conn), before_(std::exchange(conn.state_->guard.inserts_checked_ahead, std::move(table))) {}

InsertsCheckedAhead::~InsertsCheckedAhead() { conn_.state_->guard.inserts_checked_ahead = std::move(before_); }

// Lends the cached statement for exactly this SQL text. Entries stay until the connection closes,
// so values belong in parameters: written into the text, they would add an entry for each new
// value.
DbResult<Statement> Connection::prepare(std::string_view sql) {
  auto it = state_->cache.find(sql);
  if (it == state_->cache.end()) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(state_->db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                &stmt, nullptr);
    if (rc != SQLITE_OK) return tl::unexpected(DbError::from(state_->db, rc));
    if (!stmt) return tl::unexpected(DbError::misuse("empty statement"));
    it = state_->cache.emplace(std::string(sql), State::Cached{stmt, false}).first;
  }
  // The same SQL is already borrowed, for example by an outer loop. A separate statement keeps the
  // two runs from resetting each other.
  if (it->second.in_use) return prepare_uncached(sql);
  it->second.in_use = true;
  return Statement(it->second.stmt, &it->second.in_use, &state_->guard);
}

DbResult<Statement> Connection::prepare_uncached(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(state_->db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return tl::unexpected(DbError::from(state_->db, rc));
  if (!stmt) return tl::unexpected(DbError::misuse("empty statement"));
  return Statement(stmt, nullptr, &state_->guard);
}

// Runs the statements of a script one after another and stops at the first failure; what earlier
// ones did stays unless a transaction is rolled back. Given parameters that a statement does not
// name are ignored, so one list can serve the whole script.
DbResult<void> Connection::exec(std::string_view sql, std::span<const NamedText> params) {
  const char* rest = sql.data();
  const char* end = sql.data() + sql.size();
  while (rest < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(state_->db, rest, static_cast<int>(end - rest), &raw, &tail);
    if (rc != SQLITE_OK) return tl::unexpected(DbError::from(state_->db, rc));
    rest = tail;
    if (!raw) continue;  // white space or a comment
    Statement stmt(raw, nullptr, &state_->guard);
    for (int i = 1, n = sqlite3_bind_parameter_count(raw); i <= n; ++i) {
      const char* name = sqlite3_bind_parameter_name(raw, i);
      const NamedText* given = nullptr;
      for (const auto& p : params) {
        // SQLite's name includes its prefix character, as in ":id", so the given names must
        // include it too. A plain "?" has no name and is refused below. If a name is given twice,
        // the last one counts.
        if (name && p.name == name) given = &p;
      }
      if (!given) return tl::unexpected(DbError::misuse(std::string("no value for parameter ") + (name ? name : "?")));
      stmt.bind(i, given->value);
    }
    if (auto done = stmt.run(); !done) return done;
  }
  return {};
}

std::int64_t Connection::last_insert_rowid() const {
  // A kept insert has not run, so SQLite does not know its row id; the plan has to answer.
  if (state_->guard.plan) return state_->guard.plan->last_insert_rowid();
  return sqlite3_last_insert_rowid(state_->db);
}

WritePlan* Connection::write_plan() const { return state_->guard.plan; }

// The plan is not owned here. Statements call it when binding, stepping and releasing, so set null
// before it is destroyed.
void Connection::set_write_plan(WritePlan* plan) { state_->guard.plan = plan; }
std::int64_t Connection::changes() const { return sqlite3_changes64(state_->db); }

// --- Transaction ----------------------------------------------------------------

DbResult<Transaction> Transaction::begin(Connection& conn, Mode mode) {
  if (mode == Mode::Immediate) {
    write_turns::Asking asking;
    if (auto begun = conn.exec("BEGIN IMMEDIATE"); !begun) return tl::unexpected(std::move(begun).error());
  } else if (auto begun = conn.exec("BEGIN"); !begun) {
    return tl::unexpected(std::move(begun).error());
  }
  // Made before the refresh, so that a failure there rolls the transaction back. Reading inside
  // the transaction ties the checked columns to the schema its rows are written under.
  Transaction tx(conn);
  if (auto read = conn.refresh_figure_columns(); !read) return tl::unexpected(std::move(read).error());
  return tx;
}

// The moved-from object loses its connection, so its destructor does not roll back the transaction
// that now belongs to the new one.
Transaction::Transaction(Transaction&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}

Transaction::~Transaction() {
  // Rolls back what was not committed. The autocommit check covers an error on which SQLite has
  // already ended the transaction itself.
  if (conn_ && !sqlite3_get_autocommit(conn_->handle())) sqlite3_exec(conn_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

DbResult<void> Transaction::commit() {
  if (!conn_) return tl::unexpected(DbError::misuse("transaction already ended"));
  auto done = conn_->exec("COMMIT");
  // After a failed commit the connection is kept, so the caller may try again or leave the
  // rollback to the destructor.
  if (done) conn_ = nullptr;
  return done;
}

// --- Online copy -------------------------------------------------------------------

DbResult<void> copy_database(Connection& source, const fs::path& destination) {
  // Creates the destination if it is missing; the copy replaces what its main database held.
  auto dest = Connection::open(destination);
  if (!dest) return tl::unexpected(std::move(dest).error());
  sqlite3_backup* backup = sqlite3_backup_init(dest->handle(), "main", source.handle(), "main");
  if (!backup) return tl::unexpected(DbError::from(dest->handle(), sqlite3_errcode(dest->handle())));
  int rc;
  do {
    // Copies 100 pages at a time. Any result but OK ends the loop, so a busy or locked database
    // fails the copy instead of being retried here.
    rc = sqlite3_backup_step(backup, 100);
  } while (rc == SQLITE_OK);
  // finish() leaves the step's error on the destination connection.
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) return tl::unexpected(DbError::from(dest->handle(), rc));
  return {};
}

}  // namespace kv
