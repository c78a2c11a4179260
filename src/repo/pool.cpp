#include "repo/pool.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <utility>

namespace kv {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What the pool's connections and its checkpointer share. Requests are
// numbered: `asked` counts the commits that left the log at or above the
// threshold, `started` the last one the checkpointer has taken up, `copied`
// the last one after which a checkpoint copied the whole log.
struct WalWatch {
  static constexpr int kCheckpointTries = 5;
  static constexpr auto kCheckpointRetryPause = std::chrono::milliseconds(5);

  explicit WalWatch(int pages) : checkpoint_pages(std::max(1, pages)) {}

  const int checkpoint_pages;
  std::mutex mutex;
  std::condition_variable asked_cv;    // a new request, or stopping
  std::condition_variable settled_cv;  // a checkpoint has ended, or the thread has stopped
  std::uint64_t asked = 0, started = 0, copied = 0;
  bool running = false;   // the thread waits for or runs checkpoints
  bool working = false;   // it is inside a checkpoint now
  bool stopping = false;
  std::optional<Connection> conn;  // the checkpointer's own; used only by its thread
  std::thread thread;

  // After a commit on a pooled connection that left `pages` frames (at least
  // the threshold) in the log: asks the thread for a checkpoint. When the log
  // must be kept bounded here, the commit waits for a checkpoint the thread is
  // running (it holds SQLite's checkpoint lock meanwhile) and then checkpoints
  // on its own connection.
  void after_commit(sqlite3* db, const char* name, int pages) {
    std::unique_lock lock(mutex);
    // Behind: besides the request the thread may be copying now, another
    // earlier one has not been copied whole.
    const bool behind = asked - copied >= 2;
    if (running && !stopping && !(behind && pages >= 10 * checkpoint_pages)) {
      ++asked;
      lock.unlock();
      asked_cv.notify_one();
      return;
    }
    settled_cv.wait(lock, [&] { return !running || (!working && started == asked); });
    const std::uint64_t upto = asked;
    lock.unlock();
    int log = -1, done = -1;
    int rc = sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, &log, &done);
    if (rc == SQLITE_OK && log >= 0 && done == log) {
      lock.lock();
      copied = std::max(copied, upto);
    }
  }

  void loop() {
    std::unique_lock lock(mutex);
    while (true) {
      asked_cv.wait(lock, [&] { return stopping || asked > started; });
      if (stopping) break;
      std::uint64_t request = started = asked;
      working = true;
      lock.unlock();
      // Busy (a commit checkpointing on its own connection) or cut short by a
      // reader: tried again a few times while no newer request comes, so that
      // a settled checkpointer has copied what the last commit left.
      bool whole = false;
      for (int attempt = 0; attempt < kCheckpointTries && !whole; ++attempt) {
        if (attempt > 0) {
          lock.lock();
          const bool give_way = stopping || asked != request;
          lock.unlock();
          if (give_way) break;
          std::this_thread::sleep_for(kCheckpointRetryPause);
        }
        int log = -1, done = -1;
        int rc = sqlite3_wal_checkpoint_v2(conn->handle(), "main", SQLITE_CHECKPOINT_PASSIVE, &log, &done);
        whole = rc == SQLITE_OK && log >= 0 && done == log;
        if (rc == SQLITE_INTERRUPT) break;
      }
      lock.lock();
      working = false;
      if (whole) copied = std::max(copied, request);
      settled_cv.notify_all();
    }
    running = false;
    settled_cv.notify_all();
  }

  void start(Connection checkpointer) {
    std::lock_guard lock(mutex);
    conn.emplace(std::move(checkpointer));
    running = true;
    thread = std::thread([this] { loop(); });
  }

  void stop() {
    {
      std::lock_guard lock(mutex);
      if (!thread.joinable()) return;
      stopping = true;
      if (working) sqlite3_interrupt(conn->handle());
    }
    asked_cv.notify_one();
    thread.join();
    conn.reset();
  }
};

namespace {

// The WAL hook of a pooled connection: runs after each commit, outside the
// write lock.
int on_wal_commit(void* context, sqlite3* db, const char* name, int pages) {
  auto* wal = static_cast<WalWatch*>(context);
  if (pages >= wal->checkpoint_pages) wal->after_commit(db, name, pages);
  return SQLITE_OK;
}

}  // namespace

struct PooledConnection::Entry {
  Connection conn;
  Clock::time_point created;
  Clock::time_point idle_since;
  std::shared_ptr<WalWatch> wal;  // outlives the connection's hook
};

DbResult<void> init_connection(Connection& conn) {
  {
    auto mode = conn.prepare_uncached("PRAGMA journal_mode = WAL");
    if (!mode) return tl::unexpected(std::move(mode).error());
    if (auto row = mode->step(); !row) return tl::unexpected(std::move(row).error());
  }
  for (const char* pragma : {"PRAGMA synchronous = NORMAL", "PRAGMA foreign_keys = ON",
                             "PRAGMA busy_timeout = 5000", "PRAGMA temp_store = MEMORY"}) {
    if (auto done = conn.exec(pragma); !done) return done;
  }
  return {};
}

// --- PooledConnection ---------------------------------------------------------------

PooledConnection::PooledConnection(std::shared_ptr<Pool> pool, std::unique_ptr<Entry> entry)
    : pool_(std::move(pool)), entry_(std::move(entry)) {}

PooledConnection::PooledConnection() = default;

PooledConnection::PooledConnection(PooledConnection&& other) noexcept
    : pool_(std::move(other.pool_)), entry_(std::move(other.entry_)), borrowed_(std::exchange(other.borrowed_, nullptr)) {}

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
  if (this != &other) {
    give_back();
    pool_ = std::move(other.pool_);
    entry_ = std::move(other.entry_);
    borrowed_ = std::exchange(other.borrowed_, nullptr);
  }
  return *this;
}

PooledConnection PooledConnection::borrowed(Connection& conn) {
  PooledConnection handle;
  handle.borrowed_ = &conn;
  return handle;
}

PooledConnection::~PooledConnection() { give_back(); }

void PooledConnection::give_back() {
  if (pool_ && entry_) pool_->give_back(std::move(entry_));
  entry_.reset();
  pool_.reset();
  borrowed_ = nullptr;
}

Connection& PooledConnection::operator*() const { return borrowed_ ? *borrowed_ : entry_->conn; }
Connection* PooledConnection::operator->() const { return borrowed_ ? borrowed_ : &entry_->conn; }

// --- Pool -------------------------------------------------------------------------------

Pool::Pool(fs::path path, std::size_t size, std::chrono::milliseconds timeout, int checkpoint_pages)
    : path_(std::move(path)), size_(size), timeout_(timeout), wal_(std::make_shared<WalWatch>(checkpoint_pages)) {}

Pool::~Pool() { stop_checkpoints(); }

void Pool::stop_checkpoints() { wal_->stop(); }

bool Pool::checkpoints_settled(std::chrono::milliseconds longest) {
  std::unique_lock lock(wal_->mutex);
  return wal_->settled_cv.wait_for(lock, longest, [&] {
    return !wal_->running || (wal_->started == wal_->asked && !wal_->working);
  }) && wal_->started == wal_->asked && !wal_->working;
}

DbResult<std::unique_ptr<PooledConnection::Entry>> Pool::connect() const {
  auto conn = Connection::open(path_);
  if (!conn) return tl::unexpected(std::move(conn).error());
  if (auto ready = init_connection(*conn); !ready) return tl::unexpected(std::move(ready).error());
  // A large bill's change touches tens of megabytes of pages: with SQLite's
  // 2 MB cache it spills them to the log mid-change and reads them back. The
  // dashboard of ten such projects reads about 100 MB of pages: below that
  // each project's are read from the file again on every build. The cache
  // grows only as pages are read.
  if (auto done = conn->exec("PRAGMA cache_size = -131072"); !done) return tl::unexpected(std::move(done).error());
  // Pages are read where they stand in the file's mapping (up to 256 MB of
  // it) instead of being copied into cache memory: the first read of a large
  // BOQ in a process then writes 20 MB less memory for the first time, each
  // 4 KB page of which stops for the kernel.
  if (auto done = conn->exec("PRAGMA mmap_size = 268435456"); !done) return tl::unexpected(std::move(done).error());
  // Replaces SQLite's automatic checkpoint, which is itself a WAL hook.
  sqlite3_wal_hook(conn->handle(), on_wal_commit, wal_.get());
  auto now = Clock::now();
  return std::make_unique<PooledConnection::Entry>(PooledConnection::Entry{std::move(*conn), now, now, wal_});
}

std::string Pool::timeout_text() const {
  std::string text = "timed out waiting for connection";
  if (!last_error_.empty()) text += ": " + last_error_;
  return text;
}

tl::expected<std::shared_ptr<Pool>, std::string> Pool::build(const fs::path& path, std::size_t size,
                                                             std::chrono::milliseconds timeout, int checkpoint_pages) {
  std::shared_ptr<Pool> pool(new Pool(path, size, timeout, checkpoint_pages));
  auto deadline = Clock::now() + timeout;
  auto pause = std::chrono::milliseconds(10);
  while (pool->idle_.size() < size) {
    auto entry = pool->connect();
    if (entry) {
      pool->idle_.push_back(std::move(*entry));
      continue;
    }
    pool->last_error_ = entry.error().message;
    bool busy = entry.error().code == SQLITE_BUSY || entry.error().code == SQLITE_LOCKED;
    if (!busy || Clock::now() + pause >= deadline) return tl::unexpected(pool->timeout_text());
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(500));
  }
  pool->live_ = size;
  // Without a checkpointer (its connection cannot be set up) every commit
  // checkpoints itself, as before.
  if (auto own = Connection::open(path); own && init_connection(*own)) pool->wal_->start(std::move(*own));
  return pool;
}

tl::expected<PooledConnection, std::string> Pool::checkout() {
  auto deadline = Clock::now() + timeout_;
  std::unique_lock lock(mutex_);
  while (true) {
    while (!idle_.empty()) {
      std::unique_ptr<PooledConnection::Entry> entry = std::move(idle_.back());
      idle_.pop_back();
      auto now = Clock::now();
      bool stale = now - entry->idle_since >= kIdleTimeout || now - entry->created >= kMaxLifetime;
      // Tested before it is handed out: an empty batch must run.
      if (!stale && sqlite3_exec(entry->conn.handle(), "", nullptr, nullptr, nullptr) == SQLITE_OK) {
        return PooledConnection(shared_from_this(), std::move(entry));
      }
      --live_;
    }
    if (live_ < size_) {
      ++live_;
      lock.unlock();
      auto entry = connect();
      lock.lock();
      if (entry) return PooledConnection(shared_from_this(), std::move(*entry));
      --live_;
      last_error_ = entry.error().message;
      if (Clock::now() >= deadline) break;
      returned_.wait_for(lock, std::min<Clock::duration>(std::chrono::milliseconds(50), deadline - Clock::now()));
      continue;
    }
    if (returned_.wait_until(lock, deadline) == std::cv_status::timeout && idle_.empty() && live_ >= size_) break;
  }
  return tl::unexpected(timeout_text());
}

void Pool::give_back(std::unique_ptr<PooledConnection::Entry> entry) {
  {
    std::lock_guard lock(mutex_);
    entry->idle_since = Clock::now();
    idle_.push_back(std::move(entry));
  }
  returned_.notify_one();
}

}  // namespace kv
