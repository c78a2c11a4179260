#pragma once
// The connection pool of one workspace file: shared by the commands, the jobs
// and the backup thread. Every connection is set up by init_connection. The
// pool's connections leave copying the write-ahead log into the database file
// to the pool's checkpointer thread (see Pool).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "repo/db.hpp"

namespace kv {

class Pool;
struct WalWatch;

// Sets, in this order: journal_mode WAL (the answered mode is not checked),
// synchronous NORMAL, foreign_keys ON, busy_timeout 5000 ms, temp_store MEMORY.
// The first failure is returned and the connection must not be used.
// recursive_triggers is left as SQLite's build sets it: the only triggers (the
// BOQ full-text ones) write to the index table, which has none of its own.
// SQLite's automatic checkpoint stays on: a connection opened outside a pool
// (a job's own, the benches, tools) copies the log itself after its commits.
DbResult<void> init_connection(Connection& conn);

// A connection checked out of a pool. It goes back when dropped and keeps its
// pool alive meanwhile, so a workspace closed under a running command or job
// does not invalidate it. A default-constructed one holds nothing.
class PooledConnection {
 public:
  struct Entry;

  PooledConnection();
  PooledConnection(PooledConnection&&) noexcept;
  PooledConnection& operator=(PooledConnection&&) noexcept;
  ~PooledConnection();

  // A handle over a connection that someone else owns and keeps open (a job's
  // own connection): it gives nothing back to any pool.
  static PooledConnection borrowed(Connection& conn);

  Connection& operator*() const;
  Connection* operator->() const;
  explicit operator bool() const { return entry_ != nullptr || borrowed_ != nullptr; }

 private:
  friend class Pool;
  PooledConnection(std::shared_ptr<Pool> pool, std::unique_ptr<Entry> entry);
  void give_back();

  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Entry> entry_;
  Connection* borrowed_ = nullptr;
};

// Checkpoints: a commit on a pooled connection does not copy the write-ahead
// log into the database file itself. When a commit leaves the log at or above
// `checkpoint_pages`, its connection's WAL hook only signals the pool's
// checkpointer, a thread with a connection of its own, which then runs a
// PASSIVE checkpoint (readers and writers go on meanwhile). The log stays
// bounded: a commit that leaves it at ten times that or more while two earlier
// signals have not been copied whole (the checkpointer is behind, or readers
// hold it back) waits for a checkpoint the thread is running and then
// checkpoints on its own connection, as SQLite's automatic checkpoint does;
// so does every commit at or above the threshold once the checkpointer has
// stopped (or could not start).
class Pool : public std::enable_shared_from_this<Pool> {
 public:
  static constexpr std::size_t kDefaultSize = 4;
  static constexpr int kCheckpointPages = 1000;  // SQLite's automatic threshold
  static constexpr std::chrono::milliseconds kDefaultTimeout{30'000};
  static constexpr std::chrono::seconds kIdleTimeout{600};
  static constexpr std::chrono::seconds kMaxLifetime{1800};

  // Makes all `size` connections before it returns. A connection that cannot
  // be opened or set up fails the build with the checkout text below; a busy
  // database is retried until `timeout` has passed.
  static tl::expected<std::shared_ptr<Pool>, std::string> build(
      const std::filesystem::path& path, std::size_t size = kDefaultSize,
      std::chrono::milliseconds timeout = kDefaultTimeout, int checkpoint_pages = kCheckpointPages);

  // An idle connection, or a new one while fewer than `size` exist, waiting up
  // to the timeout. Failure: "timed out waiting for connection", followed by
  // ": " and the last error met while opening a connection, when there is one.
  // Idle connections past 600 s idle or 1800 s of life are replaced.
  tl::expected<PooledConnection, std::string> checkout();

  const std::filesystem::path& path() const { return path_; }
  std::size_t size() const { return size_; }
  std::chrono::milliseconds timeout() const { return timeout_; }

  // Stops the checkpointer (a checkpoint it is running is interrupted; what it
  // copied stays copied) and waits for its thread; from then on each commit
  // checkpoints on its own connection. Before the closing TRUNCATE checkpoint,
  // which a running PASSIVE one would make busy. The destructor calls it.
  void stop_checkpoints();

  // Waits until the checkpointer has run every checkpoint asked of it so far,
  // at most `longest`; false when it had not (or it has stopped with some left).
  bool checkpoints_settled(std::chrono::milliseconds longest);

  ~Pool();

 private:
  Pool(std::filesystem::path path, std::size_t size, std::chrono::milliseconds timeout, int checkpoint_pages);
  friend class PooledConnection;

  DbResult<std::unique_ptr<PooledConnection::Entry>> connect() const;
  void give_back(std::unique_ptr<PooledConnection::Entry> entry);
  std::string timeout_text() const;  // under mutex_

  std::filesystem::path path_;
  std::size_t size_;
  std::chrono::milliseconds timeout_;
  std::shared_ptr<WalWatch> wal_;

  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<PooledConnection::Entry>> idle_;
  std::size_t live_ = 0;  // idle + checked out + being opened
  std::string last_error_;
};

}  // namespace kv
