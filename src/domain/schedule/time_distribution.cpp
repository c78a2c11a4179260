/*
 * Converts between money and monthly percentages. Curves of month and percentage pairs become
 * planned amounts in planned_by_month, and build_dist_view lays those amounts and the percentages
 * out as text on one shared run of months. In the other direction, percentages_from_cost and
 * apply_curve_shape derive percentages from costs or from a shape, as differences of rounded
 * cumulative values. Month keys are compared as text, so their text order has to be calendar
 * order.
 */
#include "domain/schedule/time_distribution.hpp"

#include <algorithm>
#include <map>

#include "domain/schedule/months.hpp"

namespace kv {

namespace {

const Decimal kDistributionHundred(100);

}  // namespace

MonthValues planned_by_month(const std::vector<const DistCurve*>& curves) {
  std::unordered_map<std::string, Decimal> sums;
  for (const DistCurve* curve : curves) {
    for (const auto& [month, pct] : curve->months) {
      Decimal& sum = sums[month];
      sum += curve->amount * pct / kDistributionHundred;
    }
  }
  MonthValues out;
  out.reserve(sums.size());
  // Rounding waits until every curve is added: three curves of 0.04 at 10% give 0.012, so 0.01,
  // where rounding each 0.004 first would give 0.
  for (auto& [month, sum] : sums) out.emplace_back(month, sum.round_dp(2));
  // The hash map has no order, and callers get ascending months only through this sort.
  std::sort(out.begin(), out.end());
  return out;
}

MonthValues planned_by_month(const std::vector<DistCurve>& curves) {
  std::vector<const DistCurve*> all;
  all.reserve(curves.size());
  // The pointers borrow the caller's curves and are used only during this call.
  for (const DistCurve& c : curves) all.push_back(&c);
  return planned_by_month(all);
}

DistView build_dist_view(const std::vector<DistCurve>& curves) {
  DistView view;
  std::optional<std::string> first, last;
  for (const DistCurve& c : curves) {
    for (const auto& [month, pct] : c.months) {
      if (!first || month < *first) first = month;
      if (!last || month > *last) last = month;
    }
  }
  if (first) view.months = month_range(*first, *last);
  // The keys are views into view.months, so that vector must not change while column is in use.
  std::unordered_map<std::string_view, std::size_t> column;
  for (std::size_t i = 0; i < view.months.size(); ++i) column.emplace(view.months[i], i);

  const MonthValues planned = planned_by_month(curves);
  std::vector<Decimal> by_column(view.months.size());
  for (const auto& [month, value] : planned) {
    if (auto it = column.find(month); it != column.end()) by_column[it->second] = value;
  }
  Decimal running;
  for (const Decimal& value : by_column) {
    // Adds the rounded months, so the total agrees with the figures shown: 100 spread at 33.3333,
    // 33.3333 and 33.3334 gives 99.99.
    running += value;
    view.planned.push_back(decimal_text_2dp(value));
    view.planned_cum.push_back(decimal_text_2dp(running));
  }
  view.total = decimal_text_2dp(running);

  view.rows.reserve(curves.size());
  for (const DistCurve& c : curves) {
    DistRow row;
    row.bill_id = c.bill_id;
    row.item_id = c.item_id;
    row.label = c.label;
    row.amount = decimal_text_2dp(c.amount);
    row.pct.assign(view.months.size(), std::string());
    Decimal total;
    for (const auto& [month, pct] : c.months) {
      // Counted even when the month has no column, so ok judges the whole curve.
      total += pct;
      if (auto it = column.find(month); it != column.end()) row.pct[it->second] = decimal_text(pct);
    }
    row.total = decimal_text(total);
    if (!c.source.empty()) row.source = c.source;
    // The comparison is exact: three times 33.3333 is 99.9999 and not ok.
    row.ok = c.months.empty() || total == kDistributionHundred;
    view.rows.push_back(std::move(row));
  }
  return view;
}

MonthValues bill_cost_by_month(const std::unordered_map<std::string, MonthValues>& cost_by_activity,
                               const std::unordered_set<std::string>& activities) {
  std::map<std::string, Decimal> sums;
  for (const std::string& activity : activities) {
    auto it = cost_by_activity.find(activity);
    if (it == cost_by_activity.end()) continue;
    for (const auto& [month, cost] : it->second) sums[month] += cost;
  }
  return MonthValues(sums.begin(), sums.end());
}

MonthValues percentages_from_cost(const MonthValues& costs) {
  Decimal total;
  for (const auto& [month, cost] : costs) total += cost;
  MonthValues out;
  // Guards the division below; costs of 5 and -5 also end here.
  if (total.is_zero()) return out;
  Decimal running, previous;
  out.reserve(costs.size());
  for (const auto& [month, cost] : costs) {
    running += cost;
    // Costs 1, 1, 1 accumulate to 33.3333, 66.6667 and 100, giving 33.3333, 33.3334 and 33.3333.
    const Decimal cumulative = (running / total * kDistributionHundred).round_dp(4);
    out.emplace_back(month, cumulative - previous);
    previous = cumulative;
  }
  return out;
}

std::optional<CurveShape> read_curve_shape(std::string_view text) {
  if (text == "s") return CurveShape::S;
  if (text == "linear") return CurveShape::Linear;
  if (text == "front") return CurveShape::Front;
  if (text == "back") return CurveShape::Back;
  return std::nullopt;
}

MonthValues apply_curve_shape(CurveShape shape, std::string_view first, std::string_view last) {
  const std::vector<std::string> months = month_range(first, last);
  const Decimal n(static_cast<std::int64_t>(months.size()));
  MonthValues out;
  out.reserve(months.size());
  Decimal previous;
  for (std::size_t j = 1; j <= months.size(); ++j) {
    Decimal cumulative = kDistributionHundred;
    // The last month skips the formula and keeps 100, so rounding leaves no remainder.
    if (j < months.size()) {
      const Decimal t = std::clamp(Decimal(static_cast<std::int64_t>(j)) / n, Decimal(0), Decimal(1));
      Decimal f;
      // Over four months S gives 15.625, 34.375, 34.375, 15.625; Front gives 43.75, 31.25, 18.75,
      // 6.25, and Back the reverse.
      switch (shape) {
        case CurveShape::S: f = Decimal(3) * t * t - Decimal(2) * t * t * t; break;
        case CurveShape::Linear: f = t; break;
        case CurveShape::Front: f = Decimal(1) - (Decimal(1) - t) * (Decimal(1) - t); break;
        case CurveShape::Back: f = t * t; break;
      }
      cumulative = (kDistributionHundred * f).round_dp(4);
    }
    out.emplace_back(months[j - 1], cumulative - previous);
    previous = cumulative;
  }
  return out;
}

}  // namespace kv
