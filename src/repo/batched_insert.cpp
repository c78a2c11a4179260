/*
 * Spreads a known number of rows over multi-row INSERT statements. add() calls start_statement()
 * when no row is pending, binds the row, and calls write() once the statement is full, so the
 * last, shorter statement also goes out by itself.
 */
#include "repo/batched_insert.hpp"

#include <algorithm>

namespace kv {

namespace {

std::string insert_text(std::string_view into, std::size_t columns, std::size_t rows) {
  std::string group = "(";
  for (std::size_t c = 0; c < columns; ++c) group += c == 0 ? "?" : ", ?";
  group += ")";
  std::string sql = "INSERT INTO ";
  sql.append(into).append(" VALUES ");
  sql.reserve(sql.size() + rows * (group.size() + 2));
  for (std::size_t r = 0; r < rows; ++r) sql.append(r == 0 ? "" : ", ").append(group);
  return sql;
}

}  // namespace

// With 7 columns a statement takes 480 / 7 = 68 rows. The inner max prevents a division by zero,
// the outer one gives rows wider than 480 values a statement each.
BatchedInsert::BatchedInsert(Connection& conn, std::string into, std::size_t columns, std::size_t rows)
    : conn_(conn),
      into_(std::move(into)),
      columns_(columns),
      rows_(rows),
      per_statement_(std::max<std::size_t>(kValuesPerStatement / std::max<std::size_t>(columns, 1), 1)) {}

Result<void> BatchedInsert::start_statement() {
  const std::size_t left = rows_ - added_;
  // 150 rows of 7 columns go out as 68, 68 and 14.
  if (left >= per_statement_) {
    // The full statement's text is the same for every insert into the table:
    // the connection keeps it prepared.
    if (!full_.handle()) {
      auto stmt = conn_.prepare(insert_text(into_, columns_, per_statement_));
      if (!stmt) return fail(map_db_error(stmt.error()));
      full_ = std::move(*stmt);
    }
    current_ = &full_;
    current_rows_ = per_statement_;
  } else {
    auto stmt = conn_.prepare_uncached(insert_text(into_, columns_, left));
    if (!stmt) return fail(map_db_error(stmt.error()));
    tail_ = std::move(*stmt);
    current_ = &tail_;
    current_rows_ = left;
  }
  return ok();
}

Result<void> BatchedInsert::write() {
  auto done = current_->run();
  // Reset after a failed run too, before the error returns.
  current_->reset();
  pending_ = 0;
  if (!done) return fail(map_db_error(done.error()));
  return ok();
}

}  // namespace kv
