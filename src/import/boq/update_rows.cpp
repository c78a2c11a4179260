#include "import/boq/update_rows.hpp"

#include <fmt/format.h>

#include "import/boq/workbook_reader.hpp"

namespace kv::import {

namespace {

std::string without_commas(std::string text) {
  std::erase(text, ',');
  return text;
}

}  // namespace

std::vector<boq::UpdateRow> update_rows(const WorkbookData& workbook, const CellLinks& links) {
  std::vector<boq::UpdateRow> out;
  for (const Sheet& sheet : workbook.sheets) {
    const SheetCells& cells = sheet.cells;
    auto header = classify_header(cells);
    if (!header || !header->column(ColumnKind::Key)) continue;
    const SheetLinks* sheet_links = nullptr;
    if (auto found = links.find(sheet.name); found != links.end()) sheet_links = &found->second;
    std::size_t key_col = *header->column(ColumnKind::Key);
    for (const SheetRow& source : cells.stored_rows) {
      if (source.index <= header->row) continue;
      boq::UpdateRow row;
      row.key = cell_text(source.at(key_col));
      if (row.key.empty()) continue;
      auto text = [&](ColumnKind kind) -> std::optional<std::string> {
        auto c = header->column(kind);
        if (!c) return std::nullopt;
        return cell_text(source.at(*c));
      };
      row.reference = text(ColumnKind::Ref);
      row.description = text(ColumnKind::Description);
      row.unit = text(ColumnKind::Unit);
      if (auto q = text(ColumnKind::Qty)) row.qty = without_commas(std::move(*q));
      if (auto q = text(ColumnKind::Rate)) row.rate = without_commas(std::move(*q));
      row.remarks = text(ColumnKind::Remarks);
      if (row.remarks && sheet_links) {
        std::pair<std::uint32_t, std::uint32_t> pos{cells.first_row + source.index,
                                                    cells.first_col + std::uint32_t(*header->column(ColumnKind::Remarks))};
        if (auto link = sheet_links->find(pos); link != sheet_links->end()) {
          row.remarks = remarks_with_link(*row.remarks, link->second);
        }
      }
      out.push_back(std::move(row));
    }
  }
  return out;
}

tl::expected<std::vector<boq::UpdateRow>, std::string> read_update_rows(const std::filesystem::path& path) {
  auto workbook = open_workbook(path);
  if (!workbook) return tl::unexpected(fmt::format("Cannot read the workbook: {}", workbook.error()));
  return update_rows(*workbook, read_cell_links(path.string()));
}

}  // namespace kv::import
