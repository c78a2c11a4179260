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

tl::expected<std::vector<std::vector<std::string>>, std::string> read_schedule_rows(const std::filesystem::path& path) {
  auto workbook = open_workbook(path);
  if (!workbook) return tl::unexpected("Cannot read the workbook: " + workbook.error());
  if (workbook->sheets.empty()) return tl::unexpected(std::string("The workbook is empty."));
  const SheetCells& cells = workbook->sheets.front().cells;
  std::vector<std::vector<std::string>> rows;
  rows.reserve(cells.height());
  for (const auto& source : cells.rows) {
    std::vector<std::string> row;
    row.reserve(source.size());
    for (const CellValue& cell : source) row.push_back(schedule_cell_text(cell));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace kv::import
