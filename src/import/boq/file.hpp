#pragma once
// Reading one BOQ file into an import preview: a PDF through its text lines,
// any other file through the workbook reader.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "domain/boq/import.hpp"
#include "base/result.hpp"

namespace kv::import {

// One recognised line of a PDF BOQ (or one row the AI assistant read).
struct PdfBoqLine {
  std::string ref;
  std::string description;
  std::string unit;    // empty for headings
  std::string qty;     // commas removed; empty for headings
  std::string rate;
  std::string amount;  // empty when the line has none
  std::optional<std::string> bill_no;
  std::optional<std::string> bill_name;
  std::uint32_t page = 0;  // from 1
  bool heading = false;
};

// The page texts cut into lines and classified: bill headings set the current
// bill, item lines and numbered headings become records, totals and page lines
// are dropped, other lines continue the last record's description.
std::vector<PdfBoqLine> assemble_pdf_lines(const std::vector<std::string>& pages);

// The preview of the records: rows (headings kept only when items follow
// under them), bills with their reconciliation, and the findings. Never fails.
boq::ImportPreview parse_pdf_boq(const std::vector<PdfBoqLine>& lines, std::uint32_t pages);

// By the file name's extension (any case): "pdf" reads the text layer, any
// other extension (or none) goes to the workbook reader. Failures are invalid
// errors with the reader's message.
Result<boq::ImportPreview> read_boq_file(const std::filesystem::path& path);

// The extension of a file name, lower-cased: the text after its last full
// stop; none for ".." or a name that begins with its only full stop.
std::string file_extension(const std::filesystem::path& path);

}  // namespace kv::import
