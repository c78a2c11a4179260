/*
 * Changes the nesting, order and BOQ IDs of item rows. Two columns carry the tree: parent_id nests
 * an item and sort orders it, so inserts and moves write a provisional sort and a resequence of
 * the bill evens it out, while a deletion leaves the sorts alone. The batch must get a row's
 * snapshot before the edit touches that row, since an undo writes that state back; the resequences
 * run without the batch. A failure returns at once with the earlier writes still in place, so the
 * caller has to roll back.
 */
#include "repo/boq/structure.hpp"

#include <unordered_set>

#include "domain/boq/outline.hpp"
#include "base/clock.hpp"
#include "repo/boq/bills.hpp"
#include "repo/boq/fts.hpp"
#include "repo/boq/items.hpp"
#include "repo/boq/sql.hpp"

namespace kv::boq {

namespace {

constexpr std::string_view kMarkSummary = "UPDATE boq_items SET is_summary = 1 WHERE id = ?1";
constexpr std::string_view kSetParent = "UPDATE boq_items SET parent_id = ?2 WHERE id = ?1";
constexpr std::string_view kSetSortAlways = "UPDATE boq_items SET sort = ?2 WHERE id = ?1";
constexpr std::string_view kMarkDeleted = "UPDATE boq_items SET deleted_at = ?2, updated_at = ?2 WHERE id = ?1";
constexpr std::string_view kSelectPlace = "SELECT bill_id, parent_id, sort FROM boq_items WHERE id = ?1";
// IS rather than = lets a NULL parent match, so the top-level items count as siblings of one
// another.
constexpr std::string_view kSelectSiblings =
    "SELECT id, sort FROM boq_items WHERE bill_id = ?1 AND parent_id IS ?2 AND deleted_at IS NULL ORDER BY sort, id";
constexpr std::string_view kSelectItemAbove =
    "SELECT id FROM boq_items WHERE bill_id = ?1 AND parent_id IS ?2 AND deleted_at IS NULL AND sort < ?3 "
    "ORDER BY sort DESC, id DESC LIMIT 1";
constexpr std::string_view kSelectParent = "SELECT parent_id FROM boq_items WHERE id = ?1";
// Covers the item itself and its direct sub-items only, not deeper levels.
constexpr std::string_view kMaxSortUnder =
    "SELECT MAX(sort) FROM boq_items WHERE (id = ?1 OR parent_id = ?1) AND deleted_at IS NULL";
// Deleted rows count too, so appended items also sort after them; an empty bill gives 0.
constexpr std::string_view kMaxBillSort = "SELECT COALESCE(MAX(sort), 0) FROM boq_items WHERE bill_id = ?1";
// ?4 is the item's index in its moved group: 0, the listed item, loses its parent, and the others
// keep theirs.
constexpr std::string_view kMoveToBill =
    "UPDATE boq_items SET bill_id = ?2, sort = ?3, parent_id = CASE WHEN ?4 = 0 THEN NULL ELSE parent_id END "
    "WHERE id = ?1";
// Every item's new BOQ ID in one statement, from [[id, ref], ...] in the
// order given: a statement per row cost more than the rows' writes.
constexpr std::string_view kSetRefs =
    "UPDATE boq_items SET ref = r.value ->> 1 FROM json_each(?1) r WHERE boq_items.id = r.value ->> 0";

// An item's position as read at one moment; a resequence may leave the sort here out of date.
struct Place {
  std::int32_t bill_id = 0;
  std::optional<std::int32_t> parent_id;
  std::int32_t sort = 0;
};

Result<Place> item_place(Connection& conn, std::int32_t item_id) {
  Statement stmt = KV_TRY(prepare(conn, kSelectPlace));
  stmt.bind(1, item_id);
  KV_CHECK(single_row(stmt));
  return Place{stmt.column_int32(0), stmt.column_opt_int32(1), stmt.column_int32(2)};
}

// Binds the values to ?1, ?2 and so on in argument order, so they must follow the statement's
// numbering.
template <class... T>
Result<void> exec(Connection& conn, std::string_view sql, const T&... values) {
  Statement stmt = KV_TRY(prepare(conn, sql));
  stmt.bind_all(values...);
  return run(stmt);
}

}  // namespace

Result<std::int32_t> add_item(Connection& conn, EditBatch& batch, const ItemPlacement& at, const ItemValues& values) {
  if (at.parent_id) {
    KV_CHECK(snapshot_item(batch, conn, *at.parent_id));
    KV_CHECK(exec(conn, kMarkSummary, *at.parent_id));
  }
  // Evens the sorts first, so that the + 5 below finds a gap: after an item at 20 the new one gets
  // 25, ahead of a neighbour at 30.
  KV_TRY(resequence_bill_flat(conn, at.bill_id));
  std::int32_t sort = at.after_id ? KV_TRY(sort_after_item(conn, *at.after_id)) : KV_TRY(next_item_sort(conn, at.bill_id));
  // Filled by position: quantity and rate have the same type, so swapping them would still
  // compile.
  NewItemRow row{at.project_id, at.bill_id,     at.parent_id,  values.reference, values.description,
                 values.unit,   values.qty_s,   values.rate_s, sort,             values.is_summary};
  std::int32_t id = KV_TRY(insert_item(conn, row));
  log_inserted_item(batch, id);
  KV_TRY(resequence_bill_flat(conn, at.bill_id));
  return id;
}

Result<void> delete_items(Connection& conn, EditBatch& batch, const std::vector<std::int32_t>& ids) {
  std::vector<std::int32_t> list;
  std::unordered_set<std::int32_t> seen;
  for (std::int32_t id : ids)
    if (seen.insert(id).second) list.push_back(id);
  // The list grows while it is walked, which reaches every depth; an index stays valid when
  // push_back reallocates. The seen set ends a loop in the parent links.
  for (std::size_t i = 0; i < list.size(); ++i) {
    for (std::int32_t child : KV_TRY(live_children(conn, list[i])))
      if (seen.insert(child).second) list.push_back(child);
  }
  const std::string now = now_rfc3339();
  for (std::int32_t id : list) {
    KV_CHECK(snapshot_item(batch, conn, id));
    KV_CHECK(exec(conn, kMarkDeleted, id, now));
  }
  return ok();
}

Result<void> move_item(Connection& conn, EditBatch& batch, std::int32_t item_id, std::int32_t direction) {
  Place place = KV_TRY(item_place(conn, item_id));
  // Swapping two equal sorts would change nothing, so the sorts are evened before the siblings are
  // read. The place read earlier still serves, as only its bill and parent are used.
  KV_TRY(resequence_bill_flat(conn, place.bill_id));
  std::vector<std::pair<std::int32_t, std::int32_t>> siblings;
  {
    Statement stmt = KV_TRY(prepare(conn, kSelectSiblings));
    stmt.bind_all(place.bill_id, place.parent_id);
    while (KV_TRY(step(stmt))) siblings.emplace_back(stmt.column_int32(0), stmt.column_int32(1));
  }
  std::size_t i = 0;
  while (i < siblings.size() && siblings[i].first != item_id) ++i;
  // A deleted item is not among the live siblings, so nothing is moved.
  if (i == siblings.size()) return ok();
  // Only the sign of direction counts, so -3 moves one place up. Signed arithmetic lets the first
  // item give -1, caught below, where an unsigned index would wrap.
  const std::int64_t target = std::int64_t(i) + (direction > 0) - (direction < 0);
  if (target < 0 || target >= std::int64_t(siblings.size())) return ok();
  const auto [item, item_sort] = siblings[i];
  const auto [neighbour, neighbour_sort] = siblings[std::size_t(target)];
  KV_CHECK(snapshot_item(batch, conn, item));
  KV_CHECK(snapshot_item(batch, conn, neighbour));
  KV_CHECK(exec(conn, kSetSortAlways, item, neighbour_sort));
  KV_CHECK(exec(conn, kSetSortAlways, neighbour, item_sort));
  return resequence_bill_items(conn, place.bill_id);
}

Result<void> indent_item(Connection& conn, EditBatch& batch, std::int32_t item_id, bool indent) {
  Place place = KV_TRY(item_place(conn, item_id));
  KV_CHECK(snapshot_item(batch, conn, item_id));
  if (indent) {
    Statement above = KV_TRY(prepare(conn, kSelectItemAbove));
    above.bind_all(place.bill_id, place.parent_id, place.sort);
    // The item above is the live sibling with the nearest lower sort; one with an equal sort is
    // not found.
    if (!KV_TRY(step(above))) {
      return fail(CommandError::invalid("There is no item above to become the summary item."));
    }
    const std::int32_t parent = above.column_int32(0);
    KV_CHECK(snapshot_item(batch, conn, parent));
    KV_CHECK(exec(conn, kMarkSummary, parent));
    KV_CHECK(exec(conn, kSetParent, item_id, parent));
  } else {
    if (!place.parent_id) return fail(CommandError::invalid("This item is already at the top level."));
    const std::int32_t old_parent = *place.parent_id;
    std::optional<std::int32_t> grandparent;
    {
      Statement stmt = KV_TRY(prepare(conn, kSelectParent));
      stmt.bind(1, old_parent);
      if (KV_TRY(step(stmt))) grandparent = stmt.column_opt_int32(0);
    }
    // Done before the maximum is read, so the item no longer counts among its former parent's
    // sub-items. No grandparent puts it at the top level.
    KV_CHECK(exec(conn, kSetParent, item_id, grandparent));
    std::int32_t sort = place.sort;
    {
      // With the former parent at 10 and its remaining sub-item at 30, the item gets 35, ahead of
      // the parent's next sibling at 40.
      Statement stmt = KV_TRY(prepare(conn, kMaxSortUnder));
      stmt.bind(1, old_parent);
      // A former parent that is itself deleted and has no other live sub-item
      // gives no maximum; the item then keeps its place.
      if (KV_TRY(step(stmt)) && !stmt.is_null(0)) sort = stmt.column_int32(0) + 5;
    }
    KV_CHECK(exec(conn, kSetSortAlways, item_id, sort));
  }
  return resequence_bill_items(conn, place.bill_id);
}

Result<void> move_items_to_bill(Connection& conn, EditBatch& batch, const std::vector<std::int32_t>& ids,
                                std::int32_t bill_id) {
  std::int64_t sort = 0;
  {
    Statement stmt = KV_TRY(prepare(conn, kMaxBillSort));
    stmt.bind(1, bill_id);
    KV_CHECK(single_row(stmt));
    sort = stmt.column_int64(0) + 10;
  }
  for (std::int32_t id : ids) {
    // The item, then its live sub-items level by level; the set ends a loop
    // in the parent links.
    std::vector<std::int32_t> group{id};
    // Kept per listed item: if a parent and then its sub-item are both listed, the sub-item first
    // moves with the parent, then again on its own and ends at the top level.
    std::unordered_set<std::int32_t> in_group{id};
    for (std::size_t i = 0; i < group.size(); ++i) {
      for (std::int32_t child : KV_TRY(live_children(conn, group[i])))
        if (in_group.insert(child).second) group.push_back(child);
    }
    // With a highest sort of 40, an item with two sub-items gets 50, 60 and 70, and the next
    // listed item starts at 80.
    for (std::size_t index = 0; index < group.size(); ++index) {
      KV_CHECK(snapshot_item(batch, conn, group[index]));
      KV_CHECK(exec(conn, kMoveToBill, group[index], bill_id, sort, static_cast<std::int64_t>(index)));
      sort += 10;
    }
  }
  return resequence_bill_items(conn, bill_id);
}

Result<RenumberedItems> renumber_bill_items(Connection& conn, EditBatch& batch, std::int32_t bill_id) {
  // Read before the snapshots below fill the batch. Earlier edits in the same batch may have
  // changed amounts, so only a batch that starts empty can be marked as keeping them.
  const bool fresh = batch.rows.empty();
  IdRule rule = KV_TRY(read_id_rule(conn, bill_id)).value_or(default_id_rule());
  RenumberedItems out;
  // Comes before the pairs are read, because the new IDs follow the outline order.
  KV_CHECK(resequence_bill_items(conn, bill_id, nullptr, &out.sorts));
  std::vector<IdPair> rows = KV_TRY(bill_item_pairs(conn, bill_id));
  out.refs = format_item_refs(rule, rows);
  const auto& refs = out.refs;
  std::vector<std::int32_t> ids;
  ids.reserve(refs.size());
  for (const auto& [id, ref] : refs) ids.push_back(id);
  KV_CHECK(snapshot_items(batch, conn, ids));
  std::optional<HeldIndex> index;
  if (ids.size() >= kBulkIndexRows) {
    // For a large bill the index entries are taken out while the rows still hold their old IDs,
    // and put back once the new ones are written.
    index.emplace(KV_TRY(HeldIndex::hold(conn)));
    KV_CHECK(index->remove_entries(ids));
  }
  if (!refs.empty()) {
    // Builds text such as [[7,"1.1"],[9,"1.2"]]. The IDs are escaped, so a quote or backslash in
    // one cannot break the array.
    std::string pairs = "[";
    for (const auto& [id, ref] : refs) {
      if (pairs.size() > 1) pairs += ',';
      pairs += '[';
      pairs += std::to_string(id);
      pairs += ',';
      append_json_string(pairs, ref);
      pairs += ']';
    }
    pairs += ']';
    Statement set_refs = KV_TRY(prepare(conn, kSetRefs));
    set_refs.bind(1, pairs);
    KV_CHECK(run(set_refs));
  }
  if (index) {
    KV_CHECK(index->add_entries(ids));
    KV_CHECK(index->release());
  }
  // BOQ IDs and sorts: no amount, tally or sum reads them.
  batch.amounts_kept = fresh;
  return out;
}

}  // namespace kv::boq
