#include "jobs/job_rows.hpp"

#include <sqlite3.h>

#include "repo/pool.hpp"

namespace kv {

namespace {

constexpr std::string_view kUpsertJob =
    "INSERT INTO jobs (uuid, kind, status, progress, message, error, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
    "ON CONFLICT (uuid) DO UPDATE SET status = excluded.status, progress = excluded.progress, "
    "message = excluded.message, error = excluded.error, updated_at = excluded.updated_at";

// While the writer stops, a row still refused as busy after this many tries
// (each waiting out the connection's busy timeout) is given up.
constexpr int kTriesWhenStopping = 2;
constexpr auto kBusyPause = std::chrono::milliseconds(50);
// A busy write looks again this often when no report wakes it, as long as the
// connection's busy timeout would wait.
constexpr auto kBusyLook = std::chrono::milliseconds(25);
constexpr auto kBusyLimit = std::chrono::milliseconds(5000);

bool is_busy(const DbError& e) { return e.code == SQLITE_BUSY || e.code == SQLITE_LOCKED; }

}  // namespace

JobRowWriter::JobRowWriter(std::filesystem::path database) : database_(std::move(database)) {
  thread_ = std::thread([this] { run(); });
}

JobRowWriter::~JobRowWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void JobRowWriter::submit(const JobProgress& progress, std::string at) {
  {
    std::lock_guard lock(mutex_);
    auto [it, fresh] = pending_.try_emplace(progress.job_id);
    Pending& p = it->second;
    p.progress = progress;
    if (fresh) p.first_at = at;
    p.last_at = std::move(at);
    ++submitted_;
  }
  wake_.notify_all();
}

bool JobRowWriter::flush(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return settled_.wait_for(lock, limit, [&] { return pending_.empty() && !writing_; });
}

bool JobRowWriter::wait_written(const std::string& job_id, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return settled_.wait_for(lock, limit, [&] { return !pending_.contains(job_id) && !in_flight_.contains(job_id); });
}

void JobRowWriter::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
    if (pending_.empty()) break;  // stopping with nothing left

    std::map<std::string, Pending> batch = std::move(pending_);
    pending_.clear();
    writing_ = true;
    batch_submitted_ = submitted_;
    for (const auto& entry : batch) in_flight_.insert(entry.first);
    lock.unlock();
    std::map<std::string, Pending> left = write(std::move(batch));
    lock.lock();
    writing_ = false;
    in_flight_.clear();

    // What was refused goes back under any newer report of the same job,
    // which keeps the earlier first report time.
    for (auto& [id, p] : left) {
      auto [it, fresh] = pending_.try_emplace(id, std::move(p));
      if (!fresh) {
        it->second.first_at = p.first_at;
        it->second.busy_tries = p.busy_tries;
      }
    }
    if (stopping_) std::erase_if(pending_, [](const auto& e) { return e.second.busy_tries >= kTriesWhenStopping; });
    settled_.notify_all();  // some jobs' rows may be written even when others wait
    if (!left.empty()) wake_.wait_for(lock, kBusyPause);
  }
  settled_.notify_all();
}

int JobRowWriter::on_busy(void* self, int tries) {
  auto* writer = static_cast<JobRowWriter*>(self);
  const auto now = std::chrono::steady_clock::now();
  std::unique_lock lock(writer->mutex_);
  if (tries == 0) writer->busy_since_ = now;
  if (now - writer->busy_since_ >= kBusyLimit) return 0;
  const std::uint64_t seen = writer->batch_submitted_;
  writer->wake_.wait_for(lock, kBusyLook, [&] { return writer->submitted_ != seen; });
  writer->batch_submitted_ = writer->submitted_;
  return 1;
}

std::map<std::string, JobRowWriter::Pending> JobRowWriter::write(std::map<std::string, Pending> batch) {
  auto retry = [&batch] {
    for (auto& entry : batch) ++entry.second.busy_tries;
    return std::move(batch);
  };
  if (!conn_) {
    auto conn = Connection::open(database_);
    if (!conn || !init_connection(*conn)) return {};  // not written; the events went out anyway
    // The rows' own commits never checkpoint the log: one that follows a
    // job's large commit would copy the job's pages back first, and the
    // job's final event waits for its row. The job's and the pool's
    // connections checkpoint it.
    if (!conn->exec("PRAGMA wal_autocheckpoint = 0")) return {};
    conn_ = std::move(*conn);
    sqlite3_busy_handler(conn_->handle(), &JobRowWriter::on_busy, this);
  }

  auto tx = Transaction::begin(*conn_, Transaction::Mode::Immediate);
  if (!tx) return is_busy(tx.error()) ? retry() : std::map<std::string, Pending>{};
  for (const auto& [id, p] : batch) {
    auto stmt = conn_->prepare(kUpsertJob);
    if (!stmt) return {};
    auto done = stmt->bind_all(id, p.progress.kind, job_status_text(p.progress.status),
                               std::int64_t(p.progress.progress), p.progress.message, p.progress.error, p.first_at,
                               p.last_at)
                    .run();
    if (!done && is_busy(done.error())) return retry();
    // Any other failure loses this row only.
  }
  if (auto committed = tx->commit(); !committed) {
    return is_busy(committed.error()) ? retry() : std::map<std::string, Pending>{};
  }
  return {};
}

}  // namespace kv
