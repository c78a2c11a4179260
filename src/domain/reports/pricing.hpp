#pragma once
// The tender-stage reports: the tender adjudication by bill, the quotation
// packages and the rate analyses, each laid out from its view.
#include <vector>

#include "domain/pricing/quote_records.hpp"
#include "domain/pricing/records.hpp"
#include "domain/reports/report_doc.hpp"

namespace kv {

struct RateAnalysisLine {
  pricing::AnalysisHeader header;
  Decimal rate;  // the analysed rate, 2 places
};

// The fields "Overheads %", "Risk %" and "Profit %", then the bills (Bill …
// Margin %) whose total row is the view's total line, rows or not.
void layout_tender(ReportDoc& doc, const pricing::TenderView& view);

// Package … Recommended, no total row.
void layout_quotations(ReportDoc& doc, const std::vector<pricing::PackageRow>& packages);

// Item … Adopted (the date of the adoption time), no total row.
void layout_rate_analyses(ReportDoc& doc, const std::vector<RateAnalysisLine>& analyses);

}  // namespace kv
