#include "base/local_date.hpp"

#include <atomic>
#include <limits>
#include <ctime>

namespace kv {

namespace {
// Days since the epoch of the fixed day, or INT64_MIN when none is fixed.
std::atomic<long long> fixed_day{std::numeric_limits<long long>::min()};
}  // namespace

std::chrono::sys_days local_calendar_day() {
  if (long long d = fixed_day.load(); d != std::numeric_limits<long long>::min()) {
    return std::chrono::sys_days(std::chrono::days(d));
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  using namespace std::chrono;
  return sys_days(year_month_day(year(local.tm_year + 1900), month(unsigned(local.tm_mon + 1)), day(unsigned(local.tm_mday))));
}

void set_local_day_for_testing(std::optional<std::chrono::sys_days> day) {
  fixed_day.store(day ? day->time_since_epoch().count() : std::numeric_limits<long long>::min());
}

}  // namespace kv
