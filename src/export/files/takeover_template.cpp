/*
 * Fills a new workbook from constant tables: each data sheet gets a styled header row, an example
 * row beneath it and a fixed column width, and a last sheet gets plain instruction lines. The same
 * tables are handed out through takeover_sheets() and takeover_sheet(), so a header text edited
 * here changes for the template and for the callers of those two alike. The workbook is saved only
 * once the last sheet is filled.
 */
#include "export/files/takeover_template.hpp"

#include <xlsxwriter.h>

#include <string>

namespace kv::takeover {

namespace {

using xlsx::check;

using xlsx::WriteError;
using xlsx::WriteResult;

constexpr std::string_view kIpcHeaders[] = {"IPC no.",   "Cut-off",           "Status",           "Certified on",
                                            "IPC ref.",  "Work done",         "Variations",       "Claims",
                                            "Materials on site", "Gross",     "Retention",        "Advance recovered",
                                            "Other deductions",  "Net to date", "VAT"};
// Cells pair with kIpcHeaders by position, so both arrays need the same length and order. The
// figures agree with each other: 1250000 work done plus 50000 materials gives 1300000 gross; less
// 130000 retention and 130000 advance leaves 1040000 net, and the VAT of 156000 is 15 % of that.
constexpr std::string_view kIpcExample[] = {"1",      "2026-01-31", "paid",   "2026-02-20", "IPC-01",
                                            "1250000", "0",         "0",      "50000",      "1300000",
                                            "130000", "130000",     "0",      "1040000",    "156000"};
constexpr std::string_view kPaymentHeaders[] = {"IPC no.", "Payment date", "Amount", "Reference"};
// Pays the example certificate in full: IPC no. 1, with 1040000 net plus 156000 VAT making
// 1196000.
constexpr std::string_view kPaymentExample[] = {"1", "2026-04-15", "1196000", "TRF-1001"};
constexpr std::string_view kVariationHeaders[] = {"Ref.", "Title", "Reason", "Date", "Status", "Amount", "Approved on"};
constexpr std::string_view kVariationExample[] = {"VO-001",   "Additional drainage", "Client instruction", "2026-02-10",
                                                  "approved", "185000",              "2026-03-01"};
constexpr std::string_view kCostHeaders[] = {"Date", "Category", "Description", "Vendor", "Document", "Amount",
                                             "BOQ item"};
constexpr std::string_view kCostExample[] = {"2026-01-15", "labour", "January site labour", "In-house", "PAY-01",
                                             "84500",      "1.1"};
constexpr std::string_view kPoolHeaders[] = {"Name", "Trade", "Contact", "Phone", "Email", "CR no.", "VAT no.",
                                             "Rating"};
// The three empty texts hold the places of Email, CR no. and VAT no., so that "4" lands under
// Rating.
constexpr std::string_view kPoolExample[] = {"Gulf Concrete Works", "Concrete", "Site Contact", "+966 11 000 0000",
                                             "", "", "", "4"};

// The order here is the sheet order in the workbook. The first entry is also what takeover_sheet()
// returns for a name it does not find.
constexpr SheetDef kSheets[] = {
    {"IPC valuations", kIpcHeaders, kIpcExample},
    {"Payment register", kPaymentHeaders, kPaymentExample},
    {"Variation register", kVariationHeaders, kVariationExample},
    {"Cost report", kCostHeaders, kCostExample},
    {"Subcontractor pool", kPoolHeaders, kPoolExample},
};

constexpr std::string_view kHowToFill[] = {
    "How to fill",
    "Delete the example rows and fill the sheets you need; empty sheets are skipped. Keep the header rows.",
    "IPC valuations: one row per past certificate, the cumulative lines of the certificate (status certified or "
    "paid). They become history-only applications; the next application continues after the last cut-off.",
    "Payment register: payments received, by IPC number.",
    "Variation register: status draft, pending, approved or rejected. Approved variations are added to the BOQ as a "
    "lump sum line in the Variations bill.",
    "Cost report: actual cost lines; category labour, plant, material, subcontract or other; BOQ item is optional "
    "(its BOQ ID).",
    "Subcontractor pool: added to the organisation's pool unless the name is already there.",
    "Dates: Excel dates, yyyy-mm-dd or dd/mm/yyyy. Amounts in the project currency.",
};

// Writes a string cell, so the example amounts and dates go in as text, not as numbers. Empty text
// counts as success and leaves the cell unwritten.
WriteResult<> write_text(lxw_worksheet* ws, std::uint32_t row, std::uint16_t col, std::string_view text,
                         lxw_format* format) {
  if (text.empty()) return {};
  // A string_view need not end in a NUL, which the C library relies on, hence the copy.
  const std::string owned(text);
  return check(worksheet_write_string(ws, row, col, owned.c_str(), format));
}

}  // namespace

std::span<const SheetDef> takeover_sheets() { return kSheets; }

const SheetDef& takeover_sheet(std::string_view name) {
  for (const SheetDef& sheet : kSheets) {
    if (sheet.name == name) return sheet;
  }
  return kSheets[0];
}

WriteResult<> write_takeover_template(const std::filesystem::path& path) {
  auto created = xlsx::Workbook::create(path);
  if (!created) return tl::unexpected(created.error());
  xlsx::Workbook workbook = std::move(*created);
  const xlsx::WorkbookStyles styles = xlsx::workbook_styles(workbook);
  for (const SheetDef& def : kSheets) {
    auto ws = workbook.add_sheet(def.name);
    if (!ws) return tl::unexpected(ws.error());
    // The header count bounds the loop for the example row as well, so each sheet's example must
    // have at least as many cells as its headers.
    for (std::size_t col = 0; col < def.headers.size(); ++col) {
      const auto c = static_cast<std::uint16_t>(col);
      KV_WRITE(write_text(*ws, 0, c, def.headers[col], styles.header));
      KV_WRITE(check(worksheet_set_column(*ws, c, c, 16, nullptr)));
      KV_WRITE(write_text(*ws, 1, c, def.example[col], nullptr));
    }
  }
  // Kept out of kSheets because it holds no records; takeover_sheets() therefore does not list it.
  auto how = workbook.add_sheet("How to fill");
  if (!how) return tl::unexpected(how.error());
  for (std::size_t row = 0; row < std::size(kHowToFill); ++row) {
    KV_WRITE(write_text(*how, static_cast<std::uint32_t>(row), 0, kHowToFill[row], nullptr));
  }
  KV_WRITE(check(worksheet_set_column(*how, 0, 0, 120, nullptr)));
  return workbook.save();
}

}  // namespace kv::takeover
