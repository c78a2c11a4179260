#pragma once
// A write worked out on a read transaction, outside the write lock, and
// applied later in one short write transaction. While a plan is attached to
// a connection (`PlanningWrites`), every statement that would write rows is
// kept in the plan with its bound values (to be bound again, never written
// into its text), and not run; the statements that
// read run as ever, on the read transaction's snapshot. A read that the
// planned writes could have changed spoils the plan (what the caller works
// out from it might not be what the write in place would work out): the
// tables each planned write reaches (its own, those its triggers write, and
// for a delete those below it by reference) are marked, and a later read of
// a marked table spoils the plan, unless its caller vouches that the rows it
// reads are none the plan wrote (`UntouchedRows`). The insert's rowid the
// caller asks for is the one SQLite will give it (one above the largest),
// (of the rows the planned deletes leave), and the apply checks it is; where
// that cannot be known (rows deleted after a planned insert or change of
// the table, or by a cascade, or replaced; an insert that names its rowid)
// asking for it spoils the plan.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "repo/db.hpp"

struct sqlite3_stmt;

namespace kv {

class WritePlan {
 public:
  // A value bound to a kept write, bound again to it when the plan is applied.
  struct Value {
    enum class Kind { Null, Integer, Real, Text, Blob } kind = Kind::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes;  // of a text or a blob
  };
  struct Write {
    std::string sql;            // the statement's own text, its parameters unbound
    std::vector<Value> values;  // bound to ?1, ?2, ... in order
    std::optional<std::int64_t> rowid;  // of an insert whose rowid the planner read
  };

  // Whether a read met a table the planned writes reach, or a write could
  // not be kept; why, for diagnostics.
  bool spoiled() const { return !why_.empty(); }
  const std::string& why() const { return why_; }
  const std::vector<Write>& writes() const { return writes_; }

  // For the connection's statements (db.cpp): a writing statement is kept
  // and answers it is done; a reading one is checked and runs. Once the
  // plan is spoiled every statement fails, so that its caller stops.
  std::optional<DbResult<bool>> step(sqlite3_stmt* stmt);
  // For the connection's statements: a value bound to the statement, kept
  // for it while the plan lives; forgotten as the statement is let go.
  void bound(sqlite3_stmt* stmt, int index, Value value);
  void forget(sqlite3_stmt* stmt) { bound_.erase(stmt); }
  // A value bound to a writing statement that its text would not give back
  // exactly (a real, a text holding a NUL): a delete's condition is read
  // with its values written in, to know the rows it leaves.
  void bound_unkept(sqlite3_stmt* stmt, const char* what);
  // The rowid of the last planned insert, as SQLite will give it.
  std::int64_t last_insert_rowid();
  // Whether a planned write reaches the table.
  bool touched(std::string_view table) const { return reached_.count(std::string(table)) > 0; }

 private:
  friend class UntouchedRows;
  friend class PlanningWrites;
  void spoil(std::string why);
  void load_schema(sqlite3* db);
  const std::vector<std::string>& tables_named(const char* sql);
  void reach(const std::string& table, bool deleting);

  std::vector<Write> writes_;
  std::unordered_map<sqlite3_stmt*, std::vector<Value>> bound_;
  std::string why_;
  std::set<std::string> reached_;
  std::map<std::string, int> vouched_;
  bool schema_loaded_ = false;
  std::set<std::string> names_;                             // tables and views
  std::map<std::string, std::string> views_;                // name -> its SQL
  std::map<std::string, std::vector<std::string>> triggers_;  // table -> the SQL of its triggers
  std::map<std::string, std::set<std::string>> below_;      // table -> tables that refer to it
  std::unordered_map<std::string, std::vector<std::string>> named_;  // SQL -> the tables it reads
  std::map<std::string, std::int64_t> next_rowid_;
  std::optional<std::int64_t> last_rowid_;  // of the last planned insert
  std::size_t last_insert_at_ = 0;
  bool last_insert_sure_ = true;
  std::set<std::string> unsure_rowid_;  // tables whose rows left after the planned deletes are not known
  std::map<std::string, std::vector<std::string>> keep_after_deletes_;  // table -> the conditions of its deletes
  std::set<std::string> rows_changed_;  // tables a planned write inserted into or changed, but by deletes of its own
  std::map<std::string, std::string> rowid_column_;  // table -> the column that is its rowid
  sqlite3* db_ = nullptr;
};

// Attaches the plan to the connection while it lives. The caller holds a
// read transaction meanwhile, so that every read sees one state.
class PlanningWrites {
 public:
  PlanningWrites(Connection& conn, WritePlan& plan);
  ~PlanningWrites();
  PlanningWrites(const PlanningWrites&) = delete;
  PlanningWrites& operator=(const PlanningWrites&) = delete;

 private:
  Connection& conn_;
};

// While it lives, reads of `table` do not spoil the connection's plan: the
// caller reads only rows that no write it planned meanwhile touched (each
// row read before the writes of its own rows, and no write reaching others).
// Nothing while no plan is attached. A planned delete that reaches the table
// through its own references spoils the plan, as rows other than its own go.
class UntouchedRows {
 public:
  UntouchedRows(Connection& conn, std::string table);
  ~UntouchedRows();
  UntouchedRows(const UntouchedRows&) = delete;
  UntouchedRows& operator=(const UntouchedRows&) = delete;

 private:
  WritePlan* plan_;
  std::string table_;
};

// Whether a plan is attached to the connection.
bool planning(const Connection& conn);

// Whether the connection's plan has a write that reaches the table (false
// without a plan).
bool plan_touched(const Connection& conn, std::string_view table);

// Runs the plan's writes in order inside the caller's write transaction.
// Answers false when an insert's rowid is not the one planned (another
// writer moved the table meanwhile): the caller takes the transaction back
// and works the plan out again. A failing statement answers its error.
DbResult<bool> apply_write_plan(Connection& conn, const WritePlan& plan);

}  // namespace kv
