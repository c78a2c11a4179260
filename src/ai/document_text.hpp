#pragma once
// A document as the AI assistant receives it: a PDF page by page, a workbook
// sheet by sheet, any other file as UTF-8 text; at most 60,000 characters.
#include <cstddef>
#include <filesystem>
#include <string>

#include "base/result.hpp"
#include "import/workbook.hpp"

namespace kv::ai {

inline constexpr std::size_t kMaxDocumentChars = 60'000;
// The most bytes of a text file that are read (60,000 characters take at most this many).
inline constexpr std::size_t kMaxTextFileBytes = 240'000;

// By the name's ending in lower case: ".pdf" gives "\n[page n]\n" and the page's
// text for each page; ".xlsx", ".xls", ".xlsm", ".ods" give "\n[sheet name]\n"
// and one line per row of the used range that holds a value, its cells joined
// by tabs (empty cells keep their place); anything else the file as UTF-8.
// Failures are invalid: the PDF reader's message, "Cannot read the workbook:
// {why}", "Cannot read the file: {why}".
Result<std::string> ai_document_text(const std::filesystem::path& path);

// A workbook cell as document text: numbers in their shortest plain decimal
// form (1, 0.25), booleans true/false, serial dates as YYYY-MM-DD, errors as
// Excel shows them (#DIV/0!), text as it is, empty as "".
std::string document_cell_text(const import::CellValue& cell, bool date1904);

}  // namespace kv::ai
