/*
 * Turns tender, quotation and rate analysis views into report tables, appending to the document's
 * blocks. No figures are computed here: amounts and percentages are taken from the views and only
 * written as text. Cells are matched to columns by position alone, so each row list has to keep
 * the order of its column specification. Absent optional values become empty cells, which keeps
 * the later cells in place.
 */
#include "domain/reports/pricing.hpp"

#include <string>

#include "domain/status_labels.hpp"

namespace kv {

namespace {

using K = ReportColKind;

// "Margin %" is a Pct column, so its cell holds the bare number and whoever shows the report adds
// the percent sign.
const ReportColumnSpec kTenderColumns{{"Bill", K::Text},     {"Direct cost", K::Money}, {"Overheads", K::Money},
                                      {"Risk", K::Money},    {"Profit", K::Money},      {"Tender", K::Money},
                                      {"Margin %", K::Pct}};

const ReportColumnSpec kQuoteColumns{{"Package", K::Text}, {"Status", K::Text},       {"Suppliers", K::Number},
                                     {"Lines", K::Number}, {"Lowest", K::Text},       {"Lowest total", K::Money},
                                     {"Recommended", K::Text}};

const ReportColumnSpec kAnalysisColumns{{"Item", K::Text},  {"Description", K::Text}, {"Unit", K::Text},
                                        {"Ver.", K::Number}, {"Title", K::Text},      {"Analysed", K::Money},
                                        {"BOQ rate", K::Number}, {"Adopted", K::Date}};

// Serves both the bills and the total line, so the two cannot drift apart in column order or
// number format.
ReportRow tender_row(const pricing::TenderBill& bill) {
  const pricing::TenderFigures& f = bill.figures;
  return {bill.label,           decimal_text_2dp(f.direct), decimal_text_2dp(f.overheads), decimal_text_2dp(f.risk),
          decimal_text_2dp(f.profit), decimal_text_2dp(f.total), decimal_text(f.margin_pct)};
}

}  // namespace

void layout_tender(ReportDoc& doc, const pricing::TenderView& view) {
  doc.blocks.push_back(ReportFields{{{"Overheads %", scaled_text_from_s(view.settings.overheads_pct_s)},
                                     {"Risk %", scaled_text_from_s(view.settings.risk_pct_s)},
                                     {"Profit %", scaled_text_from_s(view.settings.profit_pct_s)}}});
  std::vector<ReportRow> rows;
  rows.reserve(view.bills.size());
  for (const pricing::TenderBill& bill : view.bills) rows.push_back(tender_row(bill));
  ReportTable table = make_table(kTenderColumns, std::move(rows));
  // Set directly instead of through make_table_with_total, which would leave the margin cell
  // empty, as it sums money columns only, and would give no total row for a tender without bills.
  table.total = tender_row(view.total);
  doc.blocks.push_back(std::move(table));
}

void layout_quotations(ReportDoc& doc, const std::vector<pricing::PackageRow>& packages) {
  std::vector<ReportRow> rows;
  rows.reserve(packages.size());
  for (const pricing::PackageRow& p : packages) {
    // A package without a lowest or recommended quotation keeps all seven cells, with the unset
    // ones empty.
    rows.push_back({p.name, status_label(StatusKind::QuotePackage, p.status), std::to_string(p.suppliers), std::to_string(p.lines),
                    p.lowest.value_or(std::string()), p.lowest_total.value_or(std::string()),
                    p.recommended.value_or(std::string())});
  }
  doc.blocks.push_back(make_table(kQuoteColumns, std::move(rows)));
}

void layout_rate_analyses(ReportDoc& doc, const std::vector<RateAnalysisLine>& analyses) {
  std::vector<ReportRow> rows;
  rows.reserve(analyses.size());
  for (const RateAnalysisLine& a : analyses) {
    const pricing::AnalysisHeader& h = a.header;
    // The first ten characters of the adoption time are its date, so "2024-03-05T10:20" becomes
    // "2024-03-05". An analysis not adopted has an empty cell.
    rows.push_back({h.item_ref, h.item_description, h.unit, std::to_string(h.version), h.title,
                    decimal_text_2dp(a.rate), scaled_text_from_s(h.boq_rate_s),
                    h.adopted_at ? h.adopted_at->substr(0, 10) : std::string()});
  }
  doc.blocks.push_back(make_table(kAnalysisColumns, std::move(rows)));
}

}  // namespace kv
