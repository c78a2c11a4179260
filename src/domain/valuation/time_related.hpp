#pragma once
// Time-related items: paid in proportion to the contract months elapsed.
#include "base/decimal.hpp"
#include "domain/valuation/calendar.hpp"

namespace kv {

// The applied quantity to date of a time-related item of BOQ quantity `qty` at
// cut-off `cutoff`: 0 when completion is before start; otherwise
// qty × E ÷ T rounded to 4 places half away from zero, T = months(start,
// completion) (at least 1) and E = months(start, cutoff) within 0..T (0 before start).
Decimal time_related_quantity(const Decimal& qty, const CalendarDate& start, const CalendarDate& completion,
                              const CalendarDate& cutoff);

}  // namespace kv
