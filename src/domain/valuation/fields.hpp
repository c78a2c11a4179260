#pragma once
// The readers of the money and date fields of the payment forms.
#include <cstdint>
#include <string_view>

#include "base/result.hpp"
#include "domain/valuation/calendar.hpp"

namespace kv {

// parse_number_field, rounded to 2 places half away from zero, as cents.
// Not a number: invalid "{label} must be a number."; too large: the scaled
// overflow message with the number as read. Negative amounts pass.
Result<std::int64_t> parse_money_field(std::string_view text, std::string_view label);

// The trimmed text as a calendar date, else invalid "{label} must be a date (YYYY-MM-DD).".
Result<CalendarDate> parse_date_field(std::string_view text, std::string_view label);

}  // namespace kv
