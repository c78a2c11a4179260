/*
 * Projects planned monthly gross values into a month-by-month series of deductions, VAT and
 * receipts. One pass over the month axis carries the retention held and the advance recovered so
 * far, since both caps depend on earlier months. Money due is booked under its later month in a
 * map and picked up when the loop reaches that month, which is why the axis runs past the last
 * planned month by the lag.
 */
#include "domain/schedule/cash_flow.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "domain/schedule/months.hpp"

namespace kv {

namespace {

const Decimal kHundred(100);

// Rounds to two decimals at once, so later sums add rounded amounts.
Decimal share(const Decimal& amount, const Decimal& pct) { return (amount * pct / kHundred).round_dp(2); }

}  // namespace

std::int32_t lag_months(std::int64_t pay_days) {
  const std::int64_t days = std::max<std::int64_t>(pay_days, 0);
  // 44 days give 1 month, 45 give 2 (one full 30 plus a rest of 15), and 14 give 0.
  const std::int64_t months = days / 30 + (days % 30 >= 15 ? 1 : 0);
  return static_cast<std::int32_t>(std::min<std::int64_t>(months, std::numeric_limits<std::int32_t>::max()));
}

std::vector<CashFlowMonth> cash_flow_series(const MonthValues& planned, const CashFlowTerms& terms) {
  std::vector<CashFlowMonth> out;
  if (planned.empty()) return out;
  // The first and last months come from the ends of the list, so planned must be ascending by
  // month.
  const std::string& first = planned.front().first;
  std::string last = month_after(planned.back().first, terms.lag_months);
  // month_after gives an empty text past the year 9999; the axis then stops at the last possible
  // key.
  if (last.empty()) last = "9999-12";
  const Decimal cap = share(terms.contract, terms.retention_limit_pct);
  const Decimal advance_amount = share(terms.contract, terms.advance_pct);

  std::unordered_map<std::string_view, Decimal> gross_at;
  for (const auto& [month, value] : planned) gross_at.emplace(month, value);
  std::unordered_map<std::string, Decimal> receipts_at;
  Decimal held, recovered, cum_gross, cum_receipts;
  bool first_month = true;
  for (std::string& month : month_range(first, last)) {
    CashFlowMonth row;
    if (auto it = gross_at.find(month); it != gross_at.end()) row.gross = it->second;
    // With a cap of 50 and 10 % retention, two months of gross 300 hold 30 and then 20, and later
    // months hold 0. Recovery below works the same way against the advance.
    row.retention = std::min(share(row.gross, terms.retention_pct), std::max(cap - held, Decimal(0)));
    held += row.retention;
    row.recovery = std::min(share(row.gross, terms.recovery_pct), std::max(advance_amount - recovered, Decimal(0)));
    recovered += row.recovery;
    row.net = row.gross - row.retention - row.recovery;
    row.vat = share(row.net, terms.vat_pct);
    const std::string due = month_after(month, terms.lag_months);
    // Booked before the lookup below, so that with a lag of 0 the month receives its own payment.
    if (!due.empty()) receipts_at[due] += row.net + row.vat;
    row.advance = first_month ? advance_amount : Decimal(0);
    first_month = false;
    if (auto it = receipts_at.find(month); it != receipts_at.end()) row.receipts = it->second;
    row.receipts += row.advance;
    cum_gross += row.gross;
    cum_receipts += row.receipts;
    row.cum_gross = cum_gross;
    row.cum_receipts = cum_receipts;
    // The key is moved out last because the lookups above still need it.
    row.month = std::move(month);
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace kv
