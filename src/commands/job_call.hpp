#pragma once
// The command context of a background job. A job body calls the same typed
// operations as the commands (load_periods_view(Call&, …), write_project_change,
// …) with a connection that is not one of the workspace pool's (so a job never
// holds one of the commands' connections) and the session copied when the job
// was started, so the operations run under the access checked when the job
// was started and write through the one write
// path exactly as for a command, and the caller's later sign-out or lock does
// not reach the job.
#include <memory>
#include <string_view>
#include <utility>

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
  // Over the connection the job runner opened for the job (`conn` must outlive
  // this context); `args` are what the operations may read through Call::args
  // (most read none).
  JobCall(AppState& state, Connection& conn, Session session, std::string_view name = "job",
          Json args = Json::object())
      : args_json_(std::move(args)), args_(name, args_json_), call_{state, args_, &gate_} {
    gate_.user_id = session.user_id;
    gate_.session = std::move(session);
    gate_.connection = PooledConnection::borrowed(conn);
  }

  // Opens a connection of the job's own to its workspace file; database error
  // with the pool's text when it cannot be opened. Start such a job without a
  // runner connection (needs_database false).
  static Result<std::unique_ptr<JobCall>> open(AppState& state, const JobReporter& job, Session session) {
    auto pool = Pool::build(job.context->database, 1);
    if (!pool) return fail(CommandError::database(pool.error()));
    auto conn = (*pool)->checkout();
    if (!conn) return fail(CommandError::database(conn.error()));
    return std::unique_ptr<JobCall>(new JobCall(state, std::move(*conn), std::move(session)));
  }

  JobCall(const JobCall&) = delete;
  JobCall& operator=(const JobCall&) = delete;

  Call& call() { return call_; }
  Connection& connection() { return *gate_.connection; }
  const Session& session() const { return gate_.session; }

 private:
  JobCall(AppState& state, PooledConnection conn, Session session)
      : args_("job", args_json_), gate_{session.user_id, std::move(conn), std::move(session)},
        call_{state, args_, &gate_} {}

  Json args_json_ = Json::object();
  Args args_;
  GateContext gate_;
  Call call_;
};

}  // namespace kv
