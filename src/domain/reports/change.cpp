/*
 * Lays out the change-management reports: variations as a register or in detail, engineering
 * stages, milestones, and provisional and prime-cost sums. Each layout turns its records into rows
 * of text in the order of a column list, has the table built with its total row and appends it to
 * the document. Values missing from a record become empty texts, so that the cells after them stay
 * under their own columns. Nothing already in the document is removed, so the order of calls is
 * the order of the blocks.
 */
#include "domain/reports/change.hpp"

#include "base/decimal.hpp"
#include "base/utf8_text.hpp"
#include "domain/calendar_date.hpp"
#include "domain/status_labels.hpp"

namespace kv {

namespace {

using K = ReportColKind;

// The rows are plain lists of texts matched to these columns by position, so a column added or
// moved here needs the same change where the register's rows are filled.
const ReportColumnSpec kRegisterColumns{{"Ref.", K::Text},          {"Title", K::Text},       {"Date", K::Date},
                                        {"Status", K::Text},        {"Approved date", K::Date},
                                        {"Age (days)", K::Number},  {"Lines", K::Number},     {"Amount", K::Money}};

const ReportColumnSpec kMilestoneColumns{{"No.", K::Text},      {"Description", K::Text}, {"Planned", K::Date},
                                         {"Achieved", K::Date}, {"Evidence", K::Text},    {"Value", K::Money}};

const ReportColumnSpec kSumColumns{{"Item", K::Text},       {"Description", K::Text}, {"Type", K::Text},
                                   {"Allowance", K::Money}, {"Instructed", K::Money}, {"Balance", K::Money},
                                   {"Certified", K::Money}, {"Adjustment", K::Money}, {"", K::Text}};

const ReportColumnSpec kLineColumns{{"Type", K::Text}, {"Item", K::Text},   {"Description", K::Text},
                                    {"Unit", K::Text}, {"Qty", K::Number}, {"Rate", K::Number},
                                    {"Amount", K::Money}};

const ReportColumnSpec kStageColumns{{"Stage", K::Text},      {"Share %", K::Pct}, {"Amount", K::Money},
                                     {"Progress %", K::Pct}, {"Earned", K::Money}};

// Adds the amounts of the variations with exactly this stored status, not its display label, and
// gives ungrouped two-decimal text. With 1200 and 300.5 approved and 50 pending, "approved" gives
// "1500.50". No match gives the text of zero.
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
    // A variation without an age gets an empty cell rather than 0, which would read as an age of
    // no days.
    rows.push_back({v.reference, v.title, v.date, status_label(StatusKind::Variation, v.status), v.approved_date.value_or(std::string()),
                    v.age_days ? std::to_string(*v.age_days) : std::string(), std::to_string(v.lines), v.amount});
  }
  doc.blocks.push_back(make_table_with_total(kRegisterColumns, std::move(rows)));
  doc.blocks.push_back(ReportFields{{{"Approved total", group_thousands(sum_by_status(variations, "approved"), true)},
                                     {"Pending total", group_thousands(sum_by_status(variations, "pending"), true)}}});
}

void layout_vo_detail(ReportDoc& doc, const std::vector<change::VariationRow>& variations,
                      const std::unordered_map<std::int32_t, std::vector<change::VoLineRow>>& lines) {
  // Gives the reference below something lasting to bind to when a variation has no lines. Both
  // branches of the choice are then existing const vectors, so neither is copied.
  static const std::vector<change::VoLineRow> kNone;
  for (const change::VariationRow& v : variations) {
    doc.blocks.push_back(ReportHeading{v.reference + " — " + v.title + " (" + status_label(StatusKind::Variation, v.status) + ")"});
    // A variation missing from the map is not an error: it still gets its heading and a table
    // without lines.
    auto found = lines.find(v.id);
    const std::vector<change::VoLineRow>& own = found == lines.end() ? kNone : found->second;
    std::vector<ReportRow> rows;
    rows.reserve(own.size());
    for (const change::VoLineRow& l : own) {
      rows.push_back({l.mode, l.item_ref.value_or(std::string()), l.description, l.unit, l.qty, l.rate, l.amount});
    }
    doc.blocks.push_back(make_table_with_total(kLineColumns, std::move(rows)));
  }
}

void layout_engineering(ReportDoc& doc, const change::EngView& view) {
  doc.blocks.push_back(ReportFields{{{"Fee", group_thousands(decimal_text_2dp(view.settings.fee), true)},
                                     {"Cut-off", calendar_date_text(view.cutoff)}}});
  std::vector<ReportRow> rows;
  rows.reserve(view.stages.size());
  for (const change::EngStage& s : view.stages) {
    // Share and progress are both percentages but are held differently, one as a scaled number and
    // one as a decimal, hence the two conversions.
    rows.push_back({s.name, scaled_text_from_s(s.share_s), decimal_text_2dp(s.amount), decimal_text(s.progress_pct),
                    decimal_text_2dp(s.earned)});
  }
  doc.blocks.push_back(make_table_with_total(kStageColumns, std::move(rows)));
}

void layout_milestones(ReportDoc& doc, const std::vector<change::Milestone>& milestones) {
  std::vector<ReportRow> rows;
  rows.reserve(milestones.size());
  for (const change::Milestone& m : milestones) {
    // The joining blank is always added, so trimming is what removes it when one part is empty: no
    // evidence with the reference "R-7" gives "R-7", and two empty parts give an empty cell.
    rows.push_back({m.no, m.description, m.planned_date.value_or(std::string()),
                    m.achieved_date.value_or(std::string()),
                    std::string(trim_unicode(m.evidence + " " + m.evidence_ref)), m.value.value_or(std::string())});
  }
  doc.blocks.push_back(make_table_with_total(kMilestoneColumns, std::move(rows)));
}

void layout_ps_statement(ReportDoc& doc, const std::vector<change::SumRow>& sums) {
  std::vector<ReportRow> rows;
  rows.reserve(sums.size());
  for (const change::SumRow& s : sums) {
    // A kind other than "pc" or "ps" is shown as stored. The check flag becomes a word in the last
    // column, which has no label.
    rows.push_back({s.reference, s.description, s.kind == "pc" ? "PC" : s.kind == "ps" ? "PS" : s.kind, s.allowance,
                    s.instructed, s.balance, s.certified, s.adjustment, s.check ? "check" : ""});
  }
  doc.blocks.push_back(make_table_with_total(kSumColumns, std::move(rows)));
}

}  // namespace kv
