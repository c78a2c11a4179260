// The `schedule_figures` family: the cash flow, earned value with its stored
// monthly snapshots, and the schedule health check.
#include <unordered_set>

#include "auth/gate.hpp"
#include "base/type_desc.hpp"
#include "repo/record.hpp"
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

// The views as they travel: the domain's figures as texts.
using Money2 = AsText<decimal_text_2dp>;
using Figure = AsText<decimal_text>;

// `certifiedCum` and `paidCum` are null for months after this one.
struct CashFlowRow : CashFlowMonth {
  std::optional<Decimal> certified_cum, paid_cum;
};
// The terms stay one struct here so that the series and the view use the same set; on the wire
// they are laid out flat beside the rows.
struct CashFlowView {
  std::vector<CashFlowRow> rows;
  CashFlowTerms terms;
  Decimal total_gross, total_receipts;
};
// `stored` only tells whether a snapshot exists for the month. The figures beside it come from the
// computed series, not from that snapshot.
struct EvRowView : EvMonth {
  bool stored = false;
};
// `spi` and `cpi` are "" without a month to read the figures at.
struct EvView {
  std::vector<EvRowView> rows;
  EvIndices indices;
  std::optional<std::string> at_month;
  std::string spi, cpi;
};
// `key`, `name` and `threshold` are views, not copies. They must point at text that outlives the
// check results they are taken from, because the view is turned into JSON after those results have
// gone out of scope.
struct CheckRow {
  std::string_view key, name;
  std::int32_t count = 0, base = 0;
  Decimal value;
  std::string_view threshold;
  bool pass = false;
};
// Without a schedule, `schedule` is empty, `checks` has no rows and `passed` and `cost_loaded`
// stay zero, while the item counts, the bill list and the BOQ total are still filled in.
struct HealthView {
  std::optional<ScheduleRow> schedule;
  std::vector<CheckRow> checks;
  std::int32_t passed = 0;
  std::int32_t items_not_linked = 0, items_total = 0;
  std::vector<std::string> bills_without_curves;
  Decimal cost_loaded, boq_total, cost_difference;
};

}  // namespace

// The unnamed namespace is closed for these specialisations because a template may only be
// specialised in a namespace that encloses it. They must also stand before the first use of
// `described_type` for their type.
template <>
struct Describe<CashFlowRow> {
  static constexpr std::string_view path = "repo::schedule::CashFlowRow";
  static constexpr auto fields = std::tuple{
      Field{"month", &CashFlowRow::month},
      Field{"gross", &CashFlowRow::gross, {}, Money2{}},
      Field{"retention", &CashFlowRow::retention, {}, Money2{}},
      Field{"recovery", &CashFlowRow::recovery, {}, Money2{}},
      Field{"net", &CashFlowRow::net, {}, Money2{}},
      Field{"vat", &CashFlowRow::vat, {}, Money2{}},
      Field{"advance", &CashFlowRow::advance, {}, Money2{}},
      Field{"receipts", &CashFlowRow::receipts, {}, Money2{}},
      Field{"cumGross", &CashFlowRow::cum_gross, {}, Money2{}},
      Field{"cumReceipts", &CashFlowRow::cum_receipts, {}, Money2{}},
      Field{"certifiedCum", &CashFlowRow::certified_cum,
            {.doc = " Actual: certified gross to date and paid to date at the month end (blank in the future)."},
            Money2{}},
      Field{"paidCum", &CashFlowRow::paid_cum, {}, Money2{}}};
};
// Five fields point at the same member, `terms`, and `Within` picks one value out of it for each.
// A term added to the struct therefore does not reach the wire until it gets a field here.
template <>
struct Describe<CashFlowView> {
  static constexpr std::string_view path = "repo::schedule::CashFlowView";
  static constexpr auto fields = std::tuple{Field{"rows", &CashFlowView::rows},
                                            Field{"contract", &CashFlowView::terms, {}, Within<&CashFlowTerms::contract, Money2>{}},
                                            Field{"lagMonths", &CashFlowView::terms, {}, Within<&CashFlowTerms::lag_months>{}},
                                            Field{"retentionPct", &CashFlowView::terms, {}, Within<&CashFlowTerms::retention_pct, Figure>{}},
                                            Field{"advancePct", &CashFlowView::terms, {}, Within<&CashFlowTerms::advance_pct, Figure>{}},
                                            Field{"vatPct", &CashFlowView::terms, {}, Within<&CashFlowTerms::vat_pct, Figure>{}},
                                            Field{"totalGross", &CashFlowView::total_gross, {}, Money2{}},
                                            Field{"totalReceipts", &CashFlowView::total_receipts, {}, Money2{}}};
};
template <>
struct Describe<EvRowView> {
  static constexpr std::string_view path = "repo::schedule::EvRowView";
  static constexpr auto fields =
      std::tuple{Field{"month", &EvRowView::month},     Field{"pv", &EvRowView::pv, {}, Money2{}},
                 Field{"ev", &EvRowView::ev, {}, Money2{}}, Field{"ac", &EvRowView::ac, {}, Money2{}},
                 Field{"paid", &EvRowView::paid, {}, Money2{}}, Field{"spi", &EvRowView::spi, {}, Figure{}},
                 Field{"cpi", &EvRowView::cpi, {}, Figure{}}, Field{"stored", &EvRowView::stored}};
};
// As in the cash flow, the indices are flattened through `Within`. `spi` and `cpi` need no
// converter here, unlike in the rows, because the view already holds them as texts.
template <>
struct Describe<EvView> {
  static constexpr std::string_view path = "repo::schedule::EvView";
  static constexpr auto fields = std::tuple{
      Field{"rows", &EvView::rows},
      Field{"bac", &EvView::indices, {}, Within<&EvIndices::bac, Money2>{}},
      Field{"eac", &EvView::indices, {}, Within<&EvIndices::eac, Money2>{}},
      Field{"tcpi", &EvView::indices, {}, Within<&EvIndices::tcpi, Figure>{}},
      Field{"vac", &EvView::indices, {}, Within<&EvIndices::vac, Money2>{}},
      Field{"atMonth", &EvView::at_month,
            {.doc = " The month the figures are read at (current month, or the last month with data)."}},
      Field{"spi", &EvView::spi},
      Field{"cpi", &EvView::cpi}};
};
template <>
struct Describe<CheckRow> {
  static constexpr std::string_view path = "repo::schedule::CheckRow";
  static constexpr auto fields =
      std::tuple{Field{"key", &CheckRow::key},     Field{"name", &CheckRow::name},
                 Field{"count", &CheckRow::count}, Field{"base", &CheckRow::base},
                 Field{"value", &CheckRow::value, {}, Figure{}}, Field{"threshold", &CheckRow::threshold},
                 Field{"pass", &CheckRow::pass}};
};
template <>
struct Describe<HealthView> {
  static constexpr std::string_view path = "repo::schedule::HealthView";
  static constexpr auto fields =
      std::tuple{Field{"schedule", &HealthView::schedule},
                 Field{"checks", &HealthView::checks},
                 Field{"passed", &HealthView::passed},
                 Field{"itemsNotLinked", &HealthView::items_not_linked, {.doc = " QS metrics."}},
                 Field{"itemsTotal", &HealthView::items_total},
                 Field{"billsWithoutCurves", &HealthView::bills_without_curves},
                 Field{"costLoaded", &HealthView::cost_loaded, {}, Money2{}},
                 Field{"boqTotal", &HealthView::boq_total, {}, Money2{}},
                 Field{"costDifference", &HealthView::cost_difference, {}, Money2{}}};
};

namespace {

// Nothing here reads these constants; they exist for what their construction does at program
// start, so they are not dead code. A new wire type needs its own line, after its `Describe`.
const TypeRegistration kCashFlowRowType{described_type<CashFlowRow>()};
const TypeRegistration kCashFlowViewType{described_type<CashFlowView>()};
const TypeRegistration kEvRowViewType{described_type<EvRowView>()};
const TypeRegistration kEvViewType{described_type<EvView>()};
const TypeRegistration kCheckRowType{described_type<CheckRow>()};
const TypeRegistration kHealthViewType{described_type<HealthView>()};

// The current month by the local calendar, made with `month_label` so that it can be compared as
// text with the months of a series.
std::string this_month() { return month_label(local_calendar_day()); }

}  // namespace

// The curves spread the BOQ amounts over time, `planned_by_month` gathers them by month, and
// `cash_flow_series` applies the terms to that plan. The actuals play no part in the series: they
// are only set beside it, so a certificate changes `certifiedCum` but not the planned receipts.
Result<Json> cash_flow_view(Connection& conn, const Session& session, std::int32_t project_id,
                            boq::BoqFigureCache* cache) {
  const ProjectCurves curves = KV_TRY(load_time_distribution(conn, session, project_id, cache));
  CashFlowTerms terms = KV_TRY(load_cash_flow_terms(conn, project_id));
  // The contract sum comes from the same curves as the plan, replacing whatever the loaded terms
  // hold. It must be set before the view is made, since the view takes its own copy of the terms.
  terms.contract = curves.revised;
  const MonthlyActuals actuals = KV_TRY(actuals_and_receipts_by_month(conn, session, project_id));
  const std::string now = this_month();

  CashFlowView view{.terms = terms};
  const std::vector<CashFlowMonth> series = cash_flow_series(planned_by_month(curves.curves), terms);
  for (const CashFlowMonth& m : series) {
    CashFlowRow& r = view.rows.emplace_back(CashFlowRow{m});
    // A comparison of texts, so the labels must sort in calendar order, as 2025-03 does before
    // 2025-04. The current month is included; later rows keep null, which tells "not yet known"
    // from a true zero.
    if (m.month <= now) {
      r.certified_cum = read_at(actuals.certified, m.month);
      r.paid_cum = read_at(actuals.paid, m.month);
    }
  }
  // The rows carry running sums, so the last one holds the totals: gross 100, 250 and 50
  // accumulate to 100, 350 and 400, and the total is 400. An empty series has no last row to read,
  // and its totals stay zero.
  if (!series.empty()) {
    view.total_gross = series.back().cum_gross;
    view.total_receipts = series.back().cum_receipts;
  }
  return record_json(view);
}

// The series is worked out anew at each call, and the snapshots are consulted only for the
// `stored` mark of each row. One row is then chosen to read the headline figures at.
Result<Json> earned_value_view(Connection& conn, const Session& session, std::int32_t project_id,
                               boq::BoqFigureCache* cache) {
  const auto [series, bac] = KV_TRY(ev_series_by_month(conn, session, project_id, cache));
  const auto stored = KV_TRY(stored_performance_months(conn, project_id));
  // Points at a row of `series` and is null when there is none to read at, so `series` must stay
  // alive and unchanged while `at` is used.
  const EvMonth* at = reading_row(series, this_month());

  EvView view{.indices = ev_indices(bac, at)};
  for (const EvMonth& m : series) view.rows.push_back(EvRowView{m, stored.contains(m.month)});
  // Without a reading month, `at_month` stays null and both texts stay empty, so a reader can tell
  // missing figures from zero ones.
  if (at) {
    view.at_month = at->month;
    view.spi = decimal_text(at->spi);
    view.cpi = decimal_text(at->cpi);
  }
  return record_json(view);
}

namespace {

// The cache handle is held here until the view is finished; the view only borrows the raw pointer
// and must not keep it.
Result<Json> get_cash_flow_command(Call& call) {
  auto cache = boq::figure_cache(call);
  return cash_flow_view(*call.gate->connection, call.gate->session, call.args.integer("projectId"), cache.get());
}

Result<Json> get_earned_value_command(Call& call) {
  auto cache = boq::figure_cache(call);
  return earned_value_view(*call.gate->connection, call.gate->session, call.args.integer("projectId"), cache.get());
}

// Takes only the month from the caller and works out the figures itself, so the snapshot holds
// what the project's data gives at this moment and not what a screen last showed.
Result<Json> store_period_performance_command(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const std::string month = call.args.text("month");
  const auto [series, bac] = KV_TRY(ev_series_by_month(call, project_id));
  // The label must match a month of the series exactly. A month outside it is refused here, before
  // the guarded write is started.
  auto row = std::find_if(series.begin(), series.end(), [&](const EvMonth& m) { return m.month == month; });
  if (row == series.end()) return fail(CommandError::invalid("There are no figures for that month."));
  KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                              [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
                                // Writes through the connection handed to the change, not the
                                // call's own, so that the row belongs to the guarded project
                                // change. A failure returns before the audit event is made.
                                KV_CHECK(store_performance_row(conn, project_id, *row, call.gate->user_id,
                                                               now_rfc3339()));
                                return ProjectChange{Json(nullptr),
                                                     AuditEvent{.entity = "period_performance", .action = "store",
                                                                .after = Json{{"month", month}}}};
                              }));
  return Json(nullptr);
}

}  // namespace

// Joins two independent parts: how well the bills are tied to the schedule, which needs only the
// project, and the tests of the schedule itself, which run only when there is one. The schedule is
// settled first, so a wrong id fails before the BOQ is loaded.
Result<Json> health_check_view(Connection& conn, const Session& session, std::int32_t project_id,
                               std::optional<std::int32_t> given, boq::BoqFigureCache* cache) {

  std::optional<std::int32_t> schedule;
  if (given) {
    // The command's access rule covers the project id alone, so this check is what ties the given
    // schedule to that project. Without it, the id of another project's schedule would show its
    // figures here.
    if (KV_TRY(schedule_project_id(conn, *given)) != project_id) {
      return fail(CommandError::not_found(kScheduleNotFound));
    }
    schedule = given;
  } else {
    // May come back empty for a project without schedules, which is no failure: the bill and item
    // figures are still answered.
    schedule = KV_TRY(latest_schedule_id(conn, project_id));
  }
  const boq::BoqView boq = KV_TRY(boq::load_boq_checked(conn, session, project_id, cache));
  // Hands over the BOQ view just loaded, so the distribution does not need a second load and both
  // parts rest on the same figures.
  const DistView dist = KV_TRY(distribution_view(conn, session, project_id, cache, &boq));

  HealthView view;
  std::vector<std::string>& bills_without = view.bills_without_curves;
  for (const DistRow& row : dist.rows) {
    // Listed are only rows that belong to a bill, have no source and carry an amount. A bill at
    // 0.00 is passed over, as there is nothing to spread; one at 1200.00 without a source is
    // named.
    if (row.bill_id && !row.source && !parse_decimal_or_zero(row.amount).is_zero()) bills_without.push_back(row.label);
  }
  const SavedMapping saved = KV_TRY(load_schedule_mapping(conn, project_id));
  std::unordered_set<std::int32_t> mapped;
  for (const BillMap& entry : saved.map) {
    // An entry without keys points at nothing in the schedule, so its bill counts as not mapped
    // even though it is in the saved map.
    if (!entry.keys.empty()) mapped.insert(entry.bill_id);
  }
  std::int32_t items_total = 0, not_linked = 0;
  // Items are linked through their bill, not one by one. With a mapped bill of three items and a
  // summary row, and an unmapped bill of two items, the total is 5 and 2 are not linked; the
  // summary row counts in neither.
  for (const boq::ItemRow& item : boq.items) {
    if (item.is_summary) continue;
    ++items_total;
    if (!mapped.contains(item.bill_id)) ++not_linked;
  }
  const Decimal boq_total = boq.totals.revised;

  if (schedule) {
    const ScheduleRow row = KV_TRY(load_schedule_row(conn, *schedule));
    view.cost_loaded = Decimal::from_c(row.cost_c);
    // The tests need a day to measure from; when the schedule has no data date, or one that cannot
    // be read, today's local date stands in.
    const auto data_date = row.data_date ? read_calendar_date(*row.data_date) : std::nullopt;
    const auto activities = KV_TRY(load_health_activities(conn, *schedule));
    const auto relationships = KV_TRY(load_health_relationships(conn, *schedule));
    const auto checks = schedule_health_tests(activities, relationships, data_date.value_or(local_calendar_day()));
    view.schedule = row;
    for (const CheckResult& c : checks) {
      view.checks.push_back(CheckRow{c.key, c.name, static_cast<std::int32_t>(c.count),
                                     static_cast<std::int32_t>(c.base), c.value, c.threshold, c.pass});
      if (c.pass) ++view.passed;
    }
  }
  view.items_not_linked = not_linked;
  view.items_total = items_total;
  view.boq_total = boq_total;
  // Positive when the schedule carries more cost than the BOQ: 950000.00 loaded against 1000000.00
  // gives -50000.00. Without a schedule it is the whole BOQ total with a minus sign.
  view.cost_difference = (view.cost_loaded - boq_total).round_dp(2);
  return record_json(view);
}

namespace {

// A call without `scheduleId` passes on an empty value, which makes the view take the latest
// schedule.
Result<Json> schedule_health_check_command(Call& call) {
  auto cache = boq::figure_cache(call);
  return health_check_view(*call.gate->connection, call.gate->session, call.args.integer("projectId"),
                           call.args.opt_integer("scheduleId"), cache.get());
}

}  // namespace

// Each entry names its own window and, through `also`, the windows its sources belong to. When a
// view starts reading another source, its entry here must change with it. The parameter names must
// match those the command bodies ask for.
void add_schedule_figure_commands(CommandList& t) {
  t.push_back({.name = "get_cash_flow", .params = {{"projectId", "i32"}},
               .result = "CashFlowView",
               .body = get_cash_flow_command,
               .access = AccessRule{"cash_flow", Level::Read, "projectId"}
                             .also("boq")
                             .also("payment_applications")
                             .also("projects")});
  t.push_back({.name = "get_earned_value", .params = {{"projectId", "i32"}},
               .result = "EvView",
               .body = get_earned_value_command, .access = AccessRule{"curves", Level::Read, "projectId"}
                                                                 .also("boq")
                                                                 .also("payment_applications")
                                                                 .also("projects")});
  // The one entry here that changes data, hence the write level on `curves` and the `version` that
  // the guarded change is given.
  t.push_back({.name = "store_period_performance",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"month", "string"}},
               .result = "unit",
               .body = store_period_performance_command, .access = AccessRule{"curves", Level::Write, "projectId"}
                                                                         .also("boq")
                                                                         .also("payment_applications")
                                                                         .also("projects")});
  t.push_back({.name = "schedule_health_check",
               .params = {{"projectId", "i32"}, {"scheduleId", "i32?"}},
               .result = "HealthView",
               .body = schedule_health_check_command, .access = AccessRule{"health_check", Level::Read, "projectId"}
                                                                      .also("boq")
                                                                      .also("time_distribution")});
}

}  // namespace kv
