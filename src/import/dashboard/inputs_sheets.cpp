/*
 * Converts every sheet of a workbook into rows of cell texts. The workbook's date system goes to
 * cell_text with each cell, and fractions and date serials share number_text. Cells without text
 * are dropped first, then rows left without cells.
 */
#include "import/dashboard/inputs_sheets.hpp"

#include <cmath>

#include <fmt/format.h>

#include "base/decimal.hpp"
#include "base/utf8_text.hpp"
#include "import/workbook.hpp"

namespace kv::import {

namespace {

// Days between the 1904 and the 1900 date systems.
constexpr double kDate1904Offset = 1462;

// Six places, halves to even, no trailing zeros; empty when the number has no decimal form.
std::string number_text(double x) {
  if (!std::isfinite(x)) return {};
  // Fixed notation keeps exponents out of the parsed text: 1e-7 is written "0.000000", not
  // "1e-07".
  auto read = parse_decimal(fmt::format("{:.6f}", x));
  if (!read) return {};
  return decimal_text(read->round_dp(6, Rounding::HalfEven));
}

std::string cell_text(const CellValue& cell, bool date1904) {
  switch (cell.type) {
    case CellValue::Type::String:
      return std::string(trim_unicode(cell.text));
    case CellValue::Type::Int:
      return std::to_string(cell.integer);
    case CellValue::Type::Float:
      return number_text(cell.number);
    case CellValue::Type::Bool:
      return cell.flag ? "true" : "false";
    case CellValue::Type::DateTime:
      // Serials of a 1904 workbook start 1462 days later, so the shift puts both systems on the
      // 1900 scale: serial 0 there becomes "1462".
      return number_text(date1904 ? cell.number + kDate1904Offset : cell.number);
    case CellValue::Type::DateTimeIso:
      return cell.text;
    default:
      return {};
  }
}

}  // namespace

tl::expected<std::vector<dash::InputSheet>, std::string> read_input_sheets(const std::string& path) {
  auto book = open_workbook(path);
  if (!book) return tl::unexpected(book.error());
  std::vector<dash::InputSheet> sheets;
  for (const Sheet& sheet : book->sheets) {
    dash::InputSheet out{sheet.name, {}};
    for (const SheetRow& row : sheet.cells.stored_rows) {
      TextRow texts{row.index, {}};
      for (const RowCell& cell : row.cells) {
        std::string text = cell_text(cell.value, book->date1904);
        if (!text.empty()) texts.cells.push_back({cell.col, std::move(text)});
      }
      if (!texts.cells.empty()) out.rows.push_back(std::move(texts));
    }
    // A sheet is kept even when no row survived, so the result matches the workbook's sheets in
    // number and order.
    sheets.push_back(std::move(out));
  }
  return sheets;
}

}  // namespace kv::import
