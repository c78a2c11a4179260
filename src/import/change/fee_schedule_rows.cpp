/*
 * Flattens a workbook's first sheet into sparse rows of text. Each stored cell goes through
 * schedule_cell_text, whose empty result is the signal to drop it, so a number that cannot be
 * converted vanishes without an error.
 */
#include "import/change/fee_schedule_rows.hpp"

#include <cmath>

#include <fmt/format.h>

#include "base/decimal.hpp"
#include "base/utf8_text.hpp"

namespace kv::import {

std::string schedule_cell_text(const CellValue& cell) {
  switch (cell.type) {
    case CellValue::Type::Int:
      return std::to_string(cell.integer);
    case CellValue::Type::Float: {
      if (!std::isfinite(cell.number)) return {};
      // Parses the shortest text that reads back as the same double, so 2.00005 counts as an exact
      // tie and gives "2".
      auto value = parse_decimal(fmt::format("{}", cell.number));
      if (!value) return {};
      return decimal_text(value->round_dp(4, Rounding::HalfEven));
    }
    case CellValue::Type::String:
      return std::string(trim_unicode(cell.text));
    default:
      return {};
  }
}

tl::expected<std::vector<TextRow>, std::string> read_schedule_rows(const std::filesystem::path& path) {
  auto workbook = open_workbook(path);
  if (!workbook) return tl::unexpected("Cannot read the workbook: " + workbook.error());
  if (workbook->sheets.empty()) return tl::unexpected(std::string("The workbook is empty."));
  std::vector<TextRow> rows;
  for (const SheetRow& source : workbook->sheets.front().cells.stored_rows) {
    // The row keeps its source index, so dropped rows leave gaps in the numbering.
    TextRow row{source.index, {}};
    for (const RowCell& cell : source.cells) {
      std::string text = schedule_cell_text(cell.value);
      if (!text.empty()) row.cells.push_back({cell.col, std::move(text)});
    }
    if (!row.cells.empty()) rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace kv::import
