#pragma once
// A long write made as a run of short transactions on one connection, so that
// the other writers of the workspace get in between its parts: a project
// file's import as a new project and a project's copy write their rows so,
// into a project no list shows until its last part commits (project_copy.hpp). Each part is an
// immediate transaction with foreign keys deferred; a part ends where what it
// wrote stands on its own (every reference it holds points at a row already
// written) once it holds its share of rows, and before the next begins the
// writers of this process that asked for the lock meanwhile have it first
// (repo/write_turns.hpp).
#include <cstdint>
#include <functional>
#include <optional>

#include "base/result.hpp"
#include "repo/db.hpp"

namespace kv::kvx {

class WriteParts {
 public:
  // Some 10 to 70 ms of rows written, from a quiet machine to a loaded one,
  // so a change sent meanwhile waits well under 100 ms.
  static constexpr std::int64_t kRowsPerPart = 1500;

  explicit WriteParts(Connection& conn, std::int64_t rows_per_part = kRowsPerPart)
      : conn_(conn), rows_per_part_(rows_per_part) {}

  // Begins a part: the first, or the next after a pause.
  Result<void> begin();

  // Rows written in the part count toward its end.
  void wrote(std::int64_t rows) { rows_ += rows; }

  // Whether the part holds its share of rows.
  bool due() const { return rows_ >= rows_per_part_; }

  // How many more rows the part takes before it is due (at least one).
  std::int64_t room() const { return rows_ < rows_per_part_ ? rows_per_part_ - rows_ : 1; }

  // At a point where what is written stands on its own: when the part is
  // due, ends it and begins the next (next_part).
  Result<void> at_point() { return due() ? next_part() : ok(); }

  // Commits the part, lets the writers that asked meanwhile in and begins the
  // next. A commit that deferred references still refuse (a row written ahead
  // of its parent) does not end the part: it goes on to the next point.
  Result<void> next_part();

  // Commits the part and lets the writers that asked meanwhile in, leaving
  // no part under way until begin: what follows reads outside the write
  // (what only this write changes). Any failure ends the write.
  Result<void> pause();

  // Commits the last part; any failure ends the write.
  Result<void> finish();

  // Takes back the part under way, if any.
  void abandon() { tx_.reset(); }

  // The part under way, from 1.
  int part() const { return part_; }

  // For tests: called at the end of every part before it commits, with its
  // number; a failure answered ends the write there as that part's own
  // failure would. Empty for none.
  static void set_test_hook(std::function<Result<void>(int part)> hook);

 private:
  Result<void> commit_part(bool must_end);

  Connection& conn_;
  std::int64_t rows_per_part_;
  std::int64_t rows_ = 0;
  int part_ = 0;
  std::optional<Transaction> tx_;
};

}  // namespace kv::kvx
