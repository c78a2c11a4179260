/*
 * Lays out measurement sheets, IRs and expenses as one table each, appended to the document.
 * Sheets and IRs store only a BOQ item id, so both layouts first build a map from id to item
 * reference and then look up each record in it. Expenses need no BOQ, but they are filtered by
 * status and are the only table here with a total row.
 */
#include "domain/reports/site.hpp"

#include <unordered_map>

#include "base/decimal.hpp"
#include "domain/status_labels.hpp"

namespace kv {

namespace {

using K = ReportColKind;

const ReportColumnSpec kSheetColumns{{"Sheet no.", K::Text}, {"Date", K::Date}, {"Item", K::Text},
                                     {"Location", K::Text},  {"Qty", K::Number}, {"Status", K::Text}};
const ReportColumnSpec kIrColumns{{"IR no.", K::Text},   {"Date", K::Date},   {"Item", K::Text},    {"Location", K::Text},
                                  {"Qty", K::Number},    {"Status", K::Text}, {"Approved", K::Date}};
// "Actual" is the only money column, so it is the only one the total row sums.
const ReportColumnSpec kExpenseColumns{{"Date", K::Date},     {"Category", K::Text}, {"Description", K::Text},
                                       {"Vendor", K::Text},   {"Document", K::Text}, {"Status", K::Text},
                                       {"Actual", K::Money}};

// Every item of the view, summary items included; a later id replaces an earlier one.
std::unordered_map<std::int32_t, std::string> item_refs(const boq::BoqView& boq) {
  std::unordered_map<std::int32_t, std::string> refs;
  refs.reserve(boq.items.size());
  for (const boq::ItemRow& item : boq.items) refs[item.id] = item.reference;
  return refs;
}

// A record without an item and one whose item is not in the view both give an empty cell, so the
// row is still listed.
std::string ref_of(const std::unordered_map<std::int32_t, std::string>& refs, std::optional<std::int32_t> id) {
  if (!id) return {};
  auto it = refs.find(*id);
  return it == refs.end() ? std::string() : it->second;
}

}  // namespace

void layout_sheets(ReportDoc& doc, const boq::BoqView& boq, const std::vector<SheetRecord>& sheets) {
  // Built once for the whole report, which spares a search through the BOQ items for each record.
  const auto refs = item_refs(boq);
  std::vector<ReportRow> rows;
  rows.reserve(sheets.size());
  for (const SheetRecord& s : sheets) {
    rows.push_back({s.no, s.date, ref_of(refs, s.item_id), s.location, scaled_text_from_s(s.qty_s), status_label(StatusKind::Sheet, s.status)});
  }
  doc.blocks.push_back(make_table(kSheetColumns, std::move(rows)));
}

void layout_irs(ReportDoc& doc, const boq::BoqView& boq, const std::vector<IrRecord>& irs) {
  const auto refs = item_refs(boq);
  std::vector<ReportRow> rows;
  rows.reserve(irs.size());
  for (const IrRecord& ir : irs) {
    // An IR without an approval date keeps its last cell, empty, so the row still has all seven.
    rows.push_back({ir.no, ir.date, ref_of(refs, ir.item_id), ir.location, scaled_text_from_s(ir.qty_s), status_label(StatusKind::Ir, ir.status),
                    ir.approved_date.value_or(std::string())});
  }
  doc.blocks.push_back(make_table(kIrColumns, std::move(rows)));
}

void layout_expenses(ReportDoc& doc, const std::vector<ExpenseRecord>& expenses) {
  std::vector<ReportRow> rows;
  for (const ExpenseRecord& e : expenses) {
    // Skipped before the table is built, so rejected expenses are missing from the total too: 100
    // approved and 40 rejected total 100.00.
    if (e.status == "rejected") continue;
    rows.push_back({e.date, e.cost_category, e.description, e.vendor, e.doc_ref, status_label(StatusKind::Expense, e.status),
                    money_text_from_c(e.actual_c)});
  }
  // The total is read back from the cell texts, so the amounts must stay plain decimals here,
  // without grouping. If no expense is left, the table has no total row.
  doc.blocks.push_back(make_table_with_total(kExpenseColumns, std::move(rows)));
}

}  // namespace kv
