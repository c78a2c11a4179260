/*
 * Expands a task's start and repeat rule into dates within a range, and turns one such date into a
 * calendar line. task_occurrences first jumps close to the range, then steps through it, testing
 * the scheduled date before back_to_working_day may move it. Dates are whole days, and today comes
 * in as an argument, so the results depend on the arguments alone.
 */
#include "domain/audit/qs_occurrences.hpp"

#include <algorithm>

#include "domain/calendar_date.hpp"

namespace kv::tasks {

namespace {

using namespace std::chrono;

// Start plus k months with the day clamped; none past the last calendar day.
std::optional<Day> add_months_clamped(const year_month_day& start, std::int64_t k) {
  // Months are counted from year 0 with January as 0, so a division gives the year and the
  // remainder the month: 2024-01 plus 1 is 24289, which is year 2024, remainder 1, February.
  const std::int64_t months = static_cast<std::int64_t>(int(start.year())) * 12 + (unsigned(start.month()) - 1) + k;
  if (months / 12 > 9999) return std::nullopt;
  const year_month ym{year{static_cast<int>(months / 12)}, month{static_cast<unsigned>(months % 12 + 1)}};
  const year_month_day_last last{ym.year(), month_day_last{ym.month()}};
  // The clamp starts from the original day each time, so a start on 31 January gives 29 February
  // 2024 and then 31 March again.
  const day d = std::min(start.day(), last.day());
  return Day{ym / d};
}

}  // namespace

std::optional<std::pair<Day, Day>> month_range(std::string_view month) {
  auto first = read_calendar_date(std::string(month) + "-01");
  if (!first) return std::nullopt;
  const year_month_day ymd{*first};
  const year_month_day_last last{ymd.year(), month_day_last{ymd.month()}};
  return std::pair<Day, Day>{*first, Day{last}};
}

Day back_to_working_day(std::string_view mask, Day day) {
  for (int i = 0; i < 7; ++i) {
    const unsigned index = weekday{day}.iso_encoding() - 1;  // Monday 0 .. Sunday 6
    // With "1111001" a Friday has index 4, a '0', and steps back to Thursday, index 3.
    if (index >= mask.size() || mask[index] == '1') return day;
    day -= days{1};
  }
  return day;
}

Day add_days_capped(Day day, std::int64_t n) {
  const std::int64_t room = (kLastCalendarDay - day).count();
  // Compared before adding, so a huge n never enters the date arithmetic.
  if (n >= room) return kLastCalendarDay;
  return day + days{n};
}

std::vector<Day> task_occurrences(Day start, std::string_view repeat, bool non_working, std::string_view mask,
                                  Day from, Day to) {
  std::vector<Day> out;
  to = std::min(to, kLastCalendarDay);
  auto collect = [&](Day d) { out.push_back(non_working ? d : back_to_working_day(mask, d)); };
  if (repeat == "weekly") {
    // Skipped weeks are not counted, so the walk may begin at the first week on or after `from`.
    Day d = start;
    // Rounds the gap up to whole weeks: 9 days become (9 + 6) / 7 * 7 = 14, the first step on or
    // after `from`.
    if (d < from) d += days{((from - start).count() + 6) / 7 * 7};
    for (; d <= to && out.size() < kMaxOccurrences; d += days{7}) collect(d);
  } else if (repeat == "monthly" || repeat == "quarterly") {
    const std::int64_t step = repeat == "monthly" ? 1 : 3;
    const year_month_day s{start};
    std::int64_t k = 0;
    if (start < from) {
      // Months before the one of `from` all fall before it.
      const year_month_day f{from};
      const std::int64_t gap = (int(f.year()) - int(s.year())) * 12 + (int(unsigned(f.month())) - int(unsigned(s.month())));
      // Stops short of the month of `from` and stays a multiple of the step: a quarterly gap of 8
      // gives 7 / 3 * 3 = 6. Dates still too early are dropped in the loop.
      if (gap > 1) k = (gap - 1) / step * step;
    }
    for (; out.size() < kMaxOccurrences; k += step) {
      auto d = add_months_clamped(s, k);
      if (!d || *d > to) break;
      if (*d >= from) collect(*d);
    }
  } else if (from <= start && start <= to) {
    collect(start);
  }
  return out;
}

AgendaEntry task_agenda_entry(const QsTask& task, const std::optional<std::string>& assignee, Day day,
                              const DonePairs& done, Day today) {
  AgendaEntry e;
  e.date = calendar_date_text(day);
  e.title = task.title;
  e.kind = "task";
  e.task_id = task.id;
  e.assignee = assignee;
  // The date text is part of the key, so a mark counts only for the very day passed in. A task
  // without an id is never done.
  e.done = task.id && done.contains(std::pair<std::int32_t, std::string>{*task.id, e.date});
  if (!e.done) {
    e.overdue = day < today;
    const std::int64_t ahead = (day - today).count();
    // With 3 reminder days and today the 10th, the 10th to the 13th are reminders.
    e.reminder = ahead >= 0 && ahead <= std::max<std::int64_t>(0, task.reminder_days);
  }
  return e;
}

}  // namespace kv::tasks
