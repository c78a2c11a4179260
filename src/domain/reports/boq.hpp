#pragma once
// The two BOQ reports laid out from the BOQ view: the bill of quantities (a
// heading and a table per bill) and the summary by bill with the contract totals.
#include "domain/boq/records.hpp"
#include "domain/reports/report_doc.hpp"

namespace kv {

// Per bill in the view's order: "Bill {no} — {name}", then its items (Item,
// Description, Unit, Qty, Rate, Amount) with its summary items bold by their
// position in the bill's table and the total row "Total" … bill amount, also
// for a bill without items. No bills: no blocks.
void layout_boq_report(ReportDoc& doc, const boq::BoqView& view);

// The bills (Bill, Name, Items, Amount) with a total row, then the fields
// "Original contract", "Approved variations", "Revised contract".
void layout_boq_summary(ReportDoc& doc, const boq::BoqView& view);

}  // namespace kv
