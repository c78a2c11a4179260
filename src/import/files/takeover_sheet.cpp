/*
 * Turns one sheet of a workbook into rows keyed by the headers the caller expects. The workbook is
 * opened under the format its extension names, then takeover_rows finds the sheet, ties each
 * expected header to a column from the first stored row, and builds a map for each later row that
 * holds some text. Headers, the blank test and values all pass through takeover_cell_text, so a
 * change to how a cell reads affects all three.
 */
#include "import/files/takeover_sheet.hpp"

#include <fmt/format.h>

#include <cctype>
#include <cmath>

#include "base/decimal.hpp"
#include "base/utf8_text.hpp"

namespace kv::import {

namespace {

bool same_ascii_blind(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The number goes through its shortest round-trip text, so 0.1 reads as "0.1" and not as its long
// binary expansion. NaN and the infinities are stopped first and give "".
std::string takeover_number_text(double value) {
  if (!std::isfinite(value)) return "";
  auto parsed = parse_decimal(fmt::format("{}", value));
  return parsed ? decimal_text(*parsed) : std::string();
}

}  // namespace

std::string takeover_cell_text(const CellValue& cell) {
  switch (cell.type) {
    case CellValue::Type::Int:
      return std::to_string(cell.integer);
    case CellValue::Type::Float:
    case CellValue::Type::DateTime:
      return takeover_number_text(cell.number);
    case CellValue::Type::String:
      return std::string(trim_unicode(cell.text));
    case CellValue::Type::DateTimeIso:
      return cell.text;
    // Empty cells, booleans, errors and ISO durations end here.
    default:
      return "";
  }
}

tl::expected<WorkbookData, std::string> open_takeover_workbook(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  // std::tolower is undefined for negative values, so each char is made unsigned before the call.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  WorkbookFormat format;
  if (ext == ".xls" || ext == ".xla") {
    format = WorkbookFormat::Xls;
  } else if (ext == ".xlsx" || ext == ".xlsm" || ext == ".xlam") {
    format = WorkbookFormat::Xlsx;
  } else if (ext == ".xlsb") {
    format = WorkbookFormat::Xlsb;
  } else if (ext == ".ods") {
    format = WorkbookFormat::Ods;
  } else {
    return tl::unexpected(std::string("Cannot detect file format"));
  }
  return open_workbook_as(path, format);
}

std::vector<TakeoverRow> takeover_rows(const WorkbookData& book, std::string_view sheet,
                                       std::span<const std::string_view> headers) {
  const Sheet* found = nullptr;
  for (const Sheet& s : book.sheets) {
    if (same_ascii_blind(trim_unicode(s.name), sheet)) {
      found = &s;
      break;
    }
  }
  std::vector<TakeoverRow> rows;
  // An empty sheet must leave here, because stored.front() below needs at least one row.
  if (found == nullptr || found->cells.stored_rows.empty()) return rows;
  const std::vector<SheetRow>& stored = found->cells.stored_rows;
  // header index -> column of the range; the later column wins. The range
  // begins with a stored row: the header row.
  std::vector<std::optional<std::size_t>> columns(headers.size());
  for (const RowCell& cell : stored.front().cells) {
    const std::string text = takeover_cell_text(cell.value);
    for (std::size_t h = 0; h < headers.size(); ++h) {
      // The cell's own column number is kept, not its place in the row's cell list, since that
      // list need not start at the first column.
      if (same_ascii_blind(trim_unicode(text), headers[h])) columns[h] = cell.col;
    }
  }
  for (std::size_t r = 1; r < stored.size(); ++r) {
    const SheetRow& source = stored[r];
    bool blank = true;
    // Stops at the first cell with text. Cells that read as "" count as blank, so a row holding
    // just spaces or booleans is dropped.
    for (std::size_t c = 0; c < source.cells.size() && blank; ++c) {
      if (!trim_unicode(takeover_cell_text(source.cells[c].value)).empty()) blank = false;
    }
    if (blank) continue;
    TakeoverRow row;
    for (std::size_t h = 0; h < headers.size(); ++h) {
      row.emplace(std::string(headers[h]), columns[h] ? takeover_cell_text(source.at(*columns[h])) : std::string());
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace kv::import
