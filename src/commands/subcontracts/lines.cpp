// The lines of a subcontract: save one, take chosen BOQ items as lines, delete
// one. Each runs in the project's write path; only the assignment leaves an
// audit row. A line can change what a certificate is due, so each write sets
// the certificates' paid state again.
#include "repo/record.hpp"
#include "base/type_desc.hpp"
#include "commands/families.hpp"
#include "commands/project_write.hpp"
#include "repo/subcontracts/certificates.hpp"
#include "repo/subcontracts/lines.hpp"
#include "repo/subcontracts/subcontracts.hpp"

namespace kv {

namespace {

// Saving and assigning both end in store_sc_line; assigning merely builds a ScLineInput for each
// chosen item. Deleting starts from the line id and has to find the subcontract first. In all
// three, the callback changes the lines and then calls refresh_sc_cert_paid_state on the same
// connection, in that order, so that the paid state is worked out from the new lines.
const TypeRegistration kScLineInputType{described_type<ScLineInput>()};

Result<Json> save_sc_line_command(Call& call) {
  std::int32_t subcontract_id = call.args.integer("subcontractId");
  ScLineInput line = read_record_arg<ScLineInput>(call.args, "line");
  std::int32_t project_id = KV_TRY(subcontract_project(*call.gate->connection, subcontract_id));
  auto done = KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                                          [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
    std::int32_t id = KV_TRY(store_sc_line(c, subcontract_id, project_id, line));
    KV_CHECK(refresh_sc_cert_paid_state(c, subcontract_id));
    return ProjectChange{.result = Json(id), .audited = false};
  }));
  return std::move(done.result);
}

Result<Json> assign_sc_items_command(Call& call) {
  std::int32_t subcontract_id = call.args.integer("subcontractId");
  // The list is used as it comes: an id given twice is passed to store_sc_line twice.
  std::vector<std::int32_t> item_ids = read_value_arg<std::vector<std::int32_t>>(call.args, "itemIds");
  std::int32_t project_id = KV_TRY(subcontract_project(*call.gate->connection, subcontract_id));
  auto done = KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                                          [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
    std::int32_t created = 0;
    for (std::int32_t item_id : item_ids) {
      // Summary items are skipped without an error. Five chosen items with two summaries among
      // them give a count of 3. If nothing is left the count is 0, and the audit row is still
      // written.
      if (KV_TRY(boq_item_is_summary(c, item_id))) continue;
      ScLineInput line{.boq_item_id = item_id,
                       .split_pct = call.args.opt_text("splitPct"),
                       .split_qty = call.args.opt_text("splitQty")};
      // The first item that cannot be stored ends the loop and fails the command, so no count is
      // returned for a partly handled list.
      KV_TRY(store_sc_line(c, subcontract_id, project_id, line));
      ++created;
    }
    KV_CHECK(refresh_sc_cert_paid_state(c, subcontract_id));
    return ProjectChange{Json(created), AuditEvent{.entity = "subcontract", .entity_id = subcontract_id,
                                                   .action = "assign_items", .after = Json{{"items", created}}}};
  }));
  return std::move(done.result);
}

Result<Json> delete_sc_line_command(Call& call) {
  Connection& conn = *call.gate->connection;
  std::int32_t line_id = call.args.integer("id");
  // Read before the deletion, so the refresh afterwards does not depend on finding the subcontract
  // through a deleted line.
  std::int32_t subcontract_id = KV_TRY(sc_line_subcontract(conn, line_id));
  std::int32_t project_id = KV_TRY(subcontract_project(*call.gate->connection, subcontract_id));
  // Deleting a certified line would take its quantity out from under a certificate that is already
  // closed. Such a line is changed through the quantities of an open certificate.
  if (KV_TRY(sc_line_is_certified(conn, line_id))) {
    return fail(CommandError::invalid("This line has been certified. Set its quantity instead of deleting it."));
  }
  auto done = KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                                          [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
    KV_CHECK(soft_delete_sc_line(c, line_id));
    KV_CHECK(refresh_sc_cert_paid_state(c, subcontract_id));
    return ProjectChange{.result = Json(nullptr), .audited = false};
  }));
  return std::move(done.result);
}

}  // namespace

// The two commands that add lines are checked through the subcontract they name. Deleting receives
// only a line id, so its rule starts from subcontract_lines.
void add_subcontract_line_commands(CommandList& t) {
  t.push_back({.name = "save_sc_line",
               .params = {{"subcontractId", "i32"}, {"version", "i32"}, {"line", "ScLineInput"}},
               .result = "i32",
               .body = save_sc_line_command,
               .access = row_access("subcontractors", Level::Write, "subcontractId", "subcontracts")});
  t.push_back({.name = "assign_sc_items",
               .params = {{"subcontractId", "i32"}, {"version", "i32"}, {"itemIds", "list<i32>"},
                          {"splitPct", "string?"}, {"splitQty", "string?"}},
               .result = "i32",
               .body = assign_sc_items_command,
               .access = row_access("subcontractors", Level::Write, "subcontractId", "subcontracts")});
  t.push_back({.name = "delete_sc_line", .params = {{"id", "i32"}, {"version", "i32"}}, .result = "unit",
               .body = delete_sc_line_command,
               .access = row_access("subcontractors", Level::Write, "id", "subcontract_lines")});
}

}  // namespace kv
