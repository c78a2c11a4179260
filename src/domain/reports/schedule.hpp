#pragma once
// The schedule reports laid out from their views' wire forms: earned value
// (EvView), cash flow (CashFlowView) and the schedule health check
// (HealthView).
#include "base/json.hpp"
#include "domain/reports/report_doc.hpp"

namespace kv {

// The fields BAC, EAC, VAC, TCPI, SPI and CPI, then the months (Month … CPI).
void layout_earned_value(ReportDoc& doc, const Json& view);

// The months (Month … Cum. receipts) with the totals of the money columns,
// the two cumulative cells of the total row left empty.
void layout_cash_flow(ReportDoc& doc, const Json& view);

// Subtitle "source file · data date D" when there is a schedule; the checks
// (Check … Result), then the fields on the BOQ's links, cost and curves.
void layout_health_check(ReportDoc& doc, const Json& view);

}  // namespace kv
