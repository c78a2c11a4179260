#include "repo/boq/undo.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <sqlite3.h>

#include "base/flat_json.hpp"
#include "base/utf8_chars.hpp"
#include "domain/boq/text.hpp"
#include "base/clock.hpp"
#include "repo/boq/edit_log.hpp"
#include "repo/boq/fts.hpp"
#include "repo/boq/items.hpp"
#include "repo/boq/sql.hpp"

namespace kv::boq {

namespace {

constexpr std::string_view kNewestDone =
    "SELECT id, batch_id FROM edit_batches WHERE project_id = ?1 AND user_id = ?2 AND undone = 0 ORDER BY id DESC "
    "LIMIT 1";
constexpr std::string_view kOldestUndone =
    "SELECT id, batch_id FROM edit_batches WHERE project_id = ?1 AND user_id = ?2 AND undone = 1 ORDER BY id ASC "
    "LIMIT 1";
// Batch ids are unique; the project and user narrow the read to the log's
// index. Each item row comes with its item's 17 columns as they stand (NULL
// id when there is none), read before anything is written.
std::string batch_rows_sql() {
  std::string columns;
  for (std::string_view name : kItemSnapshotColumns) columns += fmt::format(", i.{}", name);
  return fmt::format(
      "SELECT e.id, e.\"table\", e.row_id, e.before, e.after, i.id{} FROM edit_log e LEFT JOIN boq_items i ON "
      "e.\"table\" = 'boq_items' AND i.id = e.row_id WHERE e.project_id = ?2 AND e.user_id = ?3 AND e.batch_id = ?1 "
      "ORDER BY e.id",
      columns);
}
constexpr int kItemIdColumn = 5;  // then its 17 columns
constexpr std::string_view kItemImages =
    "SELECT e.before, e.after FROM json_each(?1) j CROSS JOIN edit_log e ON e.id = j.value ORDER BY j.key";
constexpr std::string_view kMarkBatch = "UPDATE edit_batches SET undone = ?2 WHERE id = ?1";
constexpr std::string_view kSoftDelete = "UPDATE boq_items SET deleted_at = ?2 WHERE id = ?1";
constexpr std::string_view kDeleteUdfs = "DELETE FROM udf_values WHERE item_id = ?1";
constexpr std::string_view kInsertUdf = "INSERT INTO udf_values (udf_id, item_id, value) VALUES (?1, ?2, ?3)";
constexpr std::string_view kDeleteCodes = "DELETE FROM boq_item_codes WHERE item_id = ?1";
// An assignment comes back only while its type and value are live.
constexpr std::string_view kInsertCode =
    "INSERT INTO boq_item_codes (item_id, type_id, value_id) SELECT ?1, ?2, ?3 WHERE EXISTS (SELECT 1 FROM "
    "code_types t JOIN code_values v ON v.type_id = t.id WHERE t.id = ?2 AND v.id = ?3 AND t.deleted_at IS NULL AND "
    "v.deleted_at IS NULL)";
// A created bill goes on undo only while no live item is in it (another
// user's rows may have gone there since), and comes back on redo.
constexpr std::string_view kDeleteCreatedBill =
    "UPDATE bills SET deleted_at = ?2, updated_at = ?2 WHERE id = ?1 AND deleted_at IS NULL AND NOT EXISTS (SELECT 1 "
    "FROM boq_items WHERE bill_id = ?1 AND deleted_at IS NULL)";
constexpr std::string_view kRestoreCreatedBill =
    "UPDATE bills SET deleted_at = NULL, updated_at = ?2 WHERE id = ?1 AND deleted_at IS NOT NULL";
constexpr std::string_view kResourceLive = "SELECT EXISTS(SELECT 1 FROM resources WHERE id = ?1 AND deleted_at IS NULL)";

constexpr std::array<std::string_view, 4> kStructureKeys = {"parent_id", "bill_id", "deleted_at", "sort"};

struct LogRow {
  std::int64_t log_id = 0;
  std::string table;
  std::int32_t row_id = 0;
  std::optional<std::string> before;
  std::optional<std::string> after;
};

// Binds one snapshot member as its column value.
void bind_json(Statement& stmt, int index, const nlohmann::json& v) {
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
  if (stmt.column_int64(0) == 0) *it = nullptr;
  return ok();
}

std::int32_t int_or_zero(std::string_view text) { return read_int32(text).value_or(0); }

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

namespace {

// An image keeps a stored text's bytes as they stood in the row, UTF-8 or not,
// but the JSON reader takes only UTF-8. For the read, each byte that is not
// UTF-8 becomes a code point of its own, U+10FF00 plus the byte (the last
// private plane: four bytes F4 8F BE|BF xx), turned back into the byte in
// every text read. An image that holds such code points itself is not read so.
constexpr std::string_view kStandInLeads[] = {"\xF4\x8F\xBE", "\xF4\x8F\xBF"};

std::string stand_in_bytes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 64);
  while (!text.empty()) {
    const std::size_t bad = first_invalid_utf8(text);
    out.append(text.substr(0, bad));
    if (bad == std::string_view::npos) break;
    append_utf8(char32_t(0x10FF00 + static_cast<unsigned char>(text[bad])), out);
    text.remove_prefix(bad + 1);
  }
  return out;
}

void restore_bytes(nlohmann::json& value) {
  if (value.is_object() || value.is_array()) {
    for (auto& member : value) restore_bytes(member);
    return;
  }
  if (!value.is_string()) return;
  std::string& text = value.get_ref<std::string&>();
  std::size_t at = text.find("\xF4\x8F");
  if (at == std::string::npos) return;
  std::string out = text.substr(0, at);
  for (; at < text.size(); ++at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    if (at + 3 < text.size() && byte(0) == 0xF4 && byte(1) == 0x8F && (byte(2) & 0xFE) == 0xBE) {
      out += char(0x80 + ((byte(2) & 1) << 6) + (byte(3) & 0x3F));
      at += 3;
    } else {
      out += text[at];
    }
  }
  text = std::move(out);
}

}  // namespace

Result<std::optional<nlohmann::json>> parse_snapshot(const std::optional<std::string>& text) {
  if (!text) return std::optional<nlohmann::json>();
  nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
  if (value.is_discarded() && !is_valid_utf8(*text) &&
      std::none_of(std::begin(kStandInLeads), std::end(kStandInLeads),
                   [&](std::string_view lead) { return text->find(lead) != std::string::npos; })) {
    value = nlohmann::json::parse(stand_in_bytes(*text), nullptr, false);
    if (!value.is_discarded()) restore_bytes(value);
  }
  if (value.is_discarded()) return fail(CommandError::invalid(kUnreadableHistory));
  if (!value.is_object()) return std::optional<nlohmann::json>();
  return std::optional<nlohmann::json>(std::move(value));
}

bool structure_changed(const nlohmann::json& current, const std::optional<nlohmann::json>& target) {
  if (!target) return true;
  for (std::string_view key : kStructureKeys) {
    auto a = current.find(key);
    auto b = target->find(key);
    bool in_a = a != current.end();
    bool in_b = b != target->end();
    if (in_a != in_b) return true;
    if (in_a && *a != *b) return true;
  }
  return false;
}

bool changed_since(const nlohmann::json& current, const nlohmann::json& expected) {
  for (auto it = expected.begin(); it != expected.end(); ++it) {
    if (it.key() == "sort") continue;
    auto now = current.find(it.key());
    if (now == current.end() || *now != it.value()) return true;
  }
  return false;
}

namespace {

// Restores the rows one by one from their parsed images.
Result<void> undo_one_by_one(Connection& conn, std::vector<LogRow>& rows, bool redo, UndoStep& out,
                             std::set<std::int64_t>& bills) {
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
    images[i].target = KV_TRY(parse_snapshot(redo ? row.after : row.before));
    images[i].expected = KV_TRY(parse_snapshot(redo ? row.before : row.after));
    if (row.table != kItemsTable || !images[i].target) continue;
    auto state = states.find(row.row_id);
    if (state != states.end() && indexed_text_changes(state->second, *images[i].target)) reindexed.push_back(row.row_id);
  }
  std::optional<HeldIndex> index;
  if (reindexed.size() >= kBulkIndexRows) {
    index.emplace(KV_TRY(HeldIndex::hold(conn)));
    KV_CHECK(index->remove_entries(reindexed));
  }

  Statement soft_delete = KV_TRY(prepare(conn, kSoftDelete));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const LogRow& row = rows[i];
    std::optional<nlohmann::json>& target = images[i].target;
    std::optional<nlohmann::json>& expected = images[i].expected;
    if (row.table == kItemsTable) {
      KV_CHECK(drop_deleted_resource(conn, target));
      KV_CHECK(drop_deleted_resource(conn, expected));
      auto state = states.find(row.row_id);
      if (state == states.end()) return fail(CommandError::not_found(kItemNotFound));
      const nlohmann::json& current = state->second;
      const bool outline = structure_changed(current, target);
      if (outline) out.reload = true;
      if (expected && changed_since(current, *expected)) return fail(CommandError::invalid(kCannotUndo));
      if (target) {
        KV_CHECK(restore_item_row(conn, row.row_id, *target, current));
      } else {
        soft_delete.reset();
        soft_delete.bind_all(row.row_id, now_rfc3339());
        KV_CHECK(run(soft_delete));
      }
      // Only a bill whose outline the step changes has sorts to even out.
      if (auto bill = current.find("bill_id"); outline && bill != current.end() && bill->is_number_integer()) {
        bills.insert(bill->get<std::int64_t>());
      }
    } else if (row.table == kUdfTable || row.table == kCodesTable) {
      if (target) KV_CHECK(restore_links(conn, row.table, row.row_id, *target));
    }
  }
  if (index) {
    KV_CHECK(index->add_entries(reindexed));
    KV_CHECK(index->release());
  }
  return ok();
}

// The same over many item rows, decided and written in SQL from the stored
// images: one read answers, per row, whether the item is there, whether it
// still holds the expected image, which columns of the target are present and
// which differ; then each differing column is written with one statement.
// The rules are those of the one-by-one path: a member compares equal only
// with the same kind of value (a number with a number, a text with the same
// bytes, null with NULL; true, false, objects and arrays with nothing), a
// resource id of a deleted resource reads as null, sort is not compared with
// the expected image.
constexpr std::uint32_t kAllColumns = (1u << kItemSnapshotColumns.size()) - 1;
constexpr int kDiffShift = 17;
static_assert(kItemSnapshotColumns.size() == kDiffShift);

std::uint32_t column_bits(std::initializer_list<std::string_view> names) {
  std::uint32_t bits = 0;
  for (std::string_view name : names) {
    for (std::size_t k = 0; k < kItemSnapshotColumns.size(); ++k) {
      if (kItemSnapshotColumns[k] == name) bits |= 1u << k;
    }
  }
  return bits;
}

// SQL of one image member `j` (a json_each row) against the item `i`.
std::string member_bit() {
  std::string sql = "CASE j.key";
  for (std::size_t k = 0; k < kItemSnapshotColumns.size(); ++k) {
    sql += fmt::format(" WHEN '{}' THEN {}", kItemSnapshotColumns[k], 1u << k);
  }
  return sql + " ELSE 0 END";
}

std::string member_same() {
  std::string column = "CASE j.key";
  for (std::string_view name : kItemSnapshotColumns) column += fmt::format(" WHEN '{0}' THEN i.{0}", name);
  column += " END";
  return fmt::format(
      "CASE WHEN j.key = 'resource_id' AND j.type = 'integer' AND NOT EXISTS (SELECT 1 FROM resources r WHERE "
      "r.id = j.atom AND r.deleted_at IS NULL) THEN ({0}) IS NULL WHEN j.type IN ('true', 'false', 'object', "
      "'array') THEN 0 ELSE ({0}) IS j.atom END",
      column);
}

// The bits of column `name` (number k) for the image text `image` against
// item `i`: 0 when the image lacks the member, `present` when it holds the
// column's value, `differs` otherwise.
std::string column_bits_sql(std::string_view image, std::string_view name, std::uint64_t present,
                            std::uint64_t differs) {
  const std::string value = fmt::format("json_extract({}, '$.{}')", image, name);
  std::string bits = fmt::format(
      "CASE json_type({0}, '$.{1}') WHEN 'null' THEN CASE WHEN i.{1} IS NULL THEN {3} ELSE {4} END "
      "WHEN 'integer' THEN CASE WHEN i.{1} IS {2} THEN {3} ELSE {4} END "
      "WHEN 'real' THEN CASE WHEN i.{1} IS {2} THEN {3} ELSE {4} END "
      "WHEN 'text' THEN CASE WHEN i.{1} IS {2} THEN {3} ELSE {4} END "
      "WHEN 'true' THEN {4} WHEN 'false' THEN {4} WHEN 'object' THEN {4} WHEN 'array' THEN {4} ELSE 0 END",
      image, name, value, present, differs);
  if (name == "resource_id") {
    bits = fmt::format(
        "CASE WHEN json_type({0}, '$.resource_id') = 'integer' AND NOT EXISTS (SELECT 1 FROM resources r WHERE "
        "r.id = {1} AND r.deleted_at IS NULL) THEN CASE WHEN i.resource_id IS NULL THEN {3} ELSE {4} END ELSE {2} END",
        image, value, bits, present, differs);
  }
  return bits;
}

// The item's snapshot as the edit log stores it (keys in ascending order).
std::string item_image_sql() {
  std::vector<std::string_view> names(kItemSnapshotColumns.begin(), kItemSnapshotColumns.end());
  std::sort(names.begin(), names.end());
  std::string sql = "json_object(";
  for (std::size_t k = 0; k < names.size(); ++k) sql += fmt::format("{}'{}', i.{}", k ? ", " : "", names[k], names[k]);
  return sql + ")";
}

// Per listed log row, in list order: the log id, whether the item is there,
// whether the target is an image, its present and differing columns (bits
// 0-16 and 17-33), whether the expected image no longer holds, the item's
// bill. An expected image that is the item's snapshot text itself holds
// (unless the item points to a deleted resource); any other is compared
// member by member.
std::string item_checks_sql(std::string_view target, std::string_view expected) {
  const std::string t = fmt::format("e.{}", target);
  std::string bits = "0";
  for (std::size_t k = 0; k < kItemSnapshotColumns.size(); ++k) {
    const std::string_view name = kItemSnapshotColumns[k];
    bits += " + " + column_bits_sql(t, name, std::uint64_t{1} << k,
                                    (std::uint64_t{1} << k) + (std::uint64_t{1} << (k + kDiffShift)));
  }
  return fmt::format(
      "SELECT e.id, i.id IS NOT NULL, json_type(e.{0}) IS 'object', "
      "CASE WHEN i.id IS NOT NULL AND json_type(e.{0}) IS 'object' THEN {2} ELSE 0 END, "
      "CASE WHEN i.id IS NULL OR json_type(e.{1}) IS NOT 'object' THEN 0 "
      "WHEN e.{1} = {3} AND (i.resource_id IS NULL OR EXISTS (SELECT 1 FROM resources r WHERE r.id = i.resource_id "
      "AND r.deleted_at IS NULL)) THEN 0 "
      "ELSE EXISTS (SELECT 1 FROM json_each(e.{1}) j WHERE j.key <> 'sort' AND (({4}) = 0 OR NOT ({5}))) END, "
      "i.bill_id "
      "FROM json_each(?1) l CROSS JOIN edit_log e ON e.id = l.value LEFT JOIN boq_items i ON i.id = e.row_id "
      "ORDER BY l.key",
      target, expected, bits, item_image_sql(), member_bit(), member_same());
}

// Writes one column of the listed log rows' items from their target images,
// converted as the one-by-one path binds them.
std::string column_write_sql(std::string_view column, std::string_view target) {
  std::string value = fmt::format(
      "CASE json_type(e.{0}, '$.{1}') WHEN 'real' THEN CAST(json_extract(e.{0}, '$.{1}') AS INTEGER) WHEN 'true' "
      "THEN 1 WHEN 'false' THEN 0 ELSE json_extract(e.{0}, '$.{1}') END",
      target, column);
  if (column == "resource_id") {
    value = fmt::format(
        "CASE WHEN json_type(e.{0}, '$.resource_id') = 'integer' AND NOT EXISTS (SELECT 1 FROM resources r WHERE "
        "r.id = json_extract(e.{0}, '$.resource_id') AND r.deleted_at IS NULL) THEN NULL ELSE {1} END",
        target, value);
  }
  return fmt::format(
      "UPDATE boq_items SET {0} = {1} FROM json_each(?1) l JOIN edit_log e ON e.id = l.value "
      "WHERE boq_items.id = e.row_id",
      column, value);
}

constexpr std::string_view kStampItems =
    "UPDATE boq_items SET updated_at = ?2 WHERE id IN (SELECT value FROM json_each(?1))";
constexpr std::string_view kSoftDeleteItems =
    "UPDATE boq_items SET deleted_at = ?2 WHERE id IN (SELECT value FROM json_each(?1))";

template <typename T>
std::string json_list(const std::vector<T>& values) {
  std::string out = "[";
  for (const T& v : values) {
    if (out.size() > 1) out += ',';
    out += std::to_string(v);
  }
  return out += ']';
}

// The columns whose values are integers; the others hold texts.
constexpr std::uint32_t kIntegerColumns = (1u << 0) | (1u << 1) | (1u << 6) | (1u << 7) | (1u << 8) | (1u << 10) |
                                          (1u << 11) | (1u << 14) | (1u << 15);
// The columns that may hold NULL.
constexpr std::uint32_t kNullableColumns = (1u << 1) | (1u << 8) | (1u << 9) | (1u << 10) | (1u << 11) | (1u << 16);
constexpr int kResourceColumn = 11;
constexpr int kSortColumn = 14;
static_assert(kItemSnapshotColumns[0] == "bill_id" && kItemSnapshotColumns[6] == "qty_s" &&
              kItemSnapshotColumns[kResourceColumn] == "resource_id" && kItemSnapshotColumns[kSortColumn] == "sort" &&
              kItemSnapshotColumns[16] == "deleted_at");

// The column numbers in the ascending key order the images are written in.
struct ColumnNames {
  std::array<std::pair<std::string_view, int>, kItemSnapshotColumns.size()> sorted;
  ColumnNames() {
    for (std::size_t k = 0; k < sorted.size(); ++k) sorted[k] = {kItemSnapshotColumns[k], int(k)};
    std::sort(sorted.begin(), sorted.end());
  }
  // The number of the column named `key`, -1 for none; `at` is the member's
  // place in its image, where the name usually is.
  int find(std::string_view key, std::size_t at) const {
    if (at < sorted.size() && sorted[at].first == key) return sorted[at].second;
    for (const auto& [name, k] : sorted) {
      if (name == key) return k;
    }
    return -1;
  }
};

// Whether column k can hold a member of this kind (other kinds are left to the SQL checks).
bool holdable(int k, FlatMember::Kind kind) {
  const std::uint32_t bit = 1u << k;
  if (kind == FlatMember::Kind::Null) return (kNullableColumns & bit) != 0;
  return (kind == FlatMember::Kind::Integer) == ((kIntegerColumns & bit) != 0);
}

std::string_view column_view(const Statement& stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.handle(), column));
  return text ? std::string_view(text, std::size_t(sqlite3_column_bytes(stmt.handle(), column))) : std::string_view();
}

std::optional<std::string_view> opt_view(const Statement& stmt, int column) {
  if (sqlite3_column_type(stmt.handle(), column) == SQLITE_NULL) return std::nullopt;
  return column_view(stmt, column);
}

// An item's 17 columns as read (a STRICT table: integers or texts as declared, or NULL).
struct ItemState {
  std::array<bool, kItemSnapshotColumns.size()> null{};
  std::array<std::int64_t, kItemSnapshotColumns.size()> integer{};
  std::array<std::string_view, kItemSnapshotColumns.size()> text{};

  void read(const Statement& stmt, int first) {
    for (std::size_t k = 0; k < kItemSnapshotColumns.size(); ++k) {
      const int column = first + int(k);
      null[k] = sqlite3_column_type(stmt.handle(), column) == SQLITE_NULL;
      if (null[k]) continue;
      if (kIntegerColumns & (1u << k)) integer[k] = stmt.column_int64(column);
      else text[k] = column_view(stmt, column);
    }
  }
};

// Whether a resource is there and not deleted, each asked once per step.
class LiveResources {
 public:
  explicit LiveResources(Connection& conn) : conn_(conn) {}
  Result<bool> live(std::int64_t id) {
    if (auto it = known_.find(id); it != known_.end()) return it->second;
    Statement stmt = KV_TRY(prepare(conn_, kResourceLive));
    stmt.bind(1, id);
    KV_CHECK(single_row(stmt));
    return known_[id] = stmt.column_int64(0) != 0;
  }

 private:
  Connection& conn_;
  std::unordered_map<std::int64_t, bool> known_;
};

// One item row of a long batch, as decided before anything is written.
struct ItemPlan {
  std::int64_t log_id = 0;
  std::int32_t item_id = 0;
  bool found = false;
  bool has_target = false;
  bool changed_since = false;  // the expected image no longer holds
  bool by_sql = false;         // an image the scanner does not take: decided by the SQL checks
  std::uint32_t present = 0, differ = 0;
  std::int64_t bill = 0;
  struct Value {
    int column;
    FlatMember::Kind kind;
    std::int64_t integer;
    std::string text;
  };
  std::vector<Value> values;  // of the differing columns, ascending
};

// Decides item rows from their images with the scanner, by the rules of the
// SQL checks; an image it does not take leaves the row to those checks.
class ItemPlanner {
 public:
  explicit ItemPlanner(Connection& conn) : resources_(conn) {}

  Result<ItemPlan> plan(std::int64_t log_id, std::optional<std::string_view> target,
                        std::optional<std::string_view> expected, const Statement& row, int item_column) {
    ItemPlan plan;
    plan.log_id = log_id;
    plan.found = sqlite3_column_type(row.handle(), item_column) != SQLITE_NULL;
    if (!plan.found) return plan;
    plan.item_id = row.column_int32(item_column);
    state_.read(row, item_column + 1);
    plan.bill = state_.integer[0];
    if (!KV_TRY(decide(target, expected, plan))) {
      plan = ItemPlan{log_id, plan.item_id, true};
      plan.by_sql = true;
    }
    return plan;
  }

 private:
  // Whether the member holds column k's value; a resource id of a deleted
  // resource reads as null.
  Result<bool> holds(const FlatMember& m, int k) {
    bool as_null = m.kind == FlatMember::Kind::Null;
    if (k == kResourceColumn && m.kind == FlatMember::Kind::Integer) as_null = !KV_TRY(resources_.live(m.integer));
    if (as_null) return state_.null[k];
    if (state_.null[k]) return false;
    if (m.kind == FlatMember::Kind::Integer) return state_.integer[k] == m.integer;
    return flat_text_equals(m, state_.text[k]);
  }

  Result<bool> decide(std::optional<std::string_view> target, std::optional<std::string_view> expected,
                      ItemPlan& plan) {
    static const ColumnNames kNames;
    if (expected) {
      if (!scan_flat_object(*expected, members_)) return false;
      for (std::size_t at = 0; at < members_.size(); ++at) {
        const FlatMember& m = members_[at];
        const int k = kNames.find(m.key, at);
        if (k < 0) {
          plan.changed_since = true;
          continue;
        }
        if (!holdable(k, m.kind)) return false;
        if (k != kSortColumn && !KV_TRY(holds(m, k))) plan.changed_since = true;
      }
    }
    plan.has_target = target.has_value();
    if (!target) return true;
    if (!scan_flat_object(*target, members_)) return false;
    for (std::size_t at = 0; at < members_.size(); ++at) {
      const FlatMember& m = members_[at];
      const int k = kNames.find(m.key, at);
      if (k < 0) continue;
      if (!holdable(k, m.kind)) return false;
      plan.present |= 1u << k;
      if (KV_TRY(holds(m, k))) continue;
      plan.differ |= 1u << k;
      ItemPlan::Value value{k, m.kind, m.integer, m.kind == FlatMember::Kind::Text ? flat_text(m) : std::string()};
      if (k == kResourceColumn && m.kind == FlatMember::Kind::Integer && !KV_TRY(resources_.live(m.integer))) {
        value.kind = FlatMember::Kind::Null;
      }
      plan.values.push_back(std::move(value));
    }
    std::sort(plan.values.begin(), plan.values.end(),
              [](const ItemPlan::Value& a, const ItemPlan::Value& b) { return a.column < b.column; });
    return true;
  }

  LiveResources resources_;
  ItemState state_;
  std::vector<FlatMember> members_;
};

// Decides the plans the scanner left, with the SQL checks.
Result<void> check_by_sql(Connection& conn, std::vector<ItemPlan>& plans, bool redo) {
  static const std::string kUndoChecks = item_checks_sql("before", "after");
  static const std::string kRedoChecks = item_checks_sql("after", "before");
  std::vector<std::int64_t> log_ids;
  for (const ItemPlan& plan : plans) {
    if (plan.by_sql) log_ids.push_back(plan.log_id);
  }
  if (log_ids.empty()) return ok();
  Statement checks = KV_TRY(prepare(conn, redo ? kRedoChecks : kUndoChecks));
  checks.bind(1, json_list(log_ids));
  for (ItemPlan& plan : plans) {
    if (!plan.by_sql) continue;
    if (!KV_TRY(step(checks)) || checks.column_int64(0) != plan.log_id) {
      return fail(CommandError::not_found(kItemNotFound));
    }
    plan.found = checks.column_int64(1) != 0;
    plan.has_target = checks.column_int64(2) != 0;
    const auto bits = static_cast<std::uint64_t>(checks.column_int64(3));
    plan.present = static_cast<std::uint32_t>(bits & kAllColumns);
    plan.differ = static_cast<std::uint32_t>((bits >> kDiffShift) & kAllColumns);
    plan.changed_since = checks.column_int64(4) != 0;
    plan.bill = checks.column_int64(5);
  }
  return ok();
}

// Writes back the differing columns of the plans the scanner decided, one
// statement per set of columns, each item's row once with its stamp.
Result<void> write_planned(Connection& conn, const std::vector<ItemPlan>& plans, const std::string& now) {
  std::unordered_map<std::uint32_t, Statement> writes;
  for (const ItemPlan& plan : plans) {
    if (plan.by_sql || !plan.has_target || plan.differ == 0) continue;
    auto it = writes.find(plan.differ);
    if (it == writes.end()) {
      std::string sql = "UPDATE boq_items SET ";
      for (const ItemPlan::Value& value : plan.values) sql += fmt::format("{} = ?, ", kItemSnapshotColumns[value.column]);
      sql += "updated_at = ? WHERE id = ?";
      it = writes.emplace(plan.differ, KV_TRY(prepare(conn, sql))).first;
    }
    Statement& write = it->second;
    write.reset();
    int at = 0;
    for (const ItemPlan::Value& value : plan.values) {
      if (value.kind == FlatMember::Kind::Null) write.bind(++at, nullptr);
      else if (value.kind == FlatMember::Kind::Integer) write.bind(++at, value.integer);
      else write.bind(++at, value.text);
    }
    write.bind(++at, now);
    write.bind(++at, plan.item_id);
    KV_CHECK(run(write));
  }
  return ok();
}

// The cell key of a text column that no figure reads (see TextCells).
std::string text_cell_key(int column) {
  const std::string_view name = kItemSnapshotColumns[column];
  return name == "activity_code" ? "activityCode" : std::string(name);
}

// `plans` holds the item rows' plans in the order of `rows`.
Result<void> undo_together(Connection& conn, std::vector<LogRow>& rows, std::vector<ItemPlan>& plans, bool redo,
                           UndoStep& out, std::set<std::int64_t>& bills, const StepTexts& texts) {
  static const std::uint32_t kStructure = column_bits({"parent_id", "bill_id", "deleted_at", "sort"});
  static const std::uint32_t kIndexed = column_bits({"ref", "description", "remarks"});
  static const std::uint32_t kFigures =
      column_bits({"bill_id", "parent_id", "ref", "qty_s", "rate_s", "sort", "is_summary", "deleted_at"});
  static const std::uint32_t kTextCells = column_bits({"section", "description", "unit", "activity_code", "remarks"});
  KV_CHECK(check_by_sql(conn, plans, redo));
  std::vector<std::int32_t> reindexed, deleted, stamped;
  std::array<std::vector<std::int64_t>, kItemSnapshotColumns.size()> writes;  // log ids per column, of the SQL-checked rows
  std::unordered_map<std::int32_t, TextCells> written;  // the text cells of the items not rewritten
  for (const ItemPlan& plan : plans) {
    if (!plan.found) return fail(CommandError::not_found(kItemNotFound));
    if (plan.changed_since) return fail(CommandError::invalid(kCannotUndo));
    // Only a bill whose outline the step changes has sorts to even out.
    if (!plan.has_target || (plan.present & kStructure) != kStructure || (plan.differ & kStructure) != 0) {
      out.reload = true;
      bills.insert(plan.bill);
    }
    if (plan.has_target) {
      if (plan.present != 0 && (plan.by_sql || plan.differ == 0)) stamped.push_back(plan.item_id);
      if (plan.by_sql) {
        for (std::size_t k = 0; k < kItemSnapshotColumns.size(); ++k) {
          if (plan.differ & (1u << k)) writes[k].push_back(plan.log_id);
        }
      }
      if (plan.differ & kIndexed) reindexed.push_back(plan.item_id);
      if (plan.differ & kFigures) out.refigured.push_back(plan.item_id);
      if (plan.by_sql || (plan.differ & ~kTextCells) != 0) {
        out.rewritten.push_back(plan.item_id);
      } else if (plan.differ != 0 && texts) {
        TextCells& cells = written[plan.item_id];
        for (const ItemPlan::Value& value : plan.values) cells.emplace_back(text_cell_key(value.column), value.text);
      }
    } else {
      deleted.push_back(plan.item_id);
      out.refigured.push_back(plan.item_id);
      out.rewritten.push_back(plan.item_id);
    }
  }
  if (texts && bills.empty()) texts(std::move(written));
  std::optional<HeldIndex> index;
  if (reindexed.size() >= kBulkIndexRows) {
    index.emplace(KV_TRY(HeldIndex::hold(conn)));
    KV_CHECK(index->remove_entries(reindexed));
  }
  const std::string now = now_rfc3339();
  KV_CHECK(write_planned(conn, plans, now));
  const std::string_view target = redo ? "after" : "before";
  for (std::size_t k = 0; k < kItemSnapshotColumns.size(); ++k) {
    if (writes[k].empty()) continue;
    Statement write = KV_TRY(prepare(conn, column_write_sql(kItemSnapshotColumns[k], target)));
    write.bind(1, json_list(writes[k]));
    KV_CHECK(run(write));
  }
  for (auto [sql, ids] : {std::pair{kStampItems, &stamped}, std::pair{kSoftDeleteItems, &deleted}}) {
    if (ids->empty()) continue;
    Statement write = KV_TRY(prepare(conn, sql));
    write.bind_all(json_list(*ids), now);
    KV_CHECK(run(write));
  }
  for (const LogRow& row : rows) {
    if (row.table != kUdfTable && row.table != kCodesTable) continue;
    std::optional<nlohmann::json> image = KV_TRY(parse_snapshot(redo ? row.after : row.before));
    if (image) KV_CHECK(restore_links(conn, row.table, row.row_id, *image));
  }
  if (index) {
    KV_CHECK(index->add_entries(reindexed));
    KV_CHECK(index->release());
  }
  return ok();
}

// Deletes (undo) or brings back (redo) the bills the batch created, once its
// items are restored.
Result<bool> restore_created_bills(Connection& conn, const std::vector<LogRow>& rows, bool redo) {
  bool any = false;
  std::optional<Statement> write;
  const std::string now = now_rfc3339();
  for (const LogRow& row : rows) {
    if (row.table != kBillsTable) continue;
    if (!write) write.emplace(KV_TRY(prepare(conn, redo ? kRestoreCreatedBill : kDeleteCreatedBill)));
    write->reset();
    write->bind_all(row.row_id, now);
    KV_CHECK(run(*write));
    any = true;
  }
  return any;
}

// Below this many item rows a batch is restored one row at a time.
constexpr std::size_t kItemRowsTogether = 64;

}  // namespace

Result<UndoStep> undo_batch(Connection& conn, std::int32_t project_id, std::int32_t user_id, bool redo,
                            const StepTexts& texts) {
  static const std::string kBatchRows = batch_rows_sql();
  UndoStep out;
  std::int64_t batch = 0;
  {
    Statement choose = KV_TRY(prepare(conn, redo ? kOldestUndone : kNewestDone));
    choose.bind_all(project_id, user_id);
    if (!KV_TRY(step(choose))) return fail(CommandError::invalid(redo ? "Nothing to redo." : "Nothing to undo."));
    batch = choose.column_int64(0);
    out.batch_id = choose.column_text(1);
  }
  // The rows in log order; item rows without their images, which are decided
  // as they are read (kept only if the batch is restored together).
  std::vector<LogRow> rows;
  std::vector<ItemPlan> plans;
  {
    ItemPlanner planner(conn);
    Statement stmt = KV_TRY(prepare(conn, kBatchRows));
    stmt.bind_all(out.batch_id, project_id, user_id);
    while (KV_TRY(step(stmt))) {
      LogRow& row = rows.emplace_back(LogRow{stmt.column_int64(0), stmt.column_text(1), stmt.column_int32(2)});
      if (row.table != kItemsTable) {
        row.before = stmt.column_opt_text(3);
        row.after = stmt.column_opt_text(4);
        continue;
      }
      plans.push_back(KV_TRY(planner.plan(row.log_id, opt_view(stmt, redo ? 4 : 3), opt_view(stmt, redo ? 3 : 4), stmt,
                                          kItemIdColumn)));
    }
  }
  if (!redo) {
    std::reverse(rows.begin(), rows.end());
    std::reverse(plans.begin(), plans.end());
  }
  std::vector<std::int64_t> item_rows;
  std::unordered_set<std::int32_t> items;
  bool repeated = false;
  for (const LogRow& row : rows) {
    if (row.table == kBillsTable) continue;  // a bill, not an item
    out.changed.push_back(row.row_id);
    if (row.table != kItemsTable) continue;
    item_rows.push_back(row.log_id);
    repeated = !items.insert(row.row_id).second || repeated;
  }

  std::set<std::int64_t> bills;
  if (item_rows.size() >= kItemRowsTogether && !repeated) {
    KV_CHECK(undo_together(conn, rows, plans, redo, out, bills, texts));
  } else {
    plans.clear();
    // The item rows' images, read now.
    Statement images = KV_TRY(prepare(conn, kItemImages));
    images.bind(1, json_list(item_rows));
    for (LogRow& row : rows) {
      if (row.table != kItemsTable) continue;
      if (!KV_TRY(step(images))) return fail(CommandError::not_found(kItemNotFound));
      row.before = images.column_opt_text(0);
      row.after = images.column_opt_text(1);
    }
    KV_CHECK(undo_one_by_one(conn, rows, redo, out, bills));
    out.refigured = out.changed;
    out.rewritten = out.changed;
  }
  if (KV_TRY(restore_created_bills(conn, rows, redo))) out.reload = true;
  {
    Statement mark = KV_TRY(prepare(conn, kMarkBatch));
    mark.bind_all(batch, redo ? 0 : 1);
    KV_CHECK(run(mark));
  }
  std::size_t written = 0;
  for (std::int64_t bill : bills) KV_CHECK(resequence_bill_items(conn, static_cast<std::int32_t>(bill), &written));
  out.resequenced = written > 0;
  return out;
}

}  // namespace kv::boq
