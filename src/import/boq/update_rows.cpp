/*
 * Reads the edited workbook back into keyed updates with one walk over its sheets, shared by both
 * entry points. The walk finds a sheet's header, passes over sheets without a key column and
 * gathers the texts of the columns present. update_rows hands it no refusal slot, so figures go
 * unchecked; read_update_rows opens the file, hands over a slot and drops the gathered rows if it
 * comes back filled. Rows keep sheet order, and a repeated key gives a row each time.
 */
#include "import/boq/update_rows.hpp"

#include <fmt/format.h>

#include "base/figure_range.hpp"
#include "base/utf8_text.hpp"
#include "import/boq/workbook_reader.hpp"

namespace kv::import {

namespace {

std::string without_commas(std::string text) {
  std::erase(text, ',');
  return text;
}

// A quantity or rate that reads as a number beyond its stored range: the
// refusal, naming the sheet and the row (from 1).
std::optional<std::string> range_refusal(const boq::UpdateRow& row, std::string_view sheet, std::uint64_t at) {
  const std::pair<const std::optional<std::string>*, FigureKind> figures[] = {{&row.qty, FigureKind::Quantity},
                                                                             {&row.rate, FigureKind::Rate}};
  for (const auto& [text, kind] : figures) {
    if (!*text) continue;
    auto value = parse_decimal(trim_unicode(**text));
    // Text that does not parse is not refused here; the row keeps it as written.
    if (!value) continue;
    auto checked = check_figure(*value, kind, kind == FigureKind::Quantity ? "Quantity" : "Rate");
    if (!checked) return fmt::format("Sheet {}, row {}: {}", sheet, at, checked.error().message);
  }
  return std::nullopt;
}

// The rows of every sheet; with `refusal`, the first figure beyond its range
// is kept there and the rows read so far are answered.
std::vector<boq::UpdateRow> collect_rows(const WorkbookData& workbook, const CellLinks& links,
                                         std::optional<std::string>* refusal) {
  std::vector<boq::UpdateRow> out;
  for (const Sheet& sheet : workbook.sheets) {
    const SheetCells& cells = sheet.cells;
    auto header = classify_header(cells);
    if (!header || !header->column(ColumnKind::Key)) continue;
    const SheetLinks* sheet_links = nullptr;
    if (auto found = links.find(sheet.name); found != links.end()) sheet_links = &found->second;
    std::size_t key_col = *header->column(ColumnKind::Key);
    for (const SheetRow& source : cells.stored_rows) {
      // Both indexes count from the sheet's first_row, so they compare directly.
      if (source.index <= header->row) continue;
      boq::UpdateRow row;
      row.key = cell_text(source.at(key_col));
      if (row.key.empty()) continue;
      // No value means the sheet lacks the column; an empty string means the column is there but
      // the cell is blank.
      auto text = [&](ColumnKind kind) -> std::optional<std::string> {
        auto c = header->column(kind);
        if (!c) return std::nullopt;
        return cell_text(source.at(*c));
      };
      row.reference = text(ColumnKind::Ref);
      row.description = text(ColumnKind::Description);
      row.unit = text(ColumnKind::Unit);
      // "1,250.50" is kept as "1250.50", so the range check and the caller see the figure without
      // separators.
      if (auto q = text(ColumnKind::Qty)) row.qty = without_commas(std::move(*q));
      if (auto q = text(ColumnKind::Rate)) row.rate = without_commas(std::move(*q));
      row.remarks = text(ColumnKind::Remarks);
      if (row.remarks && sheet_links) {
        // Links are keyed by sheet position from 0, while index and column count from the used
        // range. With first_row 2 and index 3 the link is looked up at row 5, and a refusal names
        // row 6.
        std::pair<std::uint32_t, std::uint32_t> pos{cells.first_row + source.index,
                                                    cells.first_col + std::uint32_t(*header->column(ColumnKind::Remarks))};
        if (auto link = sheet_links->find(pos); link != sheet_links->end()) {
          row.remarks = remarks_with_link(*row.remarks, link->second);
        }
      }
      // The assignment is also the test: a row within range leaves the slot empty, and the first
      // one beyond it ends the walk before that row is added.
      if (refusal && (*refusal = range_refusal(row, sheet.name, std::uint64_t(cells.first_row) + source.index + 1))) {
        return out;
      }
      out.push_back(std::move(row));
    }
  }
  return out;
}

}  // namespace

std::vector<boq::UpdateRow> update_rows(const WorkbookData& workbook, const CellLinks& links) {
  return collect_rows(workbook, links, nullptr);
}

tl::expected<std::vector<boq::UpdateRow>, std::string> read_update_rows(const std::filesystem::path& path) {
  CellLinks links;
  auto workbook = open_workbook(path, links);
  if (!workbook) return tl::unexpected(fmt::format("Cannot read the workbook: {}", workbook.error()));
  // A figure beyond its range refuses the whole workbook, before anything is matched.
  std::optional<std::string> refusal;
  std::vector<boq::UpdateRow> rows = collect_rows(*workbook, links, &refusal);
  if (refusal) return tl::unexpected(std::move(*refusal));
  return rows;
}

}  // namespace kv::import
