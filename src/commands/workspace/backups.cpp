// list_backups, backup_workspace_now, restore_backup: the workspace's copies.
#include "auth/gate.hpp"
#include "commands/families.hpp"
#include "repo/app_state.hpp"
#include "workspace/backup_restore.hpp"
#include "workspace/backups.hpp"

namespace kv {

namespace {

Result<Json> list_backups_command(Call& call) {
  auto path = KV_TRY(open_workspace_path(call.state));
  Json out = Json::array();
  for (const auto& info : list_backup_files(path)) out.push_back(record_json(info));
  return out;
}

// Runs its own gate after the workspace check, so that with no workspace open
// the answer is "No workspace is open." rather than "Please log in.".
Result<Json> backup_workspace_now_command(Call& call) {
  auto path = KV_TRY(open_workspace_path(call.state));
  GateContext gate;
  KV_CHECK(run_session_gate(call.state, gate));
  auto copy = KV_TRY(create_backup(*gate.connection, path, "manual"));
  return Json(copy.string());
}

Result<Json> restore_backup_command(Call& call) {
  if (!call.gate->session.is_admin) return fail(CommandError::forbidden(kOnlyAdminsRestore));
  KV_CHECK(restore_backup_file(call.state, std::move(call.gate->connection), call.args.text("path")));
  return Json(nullptr);
}

}  // namespace

void add_backup_commands(CommandList& t) {
  t.push_back({.name = "list_backups", .params = {}, .result = "list<BackupInfo>", .body = list_backups_command});
  t.push_back({.name = "backup_workspace_now", .params = {}, .result = "string", .body = backup_workspace_now_command,
               .gate = Gate::None,
               .doc = " A copy of the whole workspace now (kept until deleted by hand)."});
  t.push_back({.name = "restore_backup", .params = {{"path", "string"}}, .result = "unit",
               .body = restore_backup_command,
               .doc = " Restore the workspace from one of its backups (administrators only). Signs everyone out."});
}

}  // namespace kv
