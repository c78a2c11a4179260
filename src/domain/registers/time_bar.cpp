/*
 * Finds the last day for giving notice of an event, then classes the notice, or today when there
 * is none, against that day.
 */
#include "domain/registers/time_bar.hpp"

#include "domain/calendar_date.hpp"

namespace kv {

std::optional<std::chrono::sys_days> time_bar_date(std::chrono::sys_days event, std::int64_t days) {
  std::int64_t period = days > 0 ? days : 0;
  // The period is compared with the days left in the calendar, not added first, so a huge one
  // cannot overflow the date.
  if (period > (kLastCalendarDay - event).count()) return std::nullopt;
  return event + std::chrono::days(period);
}

TimeBarResult time_bar(std::optional<std::chrono::sys_days> event, std::optional<std::chrono::sys_days> notice,
                       std::int64_t days, std::chrono::sys_days today) {
  if (!event) return {};
  auto bar = time_bar_date(*event, days);
  if (!bar) return {};
  auto count = [](std::chrono::days d) { return static_cast<std::int32_t>(d.count()); };
  if (notice) {
    if (*notice <= *bar) return {bar, {TimeBar::State::InTime, 0}};
    // With a bar date of 29 March, a notice on 31 March is late by 2, whatever today is.
    return {bar, {TimeBar::State::Late, count(*notice - *bar)}};
  }
  if (*bar >= today) return {bar, {TimeBar::State::Open, count(*bar - today)}};
  return {bar, {TimeBar::State::Barred, count(today - *bar)}};
}

}  // namespace kv
