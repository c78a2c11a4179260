#include "repo/boq/edit_log.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "base/clock.hpp"
#include "base/parts.hpp"
#include "base/ulid.hpp"
#include "repo/batched_insert.hpp"
#include "repo/boq/items.hpp"
#include "repo/boq/sql.hpp"

namespace kv::boq {

namespace {

constexpr std::string_view kSelectItemSnapshot =
    "SELECT bill_id, parent_id, section, ref, description, unit, qty_s, rate_s, budget_c, basis, fee_pct_s, "
    "resource_id, activity_code, remarks, sort, is_summary, deleted_at FROM boq_items WHERE id = ?1";
// An item's snapshot made by SQLite, keys in ascending order as the parsed
// form keeps them.
#define KV_ITEM_JSON                                                                                             \
  "json_object('activity_code', i.activity_code, 'basis', i.basis, 'bill_id', i.bill_id, 'budget_c', i.budget_c, " \
  "'deleted_at', i.deleted_at, 'description', i.description, 'fee_pct_s', i.fee_pct_s, 'is_summary', "           \
  "i.is_summary, 'parent_id', i.parent_id, 'qty_s', i.qty_s, 'rate_s', i.rate_s, 'ref', i.ref, 'remarks', "      \
  "i.remarks, 'resource_id', i.resource_id, 'section', i.section, 'sort', i.sort, 'unit', i.unit)"
constexpr std::string_view kSelectItemSnapshots =
    "SELECT i.id, " KV_ITEM_JSON " FROM json_each(?1) j CROSS JOIN boq_items i ON i.id = j.value ORDER BY j.key";
#define KV_OF_BATCH "WHERE project_id = ?1 AND user_id = ?2 AND batch_id = ?3 AND \"table\" = "
constexpr std::string_view kFillUdfAfter =
    "UPDATE edit_log SET after = (SELECT json_group_object(CAST(v.udf_id AS TEXT), COALESCE(CAST(v.value AS TEXT), "
    "'')) FROM udf_values v WHERE v.item_id = edit_log.row_id) " KV_OF_BATCH "'udf_values'";
constexpr std::string_view kFillCodesAfter =
    "UPDATE edit_log SET after = (SELECT json_group_object(CAST(c.type_id AS TEXT), COALESCE(CAST(c.value_id AS "
    "TEXT), '')) FROM boq_item_codes c WHERE c.item_id = edit_log.row_id) " KV_OF_BATCH "'boq_item_codes'";
// An item's row with its after state read as it is written.
constexpr std::string_view kInsertItemRow =
    "INSERT INTO edit_log (project_id, user_id, batch_id, \"table\", row_id, before, after, at, label) "
    "VALUES (?1, ?2, ?3, 'boq_items', ?4, ?5, (SELECT " KV_ITEM_JSON " FROM boq_items i WHERE i.id = ?4), ?6, ?7)";
// The same for a run of new items whose ids are ?6 to ?7 without a gap, in
// id order: no before state, the after state read from each row.
constexpr std::string_view kInsertNewItemRange =
    "INSERT INTO edit_log (project_id, user_id, batch_id, \"table\", row_id, before, after, at, label) "
    "SELECT ?1, ?2, ?3, 'boq_items', i.id, NULL, " KV_ITEM_JSON ", ?4, ?5 FROM boq_items i "
    "WHERE i.id BETWEEN ?6 AND ?7 ORDER BY i.id";
constexpr std::string_view kCountItemRange = "SELECT count(*) FROM boq_items WHERE id BETWEEN ?1 AND ?2";
// The same for many items in one statement: ?6 is a JSON array of [item id,
// before text or null], written in its order.
constexpr std::string_view kInsertItemRows =
    "INSERT INTO edit_log (project_id, user_id, batch_id, \"table\", row_id, before, after, at, label) "
    "SELECT ?1, ?2, ?3, 'boq_items', r.item, r.before, (SELECT " KV_ITEM_JSON " FROM boq_items i WHERE i.id = r.item), "
    "?4, ?5 FROM (SELECT json_extract(j.value, '$[0]') AS item, json_extract(j.value, '$[1]') AS before, j.key AS n "
    "FROM json_each(?6) j) r ORDER BY r.n";
// The before states of a long list of items, held on the connection from
// the read before the change to the edit-log insert after it, so that the
// texts never leave SQLite. Numbered by the batch; cleared by each batch, and
// dropped once its rows are in the log: a drop frees the table's pages whole,
// where a delete (the connection's pre-update hook keeps SQLite from
// truncating) takes the rows out one by one.
constexpr std::string_view kCreateHeld =
    "CREATE TEMP TABLE IF NOT EXISTS held_before (n INTEGER PRIMARY KEY, item INTEGER NOT NULL, before TEXT NOT NULL)";
constexpr std::string_view kClearHeld = "DELETE FROM temp.held_before";
constexpr std::string_view kDropHeld = "DROP TABLE temp.held_before";
constexpr std::string_view kHoldItemSnapshots =
    "INSERT INTO temp.held_before (n, item, before) SELECT ?2 + j.key, i.id, " KV_ITEM_JSON
    " FROM json_each(?1) j CROSS JOIN boq_items i ON i.id = j.value";
// Held rows ?6..?7 in their order, after states read as they are written.
constexpr std::string_view kInsertHeldRows =
    "INSERT INTO edit_log (project_id, user_id, batch_id, \"table\", row_id, before, after, at, label) "
    "SELECT ?1, ?2, ?3, 'boq_items', h.item, h.before, (SELECT " KV_ITEM_JSON " FROM boq_items i WHERE i.id = h.item), "
    "?4, ?5 FROM temp.held_before h WHERE h.n BETWEEN ?6 AND ?7 ORDER BY h.n";
constexpr std::string_view kSkipChecks = "PRAGMA ignore_check_constraints = ON";
constexpr std::string_view kRunChecks = "PRAGMA ignore_check_constraints = OFF";
#undef KV_OF_BATCH
#undef KV_ITEM_JSON
constexpr std::string_view kSelectItemSnapshotsByIds =
    "SELECT bill_id, parent_id, section, ref, description, unit, qty_s, rate_s, budget_c, basis, fee_pct_s, "
    "resource_id, activity_code, remarks, sort, is_summary, deleted_at, i.id FROM json_each(?1) j "
    "CROSS JOIN boq_items i ON i.id = j.value";
constexpr std::string_view kSelectUdfSnapshot = "SELECT udf_id, value FROM udf_values WHERE item_id = ?1";
constexpr std::string_view kSelectCodeSnapshot =
    "SELECT type_id, CAST(value_id AS TEXT) FROM boq_item_codes WHERE item_id = ?1";
constexpr std::string_view kInsertEditRow =
    "INSERT INTO edit_log (project_id, user_id, batch_id, \"table\", row_id, before, after, at, label) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
constexpr std::string_view kInsertBatch =
    "INSERT INTO edit_batches (batch_id, project_id, user_id) VALUES (?1, ?2, ?3)";
// The user's undone batches of the project, their rows first.
constexpr std::string_view kDeleteRedoRows =
    "DELETE FROM edit_log WHERE project_id = ?1 AND user_id = ?2 AND batch_id IN (SELECT batch_id FROM edit_batches "
    "WHERE project_id = ?1 AND user_id = ?2 AND undone = 1)";
constexpr std::string_view kDeleteRedoBatches =
    "DELETE FROM edit_batches WHERE project_id = ?1 AND user_id = ?2 AND undone = 1";
constexpr std::string_view kCanUndo =
    "SELECT EXISTS(SELECT 1 FROM edit_batches WHERE project_id = ?1 AND user_id = ?2 AND undone = 0)";
constexpr std::string_view kCanRedo =
    "SELECT EXISTS(SELECT 1 FROM edit_batches WHERE project_id = ?1 AND user_id = ?2 AND undone = 1)";

static_assert(kItemSnapshotColumns.size() == 17);

nlohmann::json column_json(const Statement& stmt, int column) {
  switch (sqlite3_column_type(stmt.handle(), column)) {
    case SQLITE_INTEGER: return stmt.column_int64(column);
    case SQLITE_TEXT: return stmt.column_text(column);
    case SQLITE_FLOAT: {
      double v = stmt.column_double(column);
      return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json();
    }
    default: return nullptr;  // NULL, and a blob
  }
}

std::string compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A run of at least this many item rows is written with one statement.
constexpr std::size_t kItemRowRun = 64;

// True when rows [from, to) are items without a before state (new ones)
// whose ids follow one another without a gap, every one of them there.
Result<bool> new_item_range(Connection& conn, const std::vector<EditSnapshot>& rows, std::size_t from,
                            std::size_t to) {
  for (std::size_t k = from; k < to; ++k) {
    const EditSnapshot& row = rows[k];
    if (row.before || row.before_text) return false;
    if (k > from && std::int64_t(row.row_id) != std::int64_t(rows[k - 1].row_id) + 1) return false;
  }
  Statement stmt = KV_TRY(prepare(conn, kCountItemRange));
  stmt.bind_all(rows[from].row_id, rows[to - 1].row_id);
  KV_CHECK(single_row(stmt));
  return stmt.column_int64(0) == std::int64_t(to - from);
}

Result<bool> exists(Connection& conn, std::string_view sql, std::int32_t project_id, std::int32_t user_id) {
  Statement stmt = KV_TRY(prepare(conn, sql));
  stmt.bind_all(project_id, user_id);
  KV_CHECK(single_row(stmt));
  return stmt.column_int64(0) != 0;
}

Result<void> exec_sql(Connection& conn, std::string_view sql) {
  Statement stmt = KV_TRY(prepare(conn, sql));
  return run(stmt);
}

// The same for a statement the connection does not keep prepared.
Result<void> exec_text(Connection& conn, std::string_view sql) {
  if (auto done = conn.exec(sql); !done) return fail(map_db_error(done.error()));
  return ok();
}

// The snapshots of the ids (each once and not yet in the batch; `list` is
// them as a JSON array) held on the connection after the batch's last one.
Result<void> hold_item_snapshots(EditBatch& batch, Connection& conn, const std::vector<std::int32_t>& ids,
                                 const std::string& list) {
  if (batch.held == 0) {
    KV_CHECK(exec_sql(conn, kCreateHeld));
    KV_CHECK(exec_sql(conn, kClearHeld));
  }
  Statement stmt = KV_TRY(prepare(conn, kHoldItemSnapshots));
  stmt.bind_all(list, batch.held + 1);
  KV_CHECK(run(stmt));
  if (conn.changes() != std::int64_t(ids.size())) return fail(CommandError::not_found(kItemNotFound));
  batch.rows.reserve(batch.rows.size() + ids.size());
  batch.items.reserve(batch.items.size() + ids.size());
  for (std::int32_t id : ids) {
    batch.rows.push_back({std::string(kItemsTable), id, std::nullopt, std::nullopt, ++batch.held});
    batch.items.insert(id);
  }
  return ok();
}

// Runs an insert of log rows whose images are all json_object's own output,
// which the log's json_valid checks always pass: they are not run for this
// statement (parsing both images of every row again cost more than the insert
// itself), and are back on for everything after it, also after a failure.
Result<void> run_with_images_made_in_sql(Connection& conn, Statement& stmt) {
  KV_CHECK(exec_sql(conn, kSkipChecks));
  Result<void> inserted = run(stmt);
  Result<void> restored = exec_sql(conn, kRunChecks);
  KV_CHECK(inserted);
  return restored;
}

// Held rows `first` to `last` into the log.
Result<void> insert_held_rows(Connection& conn, std::int32_t project_id, std::int32_t user_id, const EditBatch& batch,
                              const std::string& at, std::int64_t first, std::int64_t last) {
  Statement held = KV_TRY(prepare(conn, kInsertHeldRows));
  held.bind_all(project_id, user_id, batch.id, at, batch.label, first, last);
  return run_with_images_made_in_sql(conn, held);
}

// The columns of an item's JSON state in json_object's order above, and
// which of them are TEXT (the others INTEGER; the table is STRICT).
constexpr std::array<std::string_view, 17> kImageColumns = {
    "activity_code", "basis", "bill_id",   "budget_c", "deleted_at",  "description", "fee_pct_s", "is_summary", "parent_id",
    "qty_s",         "rate_s", "ref",      "remarks",  "resource_id", "section",     "sort",      "unit"};
constexpr std::array<bool, 17> kImageText = {true,  true,  false, false, true,  true, false, false, false,
                                             false, false, true,  true,  false, true, false, true};
constexpr ItemStateValues::Columns kImageRead = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
constexpr std::string_view kSelectItemImages =
    "SELECT i.id, i.activity_code, i.basis, i.bill_id, i.budget_c, i.deleted_at, i.description, i.fee_pct_s, "
    "i.is_summary, i.parent_id, i.qty_s, i.rate_s, i.ref, i.remarks, i.resource_id, i.section, i.sort, i.unit "
    "FROM json_each(?1) j CROSS JOIN boq_items i ON i.id = j.value";

// A text as json_object quotes it: '"' and '\\' escaped, the control
// characters with a letter of their own as \b \t \n \f \r, the others as
// \u00XX; every other byte, from 0x80 up too, as it is.
void append_sql_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;  // the start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    out += '\\';
    switch (byte) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '\b': out += 'b'; break;
      case '\t': out += 't'; break;
      case '\n': out += 'n'; break;
      case '\f': out += 'f'; break;
      case '\r': out += 'r'; break;
      default:
        out += "u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
}

void append_integer(std::string& out, std::int64_t value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

// Writes the batch rows `first` to `last` whose states are texts already
// (the before state none for an inserted item): bound, a few dozen rows a
// statement.
Result<void> insert_imaged_rows(Connection& conn, std::int32_t project_id, std::int32_t user_id, const EditBatch& batch,
                                const std::string& at, std::size_t first, std::size_t end) {
  BatchedInsert insert(conn,
                       "edit_log (project_id, user_id, batch_id, \"table\", row_id, before, after, at, label)", 9,
                       end - first);
  auto all = [&]() -> Result<void> {
    for (std::size_t k = first; k < end; ++k) {
      const EditSnapshot& row = batch.rows[k];
      KV_CHECK(insert.add(project_id, user_id, KeptText{batch.id}, KeptText{kItemsTable}, row.row_id,
                          row.before_text ? std::optional(KeptText{*row.before_text}) : std::nullopt,
                          KeptText{*row.after_text}, KeptText{at},
                          KeptText{batch.label}));
    }
    return ok();
  };
  // The states are json_object's own text, as the held rows' are: the
  // log's json_valid checks are not run for them either.
  KV_CHECK(exec_sql(conn, kSkipChecks));
  Result<void> inserted = all();
  Result<void> restored = exec_sql(conn, kRunChecks);
  KV_CHECK(inserted);
  return restored;
}

}  // namespace

namespace {

// A row's values as image_items keeps them between the read and the states:
// a type byte each, then the integer's 8 bytes or the text's length (4 bytes)
// and bytes.
enum : char { kNullValue, kIntegerValue, kTextValue };

template <class T>
void put_raw(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}
template <class T>
T take_raw(const char*& at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  at += sizeof value;
  return value;
}

// Appends the 17 state values from the statement's `columns`; false
// for a value neither NULL, an integer nor a text (none in a STRICT table of
// INTEGER and TEXT columns).
bool append_values(std::string& read, const Statement& stmt, const ItemStateValues::Columns& columns) {
  for (int column : columns) {
    sqlite3_value* value = sqlite3_column_value(stmt.handle(), column);
    switch (sqlite3_value_type(value)) {
      case SQLITE_NULL: read += kNullValue; break;
      case SQLITE_INTEGER:
        read += kIntegerValue;
        put_raw(read, std::int64_t(sqlite3_value_int64(value)));
        break;
      case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        const auto bytes = std::uint32_t(sqlite3_value_bytes(value));
        read += kTextValue;
        put_raw(read, bytes);
        if (bytes > 0) read.append(text, bytes);
        break;
      }
      default: return false;
    }
  }
  return true;
}

CommandError misread_value() {
  return map_db_error(DbError::misuse("an item column holds neither an integer nor a text"));
}

// The state of the row kept at `at`, with where each value stands in it.
void write_state(const char* at, std::string& text, std::array<std::uint32_t, 17>& from,
                 std::array<std::uint32_t, 17>& to) {
  text += '{';
  for (std::size_t c = 0; c < kImageColumns.size(); ++c) {
    if (c > 0) text += ',';
    text += '"';
    text += kImageColumns[c];
    text += "\":";
    from[c] = std::uint32_t(text.size());
    switch (*at++) {
      case kNullValue: text += "null"; break;
      case kIntegerValue: append_integer(text, take_raw<std::int64_t>(at)); break;
      default: {
        const auto bytes = take_raw<std::uint32_t>(at);
        append_sql_json_string(text, std::string_view(at, bytes));
        at += bytes;
      }
    }
    to[c] = std::uint32_t(text.size());
  }
  text += '}';
}

// Rows an image helper thread writes the states of at least; fewer rows are
// written on the reading thread.
constexpr std::size_t kStatesPerPart = 4096;
constexpr std::size_t kStateParts = 4;

}  // namespace

ItemImages& ItemImages::operator=(ItemImages&& other) noexcept {
  join();
  read_ = std::move(other.read_);
  starts_ = std::move(other.starts_);
  states_ = std::move(other.states_);
  images_ = std::move(other.images_);
  parts_ = std::move(other.parts_);
  by_item_ = std::move(other.by_item_);
  written_ = std::move(other.written_);
  values_ = std::move(other.values_);
  afters_ = std::move(other.afters_);
  return *this;
}

void ItemImages::join() {
  for (auto& part : parts_) {
    if (part.valid()) part.wait();
  }
  parts_.clear();
}

void ItemStateValues::reserve(std::size_t items) {
  bytes_.reserve(items * 320);
  at_.reserve(items);
}

Result<void> ItemStateValues::add(std::int32_t item_id, const Statement& stmt, const Columns& columns) {
  const std::size_t at = bytes_.size();
  if (!append_values(bytes_, stmt, columns)) return fail(misread_value());
  ascending_ = ascending_ && (at_.empty() || at_.back().first < item_id);
  at_.emplace_back(item_id, at);
  return ok();
}

Result<ItemImages> image_items(EditBatch& batch, Connection& conn, const std::vector<std::int32_t>& item_ids,
                               ItemStateValues* read_before) {
  ItemImages images;
  std::unordered_set<std::int32_t> listed;
  listed.reserve(item_ids.size());
  std::vector<std::int32_t> fresh;
  fresh.reserve(item_ids.size());
  std::string list = "[";
  bool all_read = read_before != nullptr;
  if (all_read && !read_before->ascending_) {
    std::sort(read_before->at_.begin(), read_before->at_.end());
    read_before->ascending_ = true;
  }
  // Where the caller's values of the id start, if it read them.
  auto read_at = [&](std::int32_t id) -> std::optional<std::size_t> {
    const auto& at = read_before->at_;
    auto found = std::lower_bound(at.begin(), at.end(), id, [](const auto& a, std::int32_t b) { return a.first < b; });
    if (found == at.end() || found->first != id) return std::nullopt;
    return found->second;
  };
  std::vector<std::size_t> starts;
  if (all_read) starts.reserve(item_ids.size());
  for (std::int32_t id : item_ids) {
    if (batch.items.contains(id) || !listed.insert(id).second) continue;
    fresh.push_back(id);
    if (all_read) {
      const auto at = read_at(id);
      all_read = at.has_value();
      if (at) starts.push_back(*at);
    }
    if (list.size() > 1) list += ',';
    append_integer(list, id);
  }
  list += ']';
  if (listed.empty()) return images;
  if (all_read) {
    // The caller's values, in the order of the ids.
    images.read_ = std::move(read_before->bytes_);
    images.starts_ = std::move(starts);
    images.images_.reserve(fresh.size());
    images.by_item_.reserve(fresh.size());
    batch.rows.reserve(batch.rows.size() + fresh.size());
    batch.items.reserve(batch.items.size() + fresh.size());
    for (std::int32_t id : fresh) {
      images.by_item_.emplace(id, std::uint32_t(images.images_.size()));
      images.images_.emplace_back().row = batch.rows.size();
      batch.items.insert(id);
      batch.rows.push_back({std::string(kItemsTable), id, std::nullopt, std::nullopt});
    }
    read_before->at_.clear();
    images.write_before_states();
    return images;
  }
  Statement stmt = KV_TRY(prepare(conn, kSelectItemImages));
  stmt.bind(1, KeptText{list});
  images.images_.reserve(listed.size());
  images.starts_.reserve(listed.size());
  images.by_item_.reserve(listed.size());
  std::vector<EditSnapshot> rows;
  rows.reserve(listed.size());
  // The values are read here; their states are written beside what the
  // change does next, on threads of their own for a long list.
  std::string& read = images.read_;
  read.reserve(listed.size() * 384);
  while (KV_TRY(step(stmt))) {
    images.starts_.push_back(read.size());
    if (!append_values(read, stmt, kImageRead)) return fail(misread_value());
    const std::int32_t id = stmt.column_int32(0);
    ItemImages::Image& image = images.images_.emplace_back();
    image.row = batch.rows.size() + rows.size();
    images.by_item_.emplace(id, std::uint32_t(images.images_.size() - 1));
    rows.push_back({std::string(kItemsTable), id, std::nullopt, std::nullopt});
  }
  if (rows.size() != listed.size()) return fail(CommandError::not_found(kItemNotFound));
  batch.rows.reserve(batch.rows.size() + rows.size());
  batch.items.reserve(batch.items.size() + rows.size());
  for (EditSnapshot& row : rows) {
    batch.items.insert(row.row_id);
    batch.rows.push_back(std::move(row));
  }
  images.write_before_states();
  return images;
}

void ItemImages::write_before_states() {
  // Each part writes the states of its own rows only; the buffers stay where
  // they are when the images move.
  const std::size_t count = images_.size();
  states_.resize(count);
  const std::vector<PartRange> parts = part_ranges(count, kStatesPerPart, kStateParts);
  const char* read_at = read_.data();
  const std::size_t* starts = starts_.data();
  std::string* states = states_.data();
  Image* held = images_.data();
  auto write_part = [=](std::size_t first, std::size_t last) {
    for (std::size_t k = first; k < last; ++k) {
      states[k].reserve(512);
      write_state(read_at + starts[k], states[k], held[k].from, held[k].to);
    }
  };
  if (parts.size() == 1) {
    write_part(0, count);
    return;
  }
  for (const PartRange& part : parts) parts_.push_back(std::async(std::launch::async, write_part, part.from, part.to));
}

int ItemImages::column_of(std::string_view name) {
  const auto column = std::find(kImageColumns.begin(), kImageColumns.end(), name);
  return column == kImageColumns.end() ? -1 : int(column - kImageColumns.begin());
}

void ItemImages::written(std::int32_t item_id, int column, const CellValue& value) {
  const auto image = by_item_.find(item_id);
  if (image == by_item_.end()) return;
  Image& held = images_[image->second];
  if (column < 0) {
    held.unknown = true;
    return;
  }
  const auto c = std::size_t(column);
  const std::size_t from = values_.size();
  if (std::holds_alternative<std::monostate>(value)) values_ += "null";
  else if (const auto* text = std::get_if<std::string>(&value); text && kImageText[c]) append_sql_json_string(values_, *text);
  else if (const auto* number = std::get_if<std::int64_t>(&value); number && !kImageText[c]) append_integer(values_, *number);
  else held.unknown = true;  // SQLite would convert it to the column's type
  written_.push_back({image->second, std::uint32_t(c), from, values_.size()});
}

void ItemImages::write_after_states() {
  join();
  // By image, then column; of the values of one column the last written stands.
  std::stable_sort(written_.begin(), written_.end(), [](const Value& a, const Value& b) {
    return a.image != b.image ? a.image < b.image : a.column < b.column;
  });
  afters_.resize(images_.size());
  const Value* written = written_.data();
  const char* values = values_.data();
  const std::string* states = states_.data();
  const Image* images = images_.data();
  std::optional<std::string>* afters = afters_.data();
  // The images of the values [first, last), which hold whole images.
  auto write_part = [=](std::size_t first, std::size_t last) {
    for (std::size_t k = first; k < last;) {
      std::size_t end = k;
      while (end < last && written[end].image == written[k].image) ++end;
      const Image& image = images[written[k].image];
      if (!image.unknown) {
        const std::string& before = states[written[k].image];
        std::string& after = afters[written[k].image].emplace();
        after.reserve(before.size() + 64);
        std::size_t at = 0;
        for (std::size_t v = k; v < end; ++v) {
          if (v + 1 < end && written[v + 1].column == written[v].column) continue;
          const Value& value = written[v];
          after.append(before, at, image.from[value.column] - at);
          after.append(values + value.from, value.to - value.from);
          at = image.to[value.column];
        }
        after.append(before, at, std::string::npos);
      }
      k = end;
    }
  };
  const std::size_t count = written_.size();
  const std::vector<PartRange> parts = part_ranges(count, kStatesPerPart, kStateParts);
  if (parts.size() == 1) {
    write_part(0, count);
    return;
  }
  // Each part ends where its range does, or later to hold its last image whole.
  std::size_t first = 0;
  for (std::size_t part = 0; part < parts.size() && first < count; ++part) {
    std::size_t last = std::max(first, parts[part].to);
    while (last < count && last > 0 && written_[last].image == written_[last - 1].image) ++last;
    parts_.push_back(std::async(std::launch::async, write_part, first, last));
    first = last;
  }
}

void ItemImages::finish(EditBatch& batch) {
  join();
  for (std::size_t k = 0; k < images_.size(); ++k) {
    EditSnapshot& row = batch.rows[images_[k].row];
    row.before_text = std::move(states_[k]);
    if (k < afters_.size()) row.after_text = std::move(afters_[k]);
  }
}

EditBatch new_edit_batch(std::string label) { return EditBatch{new_ulid(), std::move(label), {}, {}}; }

Result<void> snapshot_item(EditBatch& batch, Connection& conn, std::int32_t item_id) {
  if (batch.items.contains(item_id)) return ok();
  nlohmann::json before = KV_TRY(item_row_json(conn, item_id));
  batch.rows.push_back({std::string(kItemsTable), item_id, std::move(before)});
  batch.items.insert(item_id);
  return ok();
}

Result<void> snapshot_items(EditBatch& batch, Connection& conn, const std::vector<std::int32_t>& item_ids) {
  std::vector<std::int32_t> fresh;
  std::unordered_set<std::int32_t> listed;
  fresh.reserve(item_ids.size());
  listed.reserve(item_ids.size());
  for (std::int32_t id : item_ids) {
    if (!batch.items.contains(id) && listed.insert(id).second) fresh.push_back(id);
  }
  if (fresh.empty()) return ok();
  std::string list = "[";
  for (std::int32_t id : fresh) {
    if (list.size() > 1) list += ',';
    list += std::to_string(id);
  }
  list += ']';
  if (fresh.size() >= kItemRowRun) return hold_item_snapshots(batch, conn, fresh, list);
  Statement stmt = KV_TRY(prepare(conn, kSelectItemSnapshots));
  stmt.bind(1, list);
  std::vector<EditSnapshot> rows;
  rows.reserve(fresh.size());
  while (KV_TRY(step(stmt))) {
    rows.push_back({std::string(kItemsTable), stmt.column_int32(0), std::nullopt, stmt.column_text(1)});
  }
  if (rows.size() != fresh.size()) return fail(CommandError::not_found(kItemNotFound));
  for (EditSnapshot& row : rows) {
    batch.items.insert(row.row_id);
    batch.rows.push_back(std::move(row));
  }
  return ok();
}

void log_inserted_item(EditBatch& batch, std::int32_t item_id) {
  batch.rows.push_back({std::string(kItemsTable), item_id, std::nullopt});
  batch.items.insert(item_id);
}

namespace {

// An item row's value of the state's column c (kImageColumns), as json_object
// writes it: the row as inserted, so never deleted.
void append_item_value(std::string& out, const ItemRow& item, std::size_t c) {
  auto text = [&](std::string_view value) { append_sql_json_string(out, value); };
  auto integer = [&](std::optional<std::int64_t> value) {
    if (value) append_integer(out, *value);
    else out += "null";
  };
  static_assert(kImageColumns[0] == "activity_code" && kImageColumns[1] == "basis" && kImageColumns[2] == "bill_id" &&
                kImageColumns[3] == "budget_c" && kImageColumns[4] == "deleted_at" &&
                kImageColumns[5] == "description" && kImageColumns[6] == "fee_pct_s" &&
                kImageColumns[7] == "is_summary" && kImageColumns[8] == "parent_id" && kImageColumns[9] == "qty_s" &&
                kImageColumns[10] == "rate_s" && kImageColumns[11] == "ref" && kImageColumns[12] == "remarks" &&
                kImageColumns[13] == "resource_id" && kImageColumns[14] == "section" && kImageColumns[15] == "sort" &&
                kImageColumns[16] == "unit");
  switch (c) {
    case 0: return text(item.activity_code);
    case 1: return item.basis ? text(*item.basis) : integer(std::nullopt);
    case 2: return integer(item.bill_id);
    case 3: return integer(item.budget_c);
    case 4: return integer(std::nullopt);
    case 5: return text(item.description);
    case 6: return integer(item.fee_pct_s);
    case 7: return integer(item.is_summary ? 1 : 0);
    case 8: return integer(item.parent_id);
    case 9: return integer(item.qty_s);
    case 10: return integer(item.rate_s);
    case 11: return text(item.reference);
    case 12: return text(item.remarks);
    case 13: return integer(item.resource_id);
    case 14: return text(item.section);
    case 15: return integer(item.sort);
    default: return text(item.unit);
  }
}

}  // namespace

std::vector<std::string> inserted_item_states(const std::vector<ItemRow>& items) {
  std::vector<std::string> states(items.size());
  const std::vector<PartRange> parts = part_ranges(items.size(), kStatesPerPart, kStateParts);
  run_parts(parts, [&](std::size_t, std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      const ItemRow& item = items[k];
      std::string& out = states[k];
      out.reserve(224 + item.description.size() + item.reference.size() + item.remarks.size() + item.unit.size() +
                  item.section.size() + item.activity_code.size());
      for (std::size_t c = 0; c < kImageColumns.size(); ++c) {
        out += c ? ",\"" : "{\"";
        out += kImageColumns[c];
        out += "\":";
        append_item_value(out, item, c);
      }
      out += '}';
    }
  });
  return states;
}

void state_inserted_items(EditBatch& batch, const std::vector<ItemRow>& items, std::vector<std::string> states) {
  if (items.empty() || states.size() != items.size()) return;
  auto first = std::find_if(batch.rows.begin(), batch.rows.end(), [&](const EditSnapshot& row) {
    return row.table == kItemsTable && row.row_id == items.front().id;
  });
  if (std::size_t(batch.rows.end() - first) < items.size()) return;
  for (std::size_t k = 0; k < items.size(); ++k) {
    const EditSnapshot& row = first[std::ptrdiff_t(k)];
    if (row.table != kItemsTable || row.row_id != items[k].id || row.before || row.before_text || row.held) return;
  }
  for (std::size_t k = 0; k < items.size(); ++k) first[std::ptrdiff_t(k)].after_text = std::move(states[k]);
}

void log_inserted_bill(EditBatch& batch, std::int32_t bill_id) {
  batch.rows.push_back({std::string(kBillsTable), bill_id, std::nullopt});
}

void push_link_snapshot(EditBatch& batch, std::string_view table, std::int32_t item_id, nlohmann::json before) {
  batch.rows.push_back({std::string(table), item_id, std::move(before)});
}

nlohmann::json snapshot_of(const Statement& stmt) {
  nlohmann::json snapshot = nlohmann::json::object();
  for (int i = 0; i < int(kItemSnapshotColumns.size()); ++i) {
    snapshot[std::string(kItemSnapshotColumns[i])] = column_json(stmt, i);
  }
  return snapshot;
}

Result<nlohmann::json> item_row_json(Connection& conn, std::int32_t item_id) {
  Statement stmt = KV_TRY(prepare(conn, kSelectItemSnapshot));
  stmt.bind(1, item_id);
  if (!KV_TRY(step(stmt))) return fail(CommandError::not_found(kItemNotFound));
  return snapshot_of(stmt);
}

Result<std::unordered_map<std::int32_t, nlohmann::json>> item_rows_json(Connection& conn,
                                                                         const std::vector<std::int32_t>& item_ids) {
  std::unordered_map<std::int32_t, nlohmann::json> out;
  if (item_ids.empty()) return out;
  std::unordered_set<std::int32_t> listed;
  std::string list = "[";
  for (std::int32_t id : item_ids) {
    if (!listed.insert(id).second) continue;
    if (list.size() > 1) list += ',';
    list += std::to_string(id);
  }
  list += ']';
  Statement stmt = KV_TRY(prepare(conn, kSelectItemSnapshotsByIds));
  stmt.bind(1, list);
  out.reserve(listed.size());
  while (KV_TRY(step(stmt))) out.emplace(stmt.column_int32(17), snapshot_of(stmt));
  return out;
}

Result<nlohmann::json> item_links_snapshot(Connection& conn, std::string_view table, std::int32_t item_id) {
  Statement stmt = KV_TRY(prepare(conn, table == kUdfTable ? kSelectUdfSnapshot : kSelectCodeSnapshot));
  stmt.bind(1, item_id);
  nlohmann::json snapshot = nlohmann::json::object();
  while (KV_TRY(step(stmt))) snapshot[std::to_string(stmt.column_int32(0))] = stmt.column_text(1);
  return snapshot;
}

Result<AuditEvent> record_edit_batch(Connection& conn, const EditBatch& batch, std::int32_t user_id,
                                     std::int32_t project_id) {
  const std::string at = now_rfc3339();
  Statement insert = KV_TRY(prepare(conn, kInsertEditRow));
  Statement insert_item = KV_TRY(prepare(conn, kInsertItemRow));
  bool udfs = false, codes = false;
  for (std::size_t at_row = 0; at_row < batch.rows.size(); ++at_row) {
    const EditSnapshot& row = batch.rows[at_row];
    udfs = udfs || row.table == kUdfTable;
    codes = codes || row.table == kCodesTable;
    if (row.table == kItemsTable && row.after_text) {
      // States written already go in bound, in the same order.
      std::size_t end = at_row + 1;
      while (end < batch.rows.size() && batch.rows[end].table == kItemsTable && batch.rows[end].after_text) {
        ++end;
      }
      KV_CHECK(insert_imaged_rows(conn, project_id, user_id, batch, at, at_row, end));
      at_row = end - 1;
      continue;
    }
    if (row.table == kItemsTable && row.held) {
      // Held before states go in with one statement per run of them.
      std::size_t end = at_row + 1;
      while (end < batch.rows.size() && batch.rows[end].table == kItemsTable &&
             batch.rows[end].held == row.held + std::int64_t(end - at_row)) {
        ++end;
      }
      KV_CHECK(insert_held_rows(conn, project_id, user_id, batch, at, row.held, batch.rows[end - 1].held));
      at_row = end - 1;
      continue;
    }
    if (row.table == kItemsTable) {
      // A long run of item rows (pasted rows, a replacement over many items)
      // goes in with one statement, in the same order.
      std::size_t end = at_row;
      while (end < batch.rows.size() && batch.rows[end].table == kItemsTable && !batch.rows[end].held &&
             !batch.rows[end].after_text) {
        ++end;
      }
      if (end - at_row >= kItemRowRun) {
        std::string list = "[";
        if (KV_TRY(new_item_range(conn, batch.rows, at_row, end))) {
          // Rows just inserted: one read of their id range, no list to unpack.
          Statement range = KV_TRY(prepare(conn, kInsertNewItemRange));
          range.bind_all(project_id, user_id, batch.id, at, batch.label, batch.rows[at_row].row_id,
                         batch.rows[end - 1].row_id);
          KV_CHECK(run_with_images_made_in_sql(conn, range));
          at_row = end - 1;
          continue;
        }
        for (std::size_t k = at_row; k < end; ++k) {
          const EditSnapshot& item = batch.rows[k];
          if (k > at_row) list += ',';
          list += '[';
          list += std::to_string(item.row_id);
          list += ',';
          if (item.before_text) append_json_string(list, *item.before_text);
          else if (item.before) append_json_string(list, compact(*item.before));
          else list += "null";
          list += ']';
        }
        list += ']';
        Statement many = KV_TRY(prepare(conn, kInsertItemRows));
        many.bind_all(project_id, user_id, batch.id, at, batch.label, list);
        KV_CHECK(run(many));
        at_row = end - 1;
        continue;
      }
    }
    std::optional<std::string> before = row.before_text;
    if (!before && row.before) before = compact(*row.before);
    if (row.table == kItemsTable) {
      // The after state of an item is read as its row is written.
      insert_item.reset();
      insert_item.bind_all(project_id, user_id, batch.id, row.row_id, before, at, batch.label);
      KV_CHECK(run(insert_item));
      continue;
    }
    insert.reset();
    // A created bill's after state is its being there.
    const std::optional<std::string> after =
        row.table == kBillsTable ? std::optional<std::string>(R"({"deleted_at":null})") : std::nullopt;
    insert.bind_all(project_id, user_id, batch.id, row.table, row.row_id, before, after, at, batch.label);
    KV_CHECK(run(insert));
  }
  // The after states of the other tables, read now, one statement per table.
  for (auto [sql, wanted] : {std::pair{kFillUdfAfter, udfs}, std::pair{kFillCodesAfter, codes}}) {
    if (!wanted) continue;
    Statement fill = KV_TRY(prepare(conn, sql));
    fill.bind_all(project_id, user_id, batch.id);
    KV_CHECK(run(fill));
  }
  if (batch.held) KV_CHECK(exec_text(conn, kDropHeld));
  for (std::string_view sql : {kDeleteRedoRows, kDeleteRedoBatches}) {
    Statement redo = KV_TRY(prepare(conn, sql));
    redo.bind_all(project_id, user_id);
    KV_CHECK(run(redo));
  }
  // An empty batch has nothing to undo.
  if (!batch.rows.empty()) {
    Statement done = KV_TRY(prepare(conn, kInsertBatch));
    done.bind_all(batch.id, project_id, user_id);
    KV_CHECK(run(done));
  }

  AuditEvent event;
  event.entity = "boq";
  event.action = batch.label;
  Json after = Json::object();
  after["batch"] = batch.id;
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
