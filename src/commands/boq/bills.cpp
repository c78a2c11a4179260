// Bills: create, update, delete, move, and renumbering a bill's BOQ IDs.
#include <algorithm>

#include "auth/gate.hpp"
#include "base/opt_json.hpp"
#include "base/ready_json.hpp"
#include "commands/boq/engine.hpp"
#include "commands/boq/family.hpp"
#include "repo/boq/bills.hpp"
#include "repo/boq/structure.hpp"

namespace kv::boq {

namespace {

// The bill's id goes into the event as the entity's id. `before` and `after` may be empty: a
// creation has no `before`, a deletion has neither.
AuditEvent bill_audit(std::int32_t bill_id, std::string action, std::optional<Json> before, std::optional<Json> after) {
  AuditEvent event;
  event.entity = "bill";
  event.entity_id = bill_id;
  event.action = std::move(action);
  event.before = std::move(before);
  event.after = std::move(after);
  return event;
}

// {"kind", "name", "no", "pay"} as sent (number and name untrimmed).
Json bill_after(const BillInput& input) {
  Json after = Json::object();
  after["kind"] = input.kind;
  after["name"] = input.name;
  after["no"] = input.no;
  after["pay"] = opt_json(input.pay);
  return after;
}

Result<Json> create_bill(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const BillInput input = read_record_arg<BillInput>(call.args, "bill");
  KV_TRY(insert_bill(call, project_id, call.args.integer("version"), input));
  return view_reply(call, project_id);
}

Result<Json> update_bill(Call& call) {
  const std::int32_t bill_id = call.args.integer("billId");
  const BillInput input = read_record_arg<BillInput>(call.args, "bill");
  // The caller sends the bill alone, so its project is looked up first; the write and the reply
  // both need it. An unknown bill therefore fails here, ahead of any complaint about the input.
  const std::int32_t project_id = KV_TRY(bill_project_id(*call.gate->connection, bill_id));
  KV_CHECK(validate_bill_input(input));
  KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                              [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
                                // The snapshot must be read before the row is updated, or the
                                // audit would show the new values on both sides.
                                nlohmann::json before = KV_TRY(bill_audit_snapshot(conn, bill_id));
                                KV_CHECK(update_bill_row(conn, bill_id, input));
                                KV_CHECK(save_id_rule(conn, bill_id, input.rule));
                                // The snapshot is a plain nlohmann::json and the event holds Json,
                                // so it is carried over through its text. The `after` side is
                                // built from the input and not read back from the row.
                                return ProjectChange{Json(), bill_audit(bill_id, "update", Json::parse(before.dump()),
                                                                        bill_after(input))};
                              }));
  return view_reply(call, project_id);
}

Result<Json> delete_bill(Call& call) {
  const std::int32_t bill_id = call.args.integer("billId");
  const std::int32_t project_id = KV_TRY(bill_project_id(*call.gate->connection, bill_id));
  // Items still live in the bill stop the deletion before the write begins, so a refusal changes
  // nothing and leaves no audit event.
  if (KV_TRY(count_live_bill_items(*call.gate->connection, bill_id)) > 0) {
    return fail(CommandError::invalid("Only an empty bill can be deleted. Delete or move its items first."));
  }
  KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                              [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
                                KV_CHECK(soft_delete_bill(conn, bill_id));
                                return ProjectChange{Json(), bill_audit(bill_id, "delete", std::nullopt, std::nullopt)};
                              }));
  return view_reply(call, project_id);
}

Result<Json> move_bill(Call& call) {
  const std::int32_t bill_id = call.args.integer("billId");
  const std::int32_t direction = call.args.integer("direction");
  const std::int32_t project_id = KV_TRY(bill_project_id(*call.gate->connection, bill_id));
  KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                              [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
                                // The order is read inside the write, so the swap works on the
                                // list as it stands there and not on what the caller last saw.
                                std::vector<std::int32_t> ids = KV_TRY(live_bill_ids(conn, project_id));
                                auto at = std::find(ids.begin(), ids.end(), bill_id);
                                if (at != ids.end()) {
                                  auto i = at - ids.begin();
                                  // Only the sign of `direction` counts, so the bill moves one
                                  // place at most. At index 2, a direction of -1 or -5 gives 2 + 0
                                  // - 1 = 1, and 3 gives 2 + 1 - 0 = 3. Zero gives the bill's own
                                  // place. At index 0 a move up gives -1, which the range test
                                  // below turns into no move.
                                  auto target = i + (direction > 0) - (direction < 0);
                                  if (target >= 0 && target < std::ptrdiff_t(ids.size())) std::swap(ids[i], ids[target]);
                                }
                                // The whole list is written back and not just the two swapped
                                // bills, also when nothing moved.
                                KV_CHECK(write_bill_sorts(conn, ids));
                                // Moving a bill leaves no audit row.
                                return ProjectChange{Json(), AuditEvent{}, false};
                              }));
  return view_reply(call, project_id);
}

Result<Json> renumber_bill(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const std::int32_t bill_id = call.args.integer("billId");
  // Access was granted for the project that was sent, so the bill must belong to that project. A
  // bill of another project gets the same answer as one that does not exist.
  if (KV_TRY(bill_project_id(*call.gate->connection, bill_id)) != project_id) {
    return fail(CommandError::not_found(kBillNotFound));
  }
  // One version serves three steps: the write is made against it, the kept view texts are followed
  // from it, and the patch takes it as its basis.
  const std::int32_t version = call.args.integer("version");
  // The batch holds every item the renumbering wrote (BOQ IDs, and the sorts it evened out).
  std::vector<std::int32_t> written;
  // Filled inside the batch and used after it: the patch below takes its new IDs and sorts from
  // here.
  RenumberedItems renumbered;
  const std::int32_t now = KV_TRY(write_boq_batch(call, project_id, version, "renumber",
                                                  [&](Connection& conn, EditBatch& batch) -> Result<void> {
                                                    renumbered = KV_TRY(renumber_bill_items(conn, batch, bill_id));
                                                    // Copied out because the batch belongs to
                                                    // write_boq_batch, while the list is needed once the
                                                    // write has returned.
                                                    written.assign(batch.items.begin(), batch.items.end());
                                                    return ok();
                                                  }));
  // Has to wait for the write to succeed, since `now` is the version it returned; a failed write
  // returns above and the cache is told nothing.
  note_item_change(call, project_id, version, now, written);
  // The answer gives the new BOQ IDs and sorts alone: nothing else of an item changed.
  auto cache = figure_cache(call);
  // The refs and sorts are moved into the patch, so `renumbered` must not be read after this call.
  BoqRefsPatch patch = KV_TRY(build_boq_refs_patch(*call.gate->connection, call.gate->user_id, project_id,
                                                   std::move(renumbered.refs), std::move(renumbered.sorts),
                                                   PatchBasis{cache.get(), version}));
  std::string text;
  put_record_text(text, patch);
  return ready_json(text);
}

}  // namespace

// Validates the input itself, so a caller such as create_bill need not do so first. Returns the
// new bill's id, which create_bill drops because it answers with the whole view.
Result<std::int32_t> insert_bill(Call& call, std::int32_t project_id, std::int32_t version, const BillInput& input) {
  KV_CHECK(validate_bill_input(input));
  // Declared outside the lambda because the row's id is known only once it has been inserted, and
  // it is needed again for the return value.
  std::int32_t id = 0;
  KV_TRY(write_project_change(call, project_id, version, [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
    // The new bill's sort must be known before its row is inserted, and the row must exist before
    // its ID rule can be saved, as the rule is stored under the new id.
    std::int32_t sort = KV_TRY(next_bill_sort(conn, project_id));
    id = KV_TRY(insert_bill_row(conn, project_id, input, sort));
    KV_CHECK(save_id_rule(conn, id, input.rule));
    // A creation records just the name and number, fewer fields than bill_after gives an update.
    Json after = Json::object();
    after["name"] = input.name;
    after["no"] = input.no;
    return ProjectChange{Json(), bill_audit(id, "create", std::nullopt, std::move(after))};
  }));
  return id;
}

void add_bill_commands(CommandList& table) {
  table.push_back(CommandSpec{
      .name = "create_bill",
      .params = {{"projectId", "i32"}, {"version", "i32"}, {"bill", "BillInput"}},
      .result = "BoqView",
      .body = create_bill,
      .access = AccessRule{"bills", Level::Write, "projectId"},
  });
  // This command, like delete and move below, has no project among its parameters, so its access
  // is worked out from the row named by `billId`. Creation can name the project directly.
  table.push_back(CommandSpec{
      .name = "update_bill",
      .params = {{"billId", "i32"}, {"version", "i32"}, {"bill", "BillInput"}},
      .result = "BoqView",
      .body = update_bill,
      .access = row_access("bills", Level::Write, "billId", "bills"),
  });
  table.push_back(CommandSpec{
      .name = "delete_bill",
      .params = {{"billId", "i32"}, {"version", "i32"}},
      .result = "BoqView",
      .body = delete_bill,
      .access = row_access("bills", Level::Write, "billId", "bills"),
  });
  table.push_back(CommandSpec{
      .name = "move_bill",
      .params = {{"billId", "i32"}, {"version", "i32"}, {"direction", "i32"}},
      .result = "BoqView",
      .body = move_bill,
      .access = row_access("bills", Level::Write, "billId", "bills"),
  });
  // Renumbering changes items' BOQ IDs, so it asks for write access to `boq` and not to `bills`.
  // It answers with a patch where the other bill commands send the whole view.
  table.push_back(CommandSpec{
      .name = "renumber_bill",
      .params = {{"projectId", "i32"}, {"version", "i32"}, {"billId", "i32"}},
      .result = "BoqRefsPatch",
      .body = renumber_bill,
      .access = AccessRule{"boq", Level::Write, "projectId"},
  });
}

}  // namespace kv::boq
