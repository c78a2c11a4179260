/*
 * Lays out the two cost-control reports from views whose figures are already worked out and held
 * as text. Each layout sets the subtitle from the cut-off, turns the view's rows into cells and
 * appends one table. The view's total line goes through the same row function as the other rows,
 * so its cells fall under the same columns.
 */
#include "domain/reports/control.hpp"

#include <string>

namespace kv {

namespace {

using K = ReportColKind;

const ReportColumnSpec kCvrColumns{{"Bill", K::Text},          {"Certified value", K::Money},
                                   {"Cost to date", K::Money}, {"Margin", K::Money},
                                   {"Margin %", K::Pct},       {"Budget", K::Money},
                                   {"Final value", K::Money},  {"Forecast cost", K::Money},
                                   {"Forecast margin", K::Money}, {"Forecast %", K::Pct}};

const ReportColumnSpec kCostColumns{{"Line", K::Text},           {"Budget", K::Money},   {"Committed", K::Money},
                                    {"Actual", K::Money},        {"Forecast final", K::Money},
                                    {"Variance", K::Money},      {"Spent %", K::Pct}};

// The ten cells follow the order of the CVR columns; a missing budget becomes an empty cell so
// that the later figures do not shift left.
ReportRow cvr_row(const control::CvrRow& r) {
  return {r.label,       r.value,         r.cost,          r.margin,          r.margin_pct,
          r.budget.value_or(std::string()), r.final_value, r.forecast_cost, r.forecast_margin,
          r.forecast_margin_pct};
}

ReportRow cost_row(const control::CostRow& r) {
  return {r.label, r.budget.value_or(std::string()), r.committed, r.actual, r.forecast,
          r.variance.value_or(std::string()), r.spent_pct.value_or(std::string())};
}

}  // namespace

void layout_cvr(ReportDoc& doc, const control::CvrView& view) {
  doc.subtitle = "Cut-off " + view.cutoff;
  if (view.value_source) doc.subtitle += " · value from " + *view.value_source;
  std::vector<ReportRow> rows;
  rows.reserve(view.rows.size());
  for (const control::CvrRow& r : view.rows) rows.push_back(cvr_row(r));
  ReportTable table = make_table(kCvrColumns, std::move(rows));
  // The total comes from the view because percentages cannot be added: margins of 10 on 100 and 90
  // on 300 are 10% and 30%, but 25% together.
  table.total = cvr_row(view.total);
  doc.blocks.push_back(std::move(table));
}

// Replaces any subtitle the document already had.
void layout_cost_report(ReportDoc& doc, const control::CostReportView& view) {
  doc.subtitle = "Cut-off " + view.cutoff;
  std::vector<ReportRow> rows;
  rows.reserve(view.rows.size());
  for (const control::CostRow& r : view.rows) rows.push_back(cost_row(r));
  ReportTable table = make_table(kCostColumns, std::move(rows));
  table.total = cost_row(view.total);
  doc.blocks.push_back(std::move(table));
}

}  // namespace kv
