#include "import/subcontracts/application.hpp"

#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "base/utf8_chars.hpp"
#include "base/utf8_text.hpp"

namespace kv {

namespace {

constexpr std::size_t kHeaderRows = 30;

struct Columns {
  std::size_t item = 0, qty = 0;
  std::optional<std::size_t> description, rate;
};

bool starts(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

std::optional<Columns> header_of(const std::vector<std::string>& cells) {
  std::optional<std::size_t> item, to_date, qty, description, rate;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::string t = to_lower_unicode(cells[i]);
    if (!item && (starts(t, "ref") || starts(t, "item") || starts(t, "code") || starts(t, "boq"))) item = i;
    if (!to_date && (t.find("cumulative") != std::string::npos || t.find("to date") != std::string::npos)) to_date = i;
    if (!qty && (starts(t, "qty") || starts(t, "quantity"))) qty = i;
    if (!description && starts(t, "desc")) description = i;
    if (!rate && (starts(t, "rate") || starts(t, "unit rate"))) rate = i;
  }
  if (!item || !(to_date || qty)) return std::nullopt;
  return Columns{*item, to_date ? *to_date : *qty, description, rate};
}

std::string without_commas(std::string text) {
  std::erase(text, ',');
  return text;
}

}  // namespace

std::vector<std::string> row_cell_texts(const std::vector<import::CellValue>& row) {
  using T = import::CellValue::Type;
  std::vector<std::string> out;
  out.reserve(row.size());
  for (const import::CellValue& cell : row) {
    switch (cell.type) {
      case T::Int: out.push_back(std::to_string(cell.integer)); break;
      case T::Float: {
        std::string text;
        if (std::isfinite(cell.number)) {
          if (auto d = parse_decimal(fmt::format("{}", cell.number))) {
            text = decimal_text(d->round_dp(4, Rounding::HalfEven));
          }
        }
        out.push_back(std::move(text));
        break;
      }
      case T::String: out.emplace_back(trim_unicode(cell.text)); break;
      default: out.emplace_back(); break;
    }
  }
  return out;
}

tl::expected<std::vector<ClaimedLine>, std::string> read_sc_application(const std::filesystem::path& path) {
  if (to_lower_unicode(path.string()).ends_with(".pdf")) {
    return tl::unexpected(std::string("Save the application as an Excel workbook to verify it."));
  }
  auto book = import::open_workbook(path);
  if (!book) return tl::unexpected("Cannot read the workbook: " + book.error());
  if (book->sheets.empty()) return tl::unexpected(std::string("The workbook is empty."));
  const import::SheetCells& cells = book->sheets.front().cells;
  std::vector<std::vector<std::string>> rows;
  rows.reserve(cells.rows.size());
  for (const auto& row : cells.rows) rows.push_back(row_cell_texts(row));
  std::optional<Columns> cols;
  std::size_t header = 0;
  for (; header < rows.size() && header < kHeaderRows && !cols; ++header) cols = header_of(rows[header]);
  if (!cols) return tl::unexpected(std::string("No header row with an item / reference and a quantity column was found."));
  std::vector<ClaimedLine> out;
  for (std::size_t r = header; r < rows.size(); ++r) {
    const std::vector<std::string>& row = rows[r];
    if (cols->item >= row.size() || row[cols->item].empty()) continue;
    if (to_lower_unicode(row[cols->item]).starts_with("total")) continue;
    auto qty = parse_number_field(without_commas(cols->qty < row.size() ? row[cols->qty] : ""), "Quantity");
    if (!qty) continue;
    ClaimedLine line{.reference = row[cols->item], .qty = *qty};
    if (cols->description && *cols->description < row.size()) line.description = row[*cols->description];
    if (cols->rate && *cols->rate < row.size() && !row[*cols->rate].empty()) {
      if (auto rate = parse_number_field(without_commas(row[*cols->rate]), "Rate")) line.rate = *rate;
    }
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace kv
