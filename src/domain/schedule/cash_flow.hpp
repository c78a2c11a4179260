#pragma once
// The planned cash flow: each month's planned gross less retention (up to its
// limit) and advance recovery (up to the advance), plus VAT, received after
// the payment lag; the advance itself in the first month.
#include <cstdint>
#include <string>
#include <vector>

#include "base/decimal.hpp"
#include "domain/schedule/time_distribution.hpp"

namespace kv {

struct CashFlowTerms {
  Decimal contract;
  Decimal retention_pct, retention_limit_pct, advance_pct, recovery_pct, vat_pct;
  std::int32_t lag_months = 0;
};

// Payment days as whole months, 15 days and more rounding up; negative days give 0.
std::int32_t lag_months(std::int64_t pay_days);

struct CashFlowMonth {
  std::string month;
  Decimal gross, retention, recovery, net, vat, advance, receipts, cum_gross, cum_receipts;
};

// From the first planned month to the last one plus the lag (at most 600
// months). Retention is capped at contract × limit % as on the certificate,
// so a limit of 0 % holds no retention.
std::vector<CashFlowMonth> cash_flow_series(const MonthValues& planned, const CashFlowTerms& terms);

}  // namespace kv
