#pragma once
// The command context of a background job. A job body calls the same typed
// operations as the commands (load_periods_view(Call&, …), write_project_change,
// …): the job's own connection stands in for the pooled one and the session is
// the copy taken when the job was started, so no body is copied for a job.
#include <string_view>
#include <utility>

#include "auth/gate.hpp"
#include "base/command.hpp"
#include "base/json.hpp"
#include "repo/app_state.hpp"

namespace kv {

class JobCall {
 public:
  // `conn` is the job's connection and must outlive this context; `args` are
  // what the operations may read through Call::args (most read none).
  JobCall(AppState& state, Connection& conn, Session session, std::string_view name = "job",
          Json args = Json::object())
      : args_json_(std::move(args)), args_(name, args_json_), call_{state, args_, &gate_} {
    gate_.user_id = session.user_id;
    gate_.session = std::move(session);
    gate_.connection = PooledConnection::borrowed(conn);
  }

  JobCall(const JobCall&) = delete;
  JobCall& operator=(const JobCall&) = delete;

  Call& call() { return call_; }
  Connection& connection() { return *gate_.connection; }
  const Session& session() const { return gate_.session; }

 private:
  Json args_json_;
  Args args_;
  GateContext gate_;
  Call call_;
};

}  // namespace kv
