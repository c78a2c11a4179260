#pragma once
// Many rows of one table written a statement at a time: `INSERT INTO t (a, b)
// VALUES (?, ?), (?, ?), ...` holding up to 480 values, so a large insert
// pays SQLite's per-statement work (start, reset, halt) once per few dozen
// rows instead of once per row. The number of rows is known beforehand: the
// rows past the last full statement go into one statement of just their
// number.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "repo/db.hpp"
#include "repo/db_helpers.hpp"

namespace kv {

class BatchedInsert {
 public:
  static constexpr std::size_t kValuesPerStatement = 480;

  // `into` is "table (column, column, ...)" naming `columns` columns; `rows`
  // rows follow through add().
  BatchedInsert(Connection& conn, std::string into, std::size_t columns, std::size_t rows);

  // Binds the next row's values (one per column, in order) and writes the
  // statement once it is full. Texts bound as KeptText must stay unchanged
  // until the statement holding them is written.
  template <class... T>
  Result<void> add(const T&... values) {
    static_assert(sizeof...(T) > 0);
    if (sizeof...(T) != columns_ || added_ == rows_) return fail(map_db_error(DbError::misuse("batched insert: row does not fit")));
    if (pending_ == 0) KV_CHECK(start_statement());
    int index = static_cast<int>(pending_ * columns_);
    (current_->bind(++index, values), ...);
    ++added_;
    if (++pending_ == current_rows_) return write();
    return ok();
  }

 private:
  Result<void> start_statement();
  Result<void> write();

  Connection& conn_;
  std::string into_;
  std::size_t columns_, rows_, per_statement_;
  std::size_t added_ = 0, pending_ = 0, current_rows_ = 0;
  Statement full_, tail_;
  Statement* current_ = nullptr;
};

}  // namespace kv
