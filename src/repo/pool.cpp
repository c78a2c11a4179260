#include "repo/pool.hpp"

#include <sqlite3.h>

#include <thread>
#include <utility>

namespace kv {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct PooledConnection::Entry {
  Connection conn;
  Clock::time_point created;
  Clock::time_point idle_since;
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

Pool::Pool(fs::path path, std::size_t size, std::chrono::milliseconds timeout)
    : path_(std::move(path)), size_(size), timeout_(timeout) {}

Pool::~Pool() = default;

DbResult<std::unique_ptr<PooledConnection::Entry>> Pool::connect() const {
  auto conn = Connection::open(path_);
  if (!conn) return tl::unexpected(std::move(conn).error());
  if (auto ready = init_connection(*conn); !ready) return tl::unexpected(std::move(ready).error());
  auto now = Clock::now();
  return std::make_unique<PooledConnection::Entry>(PooledConnection::Entry{std::move(*conn), now, now});
}

std::string Pool::timeout_text() const {
  std::string text = "timed out waiting for connection";
  if (!last_error_.empty()) text += ": " + last_error_;
  return text;
}

tl::expected<std::shared_ptr<Pool>, std::string> Pool::build(const fs::path& path, std::size_t size,
                                                             std::chrono::milliseconds timeout) {
  std::shared_ptr<Pool> pool(new Pool(path, size, timeout));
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
