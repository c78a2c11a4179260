/*
 * Turns the detail of a payment period into report blocks: a header of fields, then for the
 * certificate a table of lettered lines. The amounts are taken as they stand in the detail;
 * nothing is added up here.
 */
#include "repo/reports/payment_reports.hpp"

#include <array>

namespace kv {

namespace {

using K = ReportColKind;

const ReportColumnSpec kLetterColumns{{"Line", K::Text}, {"Applied", K::Money}, {"Certified", K::Money}};

// The lettered lines in print order: one letter and two blanks, "Hc" and one.
constexpr std::array<std::pair<std::string_view, std::string Lines::*>, 12> kLetterLines{{
    {"A  Work done", &Lines::a},
    {"B  Variations", &Lines::b},
    {"C  Materials on site", &Lines::c},
    {"D  Gross to date", &Lines::d},
    {"E  Retention", &Lines::e},
    {"F  Advance recovered", &Lines::f},
    {"K  Other deductions", &Lines::k},
    {"Hc Net to date", &Lines::hc},
    {"G  Previous certificates", &Lines::g},
    {"H  Net this certificate", &Lines::h},
    {"I  VAT", &Lines::i},
    {"J  Amount due", &Lines::j},
}};

}  // namespace

// Replaces the document's subtitle but appends its block, so it has to run before the blocks meant
// to follow it. Number 3 with reference "R-3" gives "No. 3 — R-3".
void layout_certificate_header(ReportDoc& doc, const PeriodDetail& detail) {
  const PeriodSummary& s = detail.summary;
  doc.subtitle = "No. " + std::to_string(s.no);
  if (!s.ipc_ref.empty()) doc.subtitle += " — " + s.ipc_ref;
  doc.blocks.push_back(ReportFields{{{"Certificate no.", std::to_string(s.no)},
                                     {"Cut-off", s.cutoff},
                                     {"Status", s.status},
                                     {"Contract sum", group_thousands(detail.original_sum, true)}}});
}

void layout_ipc(ReportDoc& doc, const PeriodDetail& detail) {
  layout_certificate_header(doc, detail);
  std::vector<ReportRow> rows;
  rows.reserve(kLetterLines.size());
  for (const auto& [label, line] : kLetterLines) {
    // One member pointer picks the amount from both sides, so applied and certified cannot show
    // different lines.
    rows.push_back({std::string(label), detail.applied.*line, detail.certified.*line});
  }
  ReportTable table = make_table(kLetterColumns, std::move(rows));
  // These are row indexes counted from 0: 3 is D, 7 is Hc and 11 is J. Adding or moving an entry
  // in kLetterLines means changing them too.
  table.strong = {3, 7, 11};
  doc.blocks.push_back(std::move(table));
}

}  // namespace kv
