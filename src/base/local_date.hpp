#pragma once
// Today's calendar date on this machine's clock and time zone. Commands take it
// once and judge every row of the call against that same day; tests fix it.
#include <chrono>
#include <optional>

namespace kv {

std::chrono::sys_days local_today();

// Fixes the day local_today() answers (none: back to the clock). For tests.
void set_local_today_for_testing(std::optional<std::chrono::sys_days> day);

}  // namespace kv
