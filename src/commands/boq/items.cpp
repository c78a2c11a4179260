// Item structure commands: add, delete, move up or down, indent or outdent,
// move to another bill. Each is one undoable batch answered with the view.
#include "auth/gate.hpp"
#include "commands/boq/engine.hpp"
#include "commands/boq/family.hpp"
#include "domain/boq/cells.hpp"
#include "base/utf8_text.hpp"
#include "repo/boq/bills.hpp"
#include "repo/boq/items.hpp"
#include "repo/boq/structure.hpp"

namespace kv::boq {

namespace {

Result<void> check_bill_of_project(Connection& conn, std::int32_t bill_id, std::int32_t project_id) {
  if (KV_TRY(bill_project_id(conn, bill_id)) != project_id) return fail(CommandError::not_found(kBillNotFound));
  return ok();
}

Result<Json> add_boq_item(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const NewItem item = decode_new_item(call.args, "item");
  Connection& conn = *call.gate->connection;
  KV_CHECK(check_bill_of_project(conn, item.bill_id, project_id));
  if (item.parent_id) KV_CHECK(item_project(conn, project_id, {*item.parent_id}));
  KV_CHECK(check_column_chars("ref", trim_unicode(item.reference)));
  KV_CHECK(check_column_chars("description", item.description));
  KV_CHECK(check_column_chars("unit", trim_unicode(item.unit)));
  const Decimal qty = KV_TRY(parse_number_field(item.qty, "Quantity"));
  const Decimal rate = KV_TRY(parse_number_field(item.rate, "Rate"));
  KV_TRY(write_boq_batch(call, project_id, call.args.integer("version"), "add_item",
                         [&](Connection& c, EditBatch& batch) -> Result<void> {
                           std::string cleaned[3];
                           ItemValues values{std::string(trim_unicode(stored_item_text(item.reference, cleaned[0]))),
                                             std::string(stored_item_text(item.description, cleaned[1])),
                                             std::string(trim_unicode(stored_item_text(item.unit, cleaned[2]))),
                                             KV_TRY(store_s(qty)),
                                             KV_TRY(store_s(rate)), item.is_summary};
                           ItemPlacement at{project_id, item.bill_id, item.after_id, item.parent_id};
                           KV_TRY(add_item(c, batch, at, values));
                           return ok();
                         }));
  return view_reply(call, project_id);
}

Result<Json> delete_boq_items(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const std::vector<std::int32_t> ids = decode_ids(call.args, "ids");
  KV_CHECK(item_project(*call.gate->connection, project_id, ids));
  KV_TRY(write_boq_batch(call, project_id, call.args.integer("version"), "delete_items",
                         [&](Connection& c, EditBatch& batch) { return delete_items(c, batch, ids); }));
  return view_reply(call, project_id);
}

Result<Json> move_boq_item(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const std::int32_t item_id = call.args.integer("itemId");
  const std::int32_t direction = call.args.integer("direction");
  KV_CHECK(item_project(*call.gate->connection, project_id, {item_id}));
  KV_TRY(write_boq_batch(call, project_id, call.args.integer("version"), "move_item",
                         [&](Connection& c, EditBatch& batch) { return move_item(c, batch, item_id, direction); }));
  return view_reply(call, project_id);
}

Result<Json> indent_boq_item(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const std::int32_t item_id = call.args.integer("itemId");
  const bool indent = call.args.flag("indent");
  KV_CHECK(item_project(*call.gate->connection, project_id, {item_id}));
  KV_TRY(write_boq_batch(call, project_id, call.args.integer("version"), indent ? "indent" : "outdent",
                         [&](Connection& c, EditBatch& batch) { return indent_item(c, batch, item_id, indent); }));
  return view_reply(call, project_id);
}

Result<Json> move_boq_items_to_bill(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const std::vector<std::int32_t> ids = decode_ids(call.args, "ids");
  const std::int32_t bill_id = call.args.integer("billId");
  Connection& conn = *call.gate->connection;
  KV_CHECK(item_project(conn, project_id, ids));
  KV_CHECK(check_bill_of_project(conn, bill_id, project_id));
  KV_TRY(write_boq_batch(call, project_id, call.args.integer("version"), "move_to_bill",
                         [&](Connection& c, EditBatch& batch) { return move_items_to_bill(c, batch, ids, bill_id); }));
  return view_reply(call, project_id);
}

constexpr AccessRule kBoqWrite{"boq", Level::Write, "projectId"};

}  // namespace

void add_structure_commands(CommandList& table) {
  table.push_back(CommandSpec{
      .name = "add_boq_item",
      .params = {{"projectId", "i32"}, {"version", "i32"}, {"item", "NewItem"}},
      .result = "BoqView",
      .body = add_boq_item,
      .access = kBoqWrite,
  });
  table.push_back(CommandSpec{
      .name = "delete_boq_items",
      .params = {{"projectId", "i32"}, {"version", "i32"}, {"ids", "list<i32>"}},
      .result = "BoqView",
      .body = delete_boq_items,
      .access = kBoqWrite,
  });
  table.push_back(CommandSpec{
      .name = "move_boq_item",
      .params = {{"projectId", "i32"},
                 {"version", "i32"},
                 {"itemId", "i32"},
                 {"direction", "i32"}},
      .result = "BoqView",
      .body = move_boq_item,
      .access = kBoqWrite,
  });
  table.push_back(CommandSpec{
      .name = "indent_boq_item",
      .params = {{"projectId", "i32"},
                 {"version", "i32"},
                 {"itemId", "i32"},
                 {"indent", "bool"}},
      .result = "BoqView",
      .body = indent_boq_item,
      .access = kBoqWrite,
  });
  table.push_back(CommandSpec{
      .name = "move_boq_items_to_bill",
      .params = {{"projectId", "i32"},
                 {"version", "i32"},
                 {"ids", "list<i32>"},
                 {"billId", "i32"}},
      .result = "BoqView",
      .body = move_boq_items_to_bill,
      .access = kBoqWrite,
  });
}

}  // namespace kv::boq
