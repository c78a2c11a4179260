/*
 * Marks surplus copies in a single pass, filling the daily places first and the weekly ones only
 * once those are full. The order of the input matters, since the first copy met for a day or week
 * is the one kept.
 */
#include "domain/workspace/backup_pruning.hpp"

#include <algorithm>
#include <chrono>

namespace kv {

namespace chr = std::chrono;

IsoWeek iso_week(CalendarDay day) {
  chr::sys_days date{chr::year_month_day{chr::year(day.year), chr::month(day.month), chr::day(day.day)}};
  // The Thursday of the same Monday-to-Sunday week decides the year.
  unsigned weekday = chr::weekday(date).iso_encoding();  // Monday 1 ... Sunday 7
  // 2021-01-01 is a Friday (5), so it moves back one day to 2020-12-31 and lands in week 53 of
  // 2020.
  chr::sys_days thursday = date + chr::days(4 - int(weekday));
  chr::year year = chr::year_month_day(thursday).year();
  auto since_new_year = (thursday - chr::sys_days(year / chr::January / 1)).count();
  return IsoWeek{int(year), unsigned(since_new_year / 7 + 1)};
}

std::vector<bool> backups_to_prune(std::span<const CalendarDay> newest_first) {
  std::vector<bool> drop(newest_first.size(), false);
  std::vector<CalendarDay> days;
  std::vector<IsoWeek> weeks;
  for (std::size_t i = 0; i < newest_first.size(); ++i) {
    const CalendarDay& day = newest_first[i];
    if (std::ranges::find(days, day) != days.end()) {
      drop[i] = true;
    } else if (days.size() < kKeptBackupDays) {
      days.push_back(day);
    } else {
      IsoWeek week = iso_week(day);
      // The last entry of `days` is the oldest kept day.
      drop[i] = week == iso_week(days.back()) || std::ranges::find(weeks, week) != weeks.end() ||
                weeks.size() >= kKeptBackupWeeks;
      if (!drop[i]) weeks.push_back(week);
    }
  }
  return drop;
}

}  // namespace kv
