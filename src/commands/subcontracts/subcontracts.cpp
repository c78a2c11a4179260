// Subcontracts of a project: the defaults for a new one, save and delete.
// Changes go through the project's write path; the replies carry the id (or
// null), never the new version. A terms save sets the certificates' paid state
// again, since the terms decide what each certificate is due.
#include "base/type_desc.hpp"
#include "commands/families.hpp"
#include "commands/project_write.hpp"
#include "repo/subcontracts/certificates.hpp"
#include "repo/subcontracts/subcontracts.hpp"

namespace kv {

namespace {

const TypeRegistration kSubcontractInputType{described_type<SubcontractInput>()};

// `after` is the record as it stands once the change is made. It stays empty for a delete, which
// leaves no new state to describe.
AuditEvent subcontract_audit(std::int32_t id, std::string action, std::optional<Json> after) {
  return AuditEvent{.entity = "subcontract", .entity_id = id, .action = std::move(action), .after = std::move(after)};
}

Result<Json> subcontract_defaults_command(Call& call) {
  return record_json(
      KV_TRY(make_subcontract_defaults(*call.gate->connection, call.args.integer("projectId"))));
}

Result<Json> save_subcontract_command(Call& call) {
  // The project comes from the caller's argument, the same one that kProjectWrite names, so the
  // access check and the write path work on one id.
  std::int32_t project_id = call.args.integer("projectId");
  SubcontractInput input = read_record_arg<SubcontractInput>(call.args, "subcontract");
  // Checked before the write path is entered, so refused input returns here without starting a
  // project change. What gets stored is this checked row; the input as sent goes to the audit.
  SubcontractRowValues row = KV_TRY(check_subcontract(*call.gate->connection, input));
  auto done = KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                                          [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
    // The returned id is needed below for both a new and an existing subcontract: a create has no
    // id in its input to fall back on.
    std::int32_t id = KV_TRY(store_subcontract_row(c, project_id, row));
    // Has to follow the store, because the paid state is worked out for the stored row. An error
    // here leaves the callback as an error, before any change or audit event is handed back.
    KV_CHECK(refresh_sc_cert_paid_state(c, id));
    return ProjectChange{Json(id), subcontract_audit(id, input.id ? "update" : "create",
                                                     record_json(input))};
  }));
  return std::move(done.result);
}

Result<Json> delete_subcontract_command(Call& call) {
  Connection& conn = *call.gate->connection;
  std::int32_t id = call.args.integer("id");
  // The command takes no project id, so it is looked up from the subcontract. The lookup also
  // refuses a subcontract that cannot be found, before the certificate test.
  std::int32_t project_id = KV_TRY(subcontract_project(conn, id));
  if (KV_TRY(subcontract_has_certificates(conn, id))) {
    return fail(CommandError::invalid("This subcontract has certificates. Close it instead of deleting it."));
  }
  auto done = KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                                          [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
    // Deleting marks the row and leaves it in the table. Queries over subcontracts therefore have
    // to filter on `deleted_at`, as the project list does.
    KV_CHECK(soft_delete_subcontract(c, id));
    return ProjectChange{Json(nullptr), subcontract_audit(id, "delete", std::nullopt)};
  }));
  return std::move(done.result);
}

// The third value names the argument that holds the project id. It has to match a name in the
// command's `params`.
constexpr AccessRule kProjectRead{"subcontractors", Level::Read, "projectId"};
constexpr AccessRule kProjectWrite{"subcontractors", Level::Write, "projectId"};

}  // namespace

void add_subcontract_commands(CommandList& t) {
  t.push_back({.name = "subcontract_defaults", .params = {{"projectId", "i32"}}, .result = "SubcontractInput",
               .body = subcontract_defaults_command, .access = kProjectRead});
  t.push_back({.name = "save_subcontract",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"subcontract", "SubcontractInput"}},
               .result = "i32",
               .body = save_subcontract_command, .access = kProjectWrite});
  // With no projectId among the arguments, the access rule starts from the row: `id` in the table
  // `subcontracts`.
  t.push_back({.name = "delete_subcontract", .params = {{"id", "i32"}, {"version", "i32"}}, .result = "unit",
               .body = delete_subcontract_command,
               .access = row_access("subcontractors", Level::Write, "id", "subcontracts")});
}

}  // namespace kv
