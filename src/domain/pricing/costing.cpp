/*
 * Prices rate analyses and tenders in checked decimal arithmetic and returns an error once a step
 * leaves the range. An analysis runs from quantity per unit to line cost, to sums by kind, then to
 * markup and rate. A tender adds overheads, risk and profit in turn, and tender_total sums
 * finished bills. Line costs and percentage shares are rounded to two places before they are
 * added, so later steps build on rounded amounts.
 */
#include "domain/pricing/costing.hpp"

#include <string>

namespace kv::pricing {

namespace {

CommandError analysis_too_large() { return CommandError::invalid("The cost of a rate analysis is too large to compute."); }
CommandError tender_too_large() { return CommandError::invalid("The tender figures are too large to compute."); }

const Decimal kCostingHundred(100);

// a × b ÷ 100 to 2 places, or nullopt beyond the decimal range.
std::optional<Decimal> percent_of(const Decimal& amount, const Decimal& pct) {
  auto product = amount.checked_mul(pct);
  if (!product) return std::nullopt;
  return product->checked_div(kCostingHundred, 2);
}

}  // namespace

Result<Decimal> analysis_line_per_unit(const LineCostInput& line) {
  // Without a productivity the quantity is already per unit. Otherwise it is divided: 8 at a
  // productivity of 50 gives 0.16. Zero productivity makes the line cost nothing instead of
  // failing.
  if (!line.productivity) return line.qty;
  if (line.productivity->is_zero()) return Decimal();
  auto per_unit = line.qty.checked_div(*line.productivity, 4);
  if (!per_unit) return fail(analysis_too_large());
  return *per_unit;
}

Result<Decimal> analysis_line_cost(const LineCostInput& line) {
  const Decimal per_unit = KV_TRY(analysis_line_per_unit(line));
  std::optional<Decimal> cost = per_unit.checked_mul(line.rate);
  // Waste raises the cost by its percentage: 0.16 at a rate of 12.50 is 2.00, and 5 % waste makes
  // it 2.10. Rounding waits until the end.
  if (cost && line.waste_pct) {
    auto share = line.waste_pct->checked_div(kCostingHundred);
    auto factor = share ? Decimal(1).checked_add(*share) : std::nullopt;
    cost = factor ? cost->checked_mul(*factor) : std::nullopt;
  }
  if (!cost) return fail(analysis_too_large());
  return cost->round_dp(2);
}

Result<AnalysisTotals> analysis_totals(const std::vector<LineCostInput>& lines, const Decimal& markup_pct) {
  std::array<Decimal, kLineKinds.size()> by_kind{};
  for (const LineCostInput& line : lines) {
    const Decimal cost = KV_TRY(analysis_line_cost(line));
    for (std::size_t k = 0; k < kLineKinds.size(); ++k) {
      if (line.kind != kLineKinds[k]) continue;
      auto sum = by_kind[k].checked_add(cost);
      if (!sum) return fail(analysis_too_large());
      by_kind[k] = *sum;
    }
  }
  // Relies on kLineKinds listing labour, plant, material and subcontract in this order; reordering
  // it would swap the totals silently.
  AnalysisTotals t{by_kind[0], by_kind[1], by_kind[2], by_kind[3], {}, {}, {}};
  std::optional<Decimal> direct = t.labour;
  for (const Decimal* part : {&t.plant, &t.material, &t.subcontract}) {
    if (direct) direct = direct->checked_add(*part);
  }
  auto markup = direct ? percent_of(*direct, markup_pct) : std::nullopt;
  auto rate = markup ? direct->checked_add(*markup) : std::nullopt;
  if (!rate) return fail(analysis_too_large());
  t.direct = *direct;
  t.markup = *markup;
  t.rate = *rate;
  return t;
}

Result<std::int64_t> parse_pct(std::string_view text, std::string_view label) {
  const Decimal value = KV_TRY(parse_number_field(text, label));
  // Both ends are allowed, so 0 and 1000 pass.
  if (value < Decimal() || value > Decimal(1000)) {
    return fail(CommandError::invalid(std::string(label) + " must be a percentage."));
  }
  return store_s(value);
}

Result<Decimal> div_or_zero(const Decimal& a, const Decimal& b) {
  // The divisor is judged at two places, so 0.004 counts as zero and cannot produce an enormous
  // ratio.
  if (b.round_dp(2).is_zero()) return Decimal();
  auto quotient = a.checked_div(b);
  if (!quotient) return fail(tender_too_large());
  return *quotient;
}

namespace {

// Margin and factor of a row whose amounts are known.
Result<void> ratios(TenderFigures& f) {
  // Needs direct, profit and total to be set already.
  const Decimal share = KV_TRY(div_or_zero(f.profit, f.total));
  auto margin = share.checked_mul(kCostingHundred);
  if (!margin) return fail(tender_too_large());
  f.margin_pct = margin->round_dp(2);
  f.factor = KV_TRY(div_or_zero(f.total, f.direct)).round_dp(4);
  return ok();
}

}  // namespace

Result<TenderFigures> tender_figures(const Decimal& direct, const Decimal& overheads_pct, const Decimal& risk_pct,
                                     const Decimal& profit_pct) {
  TenderFigures f;
  f.direct = direct;
  // Each percentage applies to the amount built up so far. Direct 1000 with 10, 5 and 10 gives
  // overheads 100, risk 55 on 1100, profit 115.50 on 1155 and a total of 1270.50. A failed step
  // empties all later ones, so one test of the total is enough.
  auto overheads = percent_of(direct, overheads_pct);
  auto base_risk = overheads ? direct.checked_add(*overheads) : std::nullopt;
  auto risk = base_risk ? percent_of(*base_risk, risk_pct) : std::nullopt;
  auto base_profit = risk ? base_risk->checked_add(*risk) : std::nullopt;
  auto profit = base_profit ? percent_of(*base_profit, profit_pct) : std::nullopt;
  auto total = profit ? base_profit->checked_add(*profit) : std::nullopt;
  if (!total) return fail(tender_too_large());
  f.overheads = *overheads;
  f.risk = *risk;
  f.profit = *profit;
  f.total = *total;
  KV_CHECK(ratios(f));
  return f;
}

Result<TenderFigures> tender_total(const std::vector<TenderFigures>& bills) {
  TenderFigures sum;
  for (const TenderFigures& b : bills) {
    auto d = sum.direct.checked_add(b.direct);
    auto o = sum.overheads.checked_add(b.overheads);
    auto r = sum.risk.checked_add(b.risk);
    auto p = sum.profit.checked_add(b.profit);
    auto t = sum.total.checked_add(b.total);
    if (!d || !o || !r || !p || !t) return fail(tender_too_large());
    sum.direct = *d;
    sum.overheads = *o;
    sum.risk = *r;
    sum.profit = *p;
    sum.total = *t;
  }
  // Ratios come from the sums, not from averaging the bills: profits of 10 on 100 and 60 on 300
  // give a margin of 17.5, not 15. An empty list gives zeros throughout.
  KV_CHECK(ratios(sum));
  return sum;
}

}  // namespace kv::pricing
