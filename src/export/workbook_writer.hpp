#pragma once
// The one way this system writes Excel workbooks, so that all of them look
// alike: eight shared cell formats, one rule for worksheet names, and a sheet
// writer that lays down the title and header rows, writes text, number and
// formula cells, tracks how wide each column must be and applies the widths.
//
// Every sheet has the same frame: the title in A1, the column headers in row 2,
// data from row 3. Rows and columns are zero-based (row 0 is Excel row 1).
// One workbook belongs to one thread at a time; nothing here is global.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <tl/expected.hpp>

#include "base/decimal.hpp"
#include "base/utf8_text.hpp"
#include "export/staged_file.hpp"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace kv::xlsx {

// The writer library's own error text ("Worksheet row or column index out of
// range.", "Error creating output xlsx file. ..."). Commands wrap it in
// CommandError::workbook.
struct WriteError {
  std::string text;
};
template <class T = void>
using WriteResult = tl::expected<T, WriteError>;

// A status of the writer library (`lxw_error`, taken as its integer value so
// that this header does not need the library's): its own text unless it is
// LXW_NO_ERROR.
WriteResult<> check(int lxw_status);

// Returns from the enclosing function when a WriteResult expression failed.
#define KV_WRITE(expr)                                                      \
  do {                                                                      \
    auto kv_write_result_ = (expr);                                         \
    if (!kv_write_result_) return tl::unexpected(kv_write_result_.error()); \
  } while (0)

// The value of a WriteResult expression; returns from the enclosing function
// with its error when it failed: `auto cell = KV_WRITE_TRY(sheet.text(...));`.
#define KV_WRITE_TRY(expr)                                                  \
  ({                                                                        \
    auto&& kv_write_value_ = (expr);                                        \
    if (!kv_write_value_) return tl::unexpected(kv_write_value_.error());   \
    std::move(kv_write_value_).value();                                     \
  })

inline constexpr std::uint32_t kMaxRow = 1'048'575;
inline constexpr std::uint32_t kMaxCol = 16'383;
inline constexpr double kMinColumnWidth = 8.0;
inline constexpr double kMaxColumnWidth = 70.0;

// The shared formats, all Arial 10 unless said: title (14, bold, 4B5832),
// header (bold white on solid 4B5832, vertically centred, wrapped), text,
// money "#,##0.00", money_total (bold), quantity "#,##0.0000", percent "0.0%",
// date "yyyy-mm-dd". Owned by their workbook.
struct WorkbookStyles {
  lxw_format* title = nullptr;
  lxw_format* header = nullptr;
  lxw_format* text = nullptr;
  lxw_format* money = nullptr;
  lxw_format* money_total = nullptr;
  lxw_format* quantity = nullptr;
  lxw_format* percent = nullptr;
  lxw_format* date = nullptr;
};

// Worksheet names given out so far, lower-cased, so names are unique without
// regard to case as Excel requires.
using UsedSheetNames = std::unordered_set<std::string>;

// A workbook being written to `path`. Nothing touches the target until save(),
// which writes a new file beside it and renames that into place; a workbook
// dropped unsaved, or a failed save, leaves any old file as it was.
class Workbook {
 public:
  static WriteResult<Workbook> create(const std::filesystem::path& path);
  Workbook(Workbook&& other) noexcept;
  Workbook& operator=(Workbook&&) = delete;
  ~Workbook();

  lxw_workbook* handle() const { return workbook_; }
  UsedSheetNames& used_names() { return used_; }

  // A new format on the shared base (Arial 10), for an exporter's own look.
  lxw_format* base_format();
  // unique_sheet_name of `wished`, then a worksheet under that name.
  WriteResult<lxw_worksheet*> add_sheet(std::string_view wished);
  // A worksheet under a name already given out by unique_sheet_name.
  WriteResult<lxw_worksheet*> add_named_sheet(const std::string& name);
  // Writes the file, replacing one of that name. The workbook is spent after.
  WriteResult<> save();

 private:
  Workbook(lxw_workbook* workbook, StagedFile file) : workbook_(workbook), file_(std::move(file)) {}
  lxw_workbook* workbook_ = nullptr;
  StagedFile file_;
  UsedSheetNames used_;
};

// The eight shared formats of a workbook.
WorkbookStyles workbook_styles(Workbook& workbook);

// A legal worksheet name not yet in `used` (and now recorded there): control
// characters dropped, [ ] : * ? / \ turned into "-", spaces then apostrophes
// trimmed, "Sheet" when nothing is left, at most 31 characters, duplicates
// suffixed " (2)", " (3)", ... within the 31.
std::string unique_sheet_name(std::string_view wished, UsedSheetNames& used);

// The sheet being written: one tracked width per column from column 0 (new
// entries start at 8.0), the borrowed worksheet and styles, and room reused
// by each cell for its cleaned text or stored formula.
struct SheetWriter {
  std::vector<double> widths;
  lxw_worksheet* worksheet = nullptr;
  const WorkbookStyles* styles = nullptr;
  std::string scratch;
};

// Title in A1, headers in row 2 (each column's width at least its header's),
// panes frozen below row 2, landscape, one page wide, row 2 repeated on every
// printed page.
WriteResult<SheetWriter> begin_sheet(lxw_worksheet* worksheet, const WorkbookStyles& styles,
                                     std::string_view title, const std::vector<std::string>& headers);

// clean_text(text) in the text format; the empty text leaves the cell blank.
WriteResult<> write_text_cell(SheetWriter& sheet, std::uint32_t row, std::uint32_t col, std::string_view text);
// The decimal as a number cell (its plain text read as a double; 0 if it does not read).
WriteResult<> write_number_cell(SheetWriter& sheet, std::uint32_t row, std::uint32_t col, const Decimal& value,
                                lxw_format* format);
// A formula (leading "=" and array braces optional) with a cached result: the
// decimal without trailing zeros. Functions newer than Excel 2007 get their
// "_xlfn." prefix unless the formula has one already; a formula with a
// dynamic-array function is stored as a dynamic array formula.
WriteResult<> write_formula_cell(SheetWriter& sheet, std::uint32_t row, std::uint32_t col, std::string_view formula,
                                 const Decimal& cached, lxw_format* format);
// Raises the tracked width of a column to at least `needed`.
void widen_column(SheetWriter& sheet, std::uint32_t col, double needed);
// Sets every tracked column to min(tracked width, 70).
void finish_sheet(SheetWriter&& sheet);

// A1 reference of a zero-based row and column, relative (row 9, col 27 → AB10).
std::string cell_ref(std::uint32_t row, std::uint32_t col);
// Column letters in bijective base 26 (0 → A, 26 → AA, 702 → AAA).
std::string column_letters(std::uint32_t col);
// Width in character units: the longest line's characters × 1.1 + 2 (2.0 for "").
double text_width(std::string_view text);
// The text cells are written with (line feed kept, control characters out).
using kv::clean_text;
using kv::clean_text_into;
// parse_decimal of the text, 0 when it is not a number.
Decimal decimal_or_zero(std::string_view text);
// The formula as it is stored: braces and "=" stripped, future functions prefixed.
std::string expand_future_functions(std::string_view formula);
// True when the formula calls a dynamic-array function (FILTER, SORT, UNIQUE, ...).
bool uses_dynamic_array(std::string_view formula);

}  // namespace kv::xlsx
