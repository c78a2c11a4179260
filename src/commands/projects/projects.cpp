// Projects: get, create, update and delete one project, its members, and the
// workspace-wide project defaults every new project starts from.
#include "commands/projects/projects.hpp"

#include "commands/families.hpp"
#include "commands/projects/project_json.hpp"
#include "commands/project_write.hpp"
#include "repo/json_record.hpp"
#include "repo/files/project_copy.hpp"
#include "repo/projects/project_defaults.hpp"
#include "repo/projects/project_members.hpp"
#include "repo/project_version.hpp"
#include "repo/projects/projects.hpp"
#include "repo/sql.hpp"
#include "repo/valuation/terms.hpp"

namespace kv {

namespace {

// The project is both the owner and the subject of the event, so `id` fills both fields. The
// acting user is not set here.
AuditEvent project_audit(std::int32_t id, std::string action, std::optional<Json> before, std::optional<Json> after) {
  return AuditEvent{.project_id = id,
                    .entity = "project",
                    .entity_id = id,
                    .action = std::move(action),
                    .before = std::move(before),
                    .after = std::move(after)};
}

// The stored defaults as the new project's terms and order of sources.
Result<void> apply_project_defaults(Call& call, std::int32_t project_id) {
  Connection& conn = *call.gate->connection;
  auto defaults = KV_TRY(read_project_defaults(conn));
  // Without stored defaults the new project keeps the terms and order of sources it was created
  // with, and this counts as success.
  if (!defaults) return ok();
  // The defaults are merged over the terms the project already has, so its rows must exist before
  // this runs.
  Terms terms = merge_project_defaults(KV_TRY(read_terms(conn, project_id)), *defaults);
  // save_terms is given the version the project has at this moment, read just before the call,
  // rather than an assumed starting number.
  std::int32_t version = KV_TRY(project_version(conn, project_id));
  KV_TRY(save_terms(call, project_id, version, terms));
  return update_precedence(conn, project_id, defaults->precedence);
}

}  // namespace

// Works in two stages. The audited write creates the rows and records the summary as it stands
// then; the defaults follow once that write has returned, through save_terms, which takes the call
// and a version of its own. The audit row therefore shows the project before its defaults.
Result<ProjectSummary> insert_project(Call& call, const ProjectInput& input) {
  Connection& conn = *call.gate->connection;
  // Validation comes before the write, and only the cleaned input is stored.
  ProjectInput cleaned = KV_TRY(validate_project_input(conn, input));
  Json created = KV_TRY(write_audited_change(call, [&](Connection& c) -> Result<ProjectChange> {
    std::int32_t id = KV_TRY(insert_project_rows(c, call.gate->user_id, cleaned));
    ProjectSummary summary = KV_TRY(load_project(c, id));
    // A change carries its result as JSON, so the new id leaves the callback in that form and is
    // turned back into an integer below.
    return ProjectChange{Json(id), project_audit(id, "create", std::nullopt, project_summary_json(summary))};
  }));
  auto id = created.get<std::int32_t>();
  KV_CHECK(apply_project_defaults(call, id));
  // Loaded again instead of reusing the summary from the callback, which was taken before the
  // defaults were applied.
  return load_project(conn, id);
}

Result<void> remove_project(Call& call, std::int32_t project_id) {
  // The summary is taken before the deletion because it is the audit row's whole record of the
  // project. A failed load also ends the call before anything is written.
  ProjectSummary before = KV_TRY(load_project(*call.gate->connection, project_id));
  KV_CHECK(write_audited_change(call, [&](Connection& c) -> Result<ProjectChange> {
    KV_CHECK(soft_delete_project(c, project_id));
    return ProjectChange{Json(nullptr),
                         project_audit(project_id, "delete", project_summary_json(before), std::nullopt)};
  }));
  return ok();
}

namespace {

Result<Json> get_project_command(Call& call) {
  return record_json(KV_TRY(load_project(*call.gate->connection, call.args.integer("id"))));
}

Result<Json> create_project_command(Call& call) {
  ProjectInput input = read_record_arg<ProjectInput>(call.args, "input");
  return record_json(KV_TRY(insert_project(call, input)));
}

Result<Json> update_project_command(Call& call) {
  Connection& conn = *call.gate->connection;
  ProjectInput input = read_record_arg<ProjectInput>(call.args, "input");
  std::int32_t id = call.args.integer("id");
  std::int32_t version = call.args.integer("version");
  ProjectSummary before = KV_TRY(load_project(conn, id));
  // A stale request is turned away before its input is validated, and the error carries the
  // current version. If the caller sends 7 and the project is at 8, the answer is conflict(8).
  if (before.version != version) return fail(CommandError::conflict(before.version));
  ProjectInput cleaned = KV_TRY(validate_project_input(conn, input));
  // The expected version goes along with the write as well, so the comparison above is not the
  // only use made of it.
  auto outcome = KV_TRY(write_project_change(call, id, version, [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
    KV_CHECK(update_project_rows(c, id, cleaned));
    // Read back inside the write, after the update, so that both the result and the audit row show
    // what was stored rather than what was sent.
    ProjectSummary after = KV_TRY(load_project(c, id));
    return ProjectChange{record_json(after),
                         project_audit(id, "update", project_summary_json(before), project_summary_json(after))};
  }));
  return std::move(outcome.result);
}

Result<Json> delete_project_command(Call& call) {
  KV_CHECK(remove_project(call, call.args.integer("id")));
  return Json(nullptr);
}

// The copy is made in short parts, so that the changes sent meanwhile go in
// between them; its last part shows it with its members and its audit row,
// and a failure at any part leaves no copy behind.
Result<Json> copy_project_command(Call& call) {
  Connection& conn = *call.gate->connection;
  std::int32_t id = call.args.integer("id");
  // Loading the source first makes a missing project fail before any copying, and gives the EPS
  // node under which the copy is placed.
  ProjectSummary source = KV_TRY(load_project(conn, id));
  Json copied;
  KV_CHECK(kvx::copy_new_project_in_parts(
      conn, call.gate->user_id, id, call.gate->session.name, source.eps_node_id, call.args.text("code"),
      call.args.text("name"), [&](std::int64_t made) -> Result<void> {
        // The copier reports the new id as 64 bits, while project ids here are 32 bits wide.
        const auto copy = static_cast<std::int32_t>(made);
        // ?1 is the source and ?2 the copy: from project 12 to copy 40, the rows of 12 are added
        // again under 40 with the same users and roles. OR IGNORE skips a row that would break a
        // uniqueness constraint, so a membership the copy already has does not stop the statement.
        KV_CHECK(execute(conn,
                         "INSERT OR IGNORE INTO project_members (project_id, user_id, role) "
                         "SELECT ?2, user_id, role FROM project_members WHERE project_id = ?1",
                         id, copy));
        ProjectSummary summary = KV_TRY(load_project(conn, copy));
        // A copy has no earlier state, so `before` names the project it came from.
        Json before = Json::object();
        before["fromProjectId"] = id;
        AuditEvent audit = project_audit(copy, "copy", before, project_summary_json(summary));
        // The event is recorded directly and not through write_audited_change, so the acting user
        // has to be filled in by hand. A failed insert is returned as an error from the callback,
        // which makes the copy fail too.
        audit.user_id = call.gate->user_id;
        if (auto recorded = record_audit_event(conn, audit); !recorded) return fail(map_db_error(recorded.error()));
        // Set through the captured reference in this callback alone; a failure returns at the
        // KV_CHECK, before `copied` could be handed out as null.
        copied = record_json(summary);
        return ok();
      }));
  return copied;
}

Result<Json> list_project_members_command(Call& call) {
  Json out = Json::array();
  for (const auto& m : KV_TRY(list_project_members(*call.gate->connection, call.args.integer("id")))) {
    out.push_back(record_json(m));
  }
  return out;
}

// One bad item rejects the whole list: if the second of three cannot be read as a 32-bit integer,
// the function throws with the argument's name and the reason, and no ids are returned. Order and
// duplicates are kept as sent.
std::vector<std::int32_t> read_user_ids(const Args& args, std::string_view key) {
  std::vector<std::int32_t> ids;
  for (const Json& item : args.value(key)) {
    std::string reason;
    auto id = json_int32(item, &reason);
    if (!id) throw ArgumentError{std::string(key), reason};
    ids.push_back(*id);
  }
  return ids;
}

Result<Json> set_project_members_command(Call& call) {
  std::int32_t id = call.args.integer("id");
  std::vector<std::int32_t> wanted = read_user_ids(call.args, "userIds");
  std::int32_t self = call.gate->user_id;
  Json before = Json::array();
  // The old members are listed before the write, as the removal below would already have changed
  // them.
  for (const auto& m : KV_TRY(list_project_members(*call.gate->connection, id))) before.push_back(m.user_id);
  return write_audited_change(call, [&](Connection& c) -> Result<ProjectChange> {
    // Replaces the list by clearing it down to the caller and adding the wanted users. With
    // members 1, 2, 3, caller 1 and wanted 2, 4, the removal leaves 1 and the loop adds 2 and 4,
    // giving 1, 2, 4. The caller's own membership is left alone, whether or not the list names it.
    KV_CHECK(remove_members_except(c, id, self));
    for (std::int32_t user : wanted) {
      if (user == self) continue;
      // An unknown user ends the callback with an error, so there is no change to audit.
      if (!KV_TRY(user_exists(c, user))) return fail(CommandError::not_found("User not found."));
      KV_CHECK(add_project_member(c, id, user));
    }
    return ProjectChange{Json(nullptr), AuditEvent{.project_id = id,
                                                   .entity = "project_members",
                                                   .entity_id = id,
                                                   .action = "update",
                                                   .before = before,
                                                   .after = Json(wanted)}};
  });
}

Result<Json> get_project_defaults_command(Call& call) {
  auto stored = KV_TRY(read_project_defaults(*call.gate->connection));
  // Falls back to the built-in values when nothing is stored, so the caller gets a full record
  // either way. Creating a project differs: there, missing defaults change nothing.
  return record_json(stored ? *stored : builtin_project_defaults());
}

Result<Json> save_project_defaults_command(Call& call) {
  std::string reason;
  // The order of the checks decides which error is seen: an argument that cannot be decoded throws
  // first, then a caller who is not an administrator is refused, and only then are the decoded
  // values checked.
  auto defaults = decode_record<ProjectDefaults>(call.args.value("defaults"), &reason);
  if (!defaults) throw ArgumentError{"defaults", reason};
  if (!call.gate->session.is_admin) {
    return fail(CommandError::forbidden("Only an administrator can change the admin preferences."));
  }
  KV_CHECK(check_project_defaults(*defaults));
  return write_audited_change(call, [&](Connection& c) -> Result<ProjectChange> {
    KV_CHECK(store_project_defaults(c, *defaults));
    // The defaults belong to the workspace, so the event names neither a project nor an entity id.
    return ProjectChange{Json(nullptr), AuditEvent{.entity = "workspace_settings",
                                                   .action = "update",
                                                   .after = record_json(*defaults)}};
  });
}

// "id" names the parameter that holds the project id, so a command using these rules must declare
// `id` as a project's id.
constexpr AccessRule kReadProject{"projects", Level::Read, "id"};
constexpr AccessRule kWriteProject{"projects", Level::Write, "id"};

}  // namespace

void add_project_commands(CommandList& t) {
  t.push_back({.name = "get_project", .params = {{"id", "i32"}}, .result = "ProjectSummary",
               .body = get_project_command,
               .access = kReadProject});
  // The project does not exist yet, so the rule names no project parameter. The input is declared
  // as Any and decoded by the body.
  t.push_back({.name = "create_project", .params = {{"input", "ProjectInput", ParamType::Any}}, .result = "ProjectSummary",
               .body = create_project_command,
               .access = AccessRule{"projects", Level::Write, ""}});
  t.push_back({.name = "update_project",
               .params = {{"id", "i32"}, {"version", "i32"}, {"input", "ProjectInput", ParamType::Any}},
               .result = "ProjectSummary",
               .body = update_project_command, .access = kWriteProject});
  t.push_back({.name = "delete_project", .params = {{"id", "i32"}}, .result = "unit", .body = delete_project_command,
               .access = kWriteProject});
  // The rule applies to the project being copied, since `id` is the source: copying it takes write
  // access, not just read.
  t.push_back({.name = "copy_project",
               .params = {{"id", "i32"}, {"code", "string", "Project code"}, {"name", "string", "Project name"}},
               .result = "ProjectSummary",
               .body = copy_project_command, .access = kWriteProject, .mode = Mode::Async});
  t.push_back({.name = "list_project_members", .params = {{"id", "i32"}},
               .result = "list<ProjectMember>",
               .body = list_project_members_command, .access = kReadProject});
  t.push_back({.name = "set_project_members",
               .params = {{"id", "i32"}, {"userIds", "list<i32>"}},
               .result = "unit",
               .body = set_project_members_command, .access = kWriteProject});
  t.push_back({.name = "get_project_defaults", .params = {}, .result = "ProjectDefaults",
               .body = get_project_defaults_command});
  // No access rule is declared here; the administrator check sits in the body and has to stay
  // there.
  t.push_back({.name = "save_project_defaults", .params = {{"defaults", "ProjectDefaults", ParamType::Any}},
               .result = "unit",
               .body = save_project_defaults_command});
}

}  // namespace kv
