// The subcontractor pool: list, save and delete. The pool belongs to the
// workspace, not to a project: the window's access only, no membership, no
// version; each change writes its row and audit row in one transaction.
#include "base/type_desc.hpp"
#include "commands/families.hpp"
#include "commands/project_write.hpp"
#include "repo/subcontracts/subcontractors.hpp"

namespace kv {

namespace {

const TypeRegistration kSubcontractorType{described_type<Subcontractor>()};

AuditEvent pool_audit(std::int32_t id, std::string action, std::optional<Json> after) {
  return AuditEvent{.entity = "subcontractor", .entity_id = id, .action = std::move(action), .after = std::move(after)};
}

Result<Json> list_subcontractors_command(Call& call) {
  Json list = Json::array();
  for (const Subcontractor& s : KV_TRY(load_subcontractors(*call.gate->connection))) list.push_back(record_json(s));
  return list;
}

Result<Json> save_subcontractor_command(Call& call) {
  Subcontractor entry = read_record_arg<Subcontractor>(call.args, "subcontractor");
  return write_audited_change(call, [&](Connection& c) -> Result<ProjectChange> {
    std::int32_t id = KV_TRY(upsert_subcontractor(c, entry));
    // The record as received: the name untrimmed, the id null for a new entry.
    return ProjectChange{Json(id), pool_audit(id, entry.id ? "update" : "create", record_json(entry))};
  });
}

Result<Json> delete_subcontractor_command(Call& call) {
  Connection& conn = *call.gate->connection;
  std::int32_t id = call.args.integer("id");
  if (!KV_TRY(subcontractor_is_live(conn, id))) return fail(CommandError::not_found(kSubcontractorNotFound));
  if (KV_TRY(subcontractor_has_subcontracts(conn, id))) {
    return fail(CommandError::invalid(
        "This subcontractor has subcontracts. Close them instead of deleting the subcontractor."));
  }
  return write_audited_change(call, [&](Connection& c) -> Result<ProjectChange> {
    KV_CHECK(soft_delete_subcontractor(c, id));
    return ProjectChange{Json(nullptr), pool_audit(id, "delete", std::nullopt)};
  });
}

constexpr AccessRule kPoolRead{"subcontractors", Level::Read, ""};
constexpr AccessRule kPoolWrite{"subcontractors", Level::Write, ""};

}  // namespace

void add_subcontractor_commands(CommandList& t) {
  t.push_back({.name = "list_subcontractors", .params = {}, .result = "list<Subcontractor>",
               .body = list_subcontractors_command,
               .access = kPoolRead});
  t.push_back({.name = "save_subcontractor", .params = {{"subcontractor", "Subcontractor"}}, .result = "i32",
               .body = save_subcontractor_command, .access = kPoolWrite});
  t.push_back({.name = "delete_subcontractor", .params = {{"id", "i32"}}, .result = "unit",
               .body = delete_subcontractor_command, .access = kPoolWrite});
}

}  // namespace kv
