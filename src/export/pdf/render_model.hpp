#pragma once
// What the PDF renderer lays out, derived from a report document and a page
// setup before anything is drawn: the page, the texts of the running header
// and footer, and the blocks with their cells already formatted by column kind
// and each table's alignments and widths.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "domain/reports/report_doc.hpp"
#include "export/pdf/page_setup.hpp"

namespace kv {

enum class Paper { A4, A3, UsLetter };

struct RenderPage {
  Paper paper = Paper::A4;  // "a3" A3; "us-letter" or "letter" US Letter; anything else A4
  bool landscape = false;   // "landscape"/"portrait" fix it; anything else takes the report's flag
  int margin_mm = 15;       // clamped to 5 … 40
  std::string company;
  std::string header;       // the setup's, or the report's title when that is empty
  std::string footer;
};

struct RenderTable {
  std::vector<std::string> columns;
  std::vector<bool> end_aligned;  // money, number, pct
  std::vector<bool> unbroken;     // money, number, pct, date: a body cell is one token, never broken
  std::vector<bool> fill;         // the one widest text column takes the remaining width
  std::vector<ReportRow> rows;    // formatted
  std::vector<std::int32_t> strong;
  std::optional<ReportRow> total;
};

using RenderBlock = std::variant<ReportHeading, ReportText, ReportFields, RenderTable>;

struct RenderModel {
  RenderPage page;
  std::string author;  // the company, else "Korvata"
  std::optional<std::string> logo;  // the path as stored, when one is set (not blank)
  std::string title, subtitle, project, currency, date;
  bool rtl = false;  // lang exactly "ar"
  std::vector<RenderBlock> blocks;
};

// A table cell as printed: money grouped with two decimals, number grouped as
// given, pct followed by " %" (empty stays empty), text and date unchanged.
std::string format_report_cell(std::string_view text, ReportColKind kind);

// The model of one rendering. Among the text columns (dates do not take part)
// the one whose longest body cell has the most characters fills the width, the
// later one on a tie (so a table without rows gives it to its last text column).
RenderModel report_render_model(const ReportDoc& doc, const PageSetup& setup);

// The text as a right-to-left paragraph is to show it: every stretch between
// right-to-left letters (Arabic, Hebrew) that holds a left-to-right letter,
// without its blanks at either end and the signs before its first letter or
// digit (a colon, not an opening bracket), is enclosed in a left-to-right isolate
// (U+2066 ... U+2069), so that an English sentence keeps its full stop at its
// end and a code such as P-100 reads as written. Stretches of digits and signs
// alone are left to the bidirectional algorithm; a line break ends a stretch.
std::string embed_ltr_runs(std::string_view text);

}  // namespace kv
