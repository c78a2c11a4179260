#pragma once
// Calendar dates written YYYY-MM-DD (month and day of one or two digits on
// input, always two on output), counted as whole days of the proleptic
// Gregorian calendar: no time of day, no time zone, no working days.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

// The day of a text that is_calendar_date accepts (not trimmed); none otherwise.
std::optional<std::chrono::sys_days> read_calendar_date(std::string_view text);

// "2026-03-01".
std::string calendar_date_text(std::chrono::sys_days day);

// The last day this system writes: 9999-12-31.
inline constexpr std::chrono::sys_days kLastCalendarDay{std::chrono::year{9999} / 12 / 31};

}  // namespace kv
