// The `schedule_figures` family: the cash flow, earned value with its stored
// monthly snapshots, and the schedule health check.
#include <unordered_set>

#include "auth/gate.hpp"
#include "base/type_desc.hpp"
#include "base/clock.hpp"
#include "base/local_date.hpp"
#include "commands/boq/engine.hpp"
#include "commands/families.hpp"
#include "commands/project_write.hpp"
#include "commands/schedule/figures.hpp"
#include "commands/schedule/schedules.hpp"
#include "commands/schedule/time_distribution.hpp"
#include "domain/calendar_date.hpp"
#include "domain/schedule/cash_flow.hpp"
#include "domain/schedule/months.hpp"
#include "repo/schedule/figures.hpp"
#include "repo/schedule/mapping.hpp"
#include "repo/schedule/schedules.hpp"

namespace kv {

namespace {

// `certifiedCum` and `paidCum` are null for months after this one.
const TypeRegistration kCashFlowRowType{
    record_type("repo::schedule::CashFlowRow",
                {{"month", "string"},
                 {"gross", "string"},
                 {"retention", "string"},
                 {"recovery", "string"},
                 {"net", "string"},
                 {"vat", "string"},
                 {"advance", "string"},
                 {"receipts", "string"},
                 {"cumGross", "string"},
                 {"cumReceipts", "string"},
                 {"certifiedCum",
                  "string?",
                  false,
                  {},
                  " Actual: certified gross to date and paid to date at the month end (blank in the future)."},
                 {"paidCum", "string?"}})};
const TypeRegistration kCashFlowViewType{record_type("repo::schedule::CashFlowView", {{"rows", "list<CashFlowRow>"},
                                                                                      {"contract", "string"},
                                                                                      {"lagMonths", "i32"},
                                                                                      {"retentionPct", "string"},
                                                                                      {"advancePct", "string"},
                                                                                      {"vatPct", "string"},
                                                                                      {"totalGross", "string"},
                                                                                      {"totalReceipts", "string"}})};
const TypeRegistration kEvRowViewType{record_type("repo::schedule::EvRowView", {{"month", "string"},
                                                                                {"pv", "string"},
                                                                                {"ev", "string"},
                                                                                {"ac", "string"},
                                                                                {"paid", "string"},
                                                                                {"spi", "string"},
                                                                                {"cpi", "string"},
                                                                                {"stored", "bool"}})};
// `spi` and `cpi` are "" without a month to read the figures at.
const TypeRegistration kEvViewType{record_type(
    "repo::schedule::EvView", {{"rows", "list<EvRowView>"},
                               {"bac", "string"},
                               {"eac", "string"},
                               {"tcpi", "string"},
                               {"vac", "string"},
                               {"atMonth",
                                "string?",
                                false,
                                {},
                                " The month the figures are read at (current month, or the last month with data)."},
                               {"spi", "string"},
                               {"cpi", "string"}})};
const TypeRegistration kCheckRowType{record_type("repo::schedule::CheckRow", {{"key", "string"},
                                                                              {"name", "string"},
                                                                              {"count", "i32"},
                                                                              {"base", "i32"},
                                                                              {"value", "string"},
                                                                              {"threshold", "string"},
                                                                              {"pass", "bool"}})};
const TypeRegistration kHealthViewType{
    record_type("repo::schedule::HealthView", {{"schedule", "ScheduleRow?"},
                                               {"checks", "list<CheckRow>"},
                                               {"passed", "i32"},
                                               {"itemsNotLinked", "i32", false, {}, " QS metrics."},
                                               {"itemsTotal", "i32"},
                                               {"billsWithoutCurves", "list<string>"},
                                               {"costLoaded", "string"},
                                               {"boqTotal", "string"},
                                               {"costDifference", "string"}})};

std::string this_month() { return month_label(local_calendar_day()); }

}  // namespace

Result<Json> cash_flow_view(Connection& conn, const Session& session, std::int32_t project_id,
                            boq::BoqFigureCache* cache) {
  KV_CHECK(require_read(conn, session, "cash_flow", project_id));
  const ProjectCurves curves = KV_TRY(load_time_distribution(conn, session, project_id, cache));
  CashFlowTerms terms = KV_TRY(load_cash_flow_terms(conn, project_id));
  terms.contract = curves.revised;
  const MonthlyActuals actuals = KV_TRY(actuals_and_receipts_by_month(conn, session, project_id));
  const std::string now = this_month();

  Json rows = Json::array();
  const std::vector<CashFlowMonth> series = cash_flow_series(planned_by_month(curves.curves), terms);
  for (const CashFlowMonth& m : series) {
    Json r = Json::object();
    r["month"] = m.month;
    r["gross"] = decimal_text_2dp(m.gross);
    r["retention"] = decimal_text_2dp(m.retention);
    r["recovery"] = decimal_text_2dp(m.recovery);
    r["net"] = decimal_text_2dp(m.net);
    r["vat"] = decimal_text_2dp(m.vat);
    r["advance"] = decimal_text_2dp(m.advance);
    r["receipts"] = decimal_text_2dp(m.receipts);
    r["cumGross"] = decimal_text_2dp(m.cum_gross);
    r["cumReceipts"] = decimal_text_2dp(m.cum_receipts);
    const bool future = m.month > now;
    r["certifiedCum"] = future ? Json(nullptr) : Json(decimal_text_2dp(read_at(actuals.certified, m.month)));
    r["paidCum"] = future ? Json(nullptr) : Json(decimal_text_2dp(read_at(actuals.paid, m.month)));
    rows.push_back(std::move(r));
  }
  Json out = Json::object();
  out["rows"] = std::move(rows);
  out["contract"] = decimal_text_2dp(terms.contract);
  out["lagMonths"] = terms.lag_months;
  out["retentionPct"] = decimal_text(terms.retention_pct);
  out["advancePct"] = decimal_text(terms.advance_pct);
  out["vatPct"] = decimal_text(terms.vat_pct);
  out["totalGross"] = series.empty() ? "0.00" : decimal_text_2dp(series.back().cum_gross);
  out["totalReceipts"] = series.empty() ? "0.00" : decimal_text_2dp(series.back().cum_receipts);
  return out;
}

Result<Json> earned_value_view(Connection& conn, const Session& session, std::int32_t project_id,
                               boq::BoqFigureCache* cache) {
  KV_CHECK(require_read(conn, session, "curves", project_id));
  const auto [series, bac] = KV_TRY(ev_series_by_month(conn, session, project_id, cache));
  const auto stored = KV_TRY(stored_performance_months(conn, project_id));
  const EvMonth* at = reading_row(series, this_month());
  const EvIndices indices = ev_indices(bac, at);

  Json rows = Json::array();
  for (const EvMonth& m : series) {
    Json r = Json::object();
    r["month"] = m.month;
    r["pv"] = decimal_text_2dp(m.pv);
    r["ev"] = decimal_text_2dp(m.ev);
    r["ac"] = decimal_text_2dp(m.ac);
    r["paid"] = decimal_text_2dp(m.paid);
    r["spi"] = decimal_text(m.spi);
    r["cpi"] = decimal_text(m.cpi);
    r["stored"] = stored.contains(m.month);
    rows.push_back(std::move(r));
  }
  Json out = Json::object();
  out["rows"] = std::move(rows);
  out["bac"] = decimal_text_2dp(indices.bac);
  out["eac"] = decimal_text_2dp(indices.eac);
  out["tcpi"] = decimal_text(indices.tcpi);
  out["vac"] = decimal_text_2dp(indices.vac);
  out["atMonth"] = at ? Json(at->month) : Json(nullptr);
  out["spi"] = at ? decimal_text(at->spi) : std::string();
  out["cpi"] = at ? decimal_text(at->cpi) : std::string();
  return out;
}

namespace {

Result<Json> get_cash_flow_command(Call& call) {
  auto cache = boq::figure_cache(call);
  return cash_flow_view(*call.gate->connection, call.gate->session, call.args.integer("projectId"), cache.get());
}

Result<Json> get_earned_value_command(Call& call) {
  auto cache = boq::figure_cache(call);
  return earned_value_view(*call.gate->connection, call.gate->session, call.args.integer("projectId"), cache.get());
}

Result<Json> store_period_performance_command(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const std::string month = call.args.text("month");
  const auto [series, bac] = KV_TRY(ev_series_by_month(call, project_id));
  auto row = std::find_if(series.begin(), series.end(), [&](const EvMonth& m) { return m.month == month; });
  if (row == series.end()) return fail(CommandError::invalid("There are no figures for that month."));
  KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                              [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
                                KV_CHECK(store_performance_row(conn, project_id, *row, call.gate->user_id,
                                                               now_rfc3339()));
                                return ProjectChange{Json(nullptr),
                                                     AuditEvent{.entity = "period_performance", .action = "store",
                                                                .after = Json{{"month", month}}}};
                              }));
  return Json(nullptr);
}

Json check_rows_json(const std::vector<CheckResult>& checks) {
  Json out = Json::array();
  for (const CheckResult& c : checks) {
    Json r = Json::object();
    r["key"] = c.key;
    r["name"] = c.name;
    r["count"] = static_cast<std::int32_t>(c.count);
    r["base"] = static_cast<std::int32_t>(c.base);
    r["value"] = decimal_text(c.value);
    r["threshold"] = c.threshold;
    r["pass"] = c.pass;
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

Result<Json> health_check_view(Connection& conn, const Session& session, std::int32_t project_id,
                               std::optional<std::int32_t> given, boq::BoqFigureCache* cache) {
  KV_CHECK(require_read(conn, session, "health_check", project_id));

  std::optional<std::int32_t> schedule;
  if (given) {
    if (KV_TRY(schedule_project_id(conn, *given)) != project_id) {
      return fail(CommandError::not_found(kScheduleNotFound));
    }
    schedule = given;
  } else {
    schedule = KV_TRY(latest_schedule_id(conn, project_id));
  }
  const boq::BoqView boq = KV_TRY(boq::load_boq_checked(conn, session, project_id, cache));
  const DistView dist = KV_TRY(distribution_view(conn, session, project_id, cache, &boq));

  Json bills_without = Json::array();
  for (const DistRow& row : dist.rows) {
    if (row.bill_id && !row.source && !parse_decimal_or_zero(row.amount).is_zero()) bills_without.push_back(row.label);
  }
  const SavedMapping saved = KV_TRY(load_schedule_mapping(conn, project_id));
  std::unordered_set<std::int32_t> mapped;
  for (const BillMap& entry : saved.map) {
    if (!entry.keys.empty()) mapped.insert(entry.bill_id);
  }
  std::int32_t items_total = 0, not_linked = 0;
  for (const boq::ItemRow& item : boq.items) {
    if (item.is_summary) continue;
    ++items_total;
    if (!mapped.contains(item.bill_id)) ++not_linked;
  }
  const Decimal boq_total = boq.totals.revised;

  Json out = Json::object();
  Decimal cost_loaded;
  if (!schedule) {
    out["schedule"] = nullptr;
    out["checks"] = Json::array();
    out["passed"] = 0;
  } else {
    const ScheduleRow row = KV_TRY(load_schedule_row(conn, *schedule));
    cost_loaded = Decimal::from_c(row.cost_c);
    const auto data_date = row.data_date ? read_calendar_date(*row.data_date) : std::nullopt;
    const auto activities = KV_TRY(load_health_activities(conn, *schedule));
    const auto relationships = KV_TRY(load_health_relationships(conn, *schedule));
    const auto checks = schedule_health_tests(activities, relationships, data_date.value_or(local_calendar_day()));
    out["schedule"] = schedule_json(row);
    out["checks"] = check_rows_json(checks);
    out["passed"] = static_cast<std::int32_t>(std::count_if(checks.begin(), checks.end(),
                                                            [](const CheckResult& c) { return c.pass; }));
  }
  out["itemsNotLinked"] = not_linked;
  out["itemsTotal"] = items_total;
  out["billsWithoutCurves"] = std::move(bills_without);
  out["costLoaded"] = decimal_text_2dp(cost_loaded);
  out["boqTotal"] = decimal_text_2dp(boq_total);
  out["costDifference"] = decimal_text_2dp((cost_loaded - boq_total).round_dp(2));
  return out;
}

namespace {

Result<Json> schedule_health_check_command(Call& call) {
  auto cache = boq::figure_cache(call);
  return health_check_view(*call.gate->connection, call.gate->session, call.args.integer("projectId"),
                           call.args.opt_integer("scheduleId"), cache.get());
}

}  // namespace

void add_schedule_figure_commands(CommandList& t) {
  t.push_back({.name = "get_cash_flow", .params = {{"projectId", "i32"}},
               .result = "CashFlowView",
               .body = get_cash_flow_command,
               .access = AccessRule{"cash_flow", Level::Read, "projectId"}});
  t.push_back({.name = "get_earned_value", .params = {{"projectId", "i32"}},
               .result = "EvView",
               .body = get_earned_value_command, .access = AccessRule{"curves", Level::Read, "projectId"}});
  t.push_back({.name = "store_period_performance",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"month", "string"}},
               .result = "unit",
               .body = store_period_performance_command, .access = AccessRule{"curves", Level::Write, "projectId"}});
  t.push_back({.name = "schedule_health_check",
               .params = {{"projectId", "i32"}, {"scheduleId", "i32?"}},
               .result = "HealthView",
               .body = schedule_health_check_command, .access = AccessRule{"health_check", Level::Read, "projectId"}});
}

}  // namespace kv
