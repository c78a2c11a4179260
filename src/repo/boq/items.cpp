/*
 * Reads and writes BOQ item rows through SQL statements that filter out deleted rows, mostly one
 * statement for a whole list of ids. The loaders collect rows in whatever order SQLite gives them,
 * build a key for each, and let sort_in_view_order arrange them in memory. Codes and UDF values
 * are not part of those reads; load_project_links or load_item_links attaches them to rows loaded
 * before. Reordering works per bill: bill_order reads the present order, and write_sorts stores
 * only the positions that differ. Nothing here opens a transaction, so a step that fails midway
 * returns at once and leaves it to the caller to undo earlier writes.
 */
#include "repo/boq/items.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "base/clock.hpp"
#include "base/ulid.hpp"
#include "repo/boq/sql.hpp"

namespace kv::boq {

namespace {

// The view's order (bill sort, bill id, item sort, item id) is made in memory:
// sorting the rows in SQL would copy every row, texts included, through a
// temporary B-tree, which costs more than the read itself on a large BOQ.
#define KV_ITEM_COLUMNS                                                                                  \
  "SELECT i.id, i.bill_id, i.parent_id, i.section, i.ref, i.description, i.unit, i.qty_s, i.rate_s, "   \
  "i.budget_c, i.basis, i.fee_pct_s, i.variation_id, i.resource_id, i.activity_code, i.remarks, i.sort, " \
  "i.is_summary, b.sort FROM boq_items i JOIN bills b ON b.id = i.bill_id "                              \
  "WHERE i.project_id = ?1 AND i.deleted_at IS NULL AND b.deleted_at IS NULL"

// Column positions matter: read_item takes columns 0 to 17 by number, and load_item_rows takes the
// bill's sort from column 18. A column put in the middle of the list shifts every later one in
// both places.
constexpr std::string_view kSelectItems = KV_ITEM_COLUMNS;
// The id list travels as one JSON array, so the statement text stays fixed.
constexpr std::string_view kSelectItemsByIds = KV_ITEM_COLUMNS " AND i.id IN (SELECT value FROM json_each(?2))";
#undef KV_ITEM_COLUMNS
// Then the rest of the item's state columns (kItemTextStates).
#define KV_ITEM_TEXTS                                                                                    \
  "SELECT i.id, i.section, i.ref, i.description, i.unit, i.activity_code, i.remarks, i.bill_id, i.sort, " \
  "i.basis, i.budget_c, i.deleted_at, i.fee_pct_s, i.is_summary, i.parent_id, i.qty_s, i.rate_s, "       \
  "i.resource_id FROM boq_items i WHERE i.project_id = ?1 AND i.deleted_at IS NULL"
// Columns 1 to 6 are the texts in the order of kTextKeys in rewrite_item_texts, 7 and 8 are the
// bill and the item's sort for the view key, and kItemTextStates points into all but the id.
// Changing this list means changing all three. Bills are not joined here, so items of deleted
// bills come back too and the reader drops them.
constexpr std::string_view kSelectItemTexts = KV_ITEM_TEXTS;
// Where that statement has each of the item's state columns (ItemStateValues).
constexpr ItemStateValues::Columns kItemTextStates = {5, 9, 7, 10, 11, 3, 12, 13, 14, 15, 16, 2, 6, 17, 1, 8, 4};
// The IN test answers an item once even if its id is listed twice, so the reader needs no check
// for duplicates.
constexpr std::string_view kSelectItemTextsByIds = KV_ITEM_TEXTS " AND i.id IN (SELECT value FROM json_each(?2))";
#undef KV_ITEM_TEXTS

// What the workbook export shows of an item, in the view's order keys.
constexpr std::string_view kSelectWorkbookItems =
    "SELECT i.id, i.bill_id, i.parent_id, i.ref, i.description, i.unit, i.qty_s, i.rate_s, i.remarks, i.sort, "
    "i.is_summary, i.variation_id, b.sort FROM boq_items i JOIN bills b ON b.id = i.bill_id "
    "WHERE i.project_id = ?1 AND i.deleted_at IS NULL AND b.deleted_at IS NULL";
// At least as many as the workbook read answers (items of deleted bills count).
constexpr std::string_view kCountLiveItems =
    "SELECT count(*) FROM boq_items WHERE project_id = ?1 AND deleted_at IS NULL";

// load_item_figures reads these ten columns by position, with the bill's sort last, at 9. Both
// figure statements share the list, so one reading loop serves them.
#define KV_FIGURE_COLUMNS \
  "SELECT i.id, i.bill_id, i.parent_id, i.variation_id, i.qty_s, i.rate_s, i.is_summary, i.ref, i.sort, b.sort "
// An item counts as live here only while its bill is live as well; the item's own deleted_at does
// not tell that its bill was deleted.
#define KV_LIVE "i.project_id = ?1 AND i.deleted_at IS NULL AND b.deleted_at IS NULL"
constexpr std::string_view kSelectFigures =
    KV_FIGURE_COLUMNS "FROM boq_items i JOIN bills b ON b.id = i.bill_id WHERE " KV_LIVE;
// Items by id: the list drives the read (CROSS JOIN keeps it the outer loop),
// one key look-up each, whatever the length of the list.
constexpr std::string_view kSelectFiguresByIds =
    KV_FIGURE_COLUMNS "FROM json_each(?2) j CROSS JOIN boq_items i ON i.id = j.value "
    "JOIN bills b ON b.id = i.bill_id WHERE " KV_LIVE;
#undef KV_FIGURE_COLUMNS
#undef KV_LIVE

// Only the item's own deletion is tested, not its bill's, so links of items in deleted bills come
// back as well. load_project_links skips those that match no loaded row.
constexpr std::string_view kSelectProjectCodes =
    "SELECT c.item_id, c.type_id, c.value_id FROM boq_item_codes c JOIN boq_items i ON i.id = c.item_id "
    "WHERE i.project_id = ?1 AND i.deleted_at IS NULL";
// The same read from the assignments' side, for a workspace with fewer
// assignments than the project has items (most have none at all).
constexpr std::string_view kSelectProjectCodesByCodes =
    "SELECT c.item_id, c.type_id, c.value_id FROM boq_item_codes c CROSS JOIN boq_items i ON i.id = c.item_id "
    "WHERE i.project_id = ?1 AND i.deleted_at IS NULL";
// An upper bound of the assignments' count, read in one index step.
constexpr std::string_view kCodeRowsBound = "SELECT COALESCE(MAX(rowid), 0) FROM boq_item_codes";
constexpr std::string_view kSelectProjectUdfs =
    "SELECT v.item_id, v.udf_id, v.value FROM udf_values v JOIN boq_items i ON i.id = v.item_id "
    "WHERE i.project_id = ?1 AND i.deleted_at IS NULL";
constexpr std::string_view kSelectItemCodes = "SELECT type_id, value_id FROM boq_item_codes WHERE item_id = ?1";
constexpr std::string_view kSelectItemUdfs = "SELECT udf_id, value FROM udf_values WHERE item_id = ?1";

// DISTINCT makes the count comparable with the number of distinct ids in item_project: for the
// list [5,5,7] with both items live the answer is 2, not 3.
constexpr std::string_view kCountProjectItems =
    "SELECT COUNT(*) FROM (SELECT DISTINCT value FROM json_each(?2)) d CROSS JOIN boq_items i ON i.id = d.value "
    "WHERE i.project_id = ?1 AND i.deleted_at IS NULL";
// Climbs from the listed items to their parents, level by level. UNION drops ids already found, so
// siblings share one climb and the recursion ends even if parents formed a loop. A listed item is
// answered only if it is also an ancestor of another one: with 3 under 2 under 1, the list [3]
// gives 1 and 2. Deleted rows are not filtered out.
constexpr std::string_view kSelectAncestors =
    "WITH RECURSIVE up(id) AS (SELECT i.parent_id FROM json_each(?1) d CROSS JOIN boq_items i ON i.id = d.value "
    "WHERE i.parent_id IS NOT NULL UNION SELECT i.parent_id FROM up CROSS JOIN boq_items i ON i.id = up.id "
    "WHERE i.parent_id IS NOT NULL) SELECT id FROM up ORDER BY id";
// First widens the list to all live descendants, then finds the certified or paid periods that
// hold a nonzero approved quantity or a nonzero approved value for one of them. Rows with zero
// approved do not count. The listed ids themselves enter without a test for deletion; only the
// descendants must be live.
constexpr std::string_view kCertificatesHolding =
    "WITH RECURSIVE held(id) AS (SELECT value FROM json_each(?1) UNION SELECT i.id FROM held "
    "CROSS JOIN boq_items i ON i.parent_id = held.id WHERE i.deleted_at IS NULL) "
    "SELECT p.no FROM periods p WHERE p.deleted_at IS NULL AND p.status IN ('certified', 'paid') AND ("
    "EXISTS (SELECT 1 FROM period_quantities q WHERE q.period_id = p.id AND q.appr_qty_s <> 0 "
    "AND q.boq_item_id IN (SELECT id FROM held)) OR "
    "EXISTS (SELECT 1 FROM period_lines l WHERE l.period_id = p.id AND l.appr_value_c <> 0 "
    "AND l.boq_item_id IN (SELECT id FROM held))) ORDER BY p.no";
// The -10 makes an empty bill start at 0, and a bill whose highest live sort is 40 gives 50.
constexpr std::string_view kNextItemSort =
    "SELECT COALESCE(MAX(sort), -10) + 10 FROM boq_items WHERE bill_id = ?1 AND deleted_at IS NULL";
// Half of the usual step of 10, so a new row lands between two evenly spaced neighbours: after
// sort 20 it gets 25, ahead of 30. A second insert after the same item would get 25 again, so the
// bill needs resequencing to keep the sorts apart.
constexpr std::string_view kSortAfterItem = "SELECT sort + 5 FROM boq_items WHERE id = ?1";
// The id breaks ties between equal sorts, so rows sharing a sort come back in the same order at
// each read and resequencing gives a repeatable result.
constexpr std::string_view kSelectBillOrder =
    "SELECT id, parent_id, sort FROM boq_items WHERE bill_id = ?1 AND deleted_at IS NULL ORDER BY sort, id";
// The second condition repeats in SQL the check write_sorts makes from its map, so a row that
// holds the value already is not updated.
constexpr std::string_view kSetSort = "UPDATE boq_items SET sort = ?2 WHERE id = ?1 AND sort != ?2";
// The numbers follow the order in which insert_item binds its values. ?12 stands twice, so
// created_at and updated_at start out equal. Columns not named here, such as activity_code,
// remarks and budget_c, take the table's defaults.
constexpr std::string_view kInsertItem =
    "INSERT INTO boq_items (uuid, project_id, bill_id, parent_id, ref, description, unit, qty_s, rate_s, sort, "
    "is_summary, created_at, updated_at, section, variation_id, basis) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12, ?13, ?14, ?15)";
constexpr std::string_view kSelectItemUuids =
    "SELECT id, uuid FROM boq_items WHERE project_id = ?1 AND deleted_at IS NULL";
constexpr std::string_view kSelectLiveChildren =
    "SELECT id FROM boq_items WHERE parent_id = ?1 AND deleted_at IS NULL ORDER BY sort";

// Holds live bills only, so a bill id absent from the resulting map marks a deleted bill;
// rewrite_item_texts relies on that.
constexpr std::string_view kSelectLiveBillSorts =
    "SELECT id, sort FROM bills WHERE project_id = ?1 AND deleted_at IS NULL";
constexpr std::string_view kAnyLiveItem =
    "SELECT EXISTS(SELECT 1 FROM boq_items WHERE project_id = ?1 AND deleted_at IS NULL)";

// The position of a row in the view: bill sort, bill id, item sort, item id.
struct ViewKey {
  // The defaulted comparison goes through the members in the order they are declared, so this
  // order is the view's order and must not be rearranged. The item id comes last and is unique, so
  // no two rows tie and the unstable std::sort still has just one possible result.
  std::int32_t bill_sort, bill_id, sort, id;
  auto operator<=>(const ViewKey&) const = default;
};

// Puts `rows` in view order by their keys (keys[i] belongs to rows[i]). The
// rows are moved in place, cycle by cycle: a second list of 50,000 rows would
// be 17 MB of memory written for the first time.
template <class Row>
void sort_in_view_order(std::vector<Row>& rows, const std::vector<ViewKey>& keys) {
  // The common cheap case: when the rows came in view order already, neither the index list nor
  // any move is needed.
  if (std::is_sorted(keys.begin(), keys.end())) return;
  std::vector<std::uint32_t> order(rows.size());  // order[i]: the row that belongs at i
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // Only the 4-byte indices are sorted. The keys stay where they are, so after the rows have moved
  // keys[i] no longer belongs to rows[i].
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
  for (std::uint32_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    // Lifting out the first row of a cycle leaves a gap, which each pass fills with the row that
    // belongs there, moving the gap on. With order {2,0,1}: row 0 is held, row 2 goes to 0, row 1
    // goes to 2, and the held row closes the cycle at 1.
    Row held = std::move(rows[start]);
    std::uint32_t at = start;
    while (order[at] != start) {
      const std::uint32_t from = order[at];
      rows[at] = std::move(rows[from]);
      // Marks the place as settled, so the outer loop passes over it later instead of running the
      // same cycle again.
      order[at] = at;
      at = from;
    }
    rows[at] = std::move(held);
    order[at] = at;
  }
}

// Fills the row in place: a row is too large to move cheaply.
void read_item(const Statement& s, ItemRow& row) {
  // The numbers are positions in KV_ITEM_COLUMNS. Nullable columns use the optional readers so
  // that NULL stays distinct from 0. The row's codes and UDF values are not touched here.
  row.id = s.column_int32(0);
  row.bill_id = s.column_int32(1);
  row.parent_id = s.column_opt_int32(2);
  row.section = s.column_text(3);
  row.reference = s.column_text(4);
  row.description = s.column_text(5);
  row.unit = s.column_text(6);
  row.qty_s = s.column_int64(7);
  row.rate_s = s.column_int64(8);
  row.budget_c = s.column_opt_int64(9);
  row.basis = s.column_opt_text(10);
  row.fee_pct_s = s.column_opt_int64(11);
  row.variation_id = s.column_opt_int32(12);
  row.resource_id = s.column_opt_int32(13);
  row.activity_code = s.column_text(14);
  row.remarks = s.column_text(15);
  row.sort = s.column_int32(16);
  row.is_summary = s.column_int64(17) != 0;
}

// Builds the JSON array that json_each reads, for example [4,9], and [] for an empty list.
// Integers need no escaping, so plain joining is enough.
std::string id_array(const std::vector<std::int32_t>& ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(ids[i]);
  }
  return out += ']';
}

// Orders the pairs by their first id, then by the second value, because the link statements have
// no ORDER BY and SQLite may answer in any order.
void sort_links(ItemRow& item) {
  std::sort(item.codes.begin(), item.codes.end());
  std::sort(item.udf.begin(), item.udf.end());
}

struct OrderRow {
  std::int32_t id;
  std::optional<std::int32_t> parent;
  std::int32_t sort;
};

// The one read behind both resequencing functions, bill_places and bill_item_pairs, so they all
// see the same live rows in the same order.
Result<std::vector<OrderRow>> bill_order(Connection& conn, std::int32_t bill_id) {
  Statement stmt = KV_TRY(prepare(conn, kSelectBillOrder));
  stmt.bind(1, bill_id);
  std::vector<OrderRow> rows;
  while (KV_TRY(step(stmt))) rows.push_back({stmt.column_int32(0), stmt.column_opt_int32(1), stmt.column_int32(2)});
  return rows;
}

// Gives the k-th id the sort 10·k; rows already holding it are not written.
Result<void> write_sorts(Connection& conn, const std::vector<std::int32_t>& order,
                         const std::unordered_map<std::int32_t, std::int32_t>& current, std::size_t* written = nullptr,
                         std::vector<std::pair<std::int32_t, std::int32_t>>* rewritten = nullptr) {
  Statement stmt = KV_TRY(prepare(conn, kSetSort));
  for (std::size_t k = 0; k < order.size(); ++k) {
    auto sort = static_cast<std::int32_t>(10 * k);
    // Skips rows in place already: for sorts 0, 10, 15 only the third row is written, with 20. An
    // id missing from `current` is always passed on to the update.
    if (auto at = current.find(order[k]); at != current.end() && at->second == sort) continue;
    stmt.reset();
    stmt.bind_all(order[k], sort);
    KV_CHECK(run(stmt));
    // Adds to the caller's counter without setting it to zero first, so one counter can run over
    // several bills. It counts updates sent, as the list below records them.
    if (written) ++*written;
    if (rewritten) rewritten->emplace_back(order[k], sort);
  }
  return ok();
}

Result<std::int32_t> single_item_int(Connection& conn, std::string_view sql, std::int32_t param) {
  Statement stmt = KV_TRY(prepare(conn, sql));
  stmt.bind(1, param);
  KV_CHECK(single_row(stmt));
  return stmt.column_int32(0);
}

// Room for every live item of the project at once (an upper bound for a read
// of some of them): a growing list would move each row many times.
Result<void> reserve_live_items(Connection& conn, std::int32_t project_id, std::vector<ItemRow>& rows,
                                std::vector<ViewKey>& keys) {
  Statement count = KV_TRY(prepare(conn, kCountLiveItems));
  count.bind(1, project_id);
  KV_CHECK(single_row(count));
  rows.reserve(std::size_t(count.column_int64(0)));
  // Uses the capacity actually obtained, so the keys have room for at least as many entries as the
  // rows.
  keys.reserve(rows.capacity());
  return ok();
}

}  // namespace

// An empty id list means the whole project, not nothing, so a caller with an empty selection must
// not pass it on here. Ids that are unknown, deleted or in another project are left out without an
// error; use item_project first where that must be refused.
Result<std::vector<ItemRow>> load_item_rows(Connection& conn, std::int32_t project_id,
                                            const std::vector<std::int32_t>& ids) {
  Statement stmt = KV_TRY(prepare(conn, ids.empty() ? kSelectItems : kSelectItemsByIds));
  stmt.bind(1, project_id);
  if (!ids.empty()) stmt.bind(2, id_array(ids));
  std::vector<ItemRow> rows;
  std::vector<ViewKey> keys;
  if (ids.empty()) {
    KV_CHECK(reserve_live_items(conn, project_id, rows, keys));
  } else {
    rows.reserve(ids.size());
    keys.reserve(ids.size());
  }
  while (KV_TRY(step(stmt))) {
    // The reference is used only within this pass, since a later emplace_back may move the rows if
    // the reserve was too small. Key and row are added together, which keeps the two lists in step
    // for the sort.
    ItemRow& row = rows.emplace_back();
    read_item(stmt, row);
    keys.push_back({stmt.column_int32(18), row.bill_id, row.sort, row.id});
  }
  sort_in_view_order(rows, keys);
  return rows;
}

void put_in_view_order(std::vector<ItemRow>& rows, const std::unordered_map<std::int32_t, std::int32_t>& bill_sorts) {
  std::vector<ViewKey> keys;
  keys.reserve(rows.size());
  // at() throws for a bill missing from the map, so `bill_sorts` must cover the bill of every row.
  // The map from live_bill_sorts does so only while no row belongs to a deleted bill.
  for (const ItemRow& row : rows) keys.push_back({bill_sorts.at(row.bill_id), row.bill_id, row.sort, row.id});
  sort_in_view_order(rows, keys);
}

Result<std::unordered_map<std::int32_t, std::int32_t>> live_bill_sorts(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(prepare(conn, kSelectLiveBillSorts));
  stmt.bind(1, project_id);
  std::unordered_map<std::int32_t, std::int32_t> sorts;
  while (KV_TRY(step(stmt))) sorts.emplace(stmt.column_int32(0), stmt.column_int32(1));
  return sorts;
}

// Looks at the item's own deletion only: a project whose remaining items all sit in deleted bills
// is not reported as empty.
Result<bool> no_live_items(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(prepare(conn, kAnyLiveItem));
  stmt.bind(1, project_id);
  KV_CHECK(single_row(stmt));
  return stmt.column_int64(0) == 0;
}

Result<RewrittenTexts> rewrite_item_texts(Connection& conn, std::int32_t project_id,
                                          const std::vector<std::int32_t>& ids, const std::vector<std::string>& keys,
                                          const TextRewrite& rewrite) {
  // The statement's column of each key, in the order of kSelectItemTexts.
  constexpr std::array<std::string_view, 6> kTextKeys = {"section", "ref", "description", "unit", "activityCode", "remarks"};
  // Keys that name none of the six texts are passed over, while the stored index still refers to
  // the caller's list, so each result can be traced back to the key it came from.
  std::vector<std::pair<std::size_t, int>> columns;  // (index in keys, statement column)
  for (std::size_t k = 0; k < keys.size(); ++k) {
    auto at = std::find(kTextKeys.begin(), kTextKeys.end(), keys[k]);
    // The + 1 steps over the id in column 0: "unit" has index 3 in kTextKeys and is column 4 of
    // the statement.
    if (at != kTextKeys.end()) columns.emplace_back(k, int(at - kTextKeys.begin()) + 1);
  }
  // The rows straight from the items in id order, their bills' sorts beside.
  const auto bill_sorts = KV_TRY(live_bill_sorts(conn, project_id));
  Statement stmt = KV_TRY(prepare(conn, ids.empty() ? kSelectItemTexts : kSelectItemTextsByIds));
  stmt.bind(1, project_id);
  if (!ids.empty()) stmt.bind(2, id_array(ids));
  RewrittenTexts out;
  if (ids.empty()) {
    Statement count = KV_TRY(prepare(conn, kCountLiveItems));
    count.bind(1, project_id);
    KV_CHECK(single_row(count));
    out.values.reserve(std::size_t(count.column_int64(0)));
  } else {
    out.values.reserve(ids.size());
  }
  // Each changed item's texts stand together; its key is taken once.
  struct Run {
    ViewKey key;
    std::size_t first, count;
  };
  std::vector<Run> runs;
  while (KV_TRY(step(stmt))) {
    const auto bill = bill_sorts.find(stmt.column_int32(7));
    if (bill == bill_sorts.end()) continue;  // an item of a deleted bill
    // Counts each live row looked at, whether or not one of its texts changes.
    ++out.rows;
    const std::int32_t id = stmt.column_int32(0);
    const std::size_t first = out.changed.size();
    for (const auto& [k, column] : columns) {
      // A rewrite that answers nothing leaves the text out of the result, so `changed` holds only
      // texts the callback gave a new value for.
      if (auto text = rewrite(stmt.column_view(column))) out.changed.push_back({id, k, std::move(*text)});
    }
    if (out.changed.size() > first) {
      // Keeps the item's full state while its row is at hand, so that image_items can take the
      // before state from here without a second read. Items without a change cost nothing.
      KV_CHECK(out.values.add(id, stmt, kItemTextStates));
      runs.push_back({{bill->second, bill->first, stmt.column_int32(8), id},
                      first, out.changed.size() - first});
    }
  }
  // Rows were read without the view's order, so the changes are put in order afterwards. Whole
  // runs are sorted rather than single texts, which keeps an item's texts together and in the
  // order of the keys.
  auto by_key = [](const Run& a, const Run& b) { return a.key < b.key; };
  if (std::is_sorted(runs.begin(), runs.end(), by_key)) return out;
  std::sort(runs.begin(), runs.end(), by_key);
  std::vector<RewrittenText> ordered;
  ordered.reserve(out.changed.size());
  for (const Run& run : runs) {
    for (std::size_t i = run.first; i < run.first + run.count; ++i) ordered.push_back(std::move(out.changed[i]));
  }
  // Only `changed` is reordered. The values are stored with their item ids, so their order need
  // not match.
  out.changed = std::move(ordered);
  return out;
}

// Fills only the fields its statement selects; section, budget, basis, fee, resource and activity
// code keep their defaults. Rows from here must not be taken for full item rows.
Result<std::vector<ItemRow>> load_workbook_item_rows(Connection& conn, std::int32_t project_id) {
  std::vector<ItemRow> rows;
  std::vector<ViewKey> keys;
  KV_CHECK(reserve_live_items(conn, project_id, rows, keys));
  Statement stmt = KV_TRY(prepare(conn, kSelectWorkbookItems));
  stmt.bind(1, project_id);
  while (KV_TRY(step(stmt))) {
    ItemRow& row = rows.emplace_back();  // filled in place: a row is too large to move cheaply
    row.id = stmt.column_int32(0);
    row.bill_id = stmt.column_int32(1);
    row.parent_id = stmt.column_opt_int32(2);
    row.reference = stmt.column_text(3);
    row.description = stmt.column_text(4);
    row.unit = stmt.column_text(5);
    row.qty_s = stmt.column_int64(6);
    row.rate_s = stmt.column_int64(7);
    row.remarks = stmt.column_text(8);
    row.sort = stmt.column_int32(9);
    row.is_summary = stmt.column_int64(10) != 0;
    row.variation_id = stmt.column_opt_int32(11);
    keys.push_back({stmt.column_int32(12), row.bill_id, row.sort, row.id});
  }
  sort_in_view_order(rows, keys);
  return rows;
}

Result<std::vector<FigureRow>> load_item_figures(Connection& conn, std::int32_t project_id,
                                                 const std::vector<std::int32_t>& ids) {
  Statement stmt = KV_TRY(prepare(conn, ids.empty() ? kSelectFigures : kSelectFiguresByIds));
  stmt.bind(1, project_id);
  if (!ids.empty()) stmt.bind(2, id_array(ids));
  std::vector<FigureRow> rows;
  std::vector<ViewKey> keys;
  std::unordered_set<std::int32_t> seen;  // an id listed twice is read once
  while (KV_TRY(step(stmt))) {
    FigureRow row;
    AmountInput& in = row.in;
    in.id = stmt.column_int32(0);
    // The join with the id list gives one row per list entry, so a repeated id must be dropped
    // here, before its key is added, or the rows and keys would fall out of step.
    if (!ids.empty() && !seen.insert(in.id).second) continue;
    in.bill_id = stmt.column_int32(1);
    in.parent_id = stmt.column_opt_int32(2);
    in.variation_id = stmt.column_opt_int32(3);
    in.qty_s = stmt.column_int64(4);
    in.rate_s = stmt.column_int64(5);
    in.is_summary = stmt.column_int64(6) != 0;
    row.reference = stmt.column_text(7);
    row.sort = stmt.column_int32(8);
    keys.push_back({stmt.column_int32(9), in.bill_id, row.sort, in.id});
    rows.push_back(std::move(row));
  }
  sort_in_view_order(rows, keys);
  return rows;
}

// Appends to the lists in `items`, so the rows must come without links, or existing ones would
// appear twice. Rows must not be added or moved between lists while this runs, since `position`
// holds indices.
Result<void> load_project_links(Connection& conn, std::int32_t project_id, std::vector<ItemRow>& items) {
  // Items by id, made only once a link turns up: most bills have none.
  std::unordered_map<std::int32_t, std::size_t> position;
  auto item_of = [&](std::int32_t id) -> ItemRow* {
    if (position.empty()) {
      position.reserve(items.size());
      for (std::size_t i = 0; i < items.size(); ++i) position.emplace(items[i].id, i);
    }
    auto at = position.find(id);
    // No match means the link's item is not among the rows passed in, for example because its bill
    // is deleted or only part of the project was loaded.
    return at == position.end() ? nullptr : &items[at->second];
  };
  bool linked = false;
  {
    Statement bound = KV_TRY(prepare(conn, kCodeRowsBound));
    KV_CHECK(single_row(bound));
    // Chooses which table drives the join. With a highest rowid of 120 and 5,000 items, reading
    // the assignments and looking up their items takes far fewer steps than probing each item.
    // Both statements answer the same rows.
    const bool few = bound.column_int64(0) <= std::int64_t(items.size());
    Statement codes = KV_TRY(prepare(conn, few ? kSelectProjectCodesByCodes : kSelectProjectCodes));
    codes.bind(1, project_id);
    while (KV_TRY(step(codes))) {
      linked = true;
      ItemRow* item = item_of(codes.column_int32(0));
      if (item) item->codes.emplace_back(codes.column_int32(1), codes.column_int32(2));
    }
  }
  {
    Statement udfs = KV_TRY(prepare(conn, kSelectProjectUdfs));
    udfs.bind(1, project_id);
    while (KV_TRY(step(udfs))) {
      linked = true;
      ItemRow* item = item_of(udfs.column_int32(0));
      if (item) item->udf.emplace_back(udfs.column_int32(1), udfs.column_text(2));
    }
  }
  // Without a single link there is nothing to sort, which spares a pass over all the rows.
  if (!linked) return ok();
  for (ItemRow& item : items) {
    if (item.codes.size() > 1 || item.udf.size() > 1) sort_links(item);
  }
  return ok();
}

// Runs two statements per item, so it suits a few items; load_project_links reads the links of a
// whole project at once. It too appends to lists that are expected to be empty.
Result<void> load_item_links(Connection& conn, std::vector<ItemRow>& items) {
  Statement codes = KV_TRY(prepare(conn, kSelectItemCodes));
  Statement udfs = KV_TRY(prepare(conn, kSelectItemUdfs));
  for (ItemRow& item : items) {
    codes.reset();
    codes.bind(1, item.id);
    while (KV_TRY(step(codes))) item.codes.emplace_back(codes.column_int32(0), codes.column_int32(1));
    udfs.reset();
    udfs.bind(1, item.id);
    while (KV_TRY(step(udfs))) item.udf.emplace_back(udfs.column_int32(0), udfs.column_text(1));
    sort_links(item);
  }
  return ok();
}

Result<void> item_project(Connection& conn, std::int32_t project_id, const std::vector<std::int32_t>& ids) {
  if (ids.empty()) return ok();
  // One read for the whole list: every distinct id must be a live item of the project.
  std::unordered_set<std::int32_t> distinct(ids.begin(), ids.end());
  Statement stmt = KV_TRY(prepare(conn, kCountProjectItems));
  stmt.bind_all(project_id, id_array(ids));
  KV_CHECK(single_row(stmt));
  // An id that is unknown, deleted or in another project lowers the count: for [5,5,8] with 8
  // deleted, 1 row is counted against 2 distinct ids. The error does not tell which id failed.
  if (stmt.column_int64(0) != std::int64_t(distinct.size())) return fail(CommandError::not_found(kItemNotFound));
  return ok();
}

Result<std::vector<std::int32_t>> item_ancestors(Connection& conn, const std::vector<std::int32_t>& ids) {
  std::vector<std::int32_t> out;
  if (ids.empty()) return out;
  Statement stmt = KV_TRY(prepare(conn, kSelectAncestors));
  stmt.bind(1, id_array(ids));
  while (KV_TRY(step(stmt))) out.push_back(stmt.column_int32(0));
  return out;
}

Result<std::vector<std::int32_t>> certificates_holding(Connection& conn, const std::vector<std::int32_t>& ids) {
  std::vector<std::int32_t> out;
  if (ids.empty()) return out;
  Statement stmt = KV_TRY(prepare(conn, kCertificatesHolding));
  stmt.bind(1, id_array(ids));
  while (KV_TRY(step(stmt))) out.push_back(stmt.column_int32(0));
  return out;
}

Result<std::int32_t> next_item_sort(Connection& conn, std::int32_t bill_id) {
  return single_item_int(conn, kNextItemSort, bill_id);
}

Result<std::int32_t> sort_after_item(Connection& conn, std::int32_t item_id) {
  return single_item_int(conn, kSortAfterItem, item_id);
}

Result<void> resequence_bill_items(Connection& conn, std::int32_t bill_id, std::size_t* written,
                                   std::vector<std::pair<std::int32_t, std::int32_t>>* rewritten) {
  std::vector<OrderRow> rows = KV_TRY(bill_order(conn, bill_id));
  std::vector<IdPair> pairs;
  std::unordered_map<std::int32_t, std::int32_t> current;
  pairs.reserve(rows.size());
  current.reserve(rows.size());
  for (const OrderRow& row : rows) {
    pairs.emplace_back(row.id, row.parent);
    current.emplace(row.id, row.sort);
  }
  // The pairs go in by present sort, and outline_order decides the new sequence from them and
  // their parents. `current` lets write_sorts leave unchanged rows alone, and both optional
  // outputs are filled there.
  return write_sorts(conn, outline_order(pairs), current, written, rewritten);
}

// Keeps the rows in their present order, without regard to parents, and only evens out the
// spacing: 0, 5, 10 becomes 0, 10, 20. Answers the ids in that order, including those whose sort
// was not written.
Result<std::vector<std::int32_t>> resequence_bill_flat(Connection& conn, std::int32_t bill_id) {
  std::vector<OrderRow> rows = KV_TRY(bill_order(conn, bill_id));
  std::vector<std::int32_t> order;
  std::unordered_map<std::int32_t, std::int32_t> current;
  order.reserve(rows.size());
  current.reserve(rows.size());
  for (const OrderRow& row : rows) {
    order.push_back(row.id);
    current.emplace(row.id, row.sort);
  }
  KV_CHECK(write_sorts(conn, order, current));
  return order;
}

Result<std::vector<ItemPlace>> bill_places(Connection& conn, std::int32_t bill_id) {
  std::vector<OrderRow> rows = KV_TRY(bill_order(conn, bill_id));
  std::vector<ItemPlace> places;
  places.reserve(rows.size());
  for (const OrderRow& row : rows) places.push_back(ItemPlace{row.id, row.parent, row.sort});
  return places;
}

Result<std::vector<IdPair>> bill_item_pairs(Connection& conn, std::int32_t bill_id) {
  std::vector<OrderRow> rows = KV_TRY(bill_order(conn, bill_id));
  std::vector<IdPair> pairs;
  pairs.reserve(rows.size());
  for (const OrderRow& row : rows) pairs.emplace_back(row.id, row.parent);
  return pairs;
}

Result<std::int32_t> insert_item(Connection& conn, const NewItemRow& row) {
  Statement stmt = KV_TRY(prepare(conn, kInsertItem));
  // The order of the arguments is the numbering in kInsertItem, so the two must change together.
  // The ULID and the time stamp are made here and not taken from the caller.
  stmt.bind_all(new_ulid(), row.project_id, row.bill_id, row.parent_id, row.reference, row.description, row.unit,
                row.qty_s, row.rate_s, row.sort, row.is_summary ? 1 : 0, now_rfc3339(), row.section, row.variation_id,
                row.basis);
  KV_CHECK(run(stmt));
  // Must be read before anything else inserts on this connection, since SQLite keeps only the
  // latest rowid.
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

Result<std::unordered_map<std::int32_t, std::string>> item_uuids(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(prepare(conn, kSelectItemUuids));
  stmt.bind(1, project_id);
  std::unordered_map<std::int32_t, std::string> keys;
  while (KV_TRY(step(stmt))) keys.emplace(stmt.column_int32(0), stmt.column_text(1));
  return keys;
}

// Direct children only, in sort order; deeper levels need a further call for each child.
Result<std::vector<std::int32_t>> live_children(Connection& conn, std::int32_t item_id) {
  Statement stmt = KV_TRY(prepare(conn, kSelectLiveChildren));
  stmt.bind(1, item_id);
  std::vector<std::int32_t> ids;
  while (KV_TRY(step(stmt))) ids.push_back(stmt.column_int32(0));
  return ids;
}

}  // namespace kv::boq
