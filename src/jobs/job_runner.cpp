#include "jobs/job_runner.hpp"

#include <shared_mutex>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/clock.hpp"
#include "base/ulid.hpp"
#include "repo/open_workspace.hpp"
#include "repo/pool.hpp"

namespace kv {

namespace fs = std::filesystem;

namespace {

// How long a start waits for the job's first row, and a final report for its
// last, to be on disk (set_job_row_waits_for_testing).
std::atomic<std::int64_t> g_first_row_wait_ms{std::chrono::milliseconds(kFirstRowWait).count()};
std::atomic<std::int64_t> g_final_row_wait_ms{std::chrono::milliseconds(kFinalRowWait).count()};

// The live contexts per workspace file, for live_job_contexts.
std::mutex g_contexts_mutex;
std::map<std::string, std::size_t> g_contexts;

std::string file_key(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(path, ec);
  return (ec ? fs::absolute(path, ec) : canonical).string();
}

std::string register_context(const fs::path& database) {
  if (database.empty()) return {};
  std::string key = file_key(database);
  std::lock_guard lock(g_contexts_mutex);
  ++g_contexts[key];
  return key;
}

void unregister_context(const std::string& key) {
  if (key.empty()) return;
  std::lock_guard lock(g_contexts_mutex);
  if (auto it = g_contexts.find(key); it != g_contexts.end() && --it->second == 0) g_contexts.erase(it);
}

Result<Connection> open_job_connection(const fs::path& database) {
  auto failed = [](const DbError& e) {
    return fail(CommandError::database("Could not open the workspace database: " + e.message));
  };
  if (database.empty()) return fail(CommandError::no_workspace());
  auto conn = Connection::open(database);
  if (!conn) return failed(conn.error());
  if (auto ready = init_connection(*conn); !ready) return failed(ready.error());
  return std::move(*conn);
}

void remove_running(JobContext& context, const std::string& id) {
  std::lock_guard lock(context.running_mutex);
  context.running.erase(id);
}

JobProgress final_report(const JobReporter& r, JobStatus status, std::optional<std::string> error) {
  return JobProgress{r.id, r.kind, status, std::uint8_t(status == JobStatus::Done ? 100 : 0), std::nullopt,
                     std::move(error)};
}

}  // namespace

JobEmitter job_progress_emitter(EventSink sink) {
  return [sink = std::move(sink)](const JobProgress& progress) {
    if (!sink) return;
    try {
      sink(std::string(JOB_PROGRESS_EVENT), record_json(progress));
    } catch (...) {
      // Delivery failures are not the job's.
    }
  };
}

JobContext::JobContext(JobEmitter emitter_in, fs::path database_in)
    : emitter(std::move(emitter_in)), database(std::move(database_in)) {
  if (!database.empty()) rows = std::make_unique<JobRowWriter>(database);
  registry_key_ = register_context(database);
}

JobContext::~JobContext() {
  rows.reset();  // writes what is pending and closes its connection
  unregister_context(registry_key_);
}

void report_job(JobContext& context, const JobProgress& progress) {
  if (context.rows) {
    context.rows->submit(progress, now_rfc3339());
    // A page told that a job ended may read its row at once: the final row
    // is on disk before the event (a database held by another writer delays
    // the event by the wait at most).
    if (progress.status != JobStatus::Running) {
      context.rows->wait_written(progress.job_id, std::chrono::milliseconds(g_final_row_wait_ms.load()));
    }
  }
  if (context.emitter) context.emitter(progress);
}

bool report_progress(const JobReporter& reporter, std::uint8_t percent, std::string_view message) {
  if (reporter.cancel->load(std::memory_order_relaxed)) return true;
  report_job(*reporter.context, JobProgress{reporter.id, reporter.kind, JobStatus::Running,
                                            std::min<std::uint8_t>(percent, 100), std::string(message), std::nullopt});
  return false;
}

void mark_job_settled(const JobReporter& reporter) {
  if (reporter.settled) reporter.settled->store(true, std::memory_order_release);
}

void run_job_thread(JobReporter reporter, JobBody body, bool needs_database) {
  JobProgress last;
  try {
    Result<void> outcome = ok();
    {
      std::optional<Connection> conn;
      if (needs_database) {
        auto opened = open_job_connection(reporter.context->database);
        if (opened) conn = std::move(*opened);
        else outcome = fail(std::move(opened).error());
      }
      if (outcome) outcome = body(conn ? &*conn : nullptr, reporter);
    }  // the connection closes here
    if (!outcome) {
      last = final_report(reporter, JobStatus::Failed, command_error_text(outcome.error()));
    } else if (reporter.cancel->load(std::memory_order_relaxed) &&
               !(reporter.settled && reporter.settled->load(std::memory_order_acquire))) {
      last = final_report(reporter, JobStatus::Cancelled, std::nullopt);
    } else {
      last = final_report(reporter, JobStatus::Done, std::nullopt);
    }
  } catch (...) {
    last = final_report(reporter, JobStatus::Failed, std::string(kJobStoppedUnexpectedly));
  }
  try {
    body = nullptr;  // the body's arguments go before the job leaves the map
  } catch (...) {
  }
  remove_running(*reporter.context, reporter.id);
  report_job(*reporter.context, last);
}

Result<std::string> start_job(AppState& state, std::string_view kind, JobBody body, bool needs_database) {
  std::shared_lock lock(state.workspace_mutex);
  if (!state.workspace) return fail(CommandError::no_workspace());
  std::shared_ptr<JobContext> context = state.workspace->jobs;

  JobReporter reporter{new_ulid(), std::string(kind), std::make_shared<std::atomic<bool>>(false), context};
  {
    std::lock_guard running(context->running_mutex);
    context->running.emplace(reporter.id, reporter.cancel);
  }
  // The job's row is on disk before its id is answered, so a job the caller
  // was told about is never without its row. A database held by another
  // writer delays the answer by the wait at most; the row follows later.
  report_progress(reporter, 0, kJobStarted);
  if (context->rows) context->rows->wait_written(reporter.id, std::chrono::milliseconds(g_first_row_wait_ms.load()));

  std::string id = reporter.id;
  try {
    std::thread(run_job_thread, reporter, std::move(body), needs_database).detach();
  } catch (const std::system_error& e) {
    std::string text = std::string("Could not start the job: ") + e.what();
    remove_running(*context, id);
    report_job(*context, final_report(reporter, JobStatus::Failed, text));
    return fail(CommandError::database(text));
  }
  return id;
}

bool cancel_job(AppState& state, std::string_view job_id) {
  std::shared_lock lock(state.workspace_mutex);
  if (!state.workspace || !state.workspace->jobs) return false;
  JobContext& context = *state.workspace->jobs;
  std::lock_guard running(context.running_mutex);
  auto it = context.running.find(job_id);
  if (it == context.running.end()) return false;
  it->second->store(true, std::memory_order_relaxed);
  return true;
}

void set_job_row_waits_for_testing(std::chrono::milliseconds first, std::chrono::milliseconds final) {
  g_first_row_wait_ms = first.count();
  g_final_row_wait_ms = final.count();
}

bool has_running_jobs(JobContext& context) {
  std::lock_guard lock(context.running_mutex);
  return !context.running.empty();
}

std::size_t live_job_contexts(const fs::path& workspace) {
  std::string key = file_key(workspace);
  std::lock_guard lock(g_contexts_mutex);
  auto it = g_contexts.find(key);
  return it == g_contexts.end() ? 0 : it->second;
}

}  // namespace kv
