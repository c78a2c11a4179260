#pragma once
// The site-record reports: measurement sheets and inspection requests with the
// BOQ reference of their item, and the expenses (actual cost).
#include <vector>

#include "domain/boq/records.hpp"
#include "domain/reports/report_doc.hpp"
#include "domain/site/records.hpp"

namespace kv {

// One table (Sheet no., Date, Item, Location, Qty, Status), no total; the item
// reference from the BOQ view, empty when the item is not in it.
void layout_sheets(ReportDoc& doc, const boq::BoqView& boq, const std::vector<SheetRecord>& sheets);

// One table (IR no., Date, Item, Location, Qty, Status, Approved), no total.
void layout_irs(ReportDoc& doc, const boq::BoqView& boq, const std::vector<IrRecord>& irs);

// The expenses not "rejected" (Date … Actual) with the total of "Actual".
void layout_expenses(ReportDoc& doc, const std::vector<ExpenseRecord>& expenses);

}  // namespace kv
