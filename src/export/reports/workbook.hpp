#pragma once
// Any report document as a one-sheet workbook: a title block, then the blocks
// one below the other, numbers as number cells in the shared formats and table
// totals as SUM formulas where they agree with the rows.
#include <filesystem>

#include "domain/reports/report_doc.hpp"
#include "export/workbook_writer.hpp"

namespace kv {

// Row 1 "{title} — {project}", row 2 the subtitle as the one header cell, row
// 3 "{date}  {currency}", blocks from row 5. Headings and field labels in bold;
// a table's cell that reads as a number is a number cell under a money
// (money), number or pct (quantity) column, text otherwise (dates stay text).
// A total equal to its column's sum becomes SUM over the data rows. The first
// writer error ends the export and leaves any old file as it was.
xlsx::WriteResult<> export_report_workbook(const ReportDoc& doc, const std::filesystem::path& path);

}  // namespace kv
