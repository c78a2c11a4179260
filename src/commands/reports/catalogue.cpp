/*
 * Ties each report key to the code that reads its data and lays it out, and answers callers'
 * questions about that table. A builder reads through the loaders with the connection, session and
 * project of ReportSources, hands what it got to a layout function, and returns the first failure
 * instead of a page. The lookups, the access windows and the backup list are all worked out from
 * the same rows, so a report is added or changed in one place. The table is constant and static,
 * so the pointers and views given out stay valid for the whole run.
 */
#include "commands/reports/catalogue.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

#include "auth/gate.hpp"
#include "base/clock.hpp"
#include "base/type_desc.hpp"
#include "base/utf8_text.hpp"
#include "commands/boq/engine.hpp"
#include "commands/change/engineering.hpp"
#include "commands/control/control.hpp"
#include "commands/pricing/pricing.hpp"
#include "commands/pricing/quotes.hpp"
#include "commands/registers/registers.hpp"
#include "commands/reports/final_account.hpp"
#include "commands/schedule/figures.hpp"
#include "commands/subcontracts/views.hpp"
#include "commands/valuation/valuation.hpp"
#include "domain/reports/boq.hpp"
#include "domain/reports/change.hpp"
#include "domain/reports/control.hpp"
#include "domain/reports/pricing.hpp"
#include "domain/reports/registers.hpp"
#include "domain/reports/schedule.hpp"
#include "domain/reports/site.hpp"
#include "domain/reports/subcontracts.hpp"
#include "domain/reports/valuation.hpp"
#include "domain/text_fields.hpp"
#include "repo/change/milestones.hpp"
#include "repo/change/ps_sums.hpp"
#include "repo/change/variations.hpp"
#include "repo/site/expenses.hpp"
#include "repo/site/inspection_requests.hpp"
#include "repo/site/measurement_sheets.hpp"

namespace kv {

namespace {

using S = const ReportSources&;

// The cache is passed on as it came, null included. The callers unwrap the result with KV_TRY, so
// a bill that fails to load ends the report before any layout.
Result<boq::BoqView> boq_view(S s) { return boq::load_boq_checked(s.conn, s.session, s.project_id, s.boq_cache); }

// The application a certificate report is on: the one asked for (of this
// project only), else the one with the highest number.
Result<PeriodDetail> chosen_application(S s) {
  const PeriodsView view = KV_TRY(load_periods_view(s.conn, s.session, s.project_id));
  std::int32_t period_id = 0;
  if (s.params.period_id) {
    period_id = *s.params.period_id;
    // The header names this project, so an application of another one is not found here.
    if (KV_TRY(project_of_period(s.conn, period_id)) != s.project_id) {
      return fail(CommandError::not_found(kPeriodNotFound));
    }
  } else {
    // This refusal must come before back(), which is undefined on an empty vector.
    if (view.periods.empty()) return fail(CommandError::invalid("There is no payment application yet."));
    // The last element counts as the highest number, so this relies on load_periods_view listing
    // the periods in ascending order; with another order there, the default certificate would be
    // the wrong one.
    period_id = view.periods.back().id;
  }
  return load_period_detail(s.conn, s.session, period_id);
}

// Shared by the two cost rows, which differ only in `group`: "bill" or "category". The cut-off
// goes on as requested, so load_cost_report settles what an absent one means.
Result<void> cost_report(S s, ReportDoc& doc, const std::string& group) {
  layout_cost_report(doc, KV_TRY(load_cost_report(s.conn, s.session, s.project_id, s.params.cutoff, group)));
  return ok();
}

// A register's report: the register whose key follows "reg_".
Result<void> register_report(S s, ReportDoc& doc) {
  // Dropping four characters turns "reg_risk" into "risk" and "reg_priceadj" into "priceadj". The
  // rest must be a register key that load_register_view knows, and a row using this builder must
  // keep the prefix: substr throws on a key shorter than four characters.
  layout_register(doc, KV_TRY(load_register_view(s.conn, s.session, s.project_id, s.key.substr(4))));
  return ok();
}

// The row order is the order of the report list, and keys must be unique because find_report stops
// at the first match. Designated initialisers have to follow the member order of ReportDef. A
// member left out takes its default: a flag is false, the report is not in the backup, and `reads`
// names no further window. A builder lambda cannot capture anything, since it is stored as a plain
// function pointer; whatever it needs must come through ReportSources.
constexpr ReportDef kReports[] = {
    {.key = "boq", .title = "Bill of quantities", .group = "BOQ", .module = "boq", .landscape = true,
     .build = [](S s, ReportDoc& doc) -> Result<void> {
       layout_boq_report(doc, KV_TRY(boq_view(s)));
       return ok();
     }},
    {.key = "boq_summary", .title = "BOQ summary by bill", .group = "BOQ", .module = "boq",
     .build = [](S s, ReportDoc& doc) -> Result<void> {
       layout_boq_summary(doc, KV_TRY(boq_view(s)));
       return ok();
     },
     .backup = {"02_BOQ", 1}},
    {.key = "ipc", .title = "Interim payment certificate", .group = "Payment", .module = "payment_applications",
     .period = true, .arabic = true,
     .build = [](S s, ReportDoc& doc) -> Result<void> {
       // With no periodId this prints the latest application, and a project without applications
       // is refused rather than given an empty certificate.
       layout_ipc(doc, KV_TRY(chosen_application(s)));
       return ok();
     },
     .reads = {{{"projects"}}}},
    {.key = "ipc_items", .title = "Payment application — item valuation", .group = "Payment",
     .module = "payment_applications", .period = true, .landscape = true,
     .build = [](S s, ReportDoc& doc) -> Result<void> {
       layout_ipc_items(doc, KV_TRY(chosen_application(s)));
       return ok();
     },
     .reads = {{{"projects"}}}},
    {.key = "ipc_calendar", .title = "IPA / IPC calendar", .group = "Payment", .module = "ipc_calendar",
     .landscape = true,
     .build = [](S s, ReportDoc& doc) -> Result<void> {
       layout_ipc_calendar(doc, KV_TRY(load_periods_view(s.conn, s.session, s.project_id)));
       return ok();
     },
     .reads = {{{"payment_applications"}, {"projects"}}}},
    {.key = "payment_log", .title = "Payment log", .group = "Payment", .module = "payment_log",
     .build = [](S s, ReportDoc& doc) -> Result<void> {
       // The log is laid out from the periods as well as the payments, which is why `reads` names
       // further windows beside payment_log. Loading the periods in their own statement fixes
       // which failure is reported first.
       const PeriodsView view = KV_TRY(load_periods_view(s.conn, s.session, s.project_id));
       layout_payment_log(doc, view, KV_TRY(list_payment_rows(s.conn, s.session, s.project_id)));
       return ok();
     },
     .backup = {"04_Payment_certificates", 1},
     .reads = {{{"payment_applications"}, {"projects"}}}},
    {.key = "vo_register", .title = "Variation register", .group = "Change", .module = "variations", .arabic = true,
     .landscape = true,
     .build = [](S s, ReportDoc& doc) -> Result<void> {
       // Today's local date is passed here, not the requested cut-off, so a cut-off in the
       // parameters has no effect on this report.
       layout_vo_register(doc, KV_TRY(change::load_variation_rows(s.conn, s.project_id, local_date_today())));
       return ok();
     }},
    {.key = "vo_detail", .title = "Variations — line detail", .group = "Change", .module = "variations",
     .build = [](S s, ReportDoc& doc) -> Result<void> {
       // Two loads inside one argument list would run in an unspecified order; the named variable
       // makes the variations load first, then their lines.
       const auto variations = KV_TRY(change::load_variation_rows(s.conn, s.project_id, local_date_today()));
       layout_vo_detail(doc, variations, KV_TRY(change::load_project_variation_lines(s.conn, s.project_id)));
       return ok();
     }},
    {.key = "ps_statement", .title = "Provisional and prime cost sums statement", .group = "Change",
     .module = "ps_sums", .landscape = true,
     .build = [](S s, ReportDoc& doc) -> Result<void> {
       std::string cutoff = local_date_today();  // absent or blank: today
       // A cut-off of spaces alone counts as blank and keeps today's date. Any other text must
       // pass required_date, and a refusal there ends the report instead of falling back to today.
       if (s.params.cutoff && !trim_unicode(*s.params.cutoff).empty()) {
         cutoff = KV_TRY(required_date(*s.params.cutoff, "Cut-off"));
       }
       layout_ps_statement(doc, KV_TRY(change::load_ps_sum_rows(s.conn, s.project_id, cutoff)));
       return ok();
     },
     .backup = {"03_Variations", 1}},
    {.key = "milestones", .title = "Milestone schedule", .group = "Change", .module = "milestone_payments",
     .build = [](S s, ReportDoc& doc) -> Result<void> {
       layout_milestones(doc, KV_TRY(change::load_milestone_rows(s.conn, s.project_id)));
       return ok();
     },
     .backup = {"08_Reports", 4}},
    {.key = "engineering", .title = "Engineering services — stage progress", .group = "Change",
     .module = "engineering_bill",
     .build = [](S s, ReportDoc& doc) -> Result<void> {
       // Unlike the sums statement above, this hands the cut-off on unparsed, so load_eng_view
       // decides how an absent or blank one is treated.
       layout_engineering(doc, KV_TRY(load_eng_view(s.conn, s.session, s.project_id, s.params.cutoff)));
       return ok();
     },
     .backup = {"08_Reports", 5}},
    {.key = "final_account", .title = "Final account statement", .group = "Change", .module = "variations",
     .arabic = true,
     .build = [](S s, ReportDoc& doc) -> Result<void> {
       layout_final_account(
           doc, KV_TRY(load_final_account(s.conn, s.session, s.project_id, std::nullopt, s.boq_cache)));
       return ok();
     },
     .backup = {"08_Reports", 1},
     .reads = {{{"boq"}, {"payment_applications"}, {"projects"}, {"ps_sums"}, {"registers"}}}},
    {.key = "irs", .title = "Inspection request log", .group = "Measure", .module = "measurement",
     .build = [](S s, ReportDoc& doc) -> Result<void> {
       // The log is laid out against the bill, so the BOQ is loaded before the requests and
       // `reads` must name "boq" besides the row's own module. The measurement sheets below work
       // the same way.
       const boq::BoqView view = KV_TRY(boq_view(s));
       layout_irs(doc, view, KV_TRY(list_ir_records(s.conn, s.project_id)));
       return ok();
     },
     .reads = {{{"boq"}}}},
    {.key = "sheets", .title = "Measurement sheets", .group = "Measure", .module = "measurement",
     .build = [](S s, ReportDoc& doc) -> Result<void> {
       const boq::BoqView view = KV_TRY(boq_view(s));
       layout_sheets(doc, view, KV_TRY(list_sheet_records(s.conn, s.project_id)));
       return ok();
     },
     .reads = {{{"boq"}}}},
    {.key = "expenses", .title = "Expenses (actual cost)", .group = "Measure", .module = "expenses",
     .landscape = true,
     .build = [](S s, ReportDoc& doc) -> Result<void> {
       layout_expenses(doc, KV_TRY(list_expense_records(s.conn, s.project_id)));
       return ok();
     },
     .backup = {"05_Cost", 1}},
    {.key = "subcontracts", .title = "Subcontract summary", .group = "Subcontract", .module = "subcontractors",
     .landscape = true,
     .build = [](S s, ReportDoc& doc) -> Result<void> {
       layout_subcontracts(doc, KV_TRY(load_subcontract_rows(s.conn, s.session, s.project_id)));
       return ok();
     },
     .backup = {"06_Subcontracts", 1}},
    {.key = "sc_statements", .title = "Subcontract statements", .group = "Subcontract", .module = "subcontractors",
     .landscape = true,
     .build = [](S s, ReportDoc& doc) -> Result<void> {
       // This vector owns the rows and certificates that `sources` only points at, so it has to
       // stay alive and unchanged until layout_sc_statements returns.
       const std::vector<ScStatementRows> statements =
           KV_TRY(load_subcontract_statements(s.conn, s.session, s.project_id));
       std::vector<ScStatementSource> sources;
       sources.reserve(statements.size());
       // `st` must stay a reference: with a copy, the stored addresses would belong to a loop
       // variable that is gone after each pass.
       for (const ScStatementRows& st : statements) sources.push_back({&st.row, &st.certificates});
       layout_sc_statements(doc, sources);
       return ok();
     }},
    {.key = "cash_flow", .title = "Cash flow (gross & net)", .group = "Control", .module = "cash_flow",
     .landscape = true,
     .build = [](S s, ReportDoc& doc) -> Result<void> {
       layout_cash_flow(doc, KV_TRY(cash_flow_view(s.conn, s.session, s.project_id, s.boq_cache)));
       return ok();
     },
     .backup = {"08_Reports", 2},
     .reads = {{{"boq"}, {"payment_applications"}, {"projects"}}}},
    {.key = "earned_value", .title = "Curves & earned value", .group = "Control", .module = "curves",
     .build = [](S s, ReportDoc& doc) -> Result<void> {
       layout_earned_value(doc, KV_TRY(earned_value_view(s.conn, s.session, s.project_id, s.boq_cache)));
       return ok();
     },
     .backup = {"08_Reports", 3},
     .reads = {{{"boq"}, {"payment_applications"}, {"projects"}}}},
    {.key = "cvr", .title = "Cost value reconciliation", .group = "Control", .module = "cvr", .landscape = true,
     .build = [](S s, ReportDoc& doc) -> Result<void> {
       layout_cvr(doc, KV_TRY(load_cvr(s.conn, s.session, s.project_id, s.params.cutoff)));
       return ok();
     },
     .backup = {"05_Cost", 2},
     .reads = {{{"boq"}, {"payment_applications"}, {"projects"}}}},
    {.key = "cost_report", .title = "Cost report by bill", .group = "Control", .module = "cost_report",
     .build = [](S s, ReportDoc& doc) { return cost_report(s, doc, "bill"); },
     .backup = {"05_Cost", 3},
     .reads = {{{"boq"}}}},
    {.key = "cost_category", .title = "Cost report by cost category", .group = "Control", .module = "cost_report",
     .build = [](S s, ReportDoc& doc) { return cost_report(s, doc, "category"); },
     .backup = {"05_Cost", 4}},
    {.key = "health_check", .title = "Schedule health check", .group = "Control", .module = "health_check",
     .build = [](S s, ReportDoc& doc) -> Result<void> {
       // The request's parameters are not passed on, so neither a cut-off nor a periodId changes
       // this report.
       layout_health_check(
           doc, KV_TRY(health_check_view(s.conn, s.session, s.project_id, std::nullopt, s.boq_cache)));
       return ok();
     },
     .backup = {"08_Reports", 6},
     .reads = {{{"boq"}, {"time_distribution"}}}},
    {.key = "issues", .title = "Issues list", .group = "Control", .module = "thresholds",
     .build = [](S s, ReportDoc& doc) -> Result<void> {
       layout_issues(doc, KV_TRY(list_issue_rows(s.conn, s.session, s.project_id)));
       return ok();
     },
     .backup = {"08_Reports", 7}},
    {.key = "reg_risk", .title = "Risk & opportunity register", .group = "Registers", .module = "registers",
     .landscape = true, .build = register_report},
    {.key = "reg_claims", .title = "Claims & EOT register", .group = "Registers", .module = "registers",
     .landscape = true, .build = register_report},
    {.key = "reg_bonds", .title = "Bonds, guarantees & insurances", .group = "Registers", .module = "registers",
     .landscape = true, .build = register_report},
    {.key = "reg_tenders", .title = "Tender register", .group = "Registers", .module = "registers",
     .landscape = true, .build = register_report},
    {.key = "reg_clarifications", .title = "Tender clarifications register", .group = "Registers",
     .module = "registers", .landscape = true, .build = register_report},
    {.key = "reg_dayworks", .title = "Dayworks register", .group = "Registers", .module = "registers",
     .landscape = true, .build = register_report},
    {.key = "reg_contra", .title = "Contra-charges register", .group = "Registers", .module = "registers",
     .landscape = true, .build = register_report},
    {.key = "reg_commitments", .title = "Commitments register", .group = "Registers", .module = "registers",
     .landscape = true, .build = register_report},
    {.key = "reg_priceadj", .title = "Price adjustment", .group = "Registers", .module = "registers",
     .landscape = true, .build = register_report},
    {.key = "notices", .title = "Contractual notices log", .group = "Registers", .module = "notices",
     .build = [](S s, ReportDoc& doc) -> Result<void> {
       layout_notices(doc, KV_TRY(list_notice_rows(s.conn, s.session, s.project_id)));
       return ok();
     },
     .backup = {"07_Registers", 1}},
    {.key = "tender", .title = "Tender adjudication", .group = "Pre-contract", .module = "tender", .landscape = true,
     .build = [](S s, ReportDoc& doc) -> Result<void> {
       layout_tender(doc, KV_TRY(pricing::load_tender_view(s.conn, s.session, s.project_id, s.boq_cache)));
       return ok();
     },
     .backup = {"08_Reports", 8},
     .reads = {{{"boq"}}}},
    {.key = "quotations", .title = "Quotation comparison summary", .group = "Pre-contract", .module = "quotations",
     .build = [](S s, ReportDoc& doc) -> Result<void> {
       layout_quotations(doc, KV_TRY(pricing::list_quote_packages_rows(s.conn, s.session, s.project_id)));
       return ok();
     },
     .backup = {"08_Reports", 9}},
    {.key = "rate_analyses", .title = "Rate analyses", .group = "Pre-contract", .module = "rate_analysis",
     .build = [](S s, ReportDoc& doc) -> Result<void> {
       std::vector<RateAnalysisLine> lines;
       // `row` is a non-const reference so that its header can be moved out instead of copied. The
       // loaded rows serve this loop alone, and `rate` is a separate member that the move leaves
       // untouched.
       for (pricing::AnalysisRow& row : KV_TRY(pricing::list_rate_analysis_rows(s.conn, s.session, s.project_id))) {
         lines.push_back({std::move(row.header), row.rate});
       }
       layout_rate_analyses(doc, lines);
       return ok();
     }},
};

const TypeRegistration kReportDefType{described_type<ReportDef>()};

}  // namespace

std::span<const ReportDef> report_catalogue() { return kReports; }

// The scan compares keys exactly, so "BOQ" does not find "boq". An unknown key gives null, which
// each caller has to test; otherwise the pointer leads into the static table and must not be
// freed.
const ReportDef* find_report(std::string_view key) {
  for (const ReportDef& def : kReports) {
    if (def.key == key) return &def;
  }
  return nullptr;
}

// The returned view is over the row's static text, not over `args`, so it may outlive the call's
// arguments.
std::string_view report_window(const Args& args) {
  const ReportDef* def = find_report(args.text("key"));
  return def ? def->module : std::string_view();
}

std::span<const AccessRule::Also> report_reads(const ReportDef& def) {
  // Counting stops at the first empty window, so a row must fill `reads` from the front: an entry
  // after a gap would be left out of the access check. The cvr row sets three of the five places,
  // so n ends at 3. The size test comes first, so a row with all five set does not read past the
  // array.
  std::size_t n = 0;
  while (n < def.reads.size() && !def.reads[n].window.empty()) ++n;
  // The span points into `def` itself, so `def` must outlive it; that holds for the table's rows
  // but not for a temporary ReportDef.
  return std::span<const AccessRule::Also>(def.reads.data(), n);
}

// Used by the access rule, which has only the call's arguments. An unknown key gives an empty
// span, in step with the empty window from report_window.
std::span<const AccessRule::Also> report_reads(const Args& args) {
  const ReportDef* def = find_report(args.text("key"));
  return def ? report_reads(*def) : std::span<const AccessRule::Also>();
}

std::vector<const ReportDef*> backup_reports(std::string_view folder) {
  std::vector<const ReportDef*> out;
  for (const ReportDef& def : kReports) {
    // Without the test for an empty folder, asking for "" would collect the reports that have no
    // backup place, such as "boq".
    if (!def.backup.folder.empty() && def.backup.folder == folder) out.push_back(&def);
  }
  // The table is in list order, not backup order. For "08_Reports" the scan finds milestones (4),
  // engineering (5) and final_account (1) first; sorting puts final_account ahead, then cash_flow
  // (2) and earned_value (3). Rows with equal numbers would keep their table order.
  std::ranges::stable_sort(out, {}, [](const ReportDef* def) { return def->backup.order; });
  return out;
}


}  // namespace kv
