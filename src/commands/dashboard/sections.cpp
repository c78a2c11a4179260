/*
 * Turns one project's figures and source views into the ordered list of dashboard sections, each a
 * key, a title, optional window and edit names, and blocks of tables, fields or text.
 * project_sections builds the blocks, and the push_section overloads append them, so the order of
 * the calls is the order of the result. The overload that takes the sources first looks the key up
 * in the unread map and puts its text in place of the blocks. Nearly all values arrive already
 * read; only the CVR and the risk register are loaded here, each behind its own access check.
 */
#include "commands/dashboard/sections.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "commands/control/control.hpp"
#include "commands/registers/registers.hpp"
#include "domain/calendar_date.hpp"

namespace kv::dash {

namespace {

using Col = ReportColKind;

// Returns a reference in both cases, so the blank for an absent key must be a static and not a
// local. A found value belongs to the row and is valid only as long as the row is.
const std::string& at(const std::map<std::string, std::string>& row, const char* key) {
  static const std::string empty;
  auto it = row.find(key);
  return it == row.end() ? empty : it->second;
}

std::string pct_cell(const Decimal& value) { return trimmed_text(value) + " %"; }

// The title is looked up from the key, so callers pass only the key. Window and edit are separate
// optional names: "attention" sets the first and leaves the second empty, while "ew" does the
// reverse, so swapping the two arguments still compiles.
void push_section(std::vector<DashSection>& out, std::string_view key, std::optional<std::string> window,
                  std::optional<std::string> edit, std::vector<ReportBlock> blocks) {
  out.push_back(DashSection{std::string(key), section_title(key), std::move(window), std::move(edit), std::move(blocks)});
}

// A section whose source could not be read: one line saying why, in place of
// figures that would read as zeros.
void push_section(std::vector<DashSection>& out, const DashboardSources& s, std::string_view key,
                  std::optional<std::string> window, std::vector<ReportBlock> blocks) {
  // The lookup uses the section key and not the window. "retention", "ipc" and "by_bill" share the
  // window "payment_applications", yet each needs its own entry in the map to show the text.
  if (auto unread = s.unread.find(std::string(key)); unread != s.unread.end()) {
    // The blocks the caller has already built are dropped whole, so callers may build them from
    // empty sources without checking first.
    blocks = {ReportText{unread->second}};
  }
  // The second argument is now the key, which selects the plain overload above; sections added
  // this way carry no edit name.
  push_section(out, key, std::move(window), std::nullopt, std::move(blocks));
}

// Columns and keys are matched by position only, so both lists need the same length and order. A
// row that lacks a key gets a blank cell there, which keeps the later cells under their own
// headings.
ReportTable input_table(const ReportColumnSpec& columns, const ValueRows& rows, const std::vector<const char*>& keys) {
  std::vector<ReportRow> cells;
  for (const auto& row : rows) {
    ReportRow r;
    for (const char* key : keys) r.push_back(at(row, key));
    cells.push_back(std::move(r));
  }
  return make_table(columns, std::move(cells));
}

// The optional sign and digits of a score; anything else counts 0.
std::int64_t score_of(std::string_view text) {
  // The emptiness test comes before text[0] is read. A leading sign is cut off here and applied
  // again at the end.
  std::string_view digits = !text.empty() && (text[0] == '-' || text[0] == '+') ? text.substr(1) : text;
  // Eighteen digits are the most that fit in 64 bits whatever they are, so the loop below cannot
  // overflow. "+12" gives 12 and "-3" gives -3, while "4.5", "-" and a blank give 0.
  if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  std::int64_t n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return text[0] == '-' ? -n : n;
}

}  // namespace

// The attention, ew, av, concerns, remarks, contract and other sections are added without a look
// at the unread map. The rest pass the sources to push_section and can be replaced by the map's
// text.
std::vector<DashSection> project_sections(Call& call, ProjectReads& reads, const ProjectFigures& f,
                                          const DashboardSources& s) {
  std::vector<DashSection> out;
  {
    std::vector<ReportRow> rows;
    for (const Alert& a : f.alerts) rows.push_back({a.level, a.text});
    push_section(out, "attention", "thresholds", std::nullopt,
                 {make_table({{"Level", Col::Text}, {"Attention point", Col::Text}}, std::move(rows))});
  }
  push_section(out, "ew", std::nullopt, "early_warnings",
               {input_table({{"Ref.", Col::Text}, {"Raised", Col::Date}, {"Title", Col::Text},
                             {"Likelihood", Col::Text}, {"Potential cost", Col::Money}, {"Delay (d)", Col::Number},
                             {"Owner", Col::Text}, {"Action due", Col::Date}, {"Status", Col::Text}},
                            s.early_warnings,
                            {"ref", "raised_date", "title", "likelihood", "potential_cost", "potential_delay", "owner",
                             "action_due", "status"})});
  {
    std::vector<ReportRow> rows;
    for (const auto& row : s.anticipated) {
      // The weighted amount is worked out from the row at this point, while the other cells are
      // the row's own texts. The cells must follow the column order given below.
      rows.push_back({at(row, "ref"), at(row, "title"), at(row, "estimated"), at(row, "likelihood"),
                      money_text(av_weighted_value(row)), at(row, "expected_date"), at(row, "status")});
    }
    push_section(out, "av", std::nullopt, "anticipated_variations",
                 {with_total_row(make_table({{"Ref.", Col::Text}, {"Title", Col::Text}, {"Estimated", Col::Money},
                                                     {"Likelihood %", Col::Pct}, {"Weighted", Col::Money},
                                                     {"Expected", Col::Date}, {"Status", Col::Text}},
                                                    std::move(rows)))});
  }
  push_section(out, "concerns", std::nullopt, "concerns",
               {input_table({{"Area", Col::Text}, {"Description", Col::Text}, {"Severity", Col::Text},
                             {"Owner", Col::Text}, {"Action", Col::Text}, {"Target", Col::Date}, {"Status", Col::Text}},
                            s.concerns, {"area", "description", "severity", "owner", "action", "target_date", "status"})});
  push_section(out, "remarks", std::nullopt, "remarks",
               {input_table({{"Date", Col::Date}, {"Category", Col::Text}, {"Remark", Col::Text}, {"By", Col::Text}},
                            s.remarks, {"date", "category", "text", "by"})});
  {
    std::string revised;
    // Extensions of time come from the claims register.
    const std::string no_claims = missing_text(f.claims);
    if (!no_claims.empty()) {
      revised = no_claims;
    } else if (s.completion) {
      // Days left until the last day the calendar can express. It is negative if the completion
      // lies beyond that day.
      const std::int64_t room = (kLastCalendarDay - *s.completion).count();
      // The granted days are held between 0 and the room left. With 10 days of room a grant of 30
      // stops at the last calendar day, and a negative grant leaves the completion as it is.
      // Raising the room to at least 0 keeps the upper bound from falling below the lower one,
      // which std::clamp does not allow. Without a completion date the field stays blank.
      revised = calendar_date_text(*s.completion + std::chrono::days(std::clamp<std::int64_t>(
                                                        f.eot_granted_days, 0, std::max<std::int64_t>(room, 0))));
    }
    // The granted days are printed as they stand, not as limited for the revised date. A date or
    // elapsed share that is not known is a blank field.
    push_section(out, "contract", "projects", std::nullopt,
                 {ReportFields{{{"Start", s.start ? calendar_date_text(*s.start) : ""},
                                {"Completion", s.completion ? calendar_date_text(*s.completion) : ""},
                                {"EOT granted (days)", no_claims.empty() ? std::to_string(f.eot_granted_days) : no_claims},
                                {"Revised completion", revised},
                                {"Time elapsed", f.time_elapsed_pct ? pct_cell(*f.time_elapsed_pct) : ""},
                                {"Value certified", pct_cell(f.value_pct)}}}});
  }
  // These are fixed rows and not a list, so the table has the same six lines whatever the figures
  // are. The advance still to recover is the difference of the two advance figures shown above it.
  push_section(out, s, "retention", "payment_applications",
               {make_table(
                   {{"Item", Col::Text}, {"Amount", Col::Money}},
                   {{fmt::format("Retention held ({} %)", trimmed_text(s.retention_pct)), money_text(f.retention_held)},
                    {"Retention limit", money_text(f.retention_limit_amount)},
                    {"Advance", money_text(f.advance_amount)},
                    {"Advance recovered", money_text(f.advance_recovered)},
                    {"Advance to recover", money_text(minus(f.advance_amount, f.advance_recovered))},
                    {"Other deductions to date", money_text(s.other_deductions)}})});
  {
    std::vector<ReportRow> rows;
    for (const PeriodSummary& p : s.periods) {
      // A period without a certified gross yields an empty text, which leaves the difference blank
      // as well; a parsed zero would show the whole applied amount as a shortfall.
      const std::string certified = p.gross_certified.value_or("");
      // The difference is certified minus applied: 95,000 certified on 100,000 applied gives minus
      // 5,000. The period's certified field goes under "Amount due", while its gross_certified
      // goes under "Certified (gross)".
      rows.push_back({std::to_string(p.no), p.cutoff, p.status, p.gross_applied, certified,
                      certified.empty() ? ""
                                        : money_text(minus(parse_decimal_or_zero(certified),
                                                           parse_decimal_or_zero(p.gross_applied))),
                      p.certified.value_or(""), p.paid, p.outstanding});
    }
    push_section(out, s, "ipc", "payment_applications",
                 {make_table({{"No.", Col::Text}, {"Cut-off", Col::Date}, {"Status", Col::Text},
                                      {"Applied (gross)", Col::Money}, {"Certified (gross)", Col::Money},
                                      {"Difference", Col::Money}, {"Amount due", Col::Money}, {"Paid", Col::Money},
                                      {"Outstanding", Col::Money}},
                                     std::move(rows))});
  }
  {
    std::vector<ReportRow> rows;
    Decimal bills_certified;
    for (const PeriodBill& b : s.certificate_bills) {
      // A certificate bill whose id is not in the BOQ keeps its row, with a blank name and a zero
      // amount.
      auto bill = std::find_if(s.bills.begin(), s.bills.end(), [&](const boq::BillRow& r) { return r.id == b.bill_id; });
      const Decimal bill_amount = bill == s.bills.end() ? Decimal() : bill->amount;
      const Decimal certified = parse_decimal_or_zero(b.certified);
      // Adds up matched and unmatched bills alike, so that an unmatched one does not come back
      // below as gross outside the bills.
      bills_certified += certified;
      // The percentage is certified times 100 over the bill amount, to one decimal: 20,000
      // certified on a bill of 80,000 gives 25. The amount is tested after rounding to 2 decimals,
      // so a bill of 0.004 counts as zero and shows 0 instead of a huge ratio.
      rows.push_back({bill == s.bills.end() ? "" : fmt::format("{} {}", bill->no, bill->name), money_text(bill_amount),
                      b.certified,
                      round_2dp(bill_amount).is_zero() ? "0"
                                                    : trimmed_text(divided(times(certified, Decimal(100)), bill_amount, 1))});
    }
    if (s.certificate_gross) {
      // Certified gross that the bills do not account for gets a row of its own, with a zero
      // amount and no percentage. This needs the full sum of the bills, so it must follow the
      // loop. The number of BOQ items goes into the choice of the row's label.
      if (const Decimal rest = outside_bills(*s.certificate_gross, bills_certified); !rest.is_zero()) {
        rows.push_back({std::string(outside_bills_label({rest}, s.items)), money_text(Decimal()), money_text(rest), ""});
      }
    }
    push_section(out, s, "by_bill", "payment_applications",
                 {with_total_row(make_table({{"Bill", Col::Text}, {"Amount", Col::Money},
                                                     {"Certified to date", Col::Money}, {"%", Col::Pct}},
                                                    std::move(rows)))});
  }
  {
    std::vector<ReportRow> rows;
    for (const change::VariationRow& v : s.variations) {
      // A variation without an age gets a blank cell, which keeps it apart from one that is 0 days
      // old.
      rows.push_back({v.reference, v.title, v.date, v.status, v.age_days ? std::to_string(*v.age_days) : "", v.amount});
    }
    // The three totals come from the figures and the sources and are not added up from the rows
    // listed below them.
    push_section(out, s, "variations", "variations",
                 {ReportFields{{{"Approved", money_text(f.approved_vos)},
                                {"Pending", money_text(f.pending_vos)},
                                {"Submitted", money_text(s.submitted_vos)}}},
                  with_total_row(make_table({{"Ref.", Col::Text}, {"Title", Col::Text}, {"Date", Col::Date},
                                                     {"Status", Col::Text}, {"Age (d)", Col::Number},
                                                     {"Amount", Col::Money}},
                                                    std::move(rows)))});
  }
  // The kind is both the filter on the rows and the section key. Each pass adds its section even
  // when no row matches, and a row of any other kind appears in neither.
  for (const char* kind : {"ps", "pc"}) {
    std::vector<ReportRow> rows;
    for (const change::SumRow& r : s.sums) {
      if (r.kind != kind) continue;
      rows.push_back({r.reference, r.description, r.allowance, r.instructed, r.balance, r.certified, r.adjustment});
    }
    push_section(out, s, kind, "ps_sums",
                 {with_total_row(make_table({{"Item", Col::Text}, {"Description", Col::Text},
                                                     {"Allowance", Col::Money}, {"Instructed", Col::Money},
                                                     {"Balance", Col::Money}, {"Certified", Col::Money},
                                                     {"Adjustment", Col::Money}},
                                                    std::move(rows)))});
  }
  {
    // Every cost figure of the card is the CVR's at the cut-off, CPI included
    // (its certified value over its cost), so the card reads on one basis and
    // names it; the earned-value month's CPI may rest on another certificate
    // and another month's cost.
    std::string value, cost, margin, forecast, cpi = "\u2013", basis;
    std::vector<ReportBlock> blocks;
    // All four windows are asked for together, and the result is handed to read_if along with the
    // load. When no CVR comes back, the else branch below shows the reason.
    const PartAccess cvr_access =
        can_read(reads.connection(), reads.session(), {"cvr", "boq", "payment_applications", "projects"}, f.project_id);
    if (auto cvr = read_if(cvr_access, [&] { return load_cvr(reads, calendar_date_text(s.cutoff)); })) {
      const control::CvrRow& t = cvr->total;
      value = t.value;
      cost = t.cost;
      margin = fmt::format("{} ({} %)", t.margin, t.margin_pct);
      forecast = fmt::format("{} ({} %)", t.forecast_margin, t.forecast_margin_pct);
      const Decimal spent = parse_decimal_or_zero(t.cost);
      // The cost is tested after rounding, so a cost of 0.004 leaves the dash instead of producing
      // a huge index. A value of 120,000 over a cost of 100,000 gives 1.2. If the division itself
      // yields no result, the dash stays too.
      if (!round2(spent).is_zero()) {
        if (auto ratio = parse_decimal_or_zero(t.value).checked_div(spent, 4, Rounding::HalfAwayFromZero)) {
          cpi = trimmed_text(*ratio);
        }
      }
      basis = fmt::format("Value certified by {}; cost to {}; CPI = value \u00f7 cost",
                          cvr->value_source.value_or("no certified IPC yet"), cvr->cutoff);
    } else {
      // This text goes in ahead of the fields, which still follow it with blank figures.
      blocks.push_back(ReportText{"The CVR could not be read: " + cvr.error().message});
    }
    // The SPI comes from the sources and not from the CVR, so it can show a number even when the
    // CVR could not be read.
    blocks.push_back(ReportFields{{{"Value (certified)", value},
                                   {"Cost to date", cost},
                                   {"Margin", margin},
                                   {"Forecast margin", forecast},
                                   {"CPI", cpi},
                                   {"SPI", s.spi.value_or("\u2013")},
                                   {"Basis", basis}}});
    push_section(out, s, "cost", "cvr", std::move(blocks));
  }
  {
    // Keeps the year and month of the date text. In this form the order of the texts is the order
    // in time, "2024-03" before "2024-11", so the months below can be compared as strings.
    const std::string month = calendar_date_text(s.cutoff).substr(0, 7);
    std::vector<ReportRow> rows;
    for (const EvMonth& m : s.ev_rows) {
      // Both are compared later as texts with 2 decimals, so a difference that does not survive
      // the rounding counts as none.
      const std::string pv = decimal_text_2dp(m.pv), ev = decimal_text_2dp(m.ev);
      if (m.month <= month) {
        rows.push_back({m.month, pv, ev, decimal_text_2dp(m.ac), decimal_text_2dp(m.paid)});
      } else if (pv != ev) {
        // After the cut-off month only the PV is shown, and only where it differs from the EV:
        // 500.00 against 300.00 gives a row with the PV alone, and 500.00 against 500.00 gives no
        // row.
        rows.push_back({m.month, pv, "", "", ""});
      }
    }
    push_section(out, s, "cashflow", "curves",
                 {make_table({{"Month", Col::Text}, {"PV", Col::Money}, {"EV", Col::Money}, {"AC", Col::Money},
                                      {"Paid", Col::Money}},
                                     std::move(rows))});
  }
  {
    std::vector<ReportRow> rows;
    for (const Json& r : s.subcontracts) {
      // The fallbacks cover an absent key only. A key that is present must hold a string, and
      // "overdue" a boolean, or the Json call throws.
      rows.push_back({r.value("ref", ""), r.value("subcontractor", ""), r.value("value", ""), r.value("certified", ""),
                      r.value("paid", ""), r.value("retentionHeld", ""), r.value("overdue", false) ? "yes" : ""});
    }
    push_section(out, s, "subcontractors", "subcontractors",
                 {with_total_row(make_table({{"Ref.", Col::Text}, {"Subcontractor", Col::Text},
                                                     {"Value", Col::Money}, {"Certified", Col::Money},
                                                     {"Paid", Col::Money}, {"Retention held", Col::Money},
                                                     {"Overdue", Col::Text}},
                                                    std::move(rows)))});
  }
  {
    std::vector<ReportRow> rows;
    // Without a register view the risk table stays empty, while the claim figures of the section
    // are still shown, because they come from the project figures.
    if (auto risk = read_if(can_read(reads.connection(), reads.session(), {"registers"}, f.project_id),
                            [&] { return load_register_view(*call.gate, f.project_id, "risk"); })) {
      // Holds pointers into risk->rows, so sorting moves no rows. They are valid only inside this
      // block, and the cells are copied out before it ends.
      std::vector<const RegisterRowView*> open;
      for (const RegisterRowView& r : risk->rows) {
        if (r.status != "Closed") open.push_back(&r);
      }
      auto value = [](const RegisterRowView* r, const char* key) {
        auto it = r->values.find(key);
        return it == r->values.end() ? std::string() : it->second;
      };
      // Highest score first, and the stable sort leaves equal scores in register order. Scores of
      // 12, 20, blank and 12 come out as 20, 12, 12, blank. A score that is not a whole number
      // counts 0, so it ranks above a negative one.
      std::stable_sort(open.begin(), open.end(), [&](const RegisterRowView* a, const RegisterRowView* b) {
        return score_of(value(a, "score")) > score_of(value(b, "score"));
      });
      // At most five rows are taken from the sorted list; with fewer open risks the loop ends at
      // the last of them.
      for (std::size_t i = 0; i < open.size() && i < 5; ++i) {
        rows.push_back({open[i]->ref, value(open[i], "description"), value(open[i], "score"), value(open[i], "emv"),
                        open[i]->status});
      }
    }
    push_section(out, s, "claims", "registers",
                 {ReportFields{{{"Claimed", money_text(f.claims_claimed)},
                                {"Agreed", money_text(f.claims_agreed)},
                                {"EOT claimed / granted (days)",
                                 fmt::format("{} / {}", f.eot_claimed_days, f.eot_granted_days)}}},
                  make_table({{"Risk", Col::Text}, {"Description", Col::Text}, {"Score", Col::Number},
                                      {"EMV", Col::Money}, {"Status", Col::Text}},
                                     std::move(rows))});
  }
  push_section(out, "other", std::nullopt, "other_info",
               {input_table({{"Date", Col::Date}, {"Subject", Col::Text}, {"Information", Col::Text},
                             {"Link", Col::Text}},
                            s.other, {"date", "subject", "information", "link"})});
  return out;
}

}  // namespace kv::dash
