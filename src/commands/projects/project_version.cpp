// project_version_of: the version a project screen must send with its next change.
#include "auth/gate.hpp"
#include "commands/families.hpp"
#include "repo/project_version.hpp"

namespace kv {

namespace {

Result<Json> project_version_of(Call& call) {
  return Json(KV_TRY(project_version(*call.gate->connection, call.args.integer("projectId"))));
}

}  // namespace

void add_project_version_commands(CommandList& t) {
  t.push_back({.name = "project_version_of", .params = {{"projectId", "i32"}}, .result = "i32",
               .body = project_version_of,
               .access = AccessRule{"projects", Level::Read, "projectId"}});
}

}  // namespace kv
