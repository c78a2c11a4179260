#pragma once
// The writer of the `jobs` rows of one workspace file. Reports are handed over
// and the reporting thread goes on at once; a thread of the writer's own, on a
// connection of its own (not one of the pool's), upserts them. So a report never
// waits for a pooled connection, never takes one from the commands, and never
// waits on a write transaction that the reporting job itself holds open: while
// the database is busy the writer keeps the newest report of each job and tries
// again, and the row catches up once the transaction ends: a job reports right
// after its commit, and a report handed over while the writer waits on the
// busy file has it try again at once, so a job's last row (which its final
// event waits for) follows the job's commit without a pause.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "jobs/job_progress.hpp"
#include "repo/db.hpp"

namespace kv {

class JobRowWriter {
 public:
  explicit JobRowWriter(std::filesystem::path database);
  // Writes what is still pending (a row the database keeps refusing as busy is
  // given up after a few tries), then stops the thread and closes the connection.
  ~JobRowWriter();

  JobRowWriter(const JobRowWriter&) = delete;
  JobRowWriter& operator=(const JobRowWriter&) = delete;

  // Queues the report made at `at` (RFC 3339). A newer report of the same job
  // replaces a queued one; the row's created_at is the time of the first report.
  void submit(const JobProgress& progress, std::string at);

  // Waits until every report submitted so far has been written or given up;
  // false when `limit` passed first (a transaction is still holding the file).
  bool flush(std::chrono::milliseconds limit = std::chrono::seconds(30));

  // Waits until the job's reports submitted so far have been written (or
  // given up), whatever other jobs still have queued; false when `limit`
  // passed first.
  bool wait_written(const std::string& job_id, std::chrono::milliseconds limit);

 private:
  struct Pending {
    JobProgress progress;
    std::string first_at;  // created_at of a new row
    std::string last_at;   // updated_at
    int busy_tries = 0;
  };

  void run();
  // The connection's busy handler: waits until a report is handed over after
  // the batch was taken, or kBusyLook, and answers 1 (try again) until the
  // busy time reaches kBusyLimit.
  static int on_busy(void* self, int tries);
  // One transaction with an upsert per report; busy or locked answers leave
  // them pending. Runs on the writer's thread without the mutex.
  std::map<std::string, Pending> write(std::map<std::string, Pending> batch);

  std::filesystem::path database_;
  std::optional<Connection> conn_;  // opened on the first write

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable settled_;
  std::map<std::string, Pending> pending_;  // by job id
  std::set<std::string> in_flight_;         // the ids of the batch being written
  bool writing_ = false;
  std::uint64_t submitted_ = 0;      // reports handed over so far
  std::uint64_t batch_submitted_ = 0;  // submitted_ when the batch being written was taken
  std::chrono::steady_clock::time_point busy_since_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kv
