/*
 * Collects what a change is about to overwrite and writes it to edit_log as one batch with before
 * and after images. A caller opens a batch, takes the snapshots before its writes and calls
 * record_edit_batch after them, because the after images are read from the rows as they then
 * stand. All rows of a batch share its id and label. Recording also drops the user's undone
 * batches in the project, so a new edit ends what could be redone.
 */
#include "repo/boq_edit_log.hpp"

#include <sqlite3.h>

#include <cmath>

#include "base/clock.hpp"
#include "base/ulid.hpp"
#include "repo/boq_items.hpp"
#include "repo/boq_sql.hpp"

namespace kv::boq {

namespace {

// The columns must stand in the order of kItemSnapshotColumns, since item_row_json pairs them by
// position and the assertion below checks only the count. Deleted items are read too, so that a
// deletion has an after image.
constexpr std::string_view kSelectItemSnapshot =
    "SELECT bill_id, parent_id, section, ref, description, unit, qty_s, rate_s, budget_c, basis, fee_pct_s, "
    "resource_id, activity_code, remarks, sort, is_summary, deleted_at FROM boq_items WHERE id = ?1";
constexpr std::string_view kSelectUdfSnapshot = "SELECT udf_id, value FROM udf_values WHERE item_id = ?1";
// The cast lets item_links_snapshot read the values of both link tables as text.
constexpr std::string_view kSelectCodeSnapshot =
    "SELECT type_id, CAST(value_id AS TEXT) FROM boq_item_codes WHERE item_id = ?1";
constexpr std::string_view kInsertEditRow =
    "INSERT INTO edit_log (project_id, user_id, batch_id, \"table\", row_id, before, after, at, label) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
constexpr std::string_view kDeleteRedo = "DELETE FROM edit_log WHERE project_id = ?1 AND user_id = ?2 AND undone = 1";
constexpr std::string_view kCanUndo =
    "SELECT EXISTS(SELECT 1 FROM edit_log WHERE project_id = ?1 AND user_id = ?2 AND undone = 0)";
constexpr std::string_view kCanRedo =
    "SELECT EXISTS(SELECT 1 FROM edit_log WHERE project_id = ?1 AND user_id = ?2 AND undone = 1)";

static_assert(kItemSnapshotColumns.size() == 17);

nlohmann::json column_json(const Statement& stmt, int column) {
  switch (sqlite3_column_type(stmt.handle(), column)) {
    case SQLITE_INTEGER: return stmt.column_int64(column);
    case SQLITE_TEXT: return stmt.column_text(column);
    case SQLITE_FLOAT: {
      double v = stmt.column_double(column);
      // JSON has no infinity, so such a value is kept as null.
      return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json();
    }
    default: return nullptr;  // NULL, and a blob
  }
}

std::string compact(const nlohmann::json& value) {
  // Invalid UTF-8 in a stored text is replaced, where the default handler would throw.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<bool> exists(Connection& conn, std::string_view sql, std::int32_t project_id, std::int32_t user_id) {
  Statement stmt = KV_TRY(prepare(conn, sql));
  stmt.bind_all(project_id, user_id);
  KV_CHECK(single_row(stmt));
  return stmt.column_int64(0) != 0;
}

}  // namespace

EditBatch new_edit_batch(std::string label) { return EditBatch{new_ulid(), std::move(label), {}, {}}; }

Result<void> snapshot_item(EditBatch& batch, Connection& conn, std::int32_t item_id) {
  // Only the first image counts: an item taken at sort 10 and again at sort 20 in the same batch
  // is logged with 10.
  if (batch.items.contains(item_id)) return ok();
  nlohmann::json before = KV_TRY(item_row_json(conn, item_id));
  batch.rows.push_back({std::string(kItemsTable), item_id, std::move(before)});
  batch.items.insert(item_id);
  return ok();
}

// The missing before image marks an insertion. The id also joins batch.items, so a later
// snapshot_item in the batch adds no second row.
void log_inserted_item(EditBatch& batch, std::int32_t item_id) {
  batch.rows.push_back({std::string(kItemsTable), item_id, std::nullopt});
  batch.items.insert(item_id);
}

// Repeats are not filtered here as they are in snapshot_item; each call adds a row.
void push_link_snapshot(EditBatch& batch, std::string_view table, std::int32_t item_id, nlohmann::json before) {
  batch.rows.push_back({std::string(table), item_id, std::move(before)});
}

Result<nlohmann::json> item_row_json(Connection& conn, std::int32_t item_id) {
  Statement stmt = KV_TRY(prepare(conn, kSelectItemSnapshot));
  stmt.bind(1, item_id);
  if (!KV_TRY(step(stmt))) return fail(CommandError::not_found(kItemNotFound));
  nlohmann::json snapshot = nlohmann::json::object();
  for (int i = 0; i < int(kItemSnapshotColumns.size()); ++i) {
    snapshot[std::string(kItemSnapshotColumns[i])] = column_json(stmt, i);
  }
  return snapshot;
}

// Keys are the UDF or code type ids as text, so code type 3 with value 12 is kept as "3": "12". An
// item without links gives an empty object, not null.
Result<nlohmann::json> item_links_snapshot(Connection& conn, std::string_view table, std::int32_t item_id) {
  Statement stmt = KV_TRY(prepare(conn, table == kUdfTable ? kSelectUdfSnapshot : kSelectCodeSnapshot));
  stmt.bind(1, item_id);
  nlohmann::json snapshot = nlohmann::json::object();
  while (KV_TRY(step(stmt))) snapshot[std::to_string(stmt.column_int32(0))] = stmt.column_text(1);
  return snapshot;
}

Result<AuditEvent> record_edit_batch(Connection& conn, EditBatch batch, std::int32_t user_id, std::int32_t project_id) {
  const std::string at = now_rfc3339();
  Statement insert = KV_TRY(prepare(conn, kInsertEditRow));
  for (const EditSnapshot& row : batch.rows) {
    std::optional<std::string> after;
    if (row.table == kItemsTable) after = compact(KV_TRY(item_row_json(conn, row.row_id)));
    else if (row.table == kUdfTable || row.table == kCodesTable)
      after = compact(KV_TRY(item_links_snapshot(conn, row.table, row.row_id)));
    std::optional<std::string> before;
    if (row.before) before = compact(*row.before);
    insert.reset();
    insert.bind_all(project_id, user_id, batch.id, row.table, row.row_id, before, after, at, batch.label);
    KV_CHECK(run(insert));
  }
  Statement redo = KV_TRY(prepare(conn, kDeleteRedo));
  redo.bind_all(project_id, user_id);
  KV_CHECK(run(redo));

  AuditEvent event;
  event.entity = "boq";
  event.action = batch.label;
  Json after = Json::object();
  after["batch"] = batch.id;
  // Counts log rows, not items: one item logged along with its codes makes 2.
  after["rows"] = static_cast<std::int64_t>(batch.rows.size());
  event.after = std::move(after);
  return event;
}

Result<UndoFlags> undo_redo_flags(Connection& conn, std::int32_t project_id, std::int32_t user_id) {
  UndoFlags flags;
  flags.can_undo = KV_TRY(exists(conn, kCanUndo, project_id, user_id));
  flags.can_redo = KV_TRY(exists(conn, kCanRedo, project_id, user_id));
  return flags;
}

}  // namespace kv::boq
