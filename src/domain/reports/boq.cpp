/*
 * Turns the BOQ view into report blocks, either bill by bill with the items or as one table of
 * bills followed by the contract totals. Both layouts append to the document's blocks and leave
 * its title and other head fields alone. Amounts are turned into two-decimal text here, while
 * quantities and rates are converted from their scaled form.
 */
#include "domain/reports/boq.hpp"

#include <fmt/format.h>

#include <unordered_map>

#include "base/decimal.hpp"

namespace kv {

namespace {

using K = ReportColKind;

const ReportColumnSpec kItemColumns{{"Item", K::Text}, {"Description", K::Text}, {"Unit", K::Text},
                                    {"Qty", K::Number}, {"Rate", K::Number},     {"Amount", K::Money}};
const ReportColumnSpec kBillColumns{{"Bill", K::Text}, {"Name", K::Text}, {"Items", K::Number}, {"Amount", K::Money}};

}  // namespace

void layout_boq_report(ReportDoc& doc, const boq::BoqView& view) {
  // The items of each bill in view order, gathered in one pass.
  std::unordered_map<std::int32_t, std::vector<const boq::ItemRow*>> by_bill;
  // Holds pointers into the view's items, which stay valid because the view is not changed during
  // the call.
  for (const boq::ItemRow& item : view.items) by_bill[item.bill_id].push_back(&item);
  for (const boq::BillRow& bill : view.bills) {
    doc.blocks.push_back(ReportHeading{fmt::format("Bill {} — {}", bill.no, bill.name)});
    std::vector<ReportRow> rows;
    std::vector<std::int32_t> strong;
    // For a bill without items the lookup puts in an empty list, so its heading and total row
    // still appear.
    for (const boq::ItemRow* item : by_bill[bill.id]) {
      // Taken before the row is added, so the size is the index the row will get: a summary item
      // in third place is noted as 2.
      if (item->is_summary) strong.push_back(static_cast<std::int32_t>(rows.size()));
      rows.push_back({item->reference, item->description, item->unit, scaled_text_from_s(item->qty_s),
                      scaled_text_from_s(item->rate_s), decimal_text_2dp(item->amount)});
    }
    ReportTable table = make_table(kItemColumns, std::move(rows));
    table.strong = std::move(strong);
    // The total is the bill's own amount, not a sum of the rows above.
    table.total = ReportRow{"Total", "", "", "", "", decimal_text_2dp(bill.amount)};
    doc.blocks.push_back(std::move(table));
  }
}

void layout_boq_summary(ReportDoc& doc, const boq::BoqView& view) {
  std::vector<ReportRow> rows;
  rows.reserve(view.bills.size());
  for (const boq::BillRow& bill : view.bills) {
    rows.push_back({bill.no, bill.name, std::to_string(bill.items), decimal_text_2dp(bill.amount)});
  }
  doc.blocks.push_back(make_table_with_total(kBillColumns, std::move(rows)));
  doc.blocks.push_back(ReportFields{{{"Original contract", decimal_text_2dp(view.totals.original)},
                                     {"Approved variations", decimal_text_2dp(view.totals.variations)},
                                     {"Revised contract", decimal_text_2dp(view.totals.revised)}}});
}

}  // namespace kv
