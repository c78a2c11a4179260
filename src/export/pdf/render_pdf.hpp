#pragma once
// A report document typeset as PDF with the user's page setup: the running
// header (logo or company, header text) and footer (footer text, "N / M") on
// every page, the title block, then the blocks; tables with a header row that
// repeats on every page they run onto, bold strong and total rows, numbers at
// the end edge. An Arabic document ("ar") reads right to left with its first
// column at the right, its numbers and page numbers still left to right.
#include <string>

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

}  // namespace kv
