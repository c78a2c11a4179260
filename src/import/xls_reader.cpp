// The old binary workbook (xls, xla) through FreeXL, asked only for the cells
// the workbook stream stores, with the cached results of formula cells (which
// FreeXL leaves empty) read from the stream directly. Formula texts and
// hyperlinks are not read.
#include <freexl.h>

#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "import/reader_child.hpp"
#include "import/workbook.hpp"
#include "import/xls_formulas.hpp"

namespace kv::import {

namespace {

// Codes without a text of their own are reported by number, so a failure still says which one it
// was.
std::string freexl_error_text(int code) {
  switch (code) {
    case FREEXL_FILE_NOT_FOUND: return "No such file or directory";
    case FREEXL_INSUFFICIENT_MEMORY: return "not enough memory";
    case FREEXL_INVALID_CFBF_HEADER: return "not an Excel 97-2003 workbook (invalid compound file header)";
    case FREEXL_CFBF_READ_ERROR: return "read error";
    case FREEXL_CFBF_SEEK_ERROR: return "seek error";
    case FREEXL_CFBF_INVALID_SIGNATURE: return "not an Excel 97-2003 workbook (invalid signature)";
    case FREEXL_CFBF_INVALID_SECTOR_SIZE: return "invalid sector size";
    case FREEXL_CFBF_EMPTY_FAT_CHAIN: return "empty FAT chain";
    case FREEXL_CFBF_ILLEGAL_FAT_ENTRY: return "illegal FAT entry";
    case FREEXL_BIFF_INVALID_BOF: return "invalid BOF record";
    case FREEXL_BIFF_INVALID_SST: return "invalid shared string table";
    case FREEXL_BIFF_ILLEGAL_SST_INDEX: return "illegal shared string index";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return "the file holds no workbook stream";
    case FREEXL_BIFF_ILLEGAL_SHEET_INDEX: return "illegal sheet index";
    case FREEXL_INVALID_CHARACTER: return "invalid character";
    case FREEXL_UNSUPPORTED_CHARSET: return "unsupported character set";
    case FREEXL_ILLEGAL_RK_VALUE: return "illegal RK value";
    case FREEXL_INVALID_MINI_STREAM: return "invalid mini stream";
    case FREEXL_CFBF_ILLEGAL_MINI_FAT_ENTRY: return "illegal mini FAT entry";
    case FREEXL_CRAFTED_FILE: return "the file is severely damaged";
    default: return fmt::format("FreeXL error {}", code);
  }
}

// Closes the workbook on each way out of read_xls, including the early failures. The pointer
// starts as null, so nothing is closed when freexl_open never set it.
struct Handle {
  const void* h = nullptr;
  ~Handle() {
    if (h) freexl_close(h);
  }
};

CellValue cell_value(const FreeXL_CellValue& cell) {
  switch (cell.type) {
    case FREEXL_CELL_INT: return CellValue::int64(cell.value.int_value);
    case FREEXL_CELL_DOUBLE: return CellValue::floating(cell.value.double_value);
    case FREEXL_CELL_TEXT:
    // A text cell without a text pointer becomes an empty string, since a string cannot be built
    // from null.
    case FREEXL_CELL_SST_TEXT: return CellValue::string(cell.value.text_value ? cell.value.text_value : "");
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
      // FreeXL hands dates, datetimes and times over as text, so all three are passed on as ISO
      // text of one type rather than as serial numbers.
      return CellValue::iso(CellValue::Type::DateTimeIso, cell.value.text_value ? cell.value.text_value : "");
    default: return {};
  }
}

// Tells the codes that mean some other kind of file from those that mean a damaged workbook. The
// answer becomes the first field of FormatFailure, which is true for the former and false for the
// latter.
bool is_not_xls(int code) {
  return code == FREEXL_INVALID_CFBF_HEADER || code == FREEXL_CFBF_INVALID_SIGNATURE ||
         code == FREEXL_BIFF_WORKBOOK_NOT_FOUND;
}

}  // namespace

std::optional<FormatFailure> xls_container_failure(const std::filesystem::path& path) {
  // Every old binary workbook is an OLE compound file; anything else is not ours to read.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // The stream does not tell why it failed to open, so the path is looked up to tell a missing
    // file from one that cannot be opened.
    bool missing = !std::filesystem::exists(path);
    return FormatFailure{!missing, missing ? "No such file or directory" : "cannot open the file"};
  }
  char head[8] = {};
  in.read(head, sizeof head);
  // The count is tested first, so a file shorter than 8 bytes, or an empty one, is turned down
  // without comparing bytes that were never read.
  if (in.gcount() != 8 || std::memcmp(head, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) != 0) {
    return FormatFailure{true, "not an Excel 97-2003 workbook (no compound file signature)"};
  }
  return std::nullopt;
}

// Goes from the cheapest test to the dearest: the signature, the structure, then FreeXL itself.
// The first failure ends the read, and no partly read workbook is returned.
FormatResult read_xls(const std::filesystem::path& path) {
  using Fail = tl::unexpected<FormatFailure>;
  if (auto not_xls = xls_container_failure(path)) return Fail(std::move(*not_xls));
  if (auto problem = xls_structure_problem(path)) {
    return Fail(FormatFailure{false, "the workbook is damaged: " + *problem});
  }
  Handle handle;
  int rc = freexl_open(path.c_str(), &handle.h);
  if (rc != FREEXL_OK) return Fail(FormatFailure{is_not_xls(rc), freexl_error_text(rc)});
  unsigned int count = 0;
  if ((rc = freexl_get_info(handle.h, FREEXL_BIFF_SHEET_COUNT, &count)) != FREEXL_OK) {
    return Fail(FormatFailure{false, freexl_error_text(rc)});
  }
  WorkbookData data;
  unsigned int date_mode = 0;
  // A date mode that cannot be read is not an error; data.date1904 then keeps its default.
  if (freexl_get_info(handle.h, FREEXL_BIFF_DATEMODE, &date_mode) == FREEXL_OK) {
    data.date1904 = date_mode == FREEXL_BIFF_DATEMODE_1904;
  }
  // One budget is shared by the builders of all sheets, so it must outlive the loop.
  CellBudget cells;
  XlsStreamCells stream_cells = read_xls_stream_cells(path);
  // FreeXL takes the sheet index as an unsigned short. Without the upper bound, index 65536 would
  // wrap to 0 in the cast and read the first sheet again.
  for (unsigned int i = 0; i < count && i <= 0xFFFF; ++i) {
    auto index = static_cast<unsigned short>(i);
    const char* name = nullptr;
    if ((rc = freexl_get_worksheet_name(handle.h, index, &name)) != FREEXL_OK) {
      return Fail(FormatFailure{false, freexl_error_text(rc)});
    }
    std::string sheet_name = name ? name : "";
    // The dimensions and cell values below are those of the active worksheet, so this must come
    // before them.
    if ((rc = freexl_select_active_worksheet(handle.h, index)) != FREEXL_OK) {
      return Fail(FormatFailure{false, freexl_error_text(rc)});
    }
    unsigned int rows = 0;
    unsigned short cols = 0;
    if ((rc = freexl_worksheet_dimensions(handle.h, &rows, &cols)) != FREEXL_OK) {
      return Fail(FormatFailure{false, freexl_error_text(rc)});
    }
    // Tested before any cell is asked for, because the fallback below visits every row and column
    // of the claimed rectangle.
    if (rows > kMaxSheetRows || cols > kMaxSheetCols) {
      return Fail(FormatFailure{false, fmt::format("sheet {} claims {} rows and {} columns", sheet_name, rows, cols)});
    }
    SheetBuilder builder(sheet_name, &cells);
    auto put = [&](unsigned int r, unsigned short c) -> tl::expected<void, std::string> {
      FreeXL_CellValue cell;
      // A cell FreeXL cannot give is passed over as if it were empty; only an error from the
      // builder ends the sheet.
      if (freexl_get_cell_value(handle.h, r, c, &cell) != FREEXL_OK) return {};
      return builder.put(r, c, cell_value(cell));
    };
    const XlsSheetCells* stream = nullptr;
    if (auto found = stream_cells.find(sheet_name); found != stream_cells.end()) stream = &found->second;
    if (stream && stream->whole) {
      // Only where the stream stores a value: a far cell costs one cell, not the rectangle up to it.
      for (const auto& [r, c] : stream->values) {
        // Positions come from the stream and the dimensions from FreeXL, so the two may disagree;
        // cells outside the dimensions are left out. The test also keeps c below cols, so the cast
        // to unsigned short loses nothing.
        if (r >= rows || c >= cols) continue;
        if (auto done = put(r, static_cast<unsigned short>(c)); !done) {
          return Fail(FormatFailure{false, fmt::format("sheet {}: {}", sheet_name, done.error())});
        }
      }
    } else {
      // Records that could not be followed: every cell of the dimensions is asked for.
      for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < cols; ++c) {
          if (auto done = put(r, c); !done) {
            return Fail(FormatFailure{false, fmt::format("sheet {}: {}", sheet_name, done.error())});
          }
        }
      }
    }
    // Formula results fill only the cells FreeXL left empty.
    if (stream) {
      // Runs for sheets that were not followed whole too, with the formula results found up to the
      // point where the records broke off.
      for (const auto& [r, c, value] : stream->formulas) {
        if (r >= rows || c >= cols) continue;
        FreeXL_CellValue cell;
        if (freexl_get_cell_value(handle.h, r, static_cast<unsigned short>(c), &cell) == FREEXL_OK &&
            cell.type != FREEXL_CELL_NULL) {
          continue;
        }
        if (auto done = builder.put(r, c, value); !done) {
          return Fail(FormatFailure{false, fmt::format("sheet {}: {}", sheet_name, done.error())});
        }
      }
    }
    auto sheet = std::move(builder).finish();
    if (!sheet) return Fail(FormatFailure{false, sheet.error()});
    data.sheets.push_back(std::move(*sheet));
  }
  return data;
}

}  // namespace kv::import
