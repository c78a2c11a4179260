/*
 * Works out the figures as exact decimals and turns them into texts last, so totals are summed
 * from unformatted line figures. Both reports take their percentages from percent_of, which also
 * guards the division. Commitment matching keeps state in the `used` flags:
 * sum_unmatched_commitments gives the true remainder only after take_matching_commitments has run
 * for every report line.
 */
#include "domain/control/cost_figures.hpp"

#include <algorithm>
#include <cctype>

#include "base/utf8_text.hpp"
#include "domain/calendar_date.hpp"

namespace kv::control {

Decimal percent_of(const Decimal& n, const Decimal& d) {
  // The divisor is tested after rounding, so 0.004 counts as zero and yields 0 instead of a huge
  // percentage. The quotient is not rounded early: 1 over 3 gives 33.33, where rounding it first
  // would give 33.
  if (round2(d).is_zero()) return Decimal();
  return round2((n / d) * Decimal(100));
}

std::string money_text(const Decimal& x) { return decimal_text_2dp(x); }

std::string percent_text(const Decimal& x) { return decimal_text(round2(x)); }

std::optional<std::chrono::sys_days> read_strict_date(std::string_view text) {
  // The length is tested first, so positions 4 and 7 are read only when they exist.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 4 || i == 7) continue;
    // The cast matters: std::isdigit is undefined for the negative values a plain char may hold.
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  }
  return read_calendar_date(text);
}

Result<std::chrono::sys_days> cutoff_or_today(const std::optional<std::string>& text, std::chrono::sys_days today) {
  if (!text) return today;
  // Trimming comes before the strict reading, which would refuse a date with spaces around it.
  std::string_view trimmed = trim_unicode(*text);
  if (trimmed.empty()) return today;
  if (auto day = read_strict_date(trimmed)) return *day;
  return fail(CommandError::invalid("The cut-off must be a date (YYYY-MM-DD)."));
}

CvrFigures cvr_figures(const Decimal& value, const Decimal& cost, const std::optional<Decimal>& budget,
                       const Decimal& final_value) {
  CvrFigures f{.budget = budget, .value = value, .cost = cost, .final_value = final_value};
  f.margin = value - cost;
  f.margin_pct = percent_of(f.margin, value);
  if (budget) {
    // Budget 100 and cost 120 leave 0 to complete, not -20, so the forecast cost stays at 120.
    f.cost_to_complete = std::max(*budget - cost, Decimal());
  } else if (!round2(value).is_zero()) {
    // With value 200, cost 150 and final value 1000, the factor is 800 / 200 = 4, the cost to
    // complete 600 and the forecast cost 750. The test above keeps a zero value out of the
    // division.
    Decimal extrapolated = round2(cost * ((final_value - value) / value));
    f.cost_to_complete = extrapolated.is_negative() ? Decimal() : extrapolated;
  }
  f.forecast_cost = cost + f.cost_to_complete;
  f.forecast_margin = final_value - f.forecast_cost;
  f.forecast_margin_pct = percent_of(f.forecast_margin, final_value);
  return f;
}

CvrFigures sum_cvr_rows(const std::vector<CvrFigures>& rows) {
  CvrFigures t;
  for (const CvrFigures& r : rows) {
    // A line without a budget adds nothing here but still counts in the other sums, so the total's
    // cost to complete need not equal budget less cost.
    if (r.budget) t.budget = t.budget.value_or(Decimal()) + *r.budget;
    t.value += r.value;
    t.cost += r.cost;
    t.final_value += r.final_value;
    t.cost_to_complete += r.cost_to_complete;
    t.forecast_cost += r.forecast_cost;
  }
  // Percentages cannot be added up: margins of 10 on 100 and 90 on 300 are 10% and 30%, but
  // together 100 on 400, which is 25%.
  t.margin = t.value - t.cost;
  t.margin_pct = percent_of(t.margin, t.value);
  t.forecast_margin = t.final_value - t.forecast_cost;
  t.forecast_margin_pct = percent_of(t.forecast_margin, t.final_value);
  return t;
}

CvrRow make_cvr_row(std::optional<std::int32_t> bill_id, std::string label, const Decimal& applied,
                    const CvrFigures& f) {
  CvrRow row{.bill_id = bill_id, .label = std::move(label)};
  row.applied = money_text(applied);
  row.value = money_text(f.value);
  row.cost = money_text(f.cost);
  row.margin = money_text(f.margin);
  row.margin_pct = percent_text(f.margin_pct);
  if (f.budget) row.budget = money_text(*f.budget);
  row.final_value = money_text(f.final_value);
  row.cost_to_complete = money_text(f.cost_to_complete);
  row.forecast_cost = money_text(f.forecast_cost);
  row.forecast_margin = money_text(f.forecast_margin);
  row.forecast_margin_pct = percent_text(f.forecast_margin_pct);
  return row;
}

CostFigures cost_row_figures(const Decimal& budget, const Decimal& committed, const Decimal& actual) {
  CostFigures f{.budget = budget, .committed = committed, .actual = actual};
  // Budget 100, committed 120 and actual 90 forecast 120, with a variance of -20. As the forecast
  // is at least the budget, the variance is never above 0.
  f.forecast = std::max(std::max(budget, committed), actual);
  f.variance = budget - f.forecast;
  f.spent_pct = percent_of(actual, budget);
  return f;
}

CostRow make_cost_row(std::string label, const CostFigures& f, bool with_budget) {
  CostRow row{.label = std::move(label)};
  row.committed = money_text(f.committed);
  row.actual = money_text(f.actual);
  row.forecast = money_text(f.forecast);
  if (with_budget) {
    row.budget = money_text(f.budget);
    row.variance = money_text(f.variance);
    row.spent_pct = percent_text(f.spent_pct);
  }
  return row;
}

CostFigures sum_cost_rows(const std::vector<CostFigures>& rows) {
  CostFigures t;
  for (const CostFigures& r : rows) {
    t.budget += r.budget;
    t.committed += r.committed;
    t.actual += r.actual;
    // Summed, not taken as the largest of the totals: budgets of 100 and 100 with commitments of
    // 120 and 50 forecast 120 + 100 = 220, not 200.
    t.forecast += r.forecast;
    t.variance += r.variance;
  }
  // Only the percentage is used from this call, and it does not depend on the commitments, hence
  // the zero.
  t.spent_pct = cost_row_figures(t.budget, Decimal(), t.actual).spent_pct;
  return t;
}

Decimal take_matching_commitments(std::vector<Commitment>& commitments, std::string_view key1,
                                  std::string_view key2) {
  Decimal sum;
  for (Commitment& c : commitments) {
    // Without the test for an empty code, an empty key would collect the orders that have none. An
    // order matching several lines goes to the first line that asks.
    if (c.used || c.code.empty() || (c.code != key1 && c.code != key2)) continue;
    c.used = true;
    sum += c.amount;
  }
  return sum;
}

Decimal sum_unmatched_commitments(const std::vector<Commitment>& commitments) {
  Decimal sum;
  for (const Commitment& c : commitments) {
    if (!c.used) sum += c.amount;
  }
  return sum;
}

}  // namespace kv::control
