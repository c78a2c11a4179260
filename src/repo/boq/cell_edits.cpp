#include "repo/boq/cell_edits.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "domain/boq/cells.hpp"
#include "domain/boq/text.hpp"
#include "base/clock.hpp"
#include "base/figure_range.hpp"
#include "base/utf8_text.hpp"
#include "repo/boq/fts.hpp"
#include "repo/json_record.hpp"
#include "repo/boq/sql.hpp"

namespace kv::boq {

namespace {

// One UPDATE per column of the cell table, in the order of CellColumn.
constexpr std::array<std::string_view, 13> kUpdateColumn = {
    "UPDATE boq_items SET ref = ?2, updated_at = ?3 WHERE id = ?1",
    "UPDATE boq_items SET description = ?2, updated_at = ?3 WHERE id = ?1",
    "UPDATE boq_items SET unit = ?2, updated_at = ?3 WHERE id = ?1",
    "UPDATE boq_items SET qty_s = ?2, updated_at = ?3 WHERE id = ?1",
    "UPDATE boq_items SET rate_s = ?2, updated_at = ?3 WHERE id = ?1",
    "UPDATE boq_items SET budget_c = ?2, updated_at = ?3 WHERE id = ?1",
    "UPDATE boq_items SET fee_pct_s = ?2, updated_at = ?3 WHERE id = ?1",
    "UPDATE boq_items SET basis = ?2, updated_at = ?3 WHERE id = ?1",
    "UPDATE boq_items SET resource_id = ?2, updated_at = ?3 WHERE id = ?1",
    "UPDATE boq_items SET activity_code = ?2, updated_at = ?3 WHERE id = ?1",
    "UPDATE boq_items SET section = ?2, updated_at = ?3 WHERE id = ?1",
    "UPDATE boq_items SET remarks = ?2, updated_at = ?3 WHERE id = ?1",
    "UPDATE boq_items SET is_summary = ?2, updated_at = ?3 WHERE id = ?1",
};

constexpr std::string_view kResourceExists =
    "SELECT EXISTS(SELECT 1 FROM resources WHERE id = ?1 AND deleted_at IS NULL AND (project_id IS NULL OR "
    "project_id = ?2))";
constexpr std::string_view kCountLiveChildren = "SELECT COUNT(*) FROM boq_items WHERE parent_id = ?1 AND deleted_at IS NULL";
constexpr std::string_view kSelectUdf =
    "SELECT type, options FROM udfs WHERE id = ?1 AND deleted_at IS NULL AND (project_id IS NULL OR project_id = ?2)";
constexpr std::string_view kUpsertUdfValue =
    "INSERT INTO udf_values (udf_id, item_id, value) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (udf_id, item_id) DO UPDATE SET value = excluded.value";
constexpr std::string_view kDeleteUdfValue = "DELETE FROM udf_values WHERE udf_id = ?1 AND item_id = ?2";
constexpr std::string_view kCodeTypeLive =
    "SELECT EXISTS(SELECT 1 FROM code_types WHERE id = ?1 AND deleted_at IS NULL AND (project_id IS NULL OR "
    "project_id = ?2))";
constexpr std::string_view kCodeValueExists =
    "SELECT EXISTS(SELECT 1 FROM code_values WHERE id = ?1 AND type_id = ?2 AND deleted_at IS NULL)";
constexpr std::string_view kUpsertItemCode =
    "INSERT INTO boq_item_codes (item_id, type_id, value_id) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (item_id, type_id) DO UPDATE SET value_id = excluded.value_id";
constexpr std::string_view kDeleteItemCode = "DELETE FROM boq_item_codes WHERE item_id = ?1 AND type_id = ?2";

Result<std::int64_t> single_edit_int(Connection& conn, std::string_view sql, std::int64_t a, std::int64_t b) {
  Statement stmt = KV_TRY(prepare(conn, sql));
  stmt.bind_all(a, b);
  KV_CHECK(single_row(stmt));
  return stmt.column_int64(0);
}

Result<std::int64_t> count_live_children(Connection& conn, std::int32_t item_id) {
  Statement stmt = KV_TRY(prepare(conn, kCountLiveChildren));
  stmt.bind(1, item_id);
  KV_CHECK(single_row(stmt));
  return stmt.column_int64(0);
}

// Whether writing the column may change an amount, a bill tally or the duplicate BOQ IDs.
bool moves_figures(CellColumn column) {
  return column == CellColumn::Ref || column == CellColumn::Qty || column == CellColumn::Rate ||
         column == CellColumn::IsSummary;
}

// The text columns no figure reads.
bool plain_text(CellColumn column) {
  return column == CellColumn::Section || column == CellColumn::Description || column == CellColumn::Unit ||
         column == CellColumn::ActivityCode || column == CellColumn::Remarks;
}

// Rows of one column a bulk change's UPDATE writes, each id ?(2k+1) given its
// value ?(2k+2), the change time last.
constexpr std::size_t kRowsPerUpdate = 32;

std::string batched_update(std::string_view column, std::size_t rows) {
  std::string sql = "UPDATE boq_items SET ";
  sql.append(column).append(" = CASE id");
  std::string ids;
  for (std::size_t r = 0; r < rows; ++r) {
    sql += fmt::format(" WHEN ?{} THEN ?{}", 2 * r + 1, 2 * r + 2);
    ids += fmt::format("{}?{}", r ? ", " : "", 2 * r + 1);
  }
  return sql += fmt::format(" END, updated_at = ?{} WHERE id IN ({})", 2 * rows + 1, ids);
}

// The column writes of a bulk change, held until its checks have all passed
// and then written a few dozen rows a statement per column: the last value of each
// item and column, as the edits in order would leave it.
class ColumnWrites {
 public:
  explicit ColumnWrites(std::size_t changes) { values_[static_cast<std::size_t>(CellColumn::Description)].reserve(changes); }

  void add(std::int32_t item_id, const CellColumnDef& column, CellValue value) {
    const auto c = static_cast<std::size_t>(column.column);
    keys_[c] = column.key;
    names_[c] = column.name;
    values_[c].emplace_back(item_id, std::move(value));
  }

  // Writes the values; with `texts`, then hands the texts of the plain text
  // columns over to it for each item not in `others` (as WrittenTexts keeps them).
  Result<void> write(Connection& conn, const std::string& now, std::unordered_map<std::int32_t, TextCells>* texts,
                     const std::unordered_set<std::int32_t>& others, ItemImages& images) {
    for (std::size_t c = 0; c < values_.size(); ++c) {
      auto& values = values_[c];
      if (values.empty()) continue;
      // Bound values through one statement: no list for SQLite to parse and
      // take apart again. Ascending ids keep the table's pages in step; of an
      // item's values in order the last stands.
      std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      std::size_t kept = 0;
      for (std::size_t i = 0; i < values.size(); ++i) {
        if (i + 1 < values.size() && values[i + 1].first == values[i].first) continue;
        if (kept != i) values[kept] = std::move(values[i]);
        ++kept;
      }
      values.resize(kept);
      // A few dozen rows a statement: SQLite's per-statement work (start,
      // reset, halt) is paid once for them.
      const int state_column = ItemImages::column_of(names_[c]);
      Statement full;
      for (std::size_t first = 0; first < values.size(); first += kRowsPerUpdate) {
        const std::size_t rows = std::min(kRowsPerUpdate, values.size() - first);
        Statement tail;
        if (rows == kRowsPerUpdate && !full.handle()) full = KV_TRY(prepare(conn, batched_update(names_[c], rows)));
        if (rows < kRowsPerUpdate) {
          auto stmt = conn.prepare_uncached(batched_update(names_[c], rows));
          if (!stmt) return fail(map_db_error(stmt.error()));
          tail = std::move(*stmt);
        }
        Statement& stmt = rows == kRowsPerUpdate ? full : tail;
        stmt.reset();
        for (std::size_t r = 0; r < rows; ++r) {
          const auto& [item_id, value] = values[first + r];
          stmt.bind(int(2 * r + 1), item_id);
          std::visit([&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) stmt.bind(int(2 * r + 2), nullptr);
            else if constexpr (std::is_same_v<V, std::string>) stmt.bind(int(2 * r + 2), KeptText{v});
            else stmt.bind(int(2 * r + 2), v);
          }, value);
        }
        stmt.bind(int(2 * rows + 1), KeptText{now});
        KV_CHECK(run(stmt));
        for (std::size_t r = 0; r < rows; ++r) images.written(values[first + r].first, state_column, values[first + r].second);
      }
      if (!texts || !plain_text(static_cast<CellColumn>(c))) continue;
      for (auto& [item_id, value] : values) {
        std::string* text = std::get_if<std::string>(&value);
        if (!text || others.count(item_id)) continue;
        (*texts)[item_id].emplace_back(std::string(keys_[c]), std::move(*text));
      }
    }
    return ok();
  }

 private:
  std::array<std::string_view, 13> keys_;
  std::array<std::string_view, 13> names_;  // the boq_items columns
  std::array<std::vector<std::pair<std::int32_t, CellValue>>, 13> values_;
};

Result<ConvertedCell> checked_cell(Connection& conn, std::int32_t project_id, CellChange& change,
                                   const CellColumnDef& column) {
  ConvertedCell cell = KV_TRY(take_cell_value(column, std::move(change.value)));
  if (cell.check_resource &&
      !KV_TRY(single_edit_int(conn, kResourceExists, std::get<std::int64_t>(cell.value), project_id))) {
    return fail(CommandError::not_found("Resource not found."));
  }
  if (cell.clears_summary && KV_TRY(count_live_children(conn, change.item_id)) > 0) {
    return fail(CommandError::invalid("This summary item has sub-items. Outdent or delete them first."));
  }
  return cell;
}

// A held write's figure meets its range where the edit's own write would
// meet it, in the edits' order: a refusal is the earliest edit's, whether or
// not the writes are held.
Result<void> held_figure_in_range(const CellColumnDef& column, const CellValue& value) {
  const auto* stored = std::get_if<std::int64_t>(&value);
  if (!stored) return ok();
  const std::optional<FigureColumn> figure = figure_column(column.name);
  if (!figure || figure->holds(*stored)) return ok();
  return fail(figure_range_error(figure_label(column.name), figure->kind));
}

Result<void> write_column(Connection& conn, const CellChange& change, const CellColumnDef& column,
                          const ConvertedCell& cell) {
  Statement stmt = KV_TRY(prepare(conn, kUpdateColumn[static_cast<std::size_t>(column.column)]));
  stmt.bind(1, change.item_id);
  std::visit([&](const auto& v) {
    if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) stmt.bind(2, nullptr);
    else stmt.bind(2, v);
  }, cell.value);
  stmt.bind(3, now_rfc3339());
  return run(stmt);
}

Result<void> write_udf(Connection& conn, std::int32_t project_id, EditBatch& batch, const CellChange& change,
                       std::int32_t udf_id) {
  Statement udf = KV_TRY(prepare(conn, kSelectUdf));
  udf.bind_all(udf_id, project_id);
  if (!KV_TRY(step(udf))) return fail(CommandError::not_found("User-defined field not found."));
  const std::string type = udf.column_text(0);
  const std::string options = udf.column_text(1);
  const std::string_view value = trim_unicode(change.value);
  if (!value.empty()) {
    const auto list = type == "list" ? stored_text_list(options) : std::vector<std::string>{};
    KV_CHECK(check_udf_value(type, list, value));
  }
  push_link_snapshot(batch, kUdfTable, change.item_id, KV_TRY(item_links_snapshot(conn, kUdfTable, change.item_id)));
  Statement stmt = KV_TRY(prepare(conn, value.empty() ? kDeleteUdfValue : kUpsertUdfValue));
  stmt.bind_all(udf_id, change.item_id);
  if (!value.empty()) stmt.bind(3, value);
  return run(stmt);
}

Result<void> write_code(Connection& conn, std::int32_t project_id, EditBatch& batch, const CellChange& change,
                        std::int32_t type_id) {
  if (!KV_TRY(single_edit_int(conn, kCodeTypeLive, type_id, project_id))) {
    return fail(CommandError::not_found("Code type not found."));
  }
  push_link_snapshot(batch, kCodesTable, change.item_id, KV_TRY(item_links_snapshot(conn, kCodesTable, change.item_id)));
  auto value_id = read_int32(trim_unicode(change.value));
  if (!value_id) {
    Statement stmt = KV_TRY(prepare(conn, kDeleteItemCode));
    stmt.bind_all(change.item_id, type_id);
    return run(stmt);
  }
  if (!KV_TRY(single_edit_int(conn, kCodeValueExists, *value_id, type_id))) {
    return fail(CommandError::not_found("Code value not found."));
  }
  Statement stmt = KV_TRY(prepare(conn, kUpsertItemCode));
  stmt.bind_all(change.item_id, type_id, *value_id);
  return run(stmt);
}

// The stored texts of the plain text cells written, by item, for the items
// nothing else of was written.
class WrittenTexts {
 public:
  // Held: the texts are handed over by ColumnWrites once written, and only
  // the items with other cells written are noted here.
  WrittenTexts(std::unordered_map<std::int32_t, TextCells>* out, bool held) : out_(out), held_(held) {}
  void add(std::int32_t item_id, const CellColumnDef& column, const CellValue& value) {
    if (!out_ || others_.count(item_id)) return;
    const std::string* text = std::get_if<std::string>(&value);
    if (!plain_text(column.column) || !text) {
      others_.insert(item_id);
      out_->erase(item_id);
      return;
    }
    if (held_) return;
    TextCells& cells = (*out_)[item_id];
    auto same = std::find_if(cells.begin(), cells.end(), [&](const auto& c) { return c.first == column.key; });
    if (same == cells.end()) cells.emplace_back(std::string(column.key), *text);
    else same->second = *text;
  }

  const std::unordered_set<std::int32_t>& others() const { return others_; }

 private:
  std::unordered_map<std::int32_t, TextCells>* out_;
  bool held_;
  std::unordered_set<std::int32_t> others_;
};

}  // namespace

Result<void> write_cell_changes(Connection& conn, std::int32_t project_id, EditBatch& batch,
                                std::vector<CellChange>& changes,
                                std::unordered_map<std::int32_t, TextCells>* texts, ItemStateValues* read) {
  const bool fresh = batch.rows.empty();
  const bool bulk = changes.size() >= kBulkIndexRows;
  WrittenTexts written(texts, bulk);
  if (bulk && texts) texts->reserve(changes.size());
  bool figures = false;
  // Many changes: the items' before states in one read, and the full-text
  // entries of the items whose indexed texts change in one step.
  std::optional<HeldIndex> index;
  std::vector<std::int32_t> indexed;
  ItemImages images;
  if (bulk) {
    std::vector<std::int32_t> items;
    items.reserve(changes.size());
    for (const CellChange& change : changes) {
      if (change.field.starts_with("udf:") || change.field.starts_with("code:")) continue;
      items.push_back(change.item_id);
      if (change.field == "ref" || change.field == "description" || change.field == "remarks") {
        indexed.push_back(change.item_id);
      }
    }
    images = KV_TRY(image_items(batch, conn, items, read));
    if (indexed.size() >= kBulkIndexRows) {
      index.emplace(KV_TRY(HeldIndex::hold(conn)));
      KV_CHECK(index->remove_entries(indexed));
    }
  }
  std::optional<ColumnWrites> held;
  if (bulk) held.emplace(changes.size());
  // The key of the field before, read again only when the field changes.
  const std::string* field = nullptr;
  CellKey key;
  for (CellChange& change : changes) {
    if (change.field.starts_with("udf:") || change.field.starts_with("code:")) {
      CellKey link = KV_TRY(parse_cell_key(change.field));
      if (link.kind == CellKey::Kind::Udf) KV_CHECK(write_udf(conn, project_id, batch, change, link.id));
      else KV_CHECK(write_code(conn, project_id, batch, change, link.id));
      continue;
    }
    // A bulk change holds every such item's before state already.
    if (!bulk) KV_CHECK(snapshot_item(batch, conn, change.item_id));
    if (!field || *field != change.field) {
      key = KV_TRY(parse_cell_key(change.field));
      field = &change.field;
    }
    figures = figures || moves_figures(key.column->column);
    // The checks of a column write read nothing another column write changes.
    ConvertedCell cell = KV_TRY(checked_cell(conn, project_id, change, *key.column));
    written.add(change.item_id, *key.column, cell.value);
    if (!held) KV_CHECK(write_column(conn, change, *key.column, cell));
    else {
      KV_CHECK(held_figure_in_range(*key.column, cell.value));
      held->add(change.item_id, *key.column, std::move(cell.value));
    }
  }
  if (held) {
    KV_CHECK(held->write(conn, now_rfc3339(), texts, written.others(), images));
    images.write_after_states();
  }
  if (index) {
    KV_CHECK(index->add_entries(indexed));
    KV_CHECK(index->release());
  }
  images.finish(batch);
  batch.figures_kept = fresh && !figures;
  return ok();
}

}  // namespace kv::boq
