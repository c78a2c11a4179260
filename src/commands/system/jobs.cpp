// cancel_job: asks a running background job to stop.
#include "commands/families.hpp"
#include "jobs/job_runner.hpp"

namespace kv {

namespace {

Result<Json> cancel_job_command(Call& call) { return Json(cancel_job(call.state, call.args.text("jobId"))); }

}  // namespace

void add_job_commands(CommandList& t) {
  t.push_back({.name = "cancel_job", .params = {{"jobId", "string"}}, .result = "bool", .body = cancel_job_command,
               .gate = Gate::None});
}

}  // namespace kv
