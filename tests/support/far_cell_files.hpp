#pragma once
// Workbooks whose used range is the whole grid although they hold a handful
// of cells: a few near A1 and one in the sheet's last cell. Written by the
// tests, the reader fuzz seeds and bench_far_cell_bench alike.
#include <xlsxwriter.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace kv::test {

// An xlsx of about 6 KB: on each sheet a header row and a data row near A1 and
// the text "far" at XFD1048576. The first sheet, "Bill 1", has the headers
// most readers look for (BOQ, rates, IR log, application, fee schedule); the
// second is the take-over's "IPC valuations".
inline bool write_far_cell_xlsx(const std::filesystem::path& path) {
  lxw_workbook* wb = workbook_new(path.c_str());
  if (!wb) return false;
  auto sheet = [&](const char* name, const std::vector<const char*>& head, const std::vector<const char*>& row) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, name);
    for (std::size_t c = 0; c < head.size(); ++c) worksheet_write_string(ws, 0, lxw_col_t(c), head[c], nullptr);
    for (std::size_t c = 0; c < row.size(); ++c) {
      char* end = nullptr;
      double number = std::strtod(row[c], &end);
      if (*row[c] != '\0' && *end == '\0') {
        worksheet_write_number(ws, 1, lxw_col_t(c), number, nullptr);
      } else {
        worksheet_write_string(ws, 1, lxw_col_t(c), row[c], nullptr);
      }
    }
    worksheet_write_string(ws, 1'048'575, 16'383, "far", nullptr);
  };
  sheet("Bill 1", {"IR no", "Item", "Description", "Unit", "Qty", "Rate", "Stage", "Amount"},
        {"IR-1", "1.1", "Concrete in walls", "m3", "2.5", "100", "Design", "250"});
  sheet("IPC valuations", {"IPC no.", "Cut-off", "Status", "Gross"}, {"1", "2026-01-31", "certified", "1000"});
  return workbook_close(wb) == LXW_NO_ERROR;
}

// The committed xls fixture (boq_sample.xls) with its first sheet's
// dimensions widened to the whole old grid (65,536 rows × 256 columns) and its
// second title line ("Contract 12/2024", A2) moved to the last cell, IV65536.
// The fixture's records lie whole within its sectors, so they are found and
// changed in the file's bytes; "" when they are not there.
inline std::string far_cell_xls(std::string bytes) {
  auto u16 = [&](std::size_t at) { return std::uint16_t(std::uint8_t(bytes[at]) | (std::uint8_t(bytes[at + 1]) << 8)); };
  auto put16 = [&](std::size_t at, std::uint16_t v) {
    bytes[at] = char(v & 0xFF);
    bytes[at + 1] = char(v >> 8);
  };
  const std::size_t dimensions = bytes.find(std::string("\x00\x02\x0e\x00", 4));
  if (dimensions == std::string::npos) return {};
  // DIMENSIONS: first row, last row + 1 (32 bits each), first column, last column + 1.
  const std::uint32_t rows = 65'536;
  std::memcpy(bytes.data() + dimensions + 8, &rows, 4);
  put16(dimensions + 14, 256);
  // LABELSST (0x00FD, 10 bytes): row, column, style, string index.
  for (std::size_t at = bytes.find(std::string("\xfd\x00\x0a\x00", 4), dimensions); at != std::string::npos;
       at = bytes.find(std::string("\xfd\x00\x0a\x00", 4), at + 1)) {
    if (u16(at + 4) == 1 && u16(at + 6) == 0) {
      put16(at + 4, 65'535);
      put16(at + 6, 255);
      return bytes;
    }
  }
  return {};
}

}  // namespace kv::test
