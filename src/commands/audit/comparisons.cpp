// The two comparisons: two applications of one project item by item, and the
// bills of several projects with totals per currency. Both only read.
#include <unordered_map>

#include <fmt/format.h>

#include "base/type_desc.hpp"
#include "commands/boq/engine.hpp"
#include "commands/families.hpp"
#include "commands/valuation/valuation.hpp"
#include "repo/record.hpp"
#include "domain/audit/comparisons.hpp"
#include "repo/boq/view.hpp"
#include "repo/valuation/compared_lines.hpp"
#include "repo/sql.hpp"

namespace kv {

namespace {

const TypeRegistration kForensicRowType{described_type<tasks::ForensicRow>()};
const TypeRegistration kForensicViewType{described_type<tasks::ForensicView>()};
const TypeRegistration kConsolidatedRowType{described_type<tasks::ConsolidatedRow>()};
const TypeRegistration kConsolidatedViewType{described_type<tasks::ConsolidatedView>()};

using namespace tasks;

std::string application_label(const ComparedApplication& a) { return fmt::format("No. {} ({})", a.no, a.cutoff); }

// The project of an application (its entry's rule has checked that the caller
// may read it as the application's detail).
Result<std::int32_t> readable_application(Call& call, std::int32_t period_id) {
  return project_of_period(*call.gate->connection, period_id);
}

Result<Json> forensic_compare_command(Call& call) {
  const std::int32_t id_a = call.args.integer("periodA"), id_b = call.args.integer("periodB");
  const std::int32_t project = KV_TRY(readable_application(call, id_a));
  if (KV_TRY(readable_application(call, id_b)) != project) {
    return fail(CommandError::invalid("Compare two applications of the same project."));
  }
  // Nothing but the two applications is shown, so their read access is all the
  // comparison asks: the payment QS compares them without the schedule checks.
  const auto [a, b] = KV_TRY(read_compared_applications(*call.gate->connection, project, id_a, id_b));
  const bool certified = call.args.flag("certified");
  // The totals are the certificates' own value of the items: work done and variations.
  auto items_value = [&](std::int32_t id) -> Result<Decimal> {
    const LineAmounts lines = KV_TRY(application_lines(call, project, id, certified ? Which::Appr : Which::Sub));
    return lines.a + lines.b;
  };
  const Decimal total_a = KV_TRY(items_value(id_a));
  const Decimal total_b = KV_TRY(items_value(id_b));
  return record_json(forensic_view(application_label(a), application_label(b), a.lines, b.lines, certified, total_a,
                               total_b));
}

// One project's bills: its code and currency, its BOQ, its
// applications and the certified values of its latest certified or paid one.
Result<ConsolidatedProject> consolidated_project(Call& call, std::int32_t project_id,
                                                 boq::BoqFigureCache* cache) {
  Connection& conn = *call.gate->connection;
  ConsolidatedProject p;
  {
    Statement row = KV_TRY(single(conn, "SELECT code, currency FROM projects WHERE id = ?1", project_id));
    p.code = row.column_text(0);
    p.currency = row.column_text(1);
  }
  const boq::BoqView view = KV_TRY(boq::load_boq_view(conn, call.gate->user_id, project_id, cache));
  p.items = view.items.size();
  const PeriodsView periods = KV_TRY(load_periods_view(call, project_id));
  std::unordered_map<std::int32_t, Decimal> certified;
  for (auto it = periods.periods.rbegin(); it != periods.periods.rend(); ++it) {
    if (it->status != "paid" && it->status != "certified") continue;
    const PeriodDetail detail = KV_TRY(load_period_detail(call, it->id));
    for (const PeriodBill& b : detail.bills) certified[b.bill_id] = parse_decimal_or_zero(b.certified);
    p.certified_total = parse_decimal_or_zero(detail.certified.d);
    break;
  }
  std::unordered_map<std::int32_t, Decimal> variations;
  for (const boq::ItemRow& i : view.items) {
    if (i.is_summary || !i.variation_id) continue;
    Decimal& sum = variations[i.bill_id];
    if (auto s = sum.checked_add(i.amount)) sum = *s;
  }
  for (const boq::BillRow& b : view.bills) {
    auto v = variations.find(b.id);
    auto c = certified.find(b.id);
    p.bills.push_back({b.no + " " + b.name, b.amount, v == variations.end() ? Decimal() : v->second,
                       c == certified.end() ? Decimal() : c->second});
  }
  return p;
}

Result<Json> consolidated_boq_command(Call& call) {
  const std::vector<std::int32_t> ids = read_value_arg<std::vector<std::int32_t>>(call.args, "projectIds");
  auto cache = boq::figure_cache(call);
  std::vector<ConsolidatedProject> projects;
  for (std::int32_t id : ids) projects.push_back(KV_TRY(consolidated_project(call, id, cache.get())));
  return record_json(consolidated_view(projects));
}

}  // namespace

void add_comparison_commands(CommandList& t) {
  t.push_back({.name = "forensic_compare",
               .params = {{"periodA", "i32"}, {"periodB", "i32"}, {"certified", "bool"}},
               .result = "ForensicView",
               .body = forensic_compare_command,
               .access = AccessRule{.window = "payment_applications",
                                    .row_arg = "periodA",
                                    .row_table = "periods",
                                    .other_row_arg = "periodB"}
                             .also("projects")});
  t.push_back({.name = "consolidated_boq",
               .params = {{"projectIds", "list<i32>"}},
               .result = "ConsolidatedView",
               .body = consolidated_boq_command,
               .access = AccessRule{"boq", Level::Read, "projectIds"}.also("payment_applications").also("projects")});
}

}  // namespace kv
