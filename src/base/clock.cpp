/*
 * Formats instants as UTC text and the current day as a local date, so the two can name different
 * days around midnight.
 */
#include "base/clock.hpp"

#include <ctime>

#include <fmt/format.h>

#include "base/local_date.hpp"

namespace kv {

std::string format_rfc3339(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto ns_total = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  auto secs = ns_total / 1'000'000'000;
  auto nanos = ns_total % 1'000'000'000;
  // Division rounds toward zero, so an instant before 1970 leaves a negative remainder. For -250
  // ms, secs 0 and nanos -250,000,000 become -1 and 750,000,000, giving 23:59:59.750.
  if (nanos < 0) {
    nanos += 1'000'000'000;
    --secs;
  }
  std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (nanos != 0) {
    // Takes the shortest exact width: 250,000,000 gives ".250" and 1,500,000 gives ".001500".
    if (nanos % 1'000'000 == 0) {
      out += fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      out += fmt::format(".{:06}", nanos / 1'000);
    } else {
      out += fmt::format(".{:09}", nanos);
    }
  }
  return out + "+00:00";
}

std::string now_rfc3339() { return format_rfc3339(std::chrono::system_clock::now()); }

std::string local_date_today() {
  const std::chrono::year_month_day day{local_calendar_day()};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                     static_cast<unsigned>(day.day()));
}

}  // namespace kv
