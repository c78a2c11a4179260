// The `time_distribution` family: the grid of bill and item curves, typed
// percentages, curve shapes, clearing a curve, and bill curves from the
// mapped schedule's cost loading.
#include "commands/schedule/time_distribution.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/opt_json.hpp"
#include "auth/gate.hpp"
#include "base/type_desc.hpp"
#include "commands/boq/engine.hpp"
#include "commands/families.hpp"
#include "commands/projects/project_reads.hpp"
#include "commands/project_write.hpp"
#include "commands/valuation/valuation.hpp"
#include "repo/record.hpp"
#include "domain/calendar_date.hpp"
#include "domain/schedule/months.hpp"
#include "repo/boq/bills.hpp"
#include "repo/schedule/figures.hpp"
#include "repo/schedule/mapping.hpp"
#include "repo/schedule/time_distribution.hpp"

namespace kv {

// Takes the connection held by the call's gate and hands on to the connection overload, so that
// callers with a Call and callers with a bare connection get their curves built by the same code.
Result<ProjectCurves> curves_of_view(Call& call, const boq::BoqView& view) {
  return curves_of_view(*call.gate->connection, view);
}

// Joins the BOQ view to the stored rows in memory. A first pass finds the items with a stored
// curve and sums their amounts by bill, a second makes one curve for each bill less that sum, and
// a third adds the item curves. A bill of 1,000 holding one such item of 300 gives a bill curve of
// 700 and an item curve of 300, so the money is counted once.
Result<ProjectCurves> curves_of_view(Connection& conn, const boq::BoqView& view) {
  StoredCurves stored = KV_TRY(load_stored_curves(conn, view.project_id));
  ProjectCurves out;
  out.revised = view.totals.revised;
  // Points into `view.items` instead of copying rows; the view is not changed here and outlives
  // the function, so the pointers stay valid.
  std::vector<const boq::ItemRow*> own;
  std::unordered_map<std::int32_t, Decimal> taken_out;
  for (const boq::ItemRow& item : view.items) {
    // The walk goes over the view's items and not over the stored rows, which is how a stored row
    // without a matching item drops out without an error.
    if (item.is_summary || !stored.items.contains(item.id)) continue;
    own.push_back(&item);
    taken_out[item.bill_id] += item.amount;
  }
  out.curves.reserve(view.bills.size() + own.size());
  for (const boq::BillRow& bill : view.bills) {
    DistCurve curve;
    curve.bill_id = bill.id;
    curve.label = bill.no + " " + bill.name;
    curve.amount = bill.amount;
    if (auto it = taken_out.find(bill.id); it != taken_out.end()) curve.amount -= it->second;
    // A bill without stored rows still gets its curve, with `months` and `source` left at their
    // defaults.
    if (auto it = stored.bills.find(bill.id); it != stored.bills.end()) {
      // Moving is possible because `stored` is a local that ends with this function. It relies on
      // each bill being in the view once: a second lookup would find the months already moved out.
      curve.months = std::move(it->second.months);
      curve.source = std::move(it->second.source);
    }
    out.curves.push_back(std::move(curve));
  }
  // Sorting by id makes the order of the item curves independent of the order in which the view
  // lists its items.
  std::sort(own.begin(), own.end(), [](const boq::ItemRow* a, const boq::ItemRow* b) { return a->id < b->id; });
  for (const boq::ItemRow* item : own) {
    // The first loop kept only items found in `stored.items`, so this lookup finds its entry and
    // does not insert an empty one.
    StoredCurve& rows = stored.items[item->id];
    DistCurve curve;
    curve.item_id = item->id;
    curve.label = item->reference + " " + item->description;
    curve.amount = item->amount;
    curve.months = std::move(rows.months);
    curve.source = std::move(rows.source);
    out.curves.push_back(std::move(curve));
  }
  return out;
}

Result<ProjectCurves> load_time_distribution(Call& call, std::int32_t project_id) {
  const boq::BoqView view = KV_TRY(boq::load_boq_checked(call, project_id));
  return curves_of_view(call, view);
}

Result<ProjectCurves> load_time_distribution(Connection& conn, const Session& session, std::int32_t project_id,
                                             boq::BoqFigureCache* cache) {
  const boq::BoqView view = KV_TRY(boq::load_boq_checked(conn, session, project_id, cache));
  return curves_of_view(conn, view);
}

// Supplies the call's connection, session and figure cache to the overload below. The local
// `cache` keeps its owner until the return, so the raw pointer passed on stays valid.
Result<DistView> distribution_view(Call& call, std::int32_t project_id, const boq::BoqView* loaded) {
  auto cache = boq::figure_cache(call);
  return distribution_view(*call.gate->connection, call.gate->session, project_id, cache.get(), loaded);
}

// With `loaded` given the BOQ is not read again, and `session`, `project_id` and `cache` play no
// part: the curves then belong to the project of that view, so the two must agree.
Result<DistView> distribution_view(Connection& conn, const Session& session, std::int32_t project_id,
                                   boq::BoqFigureCache* cache, const boq::BoqView* loaded) {
  if (loaded) {
    return build_dist_view(KV_TRY(curves_of_view(conn, *loaded)).curves);
  }
  return build_dist_view(KV_TRY(load_time_distribution(conn, session, project_id, cache)).curves);
}

namespace {

// A bill or an item: one of the two ids; it may also come as [billId, itemId].
struct DistTargetArg {
  std::optional<std::int32_t> bill_id, item_id;
};

}  // namespace

// Must stand before the first use of the description below, and outside the unnamed namespace,
// since a template can only be specialised in a namespace that encloses it. The order of `fields`
// is the order of the array form: [5, null] names bill 5 and [null, 9] names item 9.
template <>
struct Describe<DistTargetArg> {
  static constexpr std::string_view path = "repo::schedule::DistTarget";
  static constexpr bool positional = true;
  static constexpr auto fields = std::tuple{Field{"billId", &DistTargetArg::bill_id, {.optional = true}},
                                            Field{"itemId", &DistTargetArg::item_id, {.optional = true}}};
};

namespace {
const TypeRegistration kDistRowType{described_type<DistRow>()};
const TypeRegistration kDistViewType{described_type<DistView>()};
const TypeRegistration kDistTargetType{described_type<DistTargetArg>()};
}  // namespace

namespace {

// The common part of the actuals services, which differ only in where `periods` comes from.
// Certified values are taken from the periods, while costs and payments are queried here by
// project.
Result<MonthlyActuals> actuals_of(Connection& conn, std::int32_t project_id, const PeriodsView& periods) {
  MonthlyActuals out;
  for (const PeriodSummary& p : periods.periods) {
    // Earned value is what has been certified: a submitted application's
    // certified column is only the claim until it is certified.
    if (!p.gross_certified || (p.status != "certified" && p.status != "paid")) continue;
    const auto cutoff = read_calendar_date(p.cutoff);
    if (!cutoff) continue;
    // Cut-offs on different days of one month give the same label, so 10 May and 25 May share one
    // entry.
    std::string month = month_label(*cutoff);
    const Decimal value = parse_decimal_or_zero(*p.gross_certified);
    auto at = std::find_if(out.certified.begin(), out.certified.end(), [&](const auto& e) { return e.first == month; });
    // Gross certified is a figure to date, so a further application in the same month replaces the
    // value and is not added: 100 and then 250 leave 250, not 350. The last one listed wins, so
    // the periods must come oldest first.
    if (at != out.certified.end()) at->second = value;
    else out.certified.emplace_back(std::move(month), value);
  }
  // Orders by month label, which is the first member of the pair; the loop above leaves each label
  // once, so the values do not affect the order.
  std::sort(out.certified.begin(), out.certified.end());
  // Costs and payments arrive as amounts of single months and are summed up to match the certified
  // column, which is already to date: 10, 20 and 5 become 10, 30 and 35.
  out.actual_cost = running_totals(KV_TRY(actual_cost_by_month(conn, project_id)));
  out.paid = running_totals(KV_TRY(payments_by_month(conn, project_id)));
  return out;
}

}  // namespace

Result<MonthlyActuals> actuals_and_receipts_by_month(Connection& conn, const Session& session,
                                                     std::int32_t project_id) {
  const PeriodsView periods = KV_TRY(load_periods_view(conn, session, project_id));
  return actuals_of(conn, project_id, periods);
}

// The applications through the valuation kept for the project, as the
// valuation window reads them.
Result<MonthlyActuals> actuals_and_receipts_by_month(Call& call, std::int32_t project_id) {
  const PeriodsView periods = KV_TRY(load_periods_view(call, project_id));
  return actuals_of(*call.gate->connection, project_id, periods);
}

// Planned values come from the curves and the rest from the monthly actuals; ev_series joins the
// two. The revised total is taken from the same curve load, so the series and its BAC rest on one
// BOQ view.
Result<std::pair<std::vector<EvMonth>, Decimal>> ev_series_by_month(Call& call, std::int32_t project_id) {
  auto cache = boq::figure_cache(call);
  const ProjectCurves curves =
      KV_TRY(load_time_distribution(*call.gate->connection, call.gate->session, project_id, cache.get()));
  const MonthlyActuals actuals = KV_TRY(actuals_and_receipts_by_month(call, project_id));
  return std::pair{ev_series(planned_by_month(curves.curves), actuals), curves.revised};
}

Result<std::pair<std::vector<EvMonth>, Decimal>> ev_series_by_month(Connection& conn, const Session& session,
                                                                    std::int32_t project_id,
                                                                    boq::BoqFigureCache* cache) {
  const ProjectCurves curves = KV_TRY(load_time_distribution(conn, session, project_id, cache));
  const MonthlyActuals actuals = KV_TRY(actuals_and_receipts_by_month(conn, session, project_id));
  return std::pair{ev_series(planned_by_month(curves.curves), actuals), curves.revised};
}

// Takes the BOQ and the periods from `reads` instead of loading them, so here only the stored
// curves, the costs and the payments are queried.
Result<std::pair<std::vector<EvMonth>, Decimal>> ev_series_by_month(ProjectReads& reads) {
  const ProjectCurves curves = KV_TRY(curves_of_view(reads.connection(), *KV_TRY(reads.boq())));
  const PeriodsView& periods = *KV_TRY(reads.periods());
  const MonthlyActuals actuals = KV_TRY(actuals_of(reads.connection(), reads.project_id(), periods));
  return std::pair{ev_series(planned_by_month(curves.curves), actuals), curves.revised};
}

namespace {

constexpr std::string_view kDistributionWindow = "time_distribution";
// Settles the target against the project before a command goes on to its write; a target that does
// not resolve ends the command with that error.
Result<DistTarget> target_of(Call& call, std::int32_t project_id) {
  const auto target = read_record_arg<DistTargetArg>(call.args, "target");
  return resolve_dist_target(*call.gate->connection, project_id, target.bill_id, target.item_id);
}


// True for empty text as well, since all_of holds for an empty range.
bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// The version guard and the curve replaced, in one transaction; no audit row.
Result<Json> replace_curve(Call& call, std::int32_t project_id, const DistTarget& target, const MonthValues& months,
                           std::string_view source) {
  // The version is read from the call's own arguments, so a command that ends in this helper must
  // declare a `version` parameter.
  KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                              [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
                                KV_CHECK(write_distribution(conn, project_id, target, months, source));
                                // The default event and the `false` go with the missing audit row;
                                // curves_from_schedule_rows fills in an event and leaves that
                                // third member out.
                                return ProjectChange{Json(nullptr), AuditEvent{}, false};
                              }));
  return Json(nullptr);
}

Result<Json> get_distribution_command(Call& call) {
  return record_json(KV_TRY(distribution_view(call, call.args.integer("projectId"))));
}

// Checks the whole list before writing, so one bad month or percentage refuses the request and
// leaves the stored curve as it was.
Result<Json> set_distribution_command(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const auto pairs = read_value_arg<std::vector<std::pair<std::string, std::string>>>(call.args, "pct");
  const DistTarget target = KV_TRY(target_of(call, project_id));
  MonthValues months;
  for (const auto& [month, text] : pairs) {
    if (!is_month_key(month)) return fail(CommandError::invalid(not_a_month_message(month)));
    // A blank cell is left out, not stored as zero. As the whole curve is replaced, blanking a
    // month removes it. The month key has been checked by then, so a bad key fails even beside a
    // blank cell.
    if (blank(text)) continue;
    const Decimal pct = KV_TRY(parse_number_field(text, "Percentage"));
    // Both ends are allowed. The check comes before the rounding, so 100.00001 is refused although
    // it would round to 100.
    if (pct < Decimal(0) || pct > Decimal(100)) {
      return fail(CommandError::invalid("A monthly percentage is between 0 and 100."));
    }
    months.emplace_back(month, pct.round_dp(4));
  }
  return replace_curve(call, project_id, target, months, "manual");
}

Result<Json> apply_distribution_shape_command(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const DistTarget target = KV_TRY(target_of(call, project_id));
  const auto shape = read_curve_shape(call.args.text("shape"));
  if (!shape) return fail(CommandError::invalid("Choose a curve shape."));
  const std::string from = call.args.text("from"), to = call.args.text("to");
  for (const std::string& month : {from, to}) {
    if (!is_month_key(month)) return fail(CommandError::invalid(not_a_month_message(month)));
  }
  // Compares the keys as text, which only means something once the loop above has accepted both.
  // Equal months pass and give a range of one month.
  if (to < from) return fail(CommandError::invalid("The last month is before the first month."));
  return replace_curve(call, project_id, target, apply_curve_shape(*shape, from, to), "shape");
}

// Clearing is a replacement with no months, so it goes through the same target check and version
// guard as the other edits.
Result<Json> clear_distribution_command(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const DistTarget target = KV_TRY(target_of(call, project_id));
  return replace_curve(call, project_id, target, {}, "manual");
}

Result<Json> curves_from_schedule_command(Call& call) {
  return Json(KV_TRY(curves_from_schedule_rows(call, call.args.integer("projectId"), call.args.integer("version"))));
}

// These rules find the project through the `projectId` argument, so each command using them has to
// declare it.
constexpr AccessRule kDistributionRead{kDistributionWindow, Level::Read, "projectId"};
constexpr AccessRule kDistributionWrite{kDistributionWindow, Level::Write, "projectId"};

}  // namespace

// Reads the schedule, mapping, costs and live bills first, then works out and writes the
// percentages inside one project change. The schedule is checked before the mapping, so a project
// lacking both is told to import first.
Result<std::int64_t> curves_from_schedule_rows(Call& call, std::int32_t project_id, std::int32_t version) {
  Connection& conn = *call.gate->connection;
  const auto schedule = KV_TRY(mapping_schedule_id(conn, project_id));
  if (!schedule) return fail(CommandError::invalid("Import a schedule (XER file) first."));
  const SavedMapping saved = KV_TRY(load_schedule_mapping(conn, project_id));
  if (saved.map.empty()) {
    return fail(CommandError::invalid("Map the schedule to bills first (Schedule import \xE2\x86\x92 mapping)."));
  }
  const auto cost_months = KV_TRY(load_activity_cost_months(conn, *schedule));
  const auto bills = KV_TRY(bill_activities(conn, *schedule, saved));
  const std::vector<std::int32_t> live_ids = KV_TRY(boq::live_bill_ids(conn, project_id));
  const std::unordered_set<std::int32_t> live(live_ids.begin(), live_ids.end());
  auto done = KV_TRY(write_project_change(
      call, project_id, version, [&](Connection& tx, std::int32_t) -> Result<ProjectChange> {
        std::int64_t count = 0;
        for (const auto& [bill, activities] : bills) {
          // The mapping can name a bill that is not among the live ones; it is passed over and not
          // counted.
          if (!live.contains(bill)) continue;
          // Adds up the bill's activities by month and turns the sums into shares: months costing
          // 200 and 600 become 25 and 75 percent.
          const MonthValues pct = percentages_from_cost(bill_cost_by_month(cost_months, activities));
          // A bill without cost is skipped instead of being written with no months, so a curve it
          // already has stays in place.
          if (pct.empty()) continue;
          KV_CHECK(write_distribution(tx, project_id, DistTarget{DistTarget::Kind::Bill, bill}, pct, "schedule"));
          ++count;
        }
        // The audit row records how many bills were given a curve and from which schedule, not the
        // percentages.
        Json after = Json::object();
        after["bills"] = count;
        after["schedule"] = *schedule;
        return ProjectChange{Json(count),
                             AuditEvent{.entity = "time_distribution", .action = "from_schedule", .after = after}};
      }));
  // Reads back the count that the change function put into its result, so the type here must match
  // the one stored there.
  return done.result.get<std::int64_t>();
}

void add_time_distribution_commands(CommandList& t) {
  // Names the `boq` window too, because the grid shows bill and item amounts.
  t.push_back({.name = "get_distribution", .params = {{"projectId", "i32"}},
               .result = "DistView",
               .body = get_distribution_command, .access = kDistributionRead.also("boq")});
  // `target` is declared as Any because it may come as an object or as an array. The bodies read
  // their arguments by name, so the names here and there must change together.
  t.push_back({.name = "set_distribution",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"target", "DistTarget", ParamType::Any},
                          {"pct", "list<(string, string)>"}},
               .result = "unit",
               .body = set_distribution_command, .access = kDistributionWrite});
  t.push_back({.name = "apply_distribution_shape",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"target", "DistTarget", ParamType::Any},
                          {"shape", "string"}, {"from", "string"}, {"to", "string"}},
               .result = "unit",
               .body = apply_distribution_shape_command, .access = kDistributionWrite});
  t.push_back({.name = "clear_distribution",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"target", "DistTarget", ParamType::Any}},
               .result = "unit",
               .body = clear_distribution_command, .access = kDistributionWrite});
  // Takes no target: one run covers the mapped bills together.
  t.push_back({.name = "curves_from_schedule",
               .params = {{"projectId", "i32"}, {"version", "i32"}},
               .result = "i32",
               .body = curves_from_schedule_command, .access = kDistributionWrite});
}

}  // namespace kv
