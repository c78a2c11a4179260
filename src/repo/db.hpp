#pragma once
// A thin RAII layer over SQLite: connections, prepared statements (cached per
// connection by their SQL text), transactions and the raw database error.
// Nothing here knows about commands; map_db_error (repo/db_helpers.hpp) turns a
// DbError into a CommandError in one place.
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

struct sqlite3;
struct sqlite3_stmt;

namespace kv {

struct FigureGuard;
class WritePlan;

struct DbError {
  int code = 0;           // primary result code (SQLITE_CONSTRAINT, SQLITE_BUSY, ...)
  int extended_code = 0;  // extended result code (SQLITE_CONSTRAINT_UNIQUE, ...)
  std::string message;    // SQLite's own text, e.g. "UNIQUE constraint failed: projects.code"
  bool no_row = false;    // a query that expected one row found none
  // A row refused by the range of stored figures (base/figure_range.hpp):
  // `message` is the refusal, kind invalid.
  bool refused = false;

  // The error of the last call on `db` that answered `rc`.
  static DbError from(sqlite3* db, int rc);
  // "query returned no rows".
  static DbError none_found();
  // An error of this layer itself (SQLITE_MISUSE with the text).
  static DbError misuse(std::string_view text);
};

template <class T>
using DbResult = tl::expected<T, DbError>;

// Text that the caller keeps, unchanged, until the statement is next stepped
// to its end, reset or dropped: bound without a copy.
struct KeptText {
  std::string_view text;
};

// A prepared statement. Parameters are bound by their 1-based index (?1, ?2,
// ...); a failed bind is kept and answered by the next step. A statement taken
// from the connection's cache is reset and its bindings cleared when dropped;
// it must not outlive its connection.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  ~Statement();

  Statement& bind(int index, std::int64_t value);
  template <std::integral T>
  Statement& bind(int index, T value) {
    return bind(index, static_cast<std::int64_t>(value));
  }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, std::nullptr_t);
  Statement& bind(int index, KeptText value);
  // The bytes as a blob (a zero-length blob, not NULL, for none).
  Statement& bind_blob(int index, std::string_view bytes);
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, nullptr);
  }
  // Binds the values to ?1, ?2, ... in order.
  template <class... T>
  Statement& bind_all(const T&... values) {
    int index = 0;
    (bind(++index, values), ...);
    return *this;
  }

  // One step: true when a row is ready to be read, false at the end.
  DbResult<bool> step();
  // Steps to the end (rows, if any, are skipped): for INSERT, UPDATE, DELETE.
  DbResult<void> run();
  // One step that must give a row: DbError::none_found() when there is none.
  DbResult<void> single_row();
  // Back to before the first step; bindings stay.
  void reset();

  bool is_null(int column) const;
  std::int64_t column_int64(int column) const;
  std::int32_t column_int32(int column) const { return static_cast<std::int32_t>(column_int64(column)); }
  double column_double(int column) const;
  std::string column_text(int column) const;  // NULL reads as ""
  // The same without a copy, valid until the statement steps or resets.
  std::string_view column_view(int column) const;
  std::optional<std::string> column_opt_text(int column) const;
  std::optional<std::int64_t> column_opt_int64(int column) const;
  std::optional<std::int32_t> column_opt_int32(int column) const {
    if (is_null(column)) return std::nullopt;
    return column_int32(column);
  }

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3_stmt* stmt, bool* in_use, FigureGuard* guard) : stmt_(stmt), in_use_(in_use), guard_(guard) {}
  void release();
  // Ends the savepoint of a write outside a transaction, rolled back when
  // `undo` or when it cannot be released (that failure is answered).
  std::optional<DbError> end_own_savepoint(bool undo);

  sqlite3_stmt* stmt_ = nullptr;
  bool* in_use_ = nullptr;  // set for a statement borrowed from the cache
  FigureGuard* guard_ = nullptr;  // the connection's range of stored figures
  bool own_savepoint_ = false;    // a write outside a transaction, begun by step()
  std::optional<DbError> bind_error_;
};

// A value bound by name (":now") when a script is run.
struct NamedText {
  std::string_view name;
  std::string_view value;
};

enum class OpenMode { ReadWriteCreate, ReadOnly };

class Connection {
 public:
  // Opens the file (created when missing in ReadWriteCreate mode), without
  // SQLite's mutex. The path is always a path: a name beginning "file:" is not
  // read as a URI. Sets a busy timeout of 5000 ms.
  static DbResult<Connection> open(const std::filesystem::path& path,
                                   OpenMode mode = OpenMode::ReadWriteCreate);
  // A private database that lives in memory for as long as the connection.
  static DbResult<Connection> open_in_memory();

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  // The statement for this SQL text, prepared on its first use on this
  // connection and kept until the connection closes. When the same text is
  // already in use (a nested call), a fresh statement is prepared instead.
  DbResult<Statement> prepare(std::string_view sql);
  // A statement prepared for a single use (SQL built at run time).
  DbResult<Statement> prepare_uncached(std::string_view sql);

  // Runs every statement of the text in order, binding named parameters from
  // `params` (a parameter not given there fails); rows are skipped.
  DbResult<void> exec(std::string_view sql, std::span<const NamedText> params = {});

  // While a write plan is attached (repo/write_plan.hpp), the rowid its last
  // planned insert will have.
  std::int64_t last_insert_rowid() const;
  std::int64_t changes() const;
  sqlite3* handle() const;

  // The write plan attached (none: nullptr); see repo/write_plan.hpp.
  WritePlan* write_plan() const;
  void set_write_plan(WritePlan* plan);

  // Reads the figure columns of every table again when the schema changed
  // since they were last read: every row this connection writes into a
  // table of the schema has each changed figure column within its kind's
  // range (base/figure_range.hpp), else the statement that wrote it fails
  // with DbError::refused, naming the field, and leaves nothing written: its
  // caller's transaction takes the row back, and a writing statement run
  // outside a transaction runs inside a savepoint of its own, rolled back on
  // a refusal. Run when the connection opens and at each transaction.
  DbResult<void> refresh_figure_columns();

 private:
  friend class InsertsCheckedAhead;
  struct State;
  explicit Connection(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// While it lives, the rows `conn` inserts into `table` are not checked again
// against the range of stored figures: for a bulk insert whose caller holds
// every figure it binds to the same ranges (check_figure) before binding it.
// A change of a row, and every row of another table, is checked as ever, and
// so is every insert once it is gone.
class InsertsCheckedAhead {
 public:
  InsertsCheckedAhead(Connection& conn, std::string table);
  InsertsCheckedAhead(const InsertsCheckedAhead&) = delete;
  InsertsCheckedAhead& operator=(const InsertsCheckedAhead&) = delete;
  ~InsertsCheckedAhead();

 private:
  Connection& conn_;
  std::string before_;
};

// BEGIN IMMEDIATE (or deferred) ... COMMIT; rolls back when dropped uncommitted.
class Transaction {
 public:
  enum class Mode { Immediate, Deferred };
  static DbResult<Transaction> begin(Connection& conn, Mode mode = Mode::Immediate);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  // After a failed commit the transaction is rolled back when dropped.
  DbResult<void> commit();

 private:
  explicit Transaction(Connection& conn) : conn_(&conn) {}
  Connection* conn_;
};

// Copies the database "main" of `source` into the file at `destination` with
// SQLite's online backup interface, 100 pages per step, the steps run without
// pause. A step that answers busy or locked ends the copy with that error.
DbResult<void> copy_database(Connection& source, const std::filesystem::path& destination);

}  // namespace kv
