/*
 * Builds the monthly earned-value rows and derives the forecast indices from one of them. Planned
 * values come in as monthly sums and are accumulated in the loop, whereas the actuals must already
 * be running totals, such as running_totals makes, because they are only looked up. A caller picks
 * a row with reading_row and passes it to ev_indices, which also accepts a null row.
 */
#include "domain/schedule/earned_value.hpp"

#include <algorithm>
#include <unordered_map>

#include "domain/schedule/months.hpp"

namespace kv {

namespace {

// a ÷ b rounded to `places`; 0 when b rounds to 0.00.
Decimal ratio(const Decimal& a, const Decimal& b, int places) {
  // The rounded value only decides whether to divide; the division itself uses b unrounded.
  if (b.round_dp(2).is_zero()) return Decimal(0);
  return a.checked_div(b, places).value_or(Decimal(0));
}

}  // namespace

Decimal read_at(const MonthValues& totals, std::string_view month) {
  // upper_bound finds the first entry after the month, so the one before it applies: with 2025-01
  // at 100 and 2025-03 at 250, 2025-02 reads 100. The list must be ascending.
  auto it = std::upper_bound(totals.begin(), totals.end(), month,
                             [](std::string_view m, const auto& entry) { return m < entry.first; });
  return it == totals.begin() ? Decimal(0) : std::prev(it)->second;
}

MonthValues running_totals(const MonthValues& sums) {
  MonthValues out;
  Decimal running;
  for (const auto& [month, sum] : sums) {
    if (!is_month_key(month)) continue;
    running += sum;
    out.emplace_back(month, running);
  }
  return out;
}

std::vector<EvMonth> ev_series(const MonthValues& planned, const MonthlyActuals& actuals) {
  std::optional<std::string> first, last;
  for (const MonthValues* list : {&planned, &actuals.certified, &actuals.actual_cost, &actuals.paid}) {
    if (list->empty()) continue;
    // Comparing only the ends of each list relies on their ascending order; keys compare as text
    // in calendar order.
    if (!first || list->front().first < *first) first = list->front().first;
    if (!last || list->back().first > *last) last = list->back().first;
  }
  std::vector<EvMonth> out;
  if (!first) return out;
  std::unordered_map<std::string_view, Decimal> planned_at;
  for (const auto& [month, value] : planned) planned_at.emplace(month, value);
  Decimal running;
  for (std::string& month : month_range(*first, *last)) {
    // A month without a planned value leaves the running total as it was.
    if (auto it = planned_at.find(month); it != planned_at.end()) running += it->second;
    EvMonth row;
    row.ev = read_at(actuals.certified, month);
    row.ac = read_at(actuals.actual_cost, month);
    row.paid = read_at(actuals.paid, month);
    // SPI divides by the unrounded running total; only the stored pv is rounded, below.
    row.spi = ratio(row.ev, running, 4);
    row.cpi = ratio(row.ev, row.ac, 4);
    row.pv = running.round_dp(2);
    row.month = std::move(month);
    out.push_back(std::move(row));
  }
  return out;
}

const EvMonth* reading_row(const std::vector<EvMonth>& rows, std::string_view month) {
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    // Searching from the end finds the latest match first, given ascending rows. The pointer
    // refers into rows and is valid only while that vector is unchanged.
    if (it->month <= month) return &*it;
  }
  return rows.empty() ? nullptr : &rows.back();
}

EvIndices ev_indices(const Decimal& bac, const EvMonth* row) {
  EvIndices out{bac, bac, Decimal(0), Decimal(0)};
  if (!row) return out;
  // With BAC 1000, EV 400 and AC 500, CPI is 0.8, so EAC is 1250, VAC −250 and TCPI 600 ÷ 500 =
  // 1.2.
  if (!row->cpi.is_zero()) out.eac = bac.checked_div(row->cpi, 2).value_or(bac);
  out.tcpi = ratio(bac - row->ev, bac - row->ac, 4);
  out.vac = (bac - out.eac).round_dp(2);
  return out;
}

}  // namespace kv
