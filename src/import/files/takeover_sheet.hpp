#pragma once
// Reading the take-over workbook: one sheet as rows of header -> cell text.
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "import/workbook.hpp"

namespace kv::import {

// One data row: the expected header texts to the text of the cell under them.
// A header the sheet lacks reads "" for every row.
using TakeoverRow = std::map<std::string, std::string, std::less<>>;

struct TakeoverRowText {
  const TakeoverRow& row;
  std::string_view operator[](std::string_view header) const {
    auto it = row.find(header);
    return it == row.end() ? std::string_view{} : std::string_view(it->second);
  }
};

// The text of one cell: integers as their digits, other numbers (Excel date
// serials included) as decimals without trailing zeros (a value with no
// decimal form gives ""), text trimmed, ISO date-times as written, anything
// else "".
std::string takeover_cell_text(const CellValue& cell);

// Opens the workbook by its extension, compared in any letter case: xls, xla,
// xlsx, xlsm, xlam, xlsb or ods; any other gives "Cannot detect file format".
// The error is the reader's own text.
tl::expected<WorkbookData, std::string> open_takeover_workbook(const std::filesystem::path& path);

// The sheet whose trimmed name equals `sheet` ignoring ASCII case (none: no
// rows). Row 1 holds the headers, matched trimmed and ignoring ASCII case; of
// two columns under one header the later one is read. Wholly blank rows are
// dropped.
std::vector<TakeoverRow> takeover_rows(const WorkbookData& book, std::string_view sheet,
                                       std::span<const std::string_view> headers);

}  // namespace kv::import
