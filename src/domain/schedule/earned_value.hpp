#pragma once
// Earned value by month: planned value to date from the time distribution
// against certified gross (EV), actual cost (AC) and payments to date, with
// SPI = EV ÷ PV and CPI = EV ÷ AC; and the indices at a reading month.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/decimal.hpp"
#include "domain/schedule/time_distribution.hpp"

namespace kv {

// Totals to date, each list ascending by month key.
struct MonthlyActuals {
  MonthValues certified;
  MonthValues actual_cost;
  MonthValues paid;
};

// The value of the last entry whose month is not after `month`; 0 when none.
Decimal read_at(const MonthValues& totals, std::string_view month);

// Running totals of monthly sums given ascending by month; entries whose month
// is not a month key are left out.
MonthValues running_totals(const MonthValues& sums);

struct EvMonth {
  std::string month;
  Decimal pv, ev, ac, paid, spi, cpi;
};

// Every month from the first to the last of the four lists (at most 600);
// empty when all are empty. Ratios with a denominator that rounds to 0.00 are 0.
std::vector<EvMonth> ev_series(const MonthValues& planned, const MonthlyActuals& actuals);

// The last row not after `month`, else the last row; none for no rows.
const EvMonth* reading_row(const std::vector<EvMonth>& rows, std::string_view month);

struct EvIndices {
  Decimal bac, eac, tcpi, vac;
};

// EAC = BAC ÷ CPI (BAC when CPI is 0), TCPI = (BAC − EV) ÷ (BAC − AC) (0 when
// the denominator rounds to 0.00), VAC = BAC − EAC; without a row EAC = BAC.
EvIndices ev_indices(const Decimal& bac, const EvMonth* row);

}  // namespace kv
