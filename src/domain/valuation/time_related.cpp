/*
 * Scales a quantity by the share of contract months elapsed, a share clamped to 0..1.
 */
#include "domain/valuation/time_related.hpp"

#include <algorithm>

namespace kv {

Decimal time_related_quantity(const Decimal& qty, const CalendarDate& start, const CalendarDate& completion,
                              const CalendarDate& cutoff) {
  if (completion < start) return Decimal();
  // At least 1, because it is the divisor below.
  const int total = std::max(1, months(start, completion));
  const int elapsed = cutoff < start ? 0 : std::clamp(months(start, cutoff), 0, total);
  return *(qty * Decimal(elapsed)).checked_div(Decimal(total), 4, Rounding::HalfAwayFromZero);
}

}  // namespace kv
