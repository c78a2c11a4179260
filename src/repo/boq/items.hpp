#pragma once
// BOQ items as stored: the readers of the view and the patch, the live-item
// check, the order of a bill's items (sort values) and the insert of a new item.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/boq/amounts.hpp"
#include "domain/boq/figures.hpp"
#include "domain/boq/outline.hpp"
#include "domain/boq/records.hpp"
#include "base/result.hpp"
#include "repo/boq/edit_log.hpp"
#include "repo/db.hpp"

namespace kv::boq {

inline constexpr std::string_view kItemNotFound = "BOQ item not found.";

// The project's live items of live bills in view order (bill sort, bill id,
// item sort, item id); with `ids`, only those of them (ids of other projects
// or of deleted items do not appear; an empty list is no filter). Amounts,
// codes and UDF values are left empty.
Result<std::vector<ItemRow>> load_item_rows(Connection& conn, std::int32_t project_id,
                                            const std::vector<std::int32_t>& ids = {});
// The ids of every item above the listed ones in their parent chains (at any
// depth, each once, a loop in the links ending the walk), as stored now.
Result<std::vector<std::int32_t>> item_ancestors(Connection& conn, const std::vector<std::int32_t>& ids);
// The numbers, ascending, of the live certified or paid applications that
// certified a quantity or value of the listed items or of any item below
// them; empty for an empty list.
Result<std::vector<std::int32_t>> certificates_holding(Connection& conn, const std::vector<std::int32_t>& ids);
// Puts items in view order, given the sort of each of their bills.
void put_in_view_order(std::vector<ItemRow>& rows, const std::unordered_map<std::int32_t, std::int32_t>& bill_sorts);
// The sorts of the project's live bills, by bill id.
Result<std::unordered_map<std::int32_t, std::int32_t>> live_bill_sorts(Connection& conn, std::int32_t project_id);
// No item of the project is live (deleted_at unset), in any bill.
Result<bool> no_live_items(Connection& conn, std::int32_t project_id);

// For find and replace: the same rows' texts of the cells `keys` name
// ("section", "ref", "description", "unit", "activityCode", "remarks"; a key
// may repeat, any other is passed over), each handed to `rewrite`, which
// answers its new text or none. Answers the texts it changed, in view order
// and an item's in the order of `keys`, and the number of rows read.
struct RewrittenText {
  std::int32_t item_id = 0;
  std::size_t key = 0;  // the index in `keys`
  std::string text;
};
struct RewrittenTexts {
  std::vector<RewrittenText> changed;
  std::size_t rows = 0;
  ItemStateValues values;  // of the items changed, for their before states
};
using TextRewrite = std::function<std::optional<std::string>(std::string_view)>;
Result<RewrittenTexts> rewrite_item_texts(Connection& conn, std::int32_t project_id,
                                          const std::vector<std::int32_t>& ids, const std::vector<std::string>& keys,
                                          const TextRewrite& rewrite);

// The same rows with only what the workbook export shows and the amounts
// need (id, bill, parent, BOQ ID, description, unit, quantity, rate,
// remarks, sort, summary flag, variation); the other fields are left empty.
Result<std::vector<ItemRow>> load_workbook_item_rows(Connection& conn, std::int32_t project_id);

// What the amounts, bill tallies and duplicates need of every live item of
// the project's live bills, in view order: one lean read without the texts.
// With `ids`, only those of them (an empty list is no filter).
Result<std::vector<FigureRow>> load_item_figures(Connection& conn, std::int32_t project_id,
                                                 const std::vector<std::int32_t>& ids = {});

// Fills codes and UDF values of the items (each sorted by id), with one read
// per table over the whole project; rows of items not in the list are skipped.
Result<void> load_project_links(Connection& conn, std::int32_t project_id, std::vector<ItemRow>& items);
// The same with one read per table and item, for a few items.
Result<void> load_item_links(Connection& conn, std::vector<ItemRow>& items);

// Each id must be a live item of the project, checked with one read; any
// that is not gives notFound "BOQ item not found.". An empty list passes.
Result<void> item_project(Connection& conn, std::int32_t project_id, const std::vector<std::int32_t>& ids);

// The sort of a new item at the end of its bill: highest live sort + 10, 0
// for an empty bill.
Result<std::int32_t> next_item_sort(Connection& conn, std::int32_t bill_id);
// sort + 5 of any item row (deleted or not); no row is notFound "Not found.".
Result<std::int32_t> sort_after_item(Connection& conn, std::int32_t item_id);

// Rewrites the sort of the bill's live items to 0, 10, 20, ... in outline
// order (items below depth 32 keep theirs). Only changed rows are written;
// with `written`, their number is added to it; with `rewritten`, each is
// added there with its new sort.
Result<void> resequence_bill_items(Connection& conn, std::int32_t bill_id, std::size_t* written = nullptr,
                                   std::vector<std::pair<std::int32_t, std::int32_t>>* rewritten = nullptr);
// The same in plain (sort, id) order, ignoring the tree; answers the ids in order.
Result<std::vector<std::int32_t>> resequence_bill_flat(Connection& conn, std::int32_t bill_id);

// The places of the bill's live items in (sort, id) order.
Result<std::vector<ItemPlace>> bill_places(Connection& conn, std::int32_t bill_id);
// (id, parent id) of the bill's live items in (sort, id) order.
Result<std::vector<IdPair>> bill_item_pairs(Connection& conn, std::int32_t bill_id);

// A new item row; answers its id.
struct NewItemRow {
  std::int32_t project_id = 0;
  std::int32_t bill_id = 0;
  std::optional<std::int32_t> parent_id;
  std::string reference;
  std::string description;
  std::string unit;
  std::int64_t qty_s = 0;
  std::int64_t rate_s = 0;
  std::int32_t sort = 0;
  bool is_summary = false;
  std::string section;
  std::optional<std::int32_t> variation_id;  // the variation whose approval made the item
  std::optional<std::string> basis;          // the valuation basis of the item; none: its bill's
};
Result<std::int32_t> insert_item(Connection& conn, const NewItemRow& row);

// Item id → item key (uuid) of the project's live items, whatever their bill.
Result<std::unordered_map<std::int32_t, std::string>> item_uuids(Connection& conn, std::int32_t project_id);

// The live direct sub-items of an item, by sort.
Result<std::vector<std::int32_t>> live_children(Connection& conn, std::int32_t item_id);

}  // namespace kv::boq
