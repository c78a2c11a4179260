/*
 * Lays out the variation register as two blocks appended to the document: a table with one row per
 * variation in the order given, then the status totals, summed in passes of their own over the
 * same list.
 */
#include "repo/reports/change_reports.hpp"

#include "base/decimal.hpp"

namespace kv {

namespace {

using K = ReportColKind;

// The order must match the cells layout_vo_register puts in each row, since they are paired by
// position only.
const ReportColumnSpec kRegisterColumns{{"Ref.", K::Text},          {"Title", K::Text},       {"Date", K::Date},
                                        {"Status", K::Text},        {"Approved date", K::Date},
                                        {"Age (days)", K::Number},  {"Lines", K::Number},     {"Amount", K::Money}};

// Sums exact decimals; an amount whose addition yields no result leaves the sum as it was, and no
// match gives zero.
std::string sum_by_status(const std::vector<change::VariationRow>& variations, std::string_view status) {
  Decimal sum;
  for (const change::VariationRow& v : variations) {
    if (v.status != status) continue;
    if (auto next = sum.checked_add(parse_decimal_or_zero(v.amount))) sum = *next;
  }
  return decimal_text_2dp(sum);
}

}  // namespace

void layout_vo_register(ReportDoc& doc, const std::vector<change::VariationRow>& variations) {
  std::vector<ReportRow> rows;
  rows.reserve(variations.size());
  for (const change::VariationRow& v : variations) {
    // An absent approval date or age becomes an empty cell, so every row keeps its eight cells.
    rows.push_back({v.reference, v.title, v.date, v.status, v.approved_date.value_or(std::string()),
                    v.age_days ? std::to_string(*v.age_days) : std::string(), std::to_string(v.lines), v.amount});
  }
  doc.blocks.push_back(make_table_with_total(kRegisterColumns, std::move(rows)));
  doc.blocks.push_back(ReportFields{{{"Approved total", group_thousands(sum_by_status(variations, "approved"), true)},
                                     {"Pending total", group_thousands(sum_by_status(variations, "pending"), true)}}});
}

}  // namespace kv
