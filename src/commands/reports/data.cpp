#include "commands/reports/data.hpp"

#include "auth/gate.hpp"
#include "base/clock.hpp"
#include "base/local_date.hpp"
#include "base/type_desc.hpp"
#include "commands/boq/engine.hpp"
#include "commands/control/control.hpp"
#include "commands/change/engineering.hpp"
#include "commands/pricing/pricing.hpp"
#include "commands/pricing/quotes.hpp"
#include "commands/schedule/figures.hpp"
#include "commands/registers/registers.hpp"
#include "commands/subcontracts/views.hpp"
#include "commands/reports/final_account.hpp"
#include "commands/valuation/valuation.hpp"
#include "commands/wire_record.hpp"
#include "domain/calendar_date.hpp"
#include "domain/reports/arabic_edition.hpp"
#include "repo/projects/project_heading.hpp"
#include "domain/text_fields.hpp"
#include "repo/change/milestones.hpp"
#include "repo/change/ps_sums.hpp"
#include "base/utf8_text.hpp"
#include "repo/change/variations.hpp"
#include "repo/reports/boq_reports.hpp"
#include "repo/reports/change_reports.hpp"
#include "repo/reports/payment_reports.hpp"
#include "repo/reports/report_catalogue.hpp"
#include "repo/reports/control_reports.hpp"
#include "repo/reports/pricing_reports.hpp"
#include "repo/reports/register_reports.hpp"
#include "repo/reports/schedule_reports.hpp"
#include "repo/reports/site_reports.hpp"
#include "repo/reports/subcontract_reports.hpp"

namespace kv {

namespace {

// The application a certificate report is on: the one asked for (of this
// project only), else the one with the highest number.
Result<PeriodDetail> chosen_application(Connection& conn, const Session& session, std::int32_t project_id,
                                        const ReportParams& params) {
  const PeriodsView view = KV_TRY(load_periods_view(conn, session, project_id));
  std::int32_t period_id = 0;
  if (params.period_id) {
    period_id = *params.period_id;
    // The header names this project, so an application of another one is not found here.
    if (KV_TRY(project_of_period(conn, period_id)) != project_id) {
      return fail(CommandError::not_found(kPeriodNotFound));
    }
  } else {
    if (view.periods.empty()) return fail(CommandError::invalid("There is no payment application yet."));
    period_id = view.periods.back().id;
  }
  return load_period_detail(conn, session, period_id);
}

Result<void> lay_out(Connection& conn, const Session& session, std::int32_t project_id, const ReportDef& def,
                     const ReportParams& params, boq::BoqFigureCache* boq_cache, ReportDoc& doc) {
  const std::string_view key = def.key;
  if (key == "boq" || key == "boq_summary") {
    const boq::BoqView view = KV_TRY(boq::load_boq_checked(conn, session, project_id, boq_cache));
    if (key == "boq") layout_boq_report(doc, view);
    else layout_boq_summary(doc, view);
    return ok();
  }
  if (key == "ipc" || key == "ipc_items") {
    const PeriodDetail detail = KV_TRY(chosen_application(conn, session, project_id, params));
    if (key == "ipc") layout_ipc(doc, detail);
    else layout_ipc_items(doc, detail);
    return ok();
  }
  if (key == "ipc_calendar") {
    layout_ipc_calendar(doc, KV_TRY(load_periods_view(conn, session, project_id)));
    return ok();
  }
  if (key == "payment_log") {
    const PeriodsView view = KV_TRY(load_periods_view(conn, session, project_id));
    layout_payment_log(doc, view, KV_TRY(list_payment_rows(conn, session, project_id)));
    return ok();
  }
  if (key == "sheets" || key == "irs") {
    const boq::BoqView view = KV_TRY(boq::load_boq_checked(conn, session, project_id, boq_cache));
    KV_CHECK(require_read(conn, session, "measurement", project_id));
    if (key == "sheets") layout_sheets(doc, view, KV_TRY(list_sheet_records(conn, project_id)));
    else layout_irs(doc, view, KV_TRY(list_ir_records(conn, project_id)));
    return ok();
  }
  if (key == "vo_register") {
    KV_CHECK(require_read(conn, session, "variations", project_id));
    layout_vo_register(doc, KV_TRY(change::load_variation_rows(conn, project_id, local_date_today())));
    return ok();
  }
  if (key == "vo_detail") {
    KV_CHECK(require_read(conn, session, "variations", project_id));
    const auto variations = KV_TRY(change::load_variation_rows(conn, project_id, local_date_today()));
    layout_vo_detail(doc, variations, KV_TRY(change::load_project_variation_lines(conn, project_id)));
    return ok();
  }
  if (key == "engineering") {
    layout_engineering(doc, KV_TRY(load_eng_view(conn, session, project_id, params.cutoff)));
    return ok();
  }
  if (key == "milestones") {
    KV_CHECK(require_read(conn, session, "milestone_payments", project_id));
    layout_milestones(doc, KV_TRY(change::load_milestone_rows(conn, project_id)));
    return ok();
  }
  if (key == "ps_statement") {
    KV_CHECK(require_read(conn, session, "ps_sums", project_id));
    std::string cutoff = local_date_today();  // absent or blank: today
    if (params.cutoff && !trim_unicode(*params.cutoff).empty()) cutoff = KV_TRY(required_date(*params.cutoff, "Cut-off"));
    layout_ps_statement(doc, KV_TRY(change::load_ps_sum_rows(conn, project_id, cutoff)));
    return ok();
  }
  if (key == "final_account") {
    layout_final_account(doc, KV_TRY(load_final_account(conn, session, project_id, std::nullopt, boq_cache)));
    return ok();
  }
  if (key == "subcontracts") {
    layout_subcontracts(doc, KV_TRY(load_subcontract_rows(conn, session, project_id)));
    return ok();
  }
  if (key == "sc_statements") {
    const std::vector<ScStatementRows> statements = KV_TRY(load_subcontract_statements(conn, session, project_id));
    std::vector<ScStatementSource> sources;
    sources.reserve(statements.size());
    for (const ScStatementRows& s : statements) sources.push_back({&s.row, &s.certificates});
    layout_sc_statements(doc, sources);
    return ok();
  }
  if (key.starts_with("reg_")) {
    layout_register(doc, KV_TRY(load_register_view(conn, session, project_id, key.substr(4))));
    return ok();
  }
  if (key == "notices") {
    layout_notices(doc, KV_TRY(list_notice_rows(conn, session, project_id)));
    return ok();
  }
  if (key == "issues") {
    layout_issues(doc, KV_TRY(list_issue_rows(conn, session, project_id)));
    return ok();
  }
  if (key == "tender") {
    layout_tender(doc, KV_TRY(pricing::load_tender_view(conn, session, project_id, boq_cache)));
    return ok();
  }
  if (key == "quotations") {
    layout_quotations(doc, KV_TRY(pricing::list_quote_packages_rows(conn, session, project_id)));
    return ok();
  }
  if (key == "rate_analyses") {
    std::vector<RateAnalysisLine> lines;
    for (pricing::AnalysisRow& row : KV_TRY(pricing::list_rate_analysis_rows(conn, session, project_id))) {
      lines.push_back({std::move(row.header), row.rate});
    }
    layout_rate_analyses(doc, lines);
    return ok();
  }
  if (key == "cvr") {
    layout_cvr(doc, KV_TRY(load_cvr(conn, session, project_id, params.cutoff)));
    return ok();
  }
  if (key == "cost_report" || key == "cost_category") {
    const std::string group = key == "cost_report" ? "bill" : "category";
    layout_cost_report(doc, KV_TRY(load_cost_report(conn, session, project_id, params.cutoff, group)));
    return ok();
  }
  if (key == "earned_value") {
    layout_earned_value(doc, KV_TRY(earned_value_view(conn, session, project_id, boq_cache)));
    return ok();
  }
  if (key == "cash_flow") {
    layout_cash_flow(doc, KV_TRY(cash_flow_view(conn, session, project_id, boq_cache)));
    return ok();
  }
  if (key == "health_check") {
    layout_health_check(doc, KV_TRY(health_check_view(conn, session, project_id, std::nullopt, boq_cache)));
    return ok();
  }
  if (key == "expenses") {
    KV_CHECK(require_read(conn, session, "expenses", project_id));
    layout_expenses(doc, KV_TRY(list_expense_records(conn, project_id)));
    return ok();
  }
  return fail(CommandError::invalid(kUnknownReport));
}

}  // namespace

namespace {
const TypeRegistration kReportParamsType{
    record_type("repo::reports::ReportParams",
                {{"periodId", "i32?", true}, {"cutoff", "string?", true}, {"lang", "string?", true}})};
}  // namespace

ReportParams decode_report_params(const Json& value, std::string_view arg) {
  JsonRecord r(value, "ReportParams");
  ReportParams params;
  params.period_id = r.opt_int32("periodId");
  params.cutoff = r.opt_text("cutoff");
  params.lang = r.opt_text("lang");
  wire::throw_if_bad(r, arg);
  return params;
}

Result<ReportDoc> build_report_data(Connection& conn, const Session& session, std::int32_t project_id,
                                    std::string_view key, const ReportParams& params, boq::BoqFigureCache* boq_cache) {
  const ReportDef* def = find_report(key);
  if (!def) return fail(CommandError::invalid(kUnknownReport));
  if (auto allowed = require_access(conn, session, def->module, Level::Read, project_id); !allowed) {
    return fail(map_auth_error(allowed.error()));
  }
  const ProjectHeading heading = KV_TRY(project_title_and_currency(conn, project_id));
  ReportDoc doc;
  doc.key = std::string(key);
  doc.title = std::string(def->title);
  doc.project = heading.title;
  doc.currency = heading.currency;
  doc.date = calendar_date_text(local_calendar_day());
  doc.landscape = def->landscape;
  KV_CHECK(lay_out(conn, session, project_id, *def, params, boq_cache, doc));
  if (def->arabic && params.lang == "ar") {
    doc.lang = "ar";
    translate_report_ar(doc);
  }
  return doc;
}

}  // namespace kv
