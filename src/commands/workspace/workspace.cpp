// workspace_status, open_workspace, create_workspace, close_workspace: the
// workspace screen's commands, called before anybody signs in.
#include "commands/families.hpp"
#include "repo/app_state.hpp"
#include "workspace/workspace.hpp"

namespace kv {

namespace {

Result<Json> workspace_status_command(Call& call) {
  WorkspaceStatus status = KV_TRY(workspace_status(call.state));
  return record_json(status);
}

Result<Json> open_workspace_command(Call& call) {
  // The opening and every later step use the path as check_workspace_path returns it, not the raw
  // argument.
  std::string path = KV_TRY(check_workspace_path(call.args.text("path")));
  KV_CHECK(open_workspace_file(call.state, path));
  auto info = KV_TRY(workspace_info(call.state));
  // The info is read back from the state after the opening, so an empty one means that no
  // workspace is open there, and the caller gets that refusal instead of an empty record.
  if (!info) return fail(CommandError::no_workspace());
  return record_json(*info);
}

Result<Json> create_workspace_command(Call& call) {
  WorkspaceInfo info = KV_TRY(create_workspace_file(call.state, call.args.text("path"), call.args.text("name"),
                                                    call.args.text("country"), call.args.text("currency")));
  return record_json(info);
}

Result<Json> close_workspace_command(Call& call) {
  close_workspace_file(call.state);
  return Json(nullptr);
}

}  // namespace

// The four bodies use only call.state and call.args, which is what lets them run with Gate::None.
// A body that needs call.gate, as restore_backup's does, can't be registered this way.
void add_workspace_commands(CommandList& t) {
  t.push_back({.name = "workspace_status", .params = {}, .result = "WorkspaceStatus",
               .body = workspace_status_command, .gate = Gate::None});
  // The names in params are the keys that the body reads through call.args.text, so a rename has
  // to be made in both places.
  t.push_back({.name = "open_workspace", .params = {{"path", "string"}}, .result = "WorkspaceInfo",
               .body = open_workspace_command,
               .gate = Gate::None});
  t.push_back({.name = "create_workspace",
               .params = {{"path", "string"}, {"name", "string", "Workspace name"}, {"country", "string"},
                          {"currency", "string"}},
               .result = "WorkspaceInfo",
               .body = create_workspace_command, .gate = Gate::None});
  t.push_back({.name = "close_workspace", .params = {}, .result = "none",
               .body = close_workspace_command, .gate = Gate::None});
}

}  // namespace kv
