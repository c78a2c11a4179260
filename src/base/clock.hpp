#pragma once
#include <chrono>
#include <string>

namespace kv {

// UTC as RFC 3339 ending "+00:00" (never "Z"); a fraction of 3, 6 or 9 digits
// only when the second is not whole: 2026-03-01T08:15:00.250+00:00.
std::string now_rfc3339();
std::string format_rfc3339(std::chrono::system_clock::time_point t);

// Today (local_calendar_day) as YYYY-MM-DD.
std::string local_date_today();

}  // namespace kv
