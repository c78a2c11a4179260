/*
 * Turns the rows of a sheet into request texts in two steps. The first row becomes a list of
 * lower-cased headers, from which find_column settles a column for each Field; without one for kNo
 * no row is read. Each later row is then read through that map by way of ir_cell_text, and some
 * blanks are filled with defaults.
 */
#include "import/site/ir_log.hpp"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "base/decimal.hpp"
#include "base/utf8_chars.hpp"
#include "base/utf8_text.hpp"

namespace kv::import {

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Counts from 0000-03-01, so that a leap day falls at the end of its year and the month lengths
  // follow one formula; January and February are therefore moved to the next year at the end. Day
  // 0 yields 1970-01-01.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// 1899-12-30 counted from 1970-01-01.
constexpr std::int64_t kSerialEpoch = -25569;

std::string serial_date(double serial, bool date1904) {
  if (!std::isfinite(serial)) return {};
  if (date1904) serial += 1462;
  // The 1900 count includes a 29 February 1900 that never was, so serials before it are one day
  // behind the epoch: serial 1 becomes 2, which is 1900-01-01. The 1904 shift must come first,
  // since this test is on the 1900 count.
  if (serial < 60) serial += 1;
  // Whole milliseconds put a value a hair under midnight, such as 44999.9999999999, on day 45000
  // and not the day before.
  double ms = std::round(serial * 86'400'000.0);
  if (ms < 0 || ms > 2'958'466.0 * 86'400'000.0) return {};  // 9999-12-31 is serial 2958465
  auto days = static_cast<std::int64_t>(std::floor(ms / 86'400'000.0));
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  civil_from_days(days + kSerialEpoch, y, m, d);
  // Exactly 2958466 passes the test above and would be 10000-01-01.
  if (y < 0 || y > 9999) return {};
  return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

std::string float_text(double value) {
  if (!std::isfinite(value)) return "0";
  // Rounding works on the shortest decimal text of the number, not its binary value: 2.50005 is a
  // true tie, goes to 2.5000 and comes out as 2.5.
  auto decimal = parse_decimal(fmt::format("{}", value));
  if (!decimal) return fmt::format("{:.0f}", value);
  return decimal->round_dp(4, Rounding::HalfEven).normalized().to_plain_string();
}

enum Field { kNo, kBoq, kLocation, kQty, kStatus, kDate, kApproved, kFields };

constexpr std::array<std::array<std::string_view, 4>, kFields> kWords = {{
    {"ir no", "ir", "no", "inspection"},
    {"boq id", "boq", "item", "ref"},
    {"location", "area"},
    {"qty", "quantity"},
    {"status"},
    {"date", "submitted"},
    {"approved"},
}};

// Column and lower-cased text of each header cell, left to right.
using Headers = std::vector<std::pair<std::size_t, std::string>>;

std::optional<std::size_t> find_column(const Headers& headers, Field field) {
  // All headers are tried for equality before any is tried by its beginning: with "ir date" left
  // of "ir no", the latter is taken for kNo.
  for (bool exact : {true, false}) {
    for (const auto& [col, header] : headers) {
      for (std::string_view word : kWords[field]) {
        // Shorter word lists are padded with empty words, which would match the beginning of any
        // header.
        if (word.empty()) continue;
        if (exact ? header == word : header.starts_with(word)) return col;
      }
    }
  }
  return std::nullopt;
}

std::string log_status(const std::string& text) {
  std::string lower = to_lower_unicode(text);
  if (lower.starts_with("app")) return "approved";
  if (lower.starts_with("rej")) return "rejected";
  return "submitted";
}

}  // namespace

std::string ir_cell_text(const CellValue& cell, bool date1904) {
  switch (cell.type) {
    case CellValue::Type::Int: return std::to_string(cell.integer);
    case CellValue::Type::Float: return float_text(cell.number);
    case CellValue::Type::String: return std::string(trim_unicode(cell.text));
    case CellValue::Type::DateTime: return serial_date(cell.number, date1904);
    case CellValue::Type::DateTimeIso: return std::string(first_chars(cell.text, 10));
    default: return {};
  }
}

tl::expected<std::vector<IrLogRow>, std::string> read_ir_log(const WorkbookData& workbook, std::string_view today) {
  if (workbook.sheets.empty()) return tl::unexpected(std::string("The workbook is empty."));
  const SheetCells& cells = workbook.sheets.front().cells;
  const bool d1904 = workbook.date1904;
  Headers headers;
  if (const SheetRow* first = cells.row(0)) {
    for (const RowCell& cell : first->cells) {
      headers.emplace_back(cell.col, to_lower_unicode(ir_cell_text(cell.value, d1904)));
    }
  }
  std::array<std::optional<std::size_t>, kFields> column;
  for (int f = 0; f < kFields; ++f) column[f] = find_column(headers, static_cast<Field>(f));
  if (!column[kNo]) return tl::unexpected(std::string(kIrLogHeaders));

  std::vector<IrLogRow> rows;
  for (const SheetRow& source : cells.stored_rows) {
    if (source.index == 0) continue;
    // A field without a column reads as an empty cell, so both take the same defaults below.
    auto text = [&](Field f) { return column[f] ? ir_cell_text(source.at(*column[f]), d1904) : std::string(); };
    IrLogRow row{.number = source.index + 1, .no = text(kNo)};
    // Dropped without an error; the numbers of later rows still follow the sheet.
    if (row.no.empty()) continue;
    row.status = log_status(text(kStatus));
    row.boq_id = to_upper_unicode(text(kBoq));
    row.location = text(kLocation);
    std::string qty = text(kQty), date = text(kDate);
    row.qty = qty.empty() ? std::string("0") : std::move(qty);
    row.date = date.empty() ? std::string(today) : std::move(date);
    std::string approved = text(kApproved);
    if (!approved.empty()) row.approved_date = std::move(approved);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace kv::import
