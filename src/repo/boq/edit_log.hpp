#pragma once
// Edit batches: what one BOQ change command touched, with the state of each
// touched row before the change, written to edit_log for undo and redo.
// Snapshots are JSON objects whose keys sort in ascending byte order.
#include <array>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "domain/boq/cells.hpp"
#include "domain/boq/records.hpp"
#include "repo/audit_events.hpp"
#include "repo/db.hpp"

namespace kv::boq {

// The 17 columns of an item snapshot, in the order they are read. These are
// the only column names that undo ever writes.
inline constexpr std::array<std::string_view, 17> kItemSnapshotColumns = {
    "bill_id", "parent_id", "section",   "ref",         "description",   "unit",    "qty_s",      "rate_s",    "budget_c",
    "basis",   "fee_pct_s", "resource_id", "activity_code", "remarks", "sort", "is_summary", "deleted_at"};

inline constexpr std::string_view kItemsTable = "boq_items";
inline constexpr std::string_view kCodesTable = "boq_item_codes";
inline constexpr std::string_view kUdfTable = "udf_values";
// A bill the batch created: undo deletes it (while it holds no live item),
// redo brings it back. Its row holds no before state.
inline constexpr std::string_view kBillsTable = "bills";

struct EditSnapshot {
  std::string table;
  std::int32_t row_id = 0;                // the item id, for all three tables
  std::optional<nlohmann::json> before;   // absent for an item the batch inserted
  std::optional<std::string> before_text;  // the before state as JSON text already, instead of `before`
  std::int64_t held = 0;                   // > 0: the before state waits in the connection's held images
  std::optional<std::string> after_text;   // the after state as JSON text, not read at the write (with
                                           // before_text, or for an item the batch inserted)
};

struct EditBatch {
  std::string id;     // a ULID
  std::string label;  // "edit", "renumber", ...
  std::vector<EditSnapshot> rows;
  std::unordered_set<std::int32_t> items;  // items with a boq_items row already
  std::int64_t held = 0;                   // before states held on the connection, numbered 1..held
  bool figures_kept = false;               // no row written changed what amounts, tallies or duplicates read
  bool amounts_kept = false;               // no row written changed what amounts, tallies or sums read
};

// An empty batch with a new ULID. Cannot fail.
EditBatch new_edit_batch(std::string label);

// Adds the item's row snapshot as its before state, once per batch: nothing
// when the batch already holds a boq_items row for it. An id with no row at
// all is notFound "BOQ item not found." and nothing is added.
Result<void> snapshot_item(EditBatch& batch, Connection& conn, std::int32_t item_id);
// The same for many items with one read: the ids not yet in the batch, in
// order, each once. An id with no row is notFound "BOQ item not found.".
// A long list's states stay inside SQLite (a table of the connection's own,
// in the caller's transaction) until record_edit_batch writes them.
Result<void> snapshot_items(EditBatch& batch, Connection& conn, const std::vector<std::int32_t>& item_ids);
// The before states of a long cell change's items, written here as the very
// text SQLite's json_object makes of the row (the log's own form), each with
// where its columns' values stand in it. Once the cells are written, the
// after state of an item is the same text with the written values put in:
// no row is read again and no state is held inside SQLite.
// Items' values for their before states, read by a caller that reads the
// rows anyway (in the caller's read of the project at the version its change
// then writes at): image_items then reads them no more.
class ItemStateValues {
 public:
  // The statement's columns of the item's 17 state columns, in this order:
  // activity_code, basis, bill_id, budget_c, deleted_at, description,
  // fee_pct_s, is_summary, parent_id, qty_s, rate_s, ref, remarks,
  // resource_id, section, sort, unit.
  using Columns = std::array<int, 17>;
  Result<void> add(std::int32_t item_id, const Statement& stmt, const Columns& columns);
  // Room for the values of up to `items` items.
  void reserve(std::size_t items);

 private:
  friend Result<class ItemImages> image_items(EditBatch& batch, Connection& conn, const std::vector<std::int32_t>& item_ids,
                                              ItemStateValues* read);
  std::string bytes_;
  std::vector<std::pair<std::int32_t, std::size_t>> at_;  // where each item's values start, by id
  bool ascending_ = true;
};

class ItemImages {
 public:
  ItemImages() = default;
  ItemImages(ItemImages&&) = default;
  ItemImages& operator=(ItemImages&& other) noexcept;
  ~ItemImages() { join(); }

  // The column of the item's JSON state that a boq_items column is; -1 for none.
  static int column_of(std::string_view name);
  // The value written to the item's state column `column` (column_of).
  void written(std::int32_t item_id, int column, const CellValue& value);
  // Once every value is written: the after states are written from here on,
  // on threads of their own for a long list, beside what the caller does next.
  void write_after_states();
  // Gives each item a value was written for its before and after states.
  // One whose value is not of its column's type has its after state read
  // from its row, as has one nothing was written for.
  void finish(EditBatch& batch);

 private:
  friend Result<ItemImages> image_items(EditBatch& batch, Connection& conn, const std::vector<std::int32_t>& item_ids,
                                        ItemStateValues* read);
  struct Image {
    std::size_t row = 0;                         // in the batch's rows
    std::array<std::uint32_t, 17> from{}, to{};  // each value's bytes in the before state
    bool unknown = false;                        // a value written that json_object would not write as given
  };
  struct Value {
    std::uint32_t image = 0;
    std::uint32_t column = 0;
    std::size_t from = 0, to = 0;  // in `values_`
  };
  void join();
  // Writes the before states from the values read, on threads of their own for a long list.
  void write_before_states();

  // The rows' values as read, which helper threads write the states from.
  std::string read_;
  std::vector<std::size_t> starts_;
  std::vector<std::string> states_;  // the before states, by image
  std::vector<Image> images_;
  std::vector<std::future<void>> parts_;
  std::unordered_map<std::int32_t, std::uint32_t> by_item_;
  std::vector<Value> written_;
  std::string values_;
  std::vector<std::optional<std::string>> afters_;  // by image
};
// Adds rows for the ids not yet in the batch, in order, each once, as
// snapshot_items does, with their values read now; their before states are
// written beside what the caller does next and are in the rows once it calls
// finish(), which it must before the batch is recorded. An id with no row is
// notFound "BOQ item not found.". With `read` holding every such id, their
// values are taken from it instead of read.
Result<ItemImages> image_items(EditBatch& batch, Connection& conn, const std::vector<std::int32_t>& item_ids,
                               ItemStateValues* read = nullptr);
// Adds a boq_items row without before state, for an item the command inserted.
void log_inserted_item(EditBatch& batch, std::int32_t item_id);
// Adds a bills row without before state, for a bill the command created.
void log_inserted_bill(EditBatch& batch, std::int32_t bill_id);
// The after state of each inserted item row as `items` hold it (every column
// the row was stored with, those left to their defaults too), as the very
// text json_object makes of the row. Touches nothing else: a helper thread
// may write them while the change goes on.
std::vector<std::string> inserted_item_states(const std::vector<ItemRow>& items);
// Gives the batch's rows of the inserted `items` their after states (from
// inserted_item_states of the same items), which then go into the log as
// they are instead of being read back from the rows. Nothing is given unless
// the batch holds the items' inserted rows one after another, in their order.
void state_inserted_items(EditBatch& batch, const std::vector<ItemRow>& items, std::vector<std::string> states);
// Adds a boq_item_codes or udf_values row with the given before state, always.
void push_link_snapshot(EditBatch& batch, std::string_view table, std::int32_t item_id, nlohmann::json before);

// The item's 17 columns as stored (deleted rows too): integers as JSON
// integers, texts as strings, NULL as null. No row is notFound "BOQ item not found.".
Result<nlohmann::json> item_row_json(Connection& conn, std::int32_t item_id);
// The same for many items with one read: id -> snapshot, for the ids that have a row.
Result<std::unordered_map<std::int32_t, nlohmann::json>> item_rows_json(Connection& conn,
                                                                         const std::vector<std::int32_t>& item_ids);
// The item's UDF values ("udf_values") or code assignments (any other name)
// as {id text: value text}; {} when it has none.
Result<nlohmann::json> item_links_snapshot(Connection& conn, std::string_view table, std::int32_t item_id);

// Writes one edit_log row per batch row with its after state read now (one
// time stamp for all; an item's as its row is written, one statement per
// table for the others), then deletes the user's undone batches of the
// project with their rows, and records a batch with rows as done
// (edit_batches).
// Answers the audit event of the batch (entity "boq", action = label, after
// {"batch", "rows"}), which the write path records. Also for an empty batch.
// The batch is only read: a caller keeps it to free once it has answered.
Result<AuditEvent> record_edit_batch(Connection& conn, const EditBatch& batch, std::int32_t user_id,
                                     std::int32_t project_id);

// The caller's own state of the project's edit log: a batch not undone, an undone batch.
struct UndoFlags {
  bool can_undo = false;
  bool can_redo = false;
};
Result<UndoFlags> undo_redo_flags(Connection& conn, std::int32_t project_id, std::int32_t user_id);

}  // namespace kv::boq
