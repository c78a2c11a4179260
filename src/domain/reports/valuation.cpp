/*
 * Lays out the payment-certificate reports by copying the already computed texts of the valuation
 * views into table rows. The two single-certificate reports start with the shared header, which
 * also sets the subtitle; the calendar and the payment log work on the list of periods and leave
 * the subtitle alone. Amounts are not recalculated here, except for the leaf-only totals of the
 * item table. Cells are matched to columns by position, so a column list and the row built for it
 * must change together.
 */
#include "domain/reports/valuation.hpp"

#include <array>
#include <unordered_map>

#include "base/decimal.hpp"
#include "domain/status_labels.hpp"

namespace kv {

namespace {

using K = ReportColKind;

const ReportColumnSpec kLetterColumns{{"Line", K::Text}, {"Applied", K::Money}, {"Certified", K::Money}};
// layout_ipc_items overwrites the totals at positions 7 (Applied) and 9 (Certified), so moving a
// column before them means changing those indices.
const ReportColumnSpec kValuationItemColumns{{"Item", K::Text},          {"Description", K::Text}, {"Unit", K::Text},
                                    {"BOQ qty", K::Number},     {"Rate", K::Number},      {"Previous", K::Number},
                                    {"Applied qty", K::Number}, {"Applied", K::Money},    {"Certified qty", K::Number},
                                    {"Certified", K::Money}};
// "Certified" is a date here, taken from certified_at; the certified amount goes under "Amount
// due".
const ReportColumnSpec kCalendarColumns{{"No.", K::Text},        {"Cut-off", K::Date},   {"IPA due", K::Date},
                                        {"Submitted", K::Date},  {"IPC due", K::Date},   {"Certified", K::Date},
                                        {"Payment due", K::Date}, {"Status", K::Text},   {"Applied", K::Money},
                                        {"Amount due", K::Money}, {"Paid", K::Money},    {"Outstanding", K::Money}};
const ReportColumnSpec kPaymentColumns{{"Date", K::Date}, {"Certificate", K::Text}, {"Reference", K::Text},
                                       {"Amount", K::Money}};
const ReportColumnSpec kStatusColumns{{"Certificate", K::Text}, {"Payment due", K::Date}, {"Amount due", K::Money},
                                      {"Paid", K::Money},       {"Outstanding", K::Money}, {"Days to pay", K::Number}};

// An unset optional prints as an empty cell.
std::string or_empty(const std::optional<std::string>& text) { return text.value_or(std::string()); }

// The sum of the leaf items' values (summary items already add up their children).
std::string leaf_sum(const std::vector<PeriodItem>& items, std::string PeriodItem::*value) {
  Decimal sum;
  for (const PeriodItem& item : items) {
    // Counting a summary item would double its children: leaves of 100 and 250 under a summary of
    // 350 must total 350, not 700.
    if (item.is_summary) continue;
    // When checked_add yields no result, the item is left out and the sum so far is kept.
    if (auto next = sum.checked_add(parse_decimal_or_zero(item.*value))) sum = *next;
  }
  return decimal_text_2dp(sum);
}

// The lettered lines in print order: one letter and two blanks, "Hc" and one.
constexpr std::array<std::pair<std::string_view, std::string Lines::*>, 12> kLetterLines{{
    {"A  Work done", &Lines::a},
    {"B  Variations", &Lines::b},
    {"C  Materials on site", &Lines::c},
    {"D  Gross to date", &Lines::d},
    {"E  Retention", &Lines::e},
    {"F  Advance recovered", &Lines::f},
    {"K  Other deductions", &Lines::k},
    {"Hc Net to date", &Lines::hc},
    {"G  Previous certificates", &Lines::g},
    {"H  Net this certificate", &Lines::h},
    {"I  VAT", &Lines::i},
    {"J  Amount due", &Lines::j},
}};

}  // namespace

void layout_certificate_header(ReportDoc& doc, const PeriodDetail& detail) {
  const PeriodSummary& s = detail.summary;
  // Assigns the subtitle, replacing one set earlier, while the fields are appended to the blocks.
  doc.subtitle = "No. " + std::to_string(s.no);
  if (!s.ipc_ref.empty()) doc.subtitle += " — " + s.ipc_ref;
  doc.blocks.push_back(ReportFields{{{"Certificate no.", std::to_string(s.no)},
                                     {"Cut-off", s.cutoff},
                                     {"Status", status_label(StatusKind::Period, s.status)},
                                     {"Contract sum", group_thousands(detail.original_sum, true)}}});
}

void layout_ipc(ReportDoc& doc, const PeriodDetail& detail) {
  layout_certificate_header(doc, detail);
  std::vector<ReportRow> rows;
  rows.reserve(kLetterLines.size());
  // Each table entry pairs a label with a member pointer, so the same line is read from both the
  // applied and the certified figures and the two columns cannot drift apart.
  for (const auto& [label, line] : kLetterLines) {
    rows.push_back({std::string(label), detail.applied.*line, detail.certified.*line});
  }
  ReportTable table = make_table(kLetterColumns, std::move(rows));
  // Zero-based rows of D, Hc and J in kLetterLines; inserting or reordering a line there shifts
  // these numbers.
  table.strong = {3, 7, 11};
  doc.blocks.push_back(std::move(table));
}

void layout_ipc_items(ReportDoc& doc, const PeriodDetail& detail) {
  layout_certificate_header(doc, detail);
  std::vector<ReportRow> rows;
  std::vector<std::int32_t> summary;
  rows.reserve(detail.items.size());
  for (const PeriodItem& item : detail.items) {
    // Taken before the push, rows.size() is the index this item is about to get: summary, leaf,
    // leaf, summary gives 0 and 3.
    if (item.is_summary) summary.push_back(static_cast<std::int32_t>(rows.size()));
    rows.push_back({item.reference, item.description, item.unit, item.boq_qty, item.rate, item.prev_appr, item.sub,
                    item.sub_value, item.appr, item.appr_value});
  }
  ReportTable table = make_table_with_total(kValuationItemColumns, std::move(rows));
  table.strong = std::move(summary);
  // Replaces the totals made from all the rows, summary items included, with the sums of the leaf
  // items.
  if (table.total) {
    (*table.total)[7] = leaf_sum(detail.items, &PeriodItem::sub_value);
    (*table.total)[9] = leaf_sum(detail.items, &PeriodItem::appr_value);
  }
  doc.blocks.push_back(std::move(table));
}

void layout_ipc_calendar(ReportDoc& doc, const PeriodsView& view) {
  std::vector<ReportRow> rows;
  rows.reserve(view.periods.size());
  for (const PeriodSummary& p : view.periods) {
    // The optional dates and the optional certified amount are empty until they are set, so a
    // period with no certificate yet still gets its row.
    rows.push_back({std::to_string(p.no), p.cutoff, p.ipa_due, or_empty(p.submitted_at), or_empty(p.ipc_due),
                    or_empty(p.certified_at), or_empty(p.pay_due), status_label(StatusKind::Period, p.status), p.applied, or_empty(p.certified), p.paid,
                    p.outstanding});
  }
  doc.blocks.push_back(make_table_with_total(kCalendarColumns, std::move(rows)));
}

void layout_payment_log(ReportDoc& doc, const PeriodsView& view, const std::vector<Payment>& payments) {
  std::unordered_map<std::int32_t, std::int32_t> numbers;
  // Maps the period id that a payment carries to the printed number; should an id occur twice,
  // emplace keeps the first.
  for (const PeriodSummary& p : view.periods) numbers.emplace(p.id, p.no);
  std::vector<ReportRow> paid;
  paid.reserve(payments.size());
  for (const Payment& payment : payments) {
    auto no = numbers.find(payment.period_id);
    // A payment whose period is not in the view stays in the log and in the total, only without a
    // certificate name.
    paid.push_back({payment.date, no == numbers.end() ? std::string() : "IPC " + std::to_string(no->second),
                    payment.reference, payment.amount});
  }
  doc.blocks.push_back(make_table_with_total(kPaymentColumns, std::move(paid)));
  doc.blocks.push_back(ReportHeading{"Status by certificate"});
  std::vector<ReportRow> due;
  for (const PeriodSummary& p : view.periods) {
    // A period without a certified amount has nothing due and is skipped, so this table can be
    // shorter than the calendar. The test also guards the dereference of p.certified below.
    if (!p.certified) continue;
    due.push_back({"IPC " + std::to_string(p.no), or_empty(p.pay_due), *p.certified, p.paid, p.outstanding,
                   p.days_to_pay ? std::to_string(*p.days_to_pay) : std::string()});
  }
  doc.blocks.push_back(make_table_with_total(kStatusColumns, std::move(due)));
}

}  // namespace kv
