#pragma once
// The background-job runner: a job is registered in the running-jobs map of the
// open workspace, reports its first progress, then runs on a thread of its own,
// reporting as it goes, until it ends done, failed or cancelled.
//
// Database use: a job's body works on a connection the job opens for itself
// (set up by init_connection), not on one of the workspace pool's four, and its
// reports are written to `jobs` by the workspace's JobRowWriter on yet another
// connection while the event goes to the page at once. So any number of running
// and reporting jobs leaves the pool to the commands, and a report made inside
// the job's own open write transaction neither blocks nor fails: its row is
// written when the transaction ends.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "jobs/job_progress.hpp"
#include "jobs/job_rows.hpp"
#include "repo/app_state.hpp"
#include "base/result.hpp"
#include "repo/db.hpp"

namespace kv {

// Set by cancel_job, read by the reporter and by the runner; atomicity is all it needs.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Sends one job report to the page.
using JobEmitter = std::function<void(const JobProgress&)>;

// The emitter over the application's event sink: "job://progress" with the
// report as JSON. A sink that throws is ignored; an empty sink sends nothing.
JobEmitter job_progress_emitter(EventSink sink);

// The jobs of one opening of a workspace. Shared by the open workspace and every
// job started on it, so a job outlives a close of its workspace and still writes
// its rows to its own file and still sends its events.
struct JobContext {
  // With an empty `database` reports are only emitted and jobs get no connection.
  JobContext(JobEmitter emitter, std::filesystem::path database);
  // Writes the rows still pending, then closes the writer's connection.
  ~JobContext();

  JobContext(const JobContext&) = delete;
  JobContext& operator=(const JobContext&) = delete;

  JobEmitter emitter;
  std::filesystem::path database;     // the workspace file
  std::unique_ptr<JobRowWriter> rows;  // null without a database

  std::mutex running_mutex;  // guards `running` only; no other lock is taken under it
  std::map<std::string, CancelFlag, std::less<>> running;  // started and not yet ended

 private:
  std::string registry_key_;  // for live_job_contexts
};

// What a job body reports through.
struct JobReporter {
  std::string id;
  std::string kind;
  CancelFlag cancel;
  std::shared_ptr<JobContext> context;
  // Set by mark_job_settled once the body's work is committed for good.
  std::shared_ptr<std::atomic<bool>> settled = std::make_shared<std::atomic<bool>>(false);
};

// A job body: gets the job's own connection (null for a job that needs none)
// and the reporter. Returning normally ends the job done (cancelled when the
// cancel flag is set by then and the job was not marked settled); a CommandError ends it failed with the error's
// display text; an exception ends it failed with "The job stopped unexpectedly.".
using JobBody = std::function<Result<void>(Connection* db, const JobReporter& reporter)>;

inline constexpr std::string_view kJobStarted = "Started";
inline constexpr std::string_view kJobStoppedUnexpectedly = "The job stopped unexpectedly.";

// Registers a job of `kind` on the open workspace, reports running 0 "Started",
// starts its thread and returns the new job id (a ULID) at once. No workspace:
// noWorkspace; a thread that cannot be started: database "Could not start the
// job: …" (the job then ends failed with that text).
Result<std::string> start_job(AppState& state, std::string_view kind, JobBody body, bool needs_database = true);

// A body's progress report: true (and nothing reported) once the job is
// cancelled, so the body can stop; otherwise reports running with the percent
// (at most 100) and the message and answers false.
bool report_progress(const JobReporter& reporter, std::uint8_t percent, std::string_view message);

// Marks the point past which a cancellation no longer undoes the job's work
// (its transaction has committed): the job then ends done, not cancelled.
void mark_job_settled(const JobReporter& reporter);

// Queues the row upsert (when the context has a database) and sends the event;
// failures of either are ignored. A final report waits for its row to be on
// disk before the event, kFinalRowWait at most (a database held by another
// writer delays the event by that wait; the row follows later).
void report_job(JobContext& context, const JobProgress& progress);

// How long start_job waits for the job's first row, and a final report for the
// job's last, to be written before going on.
inline constexpr std::chrono::seconds kFirstRowWait{1};
inline constexpr std::chrono::seconds kFinalRowWait{10};

// Tests that read a job's row the moment its start answers or its final event
// arrives set both waits to their hang guard, so that a loaded machine's slow
// row writer cannot pass them; the defaults are kFirstRowWait and kFinalRowWait.
void set_job_row_waits_for_testing(std::chrono::milliseconds first, std::chrono::milliseconds final);

// The job's thread: opens the job's connection when it needs one, runs the body,
// maps the outcome, removes the job from `running` and sends the final report
// (message null). Never throws.
void run_job_thread(JobReporter reporter, JobBody body, bool needs_database);

// Sets the cancel flag of a running job of the open workspace. False when no
// workspace is open or the id is not running there (unknown or already ended).
bool cancel_job(AppState& state, std::string_view job_id);

// Whether a job of this context is still running.
bool has_running_jobs(JobContext& context);

// How many job contexts are alive for this workspace file in the process: one
// while it is open and nothing else runs; more while jobs of an earlier opening
// of the same file run. A restore needs none once the workspace is closed.
std::size_t live_job_contexts(const std::filesystem::path& workspace);

}  // namespace kv
