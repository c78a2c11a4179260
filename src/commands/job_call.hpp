#pragma once
// The call a background job makes the project services with: a connection of
// the job's own to its workspace file (outside the workspace pool, so a job
// never holds one of the commands' connections) and the session copied when
// the job was started, so the services check access and write through the one
// write path exactly as they do for a command, and the caller's later sign-out
// or lock does not reach the job.
#include <memory>

#include "auth/gate.hpp"
#include "base/command.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "jobs/job_runner.hpp"
#include "repo/app_state.hpp"
#include "repo/pool.hpp"

namespace kv {

class JobCall {
 public:
  // Opens the job's connection to its workspace file; database error with the
  // pool's text when it cannot be opened. Start such a job without a runner
  // connection (needs_database false).
  static Result<std::unique_ptr<JobCall>> open(AppState& state, const JobReporter& job, Session session) {
    auto pool = Pool::build(job.context->database, 1);
    if (!pool) return fail(CommandError::database(pool.error()));
    auto conn = (*pool)->checkout();
    if (!conn) return fail(CommandError::database(conn.error()));
    return std::unique_ptr<JobCall>(new JobCall(state, std::move(*conn), std::move(session)));
  }

  JobCall(const JobCall&) = delete;
  JobCall& operator=(const JobCall&) = delete;

  // A call without arguments: services take theirs as parameters.
  Call& call() { return call_; }

 private:
  JobCall(AppState& state, PooledConnection conn, Session session)
      : args_("job", no_args_), gate_{session.user_id, std::move(conn), std::move(session)},
        call_{state, args_, &gate_} {}

  Json no_args_ = Json::object();
  Args args_;
  GateContext gate_;
  Call call_;
};

}  // namespace kv
