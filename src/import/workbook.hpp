#pragma once
// The workbook reader: every sheet of an xlsx/xlsm/xlam, xlsb, xls/xla or ods
// file as a grid of typed cell values over the sheet's used range, with the
// formulas the format keeps as text. The whole workbook is read at once and
// bounded: an oversized zip entry, a cell outside Excel's grid, a sheet of more
// than kMaxCells cells or malformed XML refuse the file with a reason.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "import/cell_links.hpp"

namespace kv::import {

enum class CellError : std::uint8_t { Div0, NA, Name, Null, Num, Ref, Value, GettingData };

// "Div0", "NA", ... (the names cell_text prints after "#").
std::string_view cell_error_name(CellError error);
// The error of Excel's display text ("#DIV/0!", "#N/A", ...), if it is one.
std::optional<CellError> cell_error_from_text(std::string_view text);

// The codes the binary formats (.xls, .xlsb) store for a cell's error.
inline constexpr std::array<std::pair<std::uint8_t, CellError>, 8> kBinaryCellErrors = {{{0x00, CellError::Null},
                                                                                        {0x07, CellError::Div0},
                                                                                        {0x0F, CellError::Value},
                                                                                        {0x17, CellError::Ref},
                                                                                        {0x1D, CellError::Name},
                                                                                        {0x24, CellError::Num},
                                                                                        {0x2A, CellError::NA},
                                                                                        {0x2B, CellError::GettingData}}};
// The error of a binary code; an unknown code reads as #N/A.
CellError binary_cell_error(std::uint8_t code);

// One cell. Number cells of xlsx and ods are Float; Int comes from formats that
// store integers (xls, the integer form of xlsb). DateTime is a serial number
// under a date or time format; DateTimeIso and DurationIso keep the text the
// file stores (2024-03-01, PT12H30M00S).
struct CellValue {
  enum class Type : std::uint8_t { Empty, String, Int, Float, Bool, DateTime, DateTimeIso, DurationIso, Error };
  Type type = Type::Empty;
  bool flag = false;              // Bool
  CellError error = CellError::NA;  // Error
  std::int64_t integer = 0;       // Int
  double number = 0;              // Float, DateTime
  std::string text;               // String, DateTimeIso, DurationIso

  static CellValue string(std::string s) { CellValue v; v.type = Type::String; v.text = std::move(s); return v; }
  static CellValue floating(double d) { CellValue v; v.type = Type::Float; v.number = d; return v; }
  static CellValue int64(std::int64_t i) { CellValue v; v.type = Type::Int; v.integer = i; return v; }
  static CellValue boolean(bool b) { CellValue v; v.type = Type::Bool; v.flag = b; return v; }
  static CellValue date_time(double serial) { CellValue v; v.type = Type::DateTime; v.number = serial; return v; }
  static CellValue iso(Type t, std::string s) { CellValue v; v.type = t; v.text = std::move(s); return v; }
  static CellValue err(CellError e) { CellValue v; v.type = Type::Error; v.error = e; return v; }
  bool empty() const { return type == Type::Empty; }
};

// A stored cell of a row: its column within the used range and its value.
struct RowCell {
  std::uint32_t col = 0;
  CellValue value;
};

// A row of the used range that holds cells: its index within the range and
// its cells from left to right, only those stored (never empty ones).
struct SheetRow {
  std::uint32_t index = 0;
  std::vector<RowCell> cells;

  // The cell at range column c; an empty cell where none is stored.
  const CellValue& at(std::size_t c) const;
};

// The cells of a sheet's used range: the smallest rectangle holding every cell
// with a value. Only the cells stored are held, so a sheet costs what it holds
// whatever the rectangle spans: a reader walks `stored_rows`, never the range.
struct SheetCells {
  std::uint32_t first_row = 0;  // sheet row of the range's first row (0-based)
  std::uint32_t first_col = 0;  // sheet column of the range's first column
  std::uint32_t width = 0;
  std::uint32_t row_count = 0;  // rows of the range
  std::vector<SheetRow> stored_rows;  // the rows holding cells, top to bottom

  std::size_t height() const { return row_count; }
  // The row at range index r; nullptr when it holds no cell.
  const SheetRow* row(std::size_t r) const;
  // The cell at range row r, range column c; an empty cell where none is stored.
  const CellValue& at(std::size_t r, std::size_t c) const;
};

// Position in sheet coordinates (row, column), 0-based.
using CellPos = std::pair<std::uint32_t, std::uint32_t>;

struct Sheet {
  std::string name;
  SheetCells cells;
  // Formula text as stored, without a leading "=" (xlsx: "SUM(F3:F5)"; ods:
  // "of:=SUM([.F3:.F5])"). Empty for formats whose formulas are not text (xls, xlsb).
  std::map<CellPos, std::string> formulas;
};

struct WorkbookData {
  std::vector<Sheet> sheets;  // in workbook order
  // The workbook counts DateTime serials from 1904 (xlsx date1904, xls
  // DATEMODE, xlsb's workbook properties); false for the 1900 system.
  bool date1904 = false;
};

enum class WorkbookFormat { Xls, Xlsx, Xlsb, Ods };

inline constexpr std::uint32_t kMaxSheetRows = 1'048'576;
inline constexpr std::uint32_t kMaxSheetCols = 16'384;
// The most cells a workbook may hold across its sheets' used ranges.
inline constexpr std::uint64_t kMaxCells = 2'000'000;
// The most text its cells may hold together (a shared string counts once per
// cell that shows it).
inline constexpr std::uint64_t kMaxCellTextBytes = 128ull << 20;

// What the sheets of one workbook read beside one another have used together.
struct SharedCellBudget {
  std::atomic<std::uint64_t> cells{0};
  std::atomic<std::uint64_t> text_bytes{0};
};

// What the sheets of one workbook have used of those limits so far. A sheet
// read beside others counts in a budget of its own and adds its counts to
// their `shared` one every kSharedCellStep cells (or kSharedTextStep bytes)
// and when it is finished, so that the limits hold over the whole workbook
// and what a thread holds past them stays small.
inline constexpr std::uint64_t kSharedCellStep = 4096;
inline constexpr std::uint64_t kSharedTextStep = 1ull << 20;
struct CellBudget {
  std::uint64_t cells = 0;
  std::uint64_t text_bytes = 0;
  SharedCellBudget* shared = nullptr;
  std::uint64_t shared_cells = 0, shared_text_bytes = 0;  // what this budget has added to `shared`
};

// Opens by the extension exactly as written (xls, xla; xlsx, xlsm, xlam; xlsb;
// ods); any other extension, or none, tries xls, xlsx, xlsb and ods in turn
// and takes the first whose container fits ("Cannot detect file format" when
// none does). The error is the reader's text without any prefix.
tl::expected<WorkbookData, std::string> open_workbook(const std::filesystem::path& path);
tl::expected<WorkbookData, std::string> open_workbook_as(const std::filesystem::path& path, WorkbookFormat format);
// open_workbook, with read_cell_links(path) in `links` once the workbook is
// read (left as it was when it cannot be): an xlsx's worksheet parts are
// inflated and parsed once for both.
tl::expected<WorkbookData, std::string> open_workbook(const std::filesystem::path& path, CellLinks& links);

// The text a number cell without a value (NaN, an infinity) is read as: what
// a spreadsheet shows for it, a text and not a number.
inline constexpr std::string_view kNotFiniteText = "#NUM!";

// Collects the cells of one sheet as a format reader meets them (in any
// order), refusing cells outside the grid, sheets past the cell budget and
// text that is not valid UTF-8 or holds a NUL ("cell B2: the text is not
// valid UTF-8"), then lays the stored ones out by row. A number or date cell
// that is not finite becomes the text kNotFiniteText.
class SheetBuilder {
 public:
  explicit SheetBuilder(std::string sheet_name, CellBudget* workbook_cells)
      : name_(std::move(sheet_name)), budget_(workbook_cells) {}
  // An empty value is ignored. Fails outside the grid.
  tl::expected<void, std::string> put(std::uint32_t row, std::uint32_t col, CellValue value);
  tl::expected<void, std::string> put_formula(std::uint32_t row, std::uint32_t col, std::string formula);
  // Fails as put() would once `cells` more cells passed the workbook's cell
  // budget, so that a reader refuses a huge repeat before laying it down.
  tl::expected<void, std::string> check_room(std::uint64_t cells) const;
  // Room for `cells` more cells (at most what the workbook's cell budget has
  // left), so that a reader that knows their count lays them down in one go.
  void reserve(std::uint64_t cells);
  // The cells laid out by row; a repeated position keeps the last value. With
  // a shared budget, fails when this sheet's counts take it past a limit.
  tl::expected<Sheet, std::string> finish() &&;

 private:
  // Adds what the budget has not yet added to its shared one.
  tl::expected<void, std::string> share_counts();

  struct Entry {
    std::uint32_t row, col;
    CellValue value;
  };
  std::string name_;
  CellBudget* budget_;
  std::vector<Entry> entries_;
  std::map<CellPos, std::string> formulas_;
};

// Readers of the single formats (used by open_workbook). A failure says
// whether the file is not of the reader's kind at all (so the trial of formats
// in turn goes on) and why.
struct FormatFailure {
  bool wrong_kind = false;
  std::string text;
};
using FormatResult = tl::expected<WorkbookData, FormatFailure>;
// How read_xlsx reads: its worksheets on up to `parts` threads at once, and
// with `links` set, what read_cell_links takes of each worksheet part, filled
// when the read succeeds. The answer and the failure are those of the read
// in order on the calling thread (parts 1): a read beside one another that
// fails is made again in order.
struct XlsxReading {
  std::size_t parts = 1;
  ReadParts* links = nullptr;
};
FormatResult read_xlsx(const std::filesystem::path& path, const XlsxReading& how = {});
FormatResult read_xlsb(const std::filesystem::path& path);
FormatResult read_ods(const std::filesystem::path& path);
// The refusal of a file that cannot be opened or holds no compound file
// signature (not of the kind), or nothing.
std::optional<FormatFailure> xls_container_failure(const std::filesystem::path& path);

// Number formats that show dates or times (built-in ids 14-22, 27-36, 45-47,
// 50-58, and codes with d, m, y, h or s outside quotes, brackets and escapes).
bool is_date_format_id(int id);
bool is_date_format_code(std::string_view code);

}  // namespace kv::import
