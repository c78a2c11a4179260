// Item structure commands: add, delete, move up or down, indent or outdent,
// move to another bill. Each is one undoable batch answered with a patch of
// the items it wrote and the sorts it rewrote of the others.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "auth/gate.hpp"
#include "base/ready_json.hpp"
#include "commands/boq/engine.hpp"
#include "commands/boq/family.hpp"
#include "domain/boq/cells.hpp"
#include "base/utf8_text.hpp"
#include "repo/change/variations.hpp"
#include "repo/boq/bills.hpp"
#include "repo/boq/items.hpp"
#include "repo/boq/structure.hpp"

namespace kv::boq {

namespace {

// The items a batch wrote, in id order, and those that stood above them
// before the change (`ancestors`): their amounts may have moved with them.
std::vector<std::int32_t> written_items(const EditBatch& batch, const std::vector<std::int32_t>& ancestors = {}) {
  // The ids are copied out and sorted because the answer's order should not hang on how the batch
  // holds them.
  std::vector<std::int32_t> ids(batch.items.begin(), batch.items.end());
  std::sort(ids.begin(), ids.end());
  // Ancestors follow the sorted ids in the order given, and one the batch wrote itself is skipped
  // so that it is not listed twice. A batch of 7 and 3 with ancestors 1 and 3 gives 3, 7, 1.
  for (std::int32_t id : ancestors)
    if (!batch.items.count(id)) ids.push_back(id);
  return ids;
}

// The sorts of a bill's live items as they stood before a change, to tell
// afterwards, in the same transaction, which of them the change rewrote.
class BillSorts {
 public:
  // Has to run inside the change and before its first write: read any later, `before_` would
  // already hold the new sorts and `rewritten` would find nothing.
  static Result<BillSorts> read(Connection& conn, std::int32_t bill_id) {
    BillSorts out;
    out.bill_id_ = bill_id;
    for (const ItemPlace& place : KV_TRY(bill_places(conn, bill_id))) out.before_.emplace(place.id, place.sort);
    return out;
  }

  // The bill's live items now whose sort is not the one read (items new to
  // the bill included), each with its sort, in view order.
  Result<std::vector<std::pair<std::int32_t, std::int32_t>>> rewritten(Connection& conn) const {
    // Walks the bill as it stands now, so an item that has left the bill since `read` is not
    // reported; the caller has to name it through the batch. With 5 at sort 1 and 6 at sort 2
    // before, and 9 put between them at sort 2 while 6 goes to 3, the result is (9, 2) and (6, 3);
    // 5 is left out because its sort still matches.
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    for (const ItemPlace& place : KV_TRY(bill_places(conn, bill_id_))) {
      auto at = before_.find(place.id);
      if (at == before_.end() || at->second != place.sort) out.emplace_back(place.id, place.sort);
    }
    return out;
  }

 private:
  // The bill that `read` was given; `rewritten` reads the same one again, so the two states always
  // compare like with like.
  std::int32_t bill_id_ = 0;
  // Sort by item id, as it stood at `read`.
  std::unordered_map<std::int32_t, std::int32_t> before_;
};

// The answer of a structure change from the version the call named: the
// written items (those deleted in `removed`), the sorts rewritten of the
// others, and the figures of the whole project, carried from those kept for
// that version.
Result<Json> structure_patch(Call& call, std::int32_t project_id, const std::vector<std::int32_t>& changed,
                             std::vector<std::pair<std::int32_t, std::int32_t>> sorts = {}) {
  // Runs after the write has committed, on the gate's connection. The `version` argument is still
  // the one from before the change, which is the version the kept figures are looked up by; the
  // new version that write_boq_batch answers is not used here.
  auto cache = figure_cache(call);
  BoqPatch patch = KV_TRY(build_boq_patch(*call.gate->connection, call.gate->user_id, project_id, changed, false,
                                          PatchBasis{cache.get(), call.args.integer("version")}));
  // An item whose whole row is in the patch needs no separate sort entry. If the sorts are (9, 2)
  // and (6, 3) and the patch carries the row of 9, only (6, 3) stays.
  std::unordered_set<std::int32_t> sent;
  sent.reserve(patch.items.size());
  for (const ItemRow& item : patch.items) sent.insert(item.id);
  std::erase_if(sorts, [&](const auto& sort) { return sent.count(sort.first) > 0; });
  patch.sorts = std::move(sorts);
  return ready_json(patch_bytes(patch));
}

// The bill of a live item.
Result<std::int32_t> item_bill(Connection& conn, std::int32_t project_id, std::int32_t item_id) {
  // Asks for a single id, so there is either one row or none; none is answered as not found, which
  // keeps `front()` from being called on an empty list.
  const std::vector<ItemRow> rows = KV_TRY(load_item_rows(conn, project_id, {item_id}));
  if (rows.empty()) return fail(CommandError::not_found(kItemNotFound));
  return rows.front().bill_id;
}

// The access rule names only `projectId`, so a bill id that comes as a separate argument has to be
// tied to that project here. A bill of another project gets the not-found answer.
Result<void> check_bill_of_project(Connection& conn, std::int32_t bill_id, std::int32_t project_id) {
  if (KV_TRY(bill_project_id(conn, bill_id)) != project_id) return fail(CommandError::not_found(kBillNotFound));
  return ok();
}

// Everything that can be judged from the arguments is checked before write_boq_batch, so a bad
// text or number is refused without opening a change. The first failing check is the one answered:
// the bill, then the parent, the texts, the quantity and the rate.
Result<Json> add_boq_item(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const NewItem item = read_record_arg<NewItem>(call.args, "item");
  Connection& conn = *call.gate->connection;
  KV_CHECK(check_bill_of_project(conn, item.bill_id, project_id));
  if (item.parent_id) KV_CHECK(item_project(conn, project_id, {*item.parent_id}));
  // The reference and the unit are checked trimmed because they are stored trimmed, so spaces
  // around them do not count. The description keeps its outer spaces in both places.
  KV_CHECK(check_column_chars("ref", trim_unicode(item.reference)));
  KV_CHECK(check_column_chars("description", item.description));
  KV_CHECK(check_column_chars("unit", trim_unicode(item.unit)));
  const Decimal qty = KV_TRY(parse_number_field(item.qty, "Quantity"));
  const Decimal rate = KV_TRY(parse_number_field(item.rate, "Rate"));
  // Both lists are filled inside the change, while the batch and the transaction are at hand:
  // write_boq_batch hands the batch off to be freed, and only these copies are left for the patch.
  std::vector<std::int32_t> changed;
  std::vector<std::pair<std::int32_t, std::int32_t>> sorts;
  KV_TRY(write_boq_batch(call, project_id, call.args.integer("version"), "add_item",
                         [&](Connection& c, EditBatch& batch) -> Result<void> {
                           const BillSorts before = KV_TRY(BillSorts::read(c, item.bill_id));
                           // Working space for stored_item_text, one string for each text so that
                           // none overwrites another. The results are copied into strings of their
                           // own as `values` is built.
                           std::string cleaned[3];
                           ItemValues values{std::string(trim_unicode(stored_item_text(item.reference, cleaned[0]))),
                                             std::string(stored_item_text(item.description, cleaned[1])),
                                             std::string(trim_unicode(stored_item_text(item.unit, cleaned[2]))),
                                             KV_TRY(store_s(qty)),
                                             KV_TRY(store_s(rate)), item.is_summary};
                           // Placement is by bill, then the item to follow, then the parent; the
                           // last two are passed on as the caller sent them.
                           ItemPlacement at{project_id, item.bill_id, item.after_id, item.parent_id};
                           KV_TRY(add_item(c, batch, at, values));
                           changed = written_items(batch);
                           sorts = KV_TRY(before.rewritten(c));
                           return ok();
                         }));
  return structure_patch(call, project_id, changed, std::move(sorts));
}

// Ids outside the project and items that refuse_approved_items turns down end the call before any
// write.
Result<Json> delete_boq_items(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const std::vector<std::int32_t> ids = read_value_arg<std::vector<std::int32_t>>(call.args, "ids");
  KV_CHECK(item_project(*call.gate->connection, project_id, ids));
  KV_CHECK(change::refuse_approved_items(*call.gate->connection, ids));
  std::vector<std::int32_t> changed;
  KV_TRY(write_boq_batch(call, project_id, call.args.integer("version"), "delete_items",
                         [&](Connection& c, EditBatch& batch) -> Result<void> {
                           // Read before the delete, while the items still stand under their
                           // parents. The amounts above them may fall with the delete, though the
                           // batch need not hold those rows.
                           const std::vector<std::int32_t> above = KV_TRY(item_ancestors(c, ids));
                           KV_CHECK(delete_items(c, batch, ids));
                           changed = written_items(batch, above);
                           return ok();
                         }));
  // No sorts are compared for a delete, so the patch goes out with an empty `sorts`.
  return structure_patch(call, project_id, changed);
}

// A plain read: it takes no version and writes no batch. The ids are still checked against the
// project, since the access rule covers only `projectId`.
Result<Json> certificates_holding_items(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const std::vector<std::int32_t> ids = read_value_arg<std::vector<std::int32_t>>(call.args, "ids");
  KV_CHECK(item_project(*call.gate->connection, project_id, ids));
  return Json(KV_TRY(certificates_holding(*call.gate->connection, ids)));
}

Result<Json> move_boq_item(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const std::int32_t item_id = call.args.integer("itemId");
  const std::int32_t direction = call.args.integer("direction");
  KV_CHECK(item_project(*call.gate->connection, project_id, {item_id}));
  // The bill is needed before the change begins, because the sorts to compare are those of the
  // whole bill and the call names only the item.
  const std::int32_t bill = KV_TRY(item_bill(*call.gate->connection, project_id, item_id));
  std::vector<std::int32_t> changed;
  std::vector<std::pair<std::int32_t, std::int32_t>> sorts;
  KV_TRY(write_boq_batch(call, project_id, call.args.integer("version"), "move_item",
                         [&](Connection& c, EditBatch& batch) -> Result<void> {
                           const BillSorts before = KV_TRY(BillSorts::read(c, bill));
                           // `direction` goes to move_item unchecked here; a refusal from it ends
                           // the change, and nothing is written or answered as a patch.
                           KV_CHECK(move_item(c, batch, item_id, direction));
                           changed = written_items(batch);
                           sorts = KV_TRY(before.rewritten(c));
                           return ok();
                         }));
  return structure_patch(call, project_id, changed, std::move(sorts));
}

// One body serves both ways: the flag picks the batch's label and is passed on to indent_item.
Result<Json> indent_boq_item(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const std::int32_t item_id = call.args.integer("itemId");
  const bool indent = call.args.flag("indent");
  KV_CHECK(item_project(*call.gate->connection, project_id, {item_id}));
  const std::int32_t bill = KV_TRY(item_bill(*call.gate->connection, project_id, item_id));
  std::vector<std::int32_t> changed;
  std::vector<std::pair<std::int32_t, std::int32_t>> sorts;
  KV_TRY(write_boq_batch(call, project_id, call.args.integer("version"), indent ? "indent" : "outdent",
                         [&](Connection& c, EditBatch& batch) -> Result<void> {
                           const BillSorts before = KV_TRY(BillSorts::read(c, bill));
                           // The order matters: once the item is indented or outdented its parent
                           // may be another, and the old one could no longer be found from it. If
                           // 8 stood under 5 and 5 under 2, and the batch wrote only 8, then
                           // `changed` still names 5 and 2, whose amounts may have moved.
                           const std::vector<std::int32_t> above = KV_TRY(item_ancestors(c, {item_id}));
                           KV_CHECK(indent_item(c, batch, item_id, indent));
                           changed = written_items(batch, above);
                           sorts = KV_TRY(before.rewritten(c));
                           return ok();
                         }));
  return structure_patch(call, project_id, changed, std::move(sorts));
}

Result<Json> move_boq_items_to_bill(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const std::vector<std::int32_t> ids = read_value_arg<std::vector<std::int32_t>>(call.args, "ids");
  const std::int32_t bill_id = call.args.integer("billId");
  Connection& conn = *call.gate->connection;
  KV_CHECK(item_project(conn, project_id, ids));
  KV_CHECK(check_bill_of_project(conn, bill_id, project_id));
  std::vector<std::int32_t> changed;
  std::vector<std::pair<std::int32_t, std::int32_t>> sorts;
  KV_TRY(write_boq_batch(call, project_id, call.args.integer("version"), "move_to_bill",
                         [&](Connection& c, EditBatch& batch) -> Result<void> {
                           // Only the target bill's sorts are compared. The moved items are new to
                           // it, so `rewritten` lists them too, and structure_patch drops those
                           // whose rows the patch already carries. Items of the bills they left
                           // are answered only if the batch or `above` holds them.
                           const BillSorts before = KV_TRY(BillSorts::read(c, bill_id));
                           // Taken before the move for the parents left behind, whose amounts may
                           // change although their own rows are not written.
                           const std::vector<std::int32_t> above = KV_TRY(item_ancestors(c, ids));
                           KV_CHECK(move_items_to_bill(c, batch, ids, bill_id));
                           changed = written_items(batch, above);
                           sorts = KV_TRY(before.rewritten(c));
                           return ok();
                         }));
  return structure_patch(call, project_id, changed, std::move(sorts));
}

// Shared by the commands that write; certificates_holding_items states its own rule at read level.
constexpr AccessRule kItemsWrite{"boq", Level::Write, "projectId"};

}  // namespace

// The names in `params` have to match those the bodies ask `call.args` for. A command answered
// through structure_patch also needs `version`, which that function reads from the arguments
// itself.
void add_structure_commands(CommandList& table) {
  table.push_back(CommandSpec{
      .name = "add_boq_item",
      .params = {{"projectId", "i32"}, {"version", "i32"}, {"item", "NewItem"}},
      .result = "BoqPatch",
      .body = add_boq_item,
      .access = kItemsWrite,
  });
  table.push_back(CommandSpec{
      .name = "delete_boq_items",
      .params = {{"projectId", "i32"}, {"version", "i32"}, {"ids", "list<i32>"}},
      .result = "BoqPatch",
      .body = delete_boq_items,
      .access = kItemsWrite,
  });
  table.push_back(CommandSpec{
      .name = "certificates_holding_items",
      .params = {{"projectId", "i32"}, {"ids", "list<i32>"}},
      .result = "list<i32>",
      .body = certificates_holding_items,
      .access = AccessRule{"boq", Level::Read, "projectId"},
      .doc = " The numbers of the certified applications that hold the items or any item below them.",
  });
  table.push_back(CommandSpec{
      .name = "move_boq_item",
      .params = {{"projectId", "i32"},
                 {"version", "i32"},
                 {"itemId", "i32"},
                 {"direction", "i32"}},
      .result = "BoqPatch",
      .body = move_boq_item,
      .access = kItemsWrite,
  });
  table.push_back(CommandSpec{
      .name = "indent_boq_item",
      .params = {{"projectId", "i32"},
                 {"version", "i32"},
                 {"itemId", "i32"},
                 {"indent", "bool"}},
      .result = "BoqPatch",
      .body = indent_boq_item,
      .access = kItemsWrite,
  });
  table.push_back(CommandSpec{
      .name = "move_boq_items_to_bill",
      .params = {{"projectId", "i32"},
                 {"version", "i32"},
                 {"ids", "list<i32>"},
                 {"billId", "i32"}},
      .result = "BoqPatch",
      .body = move_boq_items_to_bill,
      .access = kItemsWrite,
  });
}

}  // namespace kv::boq
