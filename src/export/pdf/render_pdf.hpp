#pragma once
// A report document typeset as PDF with the user's page setup: the running
// header (logo or company, header text) and footer (footer text, "N / M") on
// every page, the title block, then the blocks; tables with a header row that
// repeats on every page they run onto, bold strong and total rows, numbers at
// the end edge, columns as wide as their content asks (numbers and dates are
// never broken: where they are wider than the page the table's font steps
// down, the cells' side insets with it; a word of ordinary length breaks only
// where even that leaves no room; no hyphen is added).
// A row, paragraph or field taller than the page runs on over pages, split
// between its lines; nothing is drawn below the footer's rule but the footer.
// An Arabic document ("ar") reads right to left with its first column at the
// right, its numbers and page numbers still left to right, and its English
// stretches (a sentence, a code) embedded left to right.
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "domain/reports/report_doc.hpp"
#include "export/pdf/page_setup.hpp"

namespace kv {

inline constexpr std::size_t kMaxLogoBytes = 10 * 1024 * 1024;

// The PDF bytes, or the reason in words: "The logo must be a PNG, JPG, GIF or
// SVG image." (checked before the file is touched), "Cannot read the logo: …"
// (also over 10 MB: "the file is too large."), "The logo is not a readable
// image.", or a failure of the fonts or of the PDF writer. Touches no database
// and writes no file; may run on any thread.
tl::expected<std::string, std::string> render_pdf(const ReportDoc& doc, const PageSetup& setup);

// How render_pdf sets one table: its column widths in points, in column order,
// and for each printed row (the header, the body rows, the total row) the
// number of lines each cell takes (0 for an empty cell), and its font size.
struct TableLayout {
  std::vector<double> widths;
  double size = 0;  // the font size of its cells in points (smaller where its figures ask for it)
  std::vector<std::vector<int>> lines;
};

// Where render_pdf sets the running header and footer, in points from the
// page's top left corner: each text's box (its lines, as wide as the widest,
// within its column; the logo's box when there is one). The company (or logo)
// and the header text, and the footer text and the page number (its widest),
// sit in columns of their own: a long text wraps in its column and meets
// neither the other column nor the rules below the header and above the footer.
struct FrameBox {
  double x = 0, y = 0, w = 0, h = 0;
};
struct FrameLayout {
  FrameBox company, header, footer, page_number;
  double header_rule = 0, footer_rule = 0;
};
tl::expected<FrameLayout, std::string> report_frame_layout(const ReportDoc& doc, const PageSetup& setup);

// The layout of the document's tables, in order, as render_pdf sets them
// (nothing is drawn); fails as render_pdf does.
tl::expected<std::vector<TableLayout>, std::string> report_table_layouts(const ReportDoc& doc, const PageSetup& setup);

}  // namespace kv
