#pragma once
// The cost-control reports: the CVR and the cost report by bill or by cost
// category, each with the view's own total line as its total row.
#include "domain/control/cost_figures.hpp"
#include "domain/reports/report_doc.hpp"

namespace kv {

// Subtitle "Cut-off " + the view's cut-off, + " · value from " + the value
// source when the view has one; Bill … Forecast %.
void layout_cvr(ReportDoc& doc, const control::CvrView& view);

// Subtitle "Cut-off " + the view's cut-off; Line … Spent %.
void layout_cost_report(ReportDoc& doc, const control::CostReportView& view);

}  // namespace kv
