#pragma once
// Today's calendar date on this machine's clock and time zone. Commands take it
// once and judge every row of the call against that same day; tests fix it.
#include <chrono>
#include <optional>

namespace kv {

// The one reading of today: every "today" of the system (this day, its text
// local_date_today, the valuation calendar's valuation_today) is this day.
std::chrono::sys_days local_calendar_day();

// Fixes the day local_calendar_day() answers (none: back to the clock). For tests.
void set_local_day_for_testing(std::optional<std::chrono::sys_days> day);

}  // namespace kv
