/*
 * Runs one long write as a sequence of transactions held in tx_, which is set only while a part is
 * under way. All three ways of ending a part go through commit_part: next_part lets an unfinished
 * part go on, while pause and finish insist that it ends. begin must come first, and again after
 * pause.
 */
#include "repo/files/write_parts.hpp"

#include <sqlite3.h>

#include <utility>

#include "repo/db_helpers.hpp"
#include "repo/write_turns.hpp"

namespace kv::kvx {

namespace {

// One hook for the whole process, shared by every WriteParts.
std::function<Result<void>(int)>& write_parts_hook() {
  static std::function<Result<void>(int)> hook;
  return hook;
}

}  // namespace

void WriteParts::set_test_hook(std::function<Result<void>(int part)> hook) { write_parts_hook() = std::move(hook); }

Result<void> WriteParts::begin() {
  auto started = Transaction::begin(conn_);
  if (!started) return fail(map_db_error(started.error()));
  tx_.emplace(std::move(*started));
  // Switched off by every commit.
  if (auto deferred = conn_.exec("PRAGMA defer_foreign_keys = ON;"); !deferred) {
    return fail(map_db_error(deferred.error()));
  }
  ++part_;
  rows_ = 0;
  return ok();
}

Result<void> WriteParts::commit_part(bool must_end) {
  if (!tx_) return fail(map_db_error(DbError::misuse("no part under way")));
  // Runs before the commit, so a failure here leaves the part uncommitted in tx_.
  if (const auto& hook = write_parts_hook()) KV_CHECK(hook(part_));
  auto done = tx_->commit();
  if (done) {
    tx_.reset();
    return ok();
  }
  // SQLite keeps the transaction open when deferred foreign keys refuse a commit; autocommit still
  // being off confirms it.
  if (!must_end && done.error().extended_code == SQLITE_CONSTRAINT_FOREIGNKEY &&
      !sqlite3_get_autocommit(conn_.handle())) {
    return ok();  // still open: the part goes on
  }
  return fail(map_db_error(done.error()));
}

Result<void> WriteParts::next_part() {
  KV_CHECK(commit_part(false));
  // tx_ still set means the commit was refused; rows_ is not reset, so the part stays due and the
  // next at_point tries again.
  if (tx_) return ok();
  write_turns::let_asking_in();
  return begin();
}

Result<void> WriteParts::pause() {
  KV_CHECK(commit_part(true));
  write_turns::let_asking_in();
  return ok();
}

Result<void> WriteParts::finish() { return commit_part(true); }

}  // namespace kv::kvx
