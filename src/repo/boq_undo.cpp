/*
 * Takes back a user's newest done batch in a project, or applies the oldest undone one again, by
 * writing the logged images over the rows. For an undo the before image is the target and the
 * after image the expected state; a redo swaps them. undo_batch first reads the batch and the
 * items' current states. It then goes row by row, refusing when an item no longer matches what is
 * expected and otherwise restoring it or its links. Last it marks the batch and resequences the
 * bills touched.
 */
#include "repo/boq_undo.hpp"

#include <fmt/format.h>

#include <set>

#include "domain/boq_text.hpp"
#include "base/clock.hpp"
#include "repo/boq_edit_log.hpp"
#include "repo/boq_fts.hpp"
#include "repo/boq_items.hpp"
#include "repo/boq_sql.hpp"

namespace kv::boq {

namespace {

constexpr std::string_view kNewestDone =
    "SELECT batch_id FROM edit_log WHERE project_id = ?1 AND user_id = ?2 AND undone = 0 ORDER BY id DESC LIMIT 1";
// Redo goes forward from the lowest undone id: with batches 1, 2 and 3 of which 3 and then 2 were
// undone, it takes 2 first, then 3.
constexpr std::string_view kOldestUndone =
    "SELECT batch_id FROM edit_log WHERE project_id = ?1 AND user_id = ?2 AND undone = 1 ORDER BY id ASC LIMIT 1";
// Batch ids are unique; the project and user narrow the read to the log's index.
constexpr std::string_view kBatchRows =
    "SELECT id, \"table\", row_id, before, after FROM edit_log "
    "WHERE project_id = ?2 AND user_id = ?3 AND batch_id = ?1 ORDER BY id";
constexpr std::string_view kMarkBatch =
    "UPDATE edit_log SET undone = ?2 WHERE project_id = ?3 AND user_id = ?4 AND batch_id = ?1";
constexpr std::string_view kSoftDelete = "UPDATE boq_items SET deleted_at = ?2 WHERE id = ?1";
constexpr std::string_view kDeleteUdfs = "DELETE FROM udf_values WHERE item_id = ?1";
constexpr std::string_view kInsertUdf = "INSERT INTO udf_values (udf_id, item_id, value) VALUES (?1, ?2, ?3)";
constexpr std::string_view kDeleteCodes = "DELETE FROM boq_item_codes WHERE item_id = ?1";
// An assignment comes back only while its type and value are live.
constexpr std::string_view kInsertCode =
    "INSERT INTO boq_item_codes (item_id, type_id, value_id) SELECT ?1, ?2, ?3 WHERE EXISTS (SELECT 1 FROM "
    "code_types t JOIN code_values v ON v.type_id = t.id WHERE t.id = ?2 AND v.id = ?3 AND t.deleted_at IS NULL AND "
    "v.deleted_at IS NULL)";
constexpr std::string_view kResourceLive = "SELECT EXISTS(SELECT 1 FROM resources WHERE id = ?1 AND deleted_at IS NULL)";

// A difference in one of these moves, hides or shows an item, so undo_batch then sets reload.
constexpr std::array<std::string_view, 4> kStructureKeys = {"parent_id", "bill_id", "deleted_at", "sort"};

struct LogRow {
  std::string table;
  std::int32_t row_id = 0;
  std::optional<std::string> before;
  std::optional<std::string> after;
};

Result<std::vector<LogRow>> batch_rows(Connection& conn, const std::string& batch_id, std::int32_t project_id,
                                       std::int32_t user_id) {
  Statement stmt = KV_TRY(prepare(conn, kBatchRows));
  stmt.bind_all(batch_id, project_id, user_id);
  std::vector<LogRow> rows;
  while (KV_TRY(step(stmt))) {
    rows.push_back({stmt.column_text(1), stmt.column_int32(2), stmt.column_opt_text(3), stmt.column_opt_text(4)});
  }
  return rows;
}

// Binds one snapshot member as its column value.
void bind_json(Statement& stmt, int index, const nlohmann::json& v) {
  // JSON null is bound as SQL NULL, a boolean as 0 or 1, and a fraction is cut to its whole part,
  // so 2.7 goes in as 2.
  if (v.is_null()) stmt.bind(index, nullptr);
  else if (v.is_boolean()) stmt.bind(index, std::int64_t{v.get<bool>() ? 1 : 0});
  else if (v.is_number_integer()) stmt.bind(index, v.get<std::int64_t>());
  else if (v.is_number()) stmt.bind(index, static_cast<std::int64_t>(v.get<double>()));
  else if (v.is_string()) stmt.bind(index, v.get_ref<const std::string&>());
  else stmt.bind(index, v.dump());
}

// Writes back the target's members that are item columns and differ from the
// item's current state, in the image's key order; a column that already holds
// its value is left alone (so are the indexes and full-text entries over it).
// The statement is made from the fixed column list only.
Result<void> restore_item_row(Connection& conn, std::int32_t item_id, const nlohmann::json& target,
                              const nlohmann::json& current) {
  std::vector<std::pair<std::string_view, const nlohmann::json*>> columns;
  // Tells an image without item columns, for which nothing is run, from one whose columns all hold
  // their values already, for which updated_at alone is written.
  bool any = false;
  for (auto it = target.begin(); it != target.end(); ++it) {
    for (std::string_view column : kItemSnapshotColumns) {
      if (column != it.key()) continue;
      any = true;
      auto now = current.find(it.key());
      if (now == current.end() || *now != it.value()) columns.emplace_back(column, &it.value());
    }
  }
  if (!any) return ok();
  std::string sql = "UPDATE boq_items SET ";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // ?1 is the item, so the columns count from ?2: two of them take ?2 and ?3, and updated_at
    // takes ?4.
    sql += fmt::format("{} = ?{}, ", columns[i].first, i + 2);
  }
  sql += fmt::format("updated_at = ?{} WHERE id = ?1", columns.size() + 2);
  // The text depends only on which of the 17 columns change, so the
  // connection's cache holds a few variants.
  Statement stmt = KV_TRY(prepare(conn, sql));
  stmt.bind(1, item_id);
  for (std::size_t i = 0; i < columns.size(); ++i) bind_json(stmt, int(i) + 2, *columns[i].second);
  stmt.bind(int(columns.size()) + 2, now_rfc3339());
  return run(stmt);
}

// Whether writing the target back changes a text the full-text index holds.
bool indexed_text_changes(const nlohmann::json& current, const nlohmann::json& target) {
  for (std::string_view key : {"ref", "description", "remarks"}) {
    auto to = target.find(key);
    if (to == target.end()) continue;
    auto now = current.find(key);
    if (now == current.end() || *now != *to) return true;
  }
  return false;
}

// A deleted resource was detached from every item: an image that still points
// to it reads as pointing to none, so it is neither restored nor taken for a
// change made since.
Result<void> drop_deleted_resource(Connection& conn, std::optional<nlohmann::json>& image) {
  if (!image) return ok();
  auto it = image->find("resource_id");
  if (it == image->end() || !it->is_number_integer()) return ok();
  Statement stmt = KV_TRY(prepare(conn, kResourceLive));
  stmt.bind(1, it->get<std::int64_t>());
  KV_CHECK(single_row(stmt));
  // Changes the image in place. undo_batch does this to both images, since an expected image still
  // naming the resource would differ from the detached item and refuse the step.
  if (stmt.column_int64(0) == 0) *it = nullptr;
  return ok();
}

std::int32_t int_or_zero(std::string_view text) { return read_int32(text).value_or(0); }

// Replaces the item's whole set of links rather than merging: links not in the target go, and an
// empty target leaves none. For codes the value is an id held as text, so key "3" with "12" asks
// for type 3, value 12.
Result<void> restore_links(Connection& conn, std::string_view table, std::int32_t item_id,
                           const nlohmann::json& target) {
  const bool udf = table == kUdfTable;
  {
    Statement clear = KV_TRY(prepare(conn, udf ? kDeleteUdfs : kDeleteCodes));
    clear.bind(1, item_id);
    KV_CHECK(run(clear));
  }
  Statement insert = KV_TRY(prepare(conn, udf ? kInsertUdf : kInsertCode));
  for (auto it = target.begin(); it != target.end(); ++it) {
    const std::string text = it.value().is_string() ? it.value().get<std::string>() : std::string();
    insert.reset();
    if (udf) insert.bind_all(int_or_zero(it.key()), item_id, text);
    else insert.bind_all(item_id, int_or_zero(it.key()), int_or_zero(text));
    KV_CHECK(run(insert));
  }
  return ok();
}

}  // namespace

std::optional<nlohmann::json> parse_snapshot(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // With exceptions off, bad text gives a discarded value; that and anything but an object count
  // as no image.
  nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

bool structure_changed(const nlohmann::json& current, const std::optional<nlohmann::json>& target) {
  if (!target) return true;
  for (std::string_view key : kStructureKeys) {
    auto a = current.find(key);
    auto b = target->find(key);
    bool in_a = a != current.end();
    bool in_b = b != target->end();
    // A key found on one side only counts as a difference; one absent from both does not.
    if (in_a != in_b) return true;
    if (in_a && *a != *b) return true;
  }
  return false;
}

// Looks only at the keys of the expected image. Sort is passed over because resequencing a bill
// may renumber items that nobody edited: sort 30 where 20 was expected is no change, but a
// different description is.
bool changed_since(const nlohmann::json& current, const nlohmann::json& expected) {
  for (auto it = expected.begin(); it != expected.end(); ++it) {
    if (it.key() == "sort") continue;
    auto now = current.find(it.key());
    if (now == current.end() || *now != it.value()) return true;
  }
  return false;
}

// The caller must run this in a transaction and roll it back on failure, since a refusal can come
// after earlier rows of the batch were written.
Result<UndoStep> undo_batch(Connection& conn, std::int32_t project_id, std::int32_t user_id, bool redo) {
  UndoStep out;
  {
    Statement choose = KV_TRY(prepare(conn, redo ? kOldestUndone : kNewestDone));
    choose.bind_all(project_id, user_id);
    if (!KV_TRY(step(choose))) return fail(CommandError::invalid(redo ? "Nothing to redo." : "Nothing to undo."));
    out.batch_id = choose.column_text(0);
  }
  std::vector<LogRow> rows = KV_TRY(batch_rows(conn, out.batch_id, project_id, user_id));
  // An undo walks the batch backwards, last logged row first; a redo keeps the logged order.
  if (!redo) std::reverse(rows.begin(), rows.end());

  // The items' states as they stand, read at once before anything is written
  // (each item has one row in a batch).
  std::vector<std::int32_t> item_ids;
  for (const LogRow& row : rows) {
    if (row.table == kItemsTable) item_ids.push_back(row.row_id);
  }
  auto states = KV_TRY(item_rows_json(conn, item_ids));
  struct Images {
    std::optional<nlohmann::json> target, expected;
  };
  std::vector<Images> images(rows.size());
  std::vector<std::int32_t> reindexed;  // items whose indexed texts are written back
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const LogRow& row = rows[i];
    images[i].target = parse_snapshot(redo ? row.after : row.before);
    images[i].expected = parse_snapshot(redo ? row.before : row.after);
    if (row.table != kItemsTable || !images[i].target) continue;
    auto state = states.find(row.row_id);
    if (state != states.end() && indexed_text_changes(state->second, *images[i].target)) reindexed.push_back(row.row_id);
  }
  std::optional<HeldIndex> index;
  // From kBulkIndexRows items on, their entries are taken out together while the rows still hold
  // the old texts, and go back together after the loop.
  if (reindexed.size() >= kBulkIndexRows) {
    index.emplace(KV_TRY(HeldIndex::hold(conn)));
    KV_CHECK(index->remove_entries(reindexed));
  }

  std::set<std::int64_t> bills;
  Statement soft_delete = KV_TRY(prepare(conn, kSoftDelete));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const LogRow& row = rows[i];
    std::optional<nlohmann::json>& target = images[i].target;
    std::optional<nlohmann::json>& expected = images[i].expected;
    // Link rows add their item's id as well, so an id can repeat when its codes changed with it.
    out.changed.push_back(row.row_id);
    if (row.table == kItemsTable) {
      KV_CHECK(drop_deleted_resource(conn, target));
      KV_CHECK(drop_deleted_resource(conn, expected));
      auto state = states.find(row.row_id);
      if (state == states.end()) return fail(CommandError::not_found(kItemNotFound));
      const nlohmann::json& current = state->second;
      if (structure_changed(current, target)) out.reload = true;
      // An inserted item has no before image, so its redo has nothing to compare; the after image
      // brings the row back with the deleted_at it had when logged.
      if (expected && changed_since(current, *expected)) return fail(CommandError::invalid(kCannotUndo));
      if (target) {
        KV_CHECK(restore_item_row(conn, row.row_id, *target, current));
      } else {
        // With no target the item is only marked deleted; its row stays, so that a redo can
        // restore it.
        soft_delete.reset();
        soft_delete.bind_all(row.row_id, now_rfc3339());
        KV_CHECK(run(soft_delete));
      }
      if (auto bill = current.find("bill_id"); bill != current.end() && bill->is_number_integer()) {
        bills.insert(bill->get<std::int64_t>());
      }
    } else if (row.table == kUdfTable || row.table == kCodesTable) {
      if (target) KV_CHECK(restore_links(conn, row.table, row.row_id, *target));
    }
  }
  if (index) {
    // The entries are added only now, when the rows hold the restored texts, and before the index
    // is released.
    KV_CHECK(index->add_entries(reindexed));
    KV_CHECK(index->release());
  }
  {
    Statement mark = KV_TRY(prepare(conn, kMarkBatch));
    // The flag becomes 1 after an undo and 0 after a redo, so the batch is next found by the
    // opposite step.
    mark.bind_all(out.batch_id, redo ? 0 : 1, project_id, user_id);
    KV_CHECK(run(mark));
  }
  std::size_t written = 0;
  // Runs after the whole batch is written back, so that each bill in the set is put in order once,
  // over the final state of its items.
  for (std::int64_t bill : bills) KV_CHECK(resequence_bill_items(conn, static_cast<std::int32_t>(bill), &written));
  out.resequenced = written > 0;
  return out;
}

}  // namespace kv::boq
