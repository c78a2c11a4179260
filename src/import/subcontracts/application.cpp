/*
 * Turns the first sheet of a workbook into claimed lines. Each stored row is first flattened to
 * texts, the header is looked for among those rows, and the rows below it are read through the
 * column positions the header gave. Rows without a reference, total rows and rows whose quantity
 * does not parse are passed over. A row whose figures parse but fail check_figure stays in the
 * list with a refusal in place of its figures, so the caller can still name it.
 */
#include "import/subcontracts/application.hpp"

#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "base/figure_range.hpp"
#include "base/utf8_chars.hpp"
#include "base/utf8_text.hpp"

namespace kv {

namespace {

// Compared with a row's index in the used range: blank rows above the first filled one do not
// count, blank rows in between do.
constexpr std::size_t kApplicationHeaderRows = 30;

struct ApplicationColumns {
  std::size_t item = 0, qty = 0;
  std::optional<std::size_t> description, rate;
};

bool starts(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

// The first matching cell wins each role, and a "to date" column beats a plain quantity wherever
// it stands. "Item | Description | Qty | Qty to date | Rate" gives item 0, description 1, quantity
// 3 and rate 4.
std::optional<ApplicationColumns> application_header_of(const TextRow& cells) {
  std::optional<std::size_t> item, to_date, qty, description, rate;
  for (const TextCell& cell : cells.cells) {
    const std::string t = to_lower_unicode(cell.text);
    const std::size_t i = cell.col;
    if (!item && (starts(t, "ref") || starts(t, "item") || starts(t, "code") || starts(t, "boq"))) item = i;
    if (!to_date && (t.find("cumulative") != std::string::npos || t.find("to date") != std::string::npos)) to_date = i;
    if (!qty && (starts(t, "qty") || starts(t, "quantity"))) qty = i;
    if (!description && starts(t, "desc")) description = i;
    if (!rate && (starts(t, "rate") || starts(t, "unit rate"))) rate = i;
  }
  if (!item || !(to_date || qty)) return std::nullopt;
  return ApplicationColumns{*item, to_date ? *to_date : *qty, description, rate};
}

// Drops thousands separators before parsing: "1,250.50" becomes "1250.50".
std::string commas_removed(std::string text) {
  std::erase(text, ',');
  return text;
}

}  // namespace

TextRow row_cell_texts(const import::SheetRow& row) {
  using T = import::CellValue::Type;
  TextRow out{row.index, {}};
  for (const import::RowCell& cell : row.cells) {
    const import::CellValue& value = cell.value;
    std::string text;
    switch (value.type) {
      case T::Int: text = std::to_string(value.integer); break;
      case T::Float:
        if (std::isfinite(value.number)) {
          // The shortest text that reads back as the same double goes into the decimal, so the tie
          // is judged on decimal digits: 2.00005 is a true tie and rounds to 2.0000.
          auto d = parse_decimal(fmt::format("{}", value.number));
          // A number the decimal cannot hold keeps its digits, which then read as no number.
          text = d ? decimal_text(d->round_dp(4, Rounding::HalfEven)) : fmt::format("{}", value.number);
        }
        break;
      case T::String: text = trim_unicode(value.text); break;
      default: break;
    }
    if (!text.empty()) out.cells.push_back({cell.col, std::move(text)});
  }
  return out;
}

tl::expected<std::vector<ClaimedLine>, std::string> read_sc_application(const std::filesystem::path& path) {
  // Decided by the name alone, before the file is opened, so a PDF gets this advice and not a
  // reader's error.
  if (to_lower_unicode(path.string()).ends_with(".pdf")) {
    return tl::unexpected(std::string("Save the application as an Excel workbook to verify it."));
  }
  auto book = import::open_workbook(path);
  if (!book) return tl::unexpected("Cannot read the workbook: " + book.error());
  if (book->sheets.empty()) return tl::unexpected(std::string("The workbook is empty."));
  const import::SheetCells& cells = book->sheets.front().cells;
  std::vector<TextRow> rows;
  rows.reserve(cells.stored_rows.size());
  for (const import::SheetRow& row : cells.stored_rows) rows.push_back(row_cell_texts(row));
  std::optional<ApplicationColumns> cols;
  std::size_t header = 0;
  // The step runs once more after the match, so `header` ends one past the header row: found at
  // rows[4], it leaves 5, where the claimed lines start.
  for (; header < rows.size() && rows[header].index < kApplicationHeaderRows && !cols; ++header) cols = application_header_of(rows[header]);
  if (!cols) return tl::unexpected(std::string("No header row with an item / reference and a quantity column was found."));
  std::vector<ClaimedLine> out;
  std::size_t computable_rows = 0;
  for (std::size_t r = header; r < rows.size(); ++r) {
    const TextRow& row = rows[r];
    const std::string& item = row.at(cols->item);
    if (item.empty()) continue;
    if (to_lower_unicode(item).starts_with("total")) continue;
    auto qty = parse_number_field(commas_removed(row.at(cols->qty)), "Quantity");
    // A quantity that does not parse drops the row without a message; only a parsed one out of
    // range earns a refusal.
    if (!qty) continue;
    ClaimedLine line{.reference = item, .qty = *qty};
    if (cols->description) line.description = row.at(*cols->description);
    if (cols->rate && !row.at(*cols->rate).empty()) {
      // A rate that does not parse leaves the line without a rate but keeps the line.
      if (auto rate = parse_number_field(commas_removed(row.at(*cols->rate)), "Rate")) line.rate = *rate;
    }
    auto computable = check_figure(line.qty, FigureKind::Quantity, "Quantity");
    // The rate is checked only once the quantity has passed, so the refusal names the quantity
    // when both are out of range.
    if (computable && line.rate) computable = check_figure(*line.rate, FigureKind::Rate, "Rate");
    if (!computable) {
      line.refusal = fmt::format("Row {} cannot be computed: {}", row.index + 1, computable.error().message);
      // A refused line keeps its reference and description, but none of the figures that failed
      // the check.
      line.qty = Decimal();
      line.rate.reset();
    } else {
      ++computable_rows;
    }
    out.push_back(std::move(line));
  }
  // With no computable row, every line in the list carries a refusal, so the first one can stand
  // as the reason. A list that is empty is returned as it is.
  if (!out.empty() && computable_rows == 0) {
    return tl::unexpected("No row of the application can be computed. " + out.front().refusal);
  }
  return out;
}

}  // namespace kv
