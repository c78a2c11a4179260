/*
 * Opens a spreadsheet with the reader of its format and provides the grid that holds the cells.
 * SheetBuilder takes cells in any order, checks each one and counts it against limits that span
 * the whole workbook; finish() then sorts them into rows and shifts them to the used range. The
 * lookups search by halves and depend on that order. Opening goes by the extension, or tries the
 * formats in turn when the extension is not a known one, and ends by handing freed memory back to
 * the system.
 */
#include "import/workbook.hpp"

#include <malloc.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/parts.hpp"
#include "base/stored_text.hpp"
#include "base/utf8_chars.hpp"
#include "base/utf8_text.hpp"
#include "import/reader_child.hpp"

namespace kv::import {

namespace {

// The lookups return references, so the answer for a missing cell must be an object that outlives
// the call.
const CellValue kEmptyCell{};

// A1 name of a zero-based position (row 2, column 27 → AB3).
std::string a1_name(std::uint32_t row, std::uint32_t col) {
  std::string letters;
  // Column letters have no zero digit, so 1 is taken off before each remainder and division.
  // Column 27 starts as n = 28: 27 % 26 = 1 gives B, then n = 1 gives A in front of it. The 64-bit
  // n keeps the + 1 from wrapping.
  for (std::uint64_t n = std::uint64_t(col) + 1; n > 0; n = (n - 1) / 26) letters.insert(letters.begin(), char('A' + (n - 1) % 26));
  return letters + std::to_string(std::uint64_t(row) + 1);
}

// Why a text cannot be handed on, or nullptr when it can.
const char* text_fault(std::string_view text) {
  if (!is_valid_utf8(text)) return "is not valid UTF-8";
  if (text.find('\0') != std::string_view::npos) return "holds a NUL character";
  return nullptr;
}

bool holds_text(const CellValue& value) {
  return value.type == CellValue::Type::String || value.type == CellValue::Type::DateTimeIso ||
         value.type == CellValue::Type::DurationIso;
}

std::string too_many_cells() { return fmt::format("the workbook holds more than {} cells", kMaxCells); }
std::string too_much_text() {
  return fmt::format("the workbook holds more than {} MiB of cell text", kMaxCellTextBytes >> 20);
}

}  // namespace

std::string_view cell_error_name(CellError error) {
  switch (error) {
    case CellError::Div0: return "Div0";
    case CellError::NA: return "NA";
    case CellError::Name: return "Name";
    case CellError::Null: return "Null";
    case CellError::Num: return "Num";
    case CellError::Ref: return "Ref";
    case CellError::Value: return "Value";
    case CellError::GettingData: return "GettingData";
  }
  return "NA";
}

CellError binary_cell_error(std::uint8_t code) {
  for (const auto& [known, error] : kBinaryCellErrors) {
    if (known == code) return error;
  }
  return CellError::NA;
}

// The match is exact: text in another case or with spaces around it is no error value.
std::optional<CellError> cell_error_from_text(std::string_view text) {
  if (text == "#DIV/0!") return CellError::Div0;
  if (text == "#N/A") return CellError::NA;
  if (text == "#NAME?") return CellError::Name;
  if (text == "#NULL!") return CellError::Null;
  if (text == "#NUM!") return CellError::Num;
  if (text == "#REF!") return CellError::Ref;
  if (text == "#VALUE!") return CellError::Value;
  if (text == "#GETTING_DATA") return CellError::GettingData;
  return std::nullopt;
}

// Needs the cells sorted by column without repeats, as finish() leaves them. With cells at columns
// 0 and 3, a search for 2 stops at 3, which does not match, and gives the empty cell.
const CellValue& SheetRow::at(std::size_t c) const {
  auto it = std::lower_bound(cells.begin(), cells.end(), c,
                             [](const RowCell& cell, std::size_t col) { return cell.col < col; });
  return it != cells.end() && it->col == c ? it->value : kEmptyCell;
}

// Takes an index within the used range, not a sheet row; sheet row 9 is index 5 when first_row is
// 4. The pointer leads into stored_rows and is good only while that vector is unchanged.
const SheetRow* SheetCells::row(std::size_t r) const {
  auto it = std::lower_bound(stored_rows.begin(), stored_rows.end(), r,
                             [](const SheetRow& row, std::size_t index) { return row.index < index; });
  return it != stored_rows.end() && it->index == r ? &*it : nullptr;
}

const CellValue& SheetCells::at(std::size_t r, std::size_t c) const {
  const SheetRow* found = row(r);
  return found ? found->at(c) : kEmptyCell;
}

// --- SheetBuilder -------------------------------------------------------------------

tl::expected<void, std::string> SheetBuilder::put(std::uint32_t row, std::uint32_t col, CellValue value) {
  // The position is checked before the value, so even an empty value fails outside the grid.
  if (row >= kMaxSheetRows || col >= kMaxSheetCols) {
    return tl::unexpected(fmt::format("sheet {} has a cell outside the sheet (row {}, column {})", name_,
                                      std::uint64_t(row) + 1, std::uint64_t(col) + 1));
  }
  if (value.empty()) return {};
  // A number without a value (NaN, an infinity) is no number any field can
  // take: it is kept as the text a spreadsheet shows for it, so that each
  // reader refuses it as it refuses any text that is not a number.
  if ((value.type == CellValue::Type::Float || value.type == CellValue::Type::DateTime) && !std::isfinite(value.number)) {
    value = CellValue::string(std::string(kNotFiniteText));
  }
  // Comes after the replacement above, so "#NUM!" is checked and counted like any other text.
  if (holds_text(value)) {
    if (const char* fault = text_fault(value.text)) {
      return tl::unexpected(fmt::format("cell {}: the text {}", a1_name(row, col), fault));
    }
    // No spreadsheet writes a longer cell, and what is stored from it must fit
    // a cell again when exported.
    if (value.text.size() > kMaxCellChars && count_chars(value.text) > kMaxCellChars) {
      // A text never has more characters than bytes, so characters are counted only when the bytes
      // exceed the limit: 20,000 two-byte letters take 40,000 bytes and still pass.
      return tl::unexpected(fmt::format("cell {}: the text is longer than 32,767 characters", a1_name(row, col)));
    }
  }
  // Counts before it compares: exactly kMaxCells cells pass, and the cell that goes over stays
  // counted though it is not stored, so later calls on this budget fail too. A repeated position
  // counts each time.
  if (++budget_->cells > kMaxCells) return tl::unexpected(too_many_cells());
  budget_->text_bytes += value.text.size();
  if (budget_->text_bytes > kMaxCellTextBytes) return tl::unexpected(too_much_text());
  // Counts are handed over in steps of 4096 cells or 1 MiB, which spares the threads from touching
  // the same atomics for each cell.
  if (budget_->shared && (budget_->cells - budget_->shared_cells >= kSharedCellStep ||
                          budget_->text_bytes - budget_->shared_text_bytes >= kSharedTextStep)) {
    if (auto shared = share_counts(); !shared) return shared;
  }
  entries_.push_back({row, col, std::move(value)});
  return {};
}

// Needs budget_->shared to be set; callers test it first. The marks move up before the totals are
// added, so no count is handed over twice, even after a failure.
tl::expected<void, std::string> SheetBuilder::share_counts() {
  const std::uint64_t cells = budget_->cells - budget_->shared_cells;
  const std::uint64_t text = budget_->text_bytes - budget_->shared_text_bytes;
  budget_->shared_cells = budget_->cells;
  budget_->shared_text_bytes = budget_->text_bytes;
  // fetch_add returns the total before the addition, so this part is added again to get the new
  // total: 1,999,000 there and 4,096 here make 2,003,096, which is refused. The total stays
  // raised, so the other sheets fail at their next handover too.
  if (budget_->shared->cells.fetch_add(cells) + cells > kMaxCells) return tl::unexpected(too_many_cells());
  if (budget_->shared->text_bytes.fetch_add(text) + text > kMaxCellTextBytes) return tl::unexpected(too_much_text());
  return {};
}

// Only compares and sets nothing aside, so other sheets may still use up the room before the cells
// are put. With 5,000 cells of its own, 4,096 of them shared, and a shared total of 10,000, `used`
// is 5,000 + 5,904 = 10,904.
tl::expected<void, std::string> SheetBuilder::check_room(std::uint64_t cells) const {
  // Beside other sheets, what they have added counts too: the shared total less this budget's own part.
  const std::uint64_t used =
      budget_->cells + (budget_->shared ? budget_->shared->cells.load() - budget_->shared_cells : 0);
  // The first test keeps used + cells from wrapping round when a file states an enormous repeat.
  if (cells > kMaxCells || used + cells > kMaxCells) return tl::unexpected(too_many_cells());
  return {};
}

void SheetBuilder::reserve(std::uint64_t cells) {
  // The inner min holds the difference at zero once the count has passed the limit, as it has
  // after a refused put().
  const std::uint64_t left = kMaxCells - std::min(kMaxCells, budget_->cells);
  entries_.reserve(entries_.size() + std::size_t(std::min(cells, left)));
}

tl::expected<void, std::string> SheetBuilder::put_formula(std::uint32_t row, std::uint32_t col, std::string formula) {
  if (row >= kMaxSheetRows || col >= kMaxSheetCols) {
    return tl::unexpected(fmt::format("sheet {} has a cell outside the sheet (row {}, column {})", name_,
                                      std::uint64_t(row) + 1, std::uint64_t(col) + 1));
  }
  if (const char* fault = text_fault(formula)) {
    return tl::unexpected(fmt::format("cell {}: the formula {}", a1_name(row, col), fault));
  }
  // Formulas mostly come in order: each goes at the end, a repeated position keeps the last.
  const CellPos pos{row, col};
  // With the hint at the end, an insertion in order costs constant time instead of a search
  // through the map.
  if (formulas_.empty() || formulas_.rbegin()->first < pos) {
    formulas_.emplace_hint(formulas_.end(), pos, std::move(formula));
  } else {
    formulas_[pos] = std::move(formula);
  }
  return {};
}

// Uses the builder up: name, formulas and cell values are moved out, so it must not be used
// afterwards.
tl::expected<Sheet, std::string> SheetBuilder::finish() && {
  if (budget_->shared) {
    // Hands over the remainder below a full step; a sheet of 100 cells would otherwise never reach
    // the shared total.
    if (auto shared = share_counts(); !shared) return tl::unexpected(std::move(shared.error()));
  }
  if (const char* fault = text_fault(name_)) {
    // The name is made valid UTF-8 for the message, since being invalid may be the very fault
    // reported.
    return tl::unexpected(fmt::format("the sheet name {} {}", lossy_utf8(name_), fault));
  }
  Sheet sheet;
  sheet.name = std::move(name_);
  sheet.formulas = std::move(formulas_);
  // A sheet without values keeps a range of zero width and height, though it may still have
  // formulas. front() and back() below need at least one entry.
  if (entries_.empty()) return sheet;
  // Most readers meet the cells in order already; a stable sort keeps a
  // repeated position's values in the order they came.
  auto before = [](const Entry& a, const Entry& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; };
  if (!std::is_sorted(entries_.begin(), entries_.end(), before)) {
    std::stable_sort(entries_.begin(), entries_.end(), before);
  }
  std::uint32_t first_row = entries_.front().row;
  std::uint32_t last_row = entries_.back().row;
  // Starts above any column put() accepts, so the first entry replaces it. The rows come from the
  // two ends of the sorted list, but columns can be widest anywhere and need the full pass.
  std::uint32_t first_col = kMaxSheetCols, last_col = 0;
  std::size_t rows = 0;
  for (std::size_t k = 0; k < entries_.size(); ++k) {
    first_col = std::min(first_col, entries_[k].col);
    last_col = std::max(last_col, entries_[k].col);
    // Adds one for each change of row in the sorted list, which gives the exact number of stored
    // rows to reserve.
    rows += k == 0 || entries_[k].row != entries_[k - 1].row;
  }
  // Cells C5, E5 and C8 give first_row 4, first_col 2, width 3 and row_count 4, with two stored
  // rows: index 0 holding columns 0 and 2, and index 3 holding column 0. Formulas are not shifted;
  // they stay in sheet coordinates.
  SheetCells& cells = sheet.cells;
  cells.first_row = first_row;
  cells.first_col = first_col;
  cells.width = last_col - first_col + 1;
  cells.row_count = last_row - first_row + 1;
  cells.stored_rows.reserve(rows);
  // Each pass takes the run [from, to) of entries that share a row; sorting has made such runs
  // unbroken.
  for (std::size_t from = 0, to = 0; from < entries_.size(); from = to) {
    while (to < entries_.size() && entries_[to].row == entries_[from].row) ++to;
    SheetRow& stored = cells.stored_rows.emplace_back();
    stored.index = entries_[from].row - first_row;
    auto& row = stored.cells;
    row.reserve(to - from);
    for (std::size_t k = from; k < to; ++k) {
      const std::uint32_t c = entries_[k].col - first_col;
      if (!row.empty() && row.back().col == c) {
        row.back().value = std::move(entries_[k].value);  // a repeated position keeps the last value
      } else {
        row.push_back({c, std::move(entries_[k].value)});
      }
    }
  }
  entries_.clear();
  return sheet;
}

// --- Formats ----------------------------------------------------------------------

bool is_date_format_id(int id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

// Looks for the first date or time letter that is really read as one. "yyyy-mm-dd" and "[h]:mm"
// are dates; `0.00 "days"`, "[Red]0.00" and "\d0" are not, because their letters are quoted,
// bracketed or escaped.
bool is_date_format_code(std::string_view code) {
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    switch (c) {
      case '"': {
        std::size_t end = code.find('"', i + 1);
        // An unclosed quote makes the rest literal text, so whatever follows cannot make it a
        // date.
        if (end == std::string_view::npos) return false;
        // Stands on the closing quote; the loop's own step moves past it.
        i = end;
        continue;
      }
      case '\\':
      case '_':
      case '*':
        ++i;  // the next character is shown or used as padding, not read
        continue;
      case '[': {
        std::size_t end = code.find(']', i + 1);
        if (end == std::string_view::npos) return false;
        std::string_view inner = code.substr(i + 1, end - i - 1);
        // Elapsed time ([h], [mm], [ss]) is a time format; colours and conditions are not.
        if (!inner.empty() && std::all_of(inner.begin(), inner.end(), [](char x) {
              return x == 'h' || x == 'H' || x == 'm' || x == 'M' || x == 's' || x == 'S';
            })) {
          return true;
        }
        i = end;
        continue;
      }
      default:
        break;
    }
    if (c == 'd' || c == 'D' || c == 'm' || c == 'M' || c == 'y' || c == 'Y' || c == 'h' || c == 'H' || c == 's' ||
        c == 'S') {
      return true;
    }
  }
  return false;
}

namespace {

// The parsers' trees and buffers are freed by now; a large read hands their
// memory back to the system rather than leaving it with the process.
struct ReturnMemory {
  ~ReturnMemory() { malloc_trim(0); }
};

// Only the xlsx reader is given `links`; for the other formats it stays as the caller made it.
FormatResult read_format(const std::filesystem::path& path, WorkbookFormat format, ReadParts* links) {
  switch (format) {
    // FreeXL does not survive every damaged file: it runs in a child of its own.
    case WorkbookFormat::Xls: return read_xls_in_child(path);
    case WorkbookFormat::Xlsx: return read_xlsx(path, {parts_at_once(), links});
    case WorkbookFormat::Xlsb: return read_xlsb(path);
    case WorkbookFormat::Ods: return read_ods(path);
  }
  return FormatResult();
}

tl::expected<WorkbookData, std::string> open_format(const std::filesystem::path& path, WorkbookFormat format,
                                                    ReadParts* links) {
  // The format is settled here, so wrong_kind no longer matters and only the text is passed on.
  FormatResult result = read_format(path, format, links);
  // Reasons quote the file's own bytes (names, references); they reach the page as JSON.
  if (!result) return tl::unexpected(lossy_utf8(result.error().text));
  return std::move(*result);
}

tl::expected<WorkbookData, std::string> open_any(const std::filesystem::path& path, ReadParts* links) {
  std::string ext = path.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  // A known extension settles the format: its reader's failure is final and no other is tried. The
  // comparison heeds case, so "claim.XLSX" goes to the trial below.
  if (ext == "xls" || ext == "xla") return open_format(path, WorkbookFormat::Xls, links);
  if (ext == "xlsx" || ext == "xlsm" || ext == "xlam") return open_format(path, WorkbookFormat::Xlsx, links);
  if (ext == "xlsb") return open_format(path, WorkbookFormat::Xlsb, links);
  if (ext == "ods") return open_format(path, WorkbookFormat::Ods, links);
  for (auto format : {WorkbookFormat::Xls, WorkbookFormat::Xlsx, WorkbookFormat::Xlsb, WorkbookFormat::Ods}) {
    FormatResult result = read_format(path, format, links);
    if (result) return std::move(*result);
    // A reader that recognises its container but fails ends the trial, so its own reason is
    // reported and not that the format is unknown.
    if (!result.error().wrong_kind) return tl::unexpected(lossy_utf8(result.error().text));
  }
  return tl::unexpected(std::string("Cannot detect file format"));
}

}  // namespace

tl::expected<WorkbookData, std::string> open_workbook_as(const std::filesystem::path& path, WorkbookFormat format) {
  // Declared first and destroyed after the result is built, when the buffers local to the read are
  // already gone.
  ReturnMemory after;
  return open_format(path, format, nullptr);
}

tl::expected<WorkbookData, std::string> open_workbook(const std::filesystem::path& path) {
  ReturnMemory after;
  return open_any(path, nullptr);
}

tl::expected<WorkbookData, std::string> open_workbook(const std::filesystem::path& path, CellLinks& links) {
  ReadParts read;
  // The inner scope makes the memory go back before the links are read, while `read` stays alive
  // outside it because read_cell_links still needs it.
  auto workbook = [&] {
    ReturnMemory after;
    return open_any(path, &read);
  }();
  // Runs only after a successful read, so a failure leaves the caller's `links` untouched.
  if (workbook) links = read_cell_links(path.string(), read);
  return workbook;
}

}  // namespace kv::import
