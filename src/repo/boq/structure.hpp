#pragma once
// The structure edits of a bill's item tree, each run inside the caller's
// transaction after the version guard and recorded in the caller's batch:
// adding, deleting, moving, indenting, moving to another bill, renumbering.
// The checks that come before the transaction (live items, the bill's
// project) are the caller's.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "repo/boq/edit_log.hpp"
#include "repo/db.hpp"

namespace kv::boq {

// Inserts a new item: after `after_id` (its sort + 5) or last in the bill,
// between two flat resequences of the bill; a given parent becomes a summary
// item. The batch gets the parent's before state, then the new item.
struct ItemPlacement {
  std::int32_t project_id = 0;
  std::int32_t bill_id = 0;
  std::optional<std::int32_t> after_id;
  std::optional<std::int32_t> parent_id;
};
struct ItemValues {
  std::string reference;  // stored as given (the caller trims)
  std::string description;
  std::string unit;
  std::int64_t qty_s = 0;
  std::int64_t rate_s = 0;
  bool is_summary = false;
};
Result<std::int32_t> add_item(Connection& conn, EditBatch& batch, const ItemPlacement& at, const ItemValues& values);

// Soft-deletes the items and every live descendant at any depth, each once:
// the given ids first, then their descendants level by level.
Result<void> delete_items(Connection& conn, EditBatch& batch, const std::vector<std::int32_t>& ids);

// Swaps the item with the sibling above (direction < 0) or below (> 0) after a
// flat resequence, then resequences the bill depth-first. At the edge of the
// list, or for direction 0, nothing more changes.
Result<void> move_item(Connection& conn, EditBatch& batch, std::int32_t item_id, std::int32_t direction);

// Indent: the previous sibling becomes a summary item and the item's parent,
// else invalid "There is no item above to become the summary item.". Outdent:
// the parent's parent becomes the parent and the item follows its former
// parent, else invalid "This item is already at the top level.". Both end with
// a depth-first resequence of the bill.
Result<void> indent_item(Connection& conn, EditBatch& batch, std::int32_t item_id, bool indent);

// Moves each listed item with all its live sub-items at every level to the end
// of the bill (the listed item at the top level, its sub-items keeping their
// parents), then resequences the target bill only.
Result<void> move_items_to_bill(Connection& conn, EditBatch& batch, const std::vector<std::int32_t>& ids,
                                std::int32_t bill_id);

// Rewrites the BOQ IDs of the bill's live items from its rule (the default
// rule without a rule row) after a depth-first resequence; every item is
// written and recorded, also when its ID stays. A batch that held nothing
// before is marked as keeping every amount. Answers what it wrote: every
// item of the bill with its BOQ ID, in outline order, and the items whose
// sort it evened out, with their sort.
struct RenumberedItems {
  std::vector<std::pair<std::int32_t, std::string>> refs;
  std::vector<std::pair<std::int32_t, std::int32_t>> sorts;
};
Result<RenumberedItems> renumber_bill_items(Connection& conn, EditBatch& batch, std::int32_t bill_id);

}  // namespace kv::boq
