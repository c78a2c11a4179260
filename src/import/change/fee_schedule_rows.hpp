#pragma once
// The first sheet of a fee-schedule workbook as rows of cell texts.
#include <filesystem>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "domain/sheet_text.hpp"
#include "import/workbook.hpp"

namespace kv::import {

// A cell as the fee-schedule import reads it: a whole number in its digits, a
// fraction rounded to 4 places (ties to even) without trailing zeros (0.1 + 0.2
// reads "0.3"), a text trimmed, anything else (empty, true or false, dates,
// errors) the empty text.
std::string schedule_cell_text(const CellValue& cell);

// The rows of the first sheet that hold a text, each cell as
// schedule_cell_text (cells whose text is empty left out). A file the reader
// refuses: "Cannot read the workbook: " and its reason; a workbook without
// sheets: "The workbook is empty.".
tl::expected<std::vector<TextRow>, std::string> read_schedule_rows(const std::filesystem::path& path);

}  // namespace kv::import
