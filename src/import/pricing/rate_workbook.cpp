/*
 * Reads priced items from the first sheet of a workbook. It tests rows from the top until one
 * passes as a header, which fixes the column of each field, then turns the rows below into rates.
 * Header words are matched by how a cell begins, in any letter case, and a row that lacks a usable
 * rate or description is skipped without an error, so headings and notes between the items do no
 * harm.
 */
#include "import/pricing/rate_workbook.hpp"

#include <cstddef>

#include "domain/pricing/rate_matching.hpp"
#include "import/subcontracts/application.hpp"
#include "import/workbook.hpp"

namespace kv {

namespace {

// Compared with a row's index and not with its place among the stored rows, so indexes 0 to 29 are
// tried.
constexpr std::size_t kHeaderRows = 30;

struct Columns {
  std::optional<std::size_t> code, description, unit, rate, source;
};

// The comparison is exact, so the text must already be in lower case.
bool begins(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words) {
    if (text.starts_with(word)) return true;
  }
  return false;
}

// The leftmost cell for each column; a header needs a description and a rate.
std::optional<Columns> header_of(const TextRow& cells) {
  Columns c;
  for (const TextCell& cell : cells.cells) {
    // The beginning of the text decides: "Rate (USD)" is a rate, but "Unit rate" counts as the
    // unit and "Item description" as the code.
    const std::string t = pricing::lower_case_full(cell.text);
    const std::size_t i = cell.col;
    if (!c.code && begins(t, {"code", "ref", "item"})) c.code = i;
    if (!c.description && begins(t, {"desc"})) c.description = i;
    if (!c.unit && begins(t, {"unit"})) c.unit = i;
    if (!c.rate && begins(t, {"rate", "price"})) c.rate = i;
    if (!c.source && begins(t, {"source"})) c.source = i;
  }
  if (!c.description || !c.rate) return std::nullopt;
  return c;
}

std::string cell_at(const TextRow& row, std::optional<std::size_t> column) {
  // An optional column the header lacks reads as "".
  return column ? row.at(*column) : std::string();
}

}  // namespace

tl::expected<std::vector<WorkbookRate>, std::string> read_rate_workbook(const std::filesystem::path& path) {
  auto book = import::open_workbook(path);
  if (!book) return tl::unexpected("Cannot read the workbook: " + book.error());
  if (book->sheets.empty()) return tl::unexpected(std::string("The workbook is empty."));
  const std::vector<import::SheetRow>& rows = book->sheets.front().cells.stored_rows;
  std::optional<Columns> cols;
  std::size_t header = 0;
  // The increment runs before `cols` is tested again, so `header` ends up one past the header row:
  // found at rows[4], the loop stops with header at 5, the first row to read as data.
  for (; header < rows.size() && rows[header].index < kHeaderRows && !cols; ++header) {
    cols = header_of(row_cell_texts(rows[header]));
  }
  if (!cols) return tl::unexpected(std::string("No header row with Description and Rate was found."));
  std::vector<WorkbookRate> out;
  for (std::size_t r = header; r < rows.size(); ++r) {
    const TextRow row = row_cell_texts(rows[r]);
    std::string rate_text = cell_at(row, cols->rate);
    // Commas are dropped as thousands separators, so "1,250.50" is parsed as "1250.50".
    std::erase(rate_text, ',');
    auto rate = parse_number_field(rate_text, "Rate");
    if (!rate) continue;
    std::string description = cell_at(row, cols->description);
    if (description.empty()) continue;
    // `source` tells two cases apart: none when the sheet has no such column, and the cell's text,
    // possibly "", when it has one.
    out.push_back(WorkbookRate{.code = cell_at(row, cols->code),
                               .description = std::move(description),
                               .unit = cell_at(row, cols->unit),
                               .rate = *rate,
                               .source = cols->source ? std::optional(cell_at(row, cols->source)) : std::nullopt,
                               .sheet = book->sheets.front().name,
                               .row = static_cast<std::uint32_t>(rows[r].index + 1)});
  }
  return out;
}

}  // namespace kv
