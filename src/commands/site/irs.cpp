// Inspection requests: list, save and delete.
#include "commands/site/irs.hpp"

#include "base/decimal.hpp"
#include "base/utf8_text.hpp"
#include "commands/families.hpp"
#include "commands/project_write.hpp"
#include "domain/text_fields.hpp"
#include "repo/site/records.hpp"

namespace kv {

// Used by both save_ir_command and the log import. Its messages carry no row or call context,
// which lets the import put the row number in front.
Result<IrRecord> check_ir(Connection& conn, std::int32_t project_id, const IrInput& in) {
  // Remarks are taken over untrimmed, unlike the number and location. The import counts on this
  // when it passes a stored request's remarks back through an update.
  IrRecord ir{.id = in.id, .item_id = in.item_id, .status = in.status, .remarks = in.remarks};
  ir.no = std::string(trim_unicode(in.no));
  // Tested after trimming, so a number made only of spaces counts as missing.
  if (ir.no.empty()) return fail(CommandError::invalid("IR number is required."));
  if (in.status != "submitted" && in.status != "approved" && in.status != "rejected") {
    return fail(CommandError::invalid("Status must be submitted, approved or rejected."));
  }
  // A request may have no BOQ item; only a sent one has to pass the project check.
  if (in.item_id) KV_CHECK(item_in_project(conn, project_id, *in.item_id));
  ir.date = KV_TRY(date_field(in.date, "IR date"));
  ir.approved_date = KV_TRY(optional_date_field(in.approved_date, "Approval date"));
  // Needs ir.date, so the date must be parsed first. An approved request dated 2024-03-05 with no
  // approval date gets 2024-03-05 for both. An approval date that was sent is kept, whatever the
  // status.
  if (in.status == "approved" && !ir.approved_date) ir.approved_date = ir.date;
  ir.qty_s = KV_TRY(store_s(KV_TRY(parse_number_field(in.qty, "Quantity"))));
  ir.location = std::string(trim_unicode(in.location));
  return ir;
}

// Expects a record that has passed check_ir and the connection of a running project change. The
// presence of an id alone decides between update and insert.
Result<std::int32_t> write_ir(Connection& conn, std::int32_t project_id, const IrRecord& ir) {
  if (!ir.id) return insert_ir(conn, project_id, ir);
  // update_ir is not given the project, so this check is what ties the id to it. Without it, an id
  // from another project could be updated under this project's change.
  KV_CHECK(record_of_project(conn, ProjectTable::InspectionRequests, *ir.id, project_id, "IR not found."));
  KV_CHECK(update_ir(conn, ir));
  return *ir.id;
}

// Makes no access check itself. list_irs_command is covered by the AccessRule it is registered
// with; any other caller has to check access before calling.
Result<std::vector<IrRecord>> list_ir_rows(const GateContext& gate, std::int32_t project_id) {
  return list_ir_records(*gate.connection, project_id);
}

namespace {

Result<Json> list_irs_command(Call& call) {
  Json out = Json::array();
  for (const IrRecord& ir : KV_TRY(list_ir_rows(*call.gate, call.args.integer("projectId")))) out.push_back(record_json(ir));
  return out;
}

Result<Json> save_ir_command(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  // The input is kept beside the checked record because the audit image is built from the values
  // as sent.
  IrInput input = read_record_arg<IrInput>(call.args, "ir");
  // Checked on the gate's connection before the change begins, so a refused request leaves the
  // project untouched.
  IrRecord ir = KV_TRY(check_ir(*call.gate->connection, project_id, input));
  auto outcome = KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                                             [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
                                               std::int32_t id = KV_TRY(write_ir(conn, project_id, ir));
                                               // `id` is set for new and existing requests alike,
                                               // so the action is chosen from ir.id, which stays
                                               // empty for a request that was just inserted.
                                               return ProjectChange{Json(id),
                                                                    AuditEvent{.entity = "inspection_request",
                                                                               .entity_id = id,
                                                                               .action = ir.id ? "update" : "create",
                                                                               .after = audit_image(record_json(input))}};
                                             }));
  return std::move(outcome.result);
}

Result<Json> delete_ir_command(Call& call) {
  const std::int32_t id = call.args.integer("id");
  Connection& conn = *call.gate->connection;
  // Only the row's id is sent, so its project is found first; write_project_change needs it, and a
  // failed lookup ends the command here.
  const std::int32_t project_id = KV_TRY(row_project(conn, ProjectTable::InspectionRequests, id));
  auto outcome = KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                                             [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
                                               // Deletes on the connection handed to the lambda,
                                               // not the outer `conn`, so the delete belongs to the
                                               // change. An error returned here reaches the caller
                                               // through write_project_change.
                                               KV_CHECK(delete_ir(c, id));
                                               return ProjectChange{Json(nullptr),
                                                                    AuditEvent{.entity = "inspection_request",
                                                                               .entity_id = id,
                                                                               .action = "delete"}};
                                             }));
  return std::move(outcome.result);
}

}  // namespace

void add_ir_commands(CommandList& t) {
  t.push_back({.name = "list_irs",
               .params = {{"projectId", "i32"}},
               .result = "list<Ir>",
               .body = list_irs_command,
               .access = AccessRule{"measurement", Level::Read, "projectId"}});
  // The same command adds and updates: a record without an id is inserted. The answer is the id in
  // both cases, so a caller learns the id of a new request.
  t.push_back({.name = "save_ir",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"ir", "Ir", ParamType::Any}},
               .result = "i32",
               .body = save_ir_command,
               .access = AccessRule{"measurement", Level::Write, "projectId"}});
  // With no projectId to check against, the access rule is built from the row id and the table
  // that holds it.
  t.push_back({.name = "delete_ir",
               .params = {{"id", "i32"}, {"version", "i32"}},
               .result = "unit",
               .body = delete_ir_command,
               .access = row_access("measurement", Level::Write, "id", "inspection_requests")});
}

}  // namespace kv
