#pragma once
// The dates of the QS calendar: the month asked for, a task's occurrences in
// a range of days, the move of an occurrence off a non-working day and the
// calendar line of one occurrence. Today is always passed in.
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/audit/qs_records.hpp"

namespace kv::tasks {

using Day = std::chrono::sys_days;

// Monday to Thursday and Sunday working, Friday and Saturday not.
inline constexpr std::string_view kDefaultWorkDays = "1111001";

// The most dates one expansion gives.
inline constexpr std::size_t kMaxOccurrences = 1000;

// First and last day of the month "YYYY-MM" (read as the date "YYYY-MM-01",
// so a one-digit month passes); none for anything else.
std::optional<std::pair<Day, Day>> month_range(std::string_view month);

// The day itself when its weekday (Monday first) is working in the mask ("1",
// or beyond a shorter mask), else the working day before it, at most seven
// days back (seven days back when the mask has no working day at all).
Day back_to_working_day(std::string_view mask, Day day);

// The scheduled dates of a task from `start` that lie from `from` to `to`:
// "weekly" every seven days, "monthly" and "quarterly" every one and three
// calendar months counted from the start (the day clamped to shorter months),
// anything else the start alone. At most kMaxOccurrences, ascending; each is
// moved by back_to_working_day unless `non_working`. The range is tested on
// the scheduled date, before the move. Nothing past 9999-12-31.
std::vector<Day> task_occurrences(Day start, std::string_view repeat, bool non_working, std::string_view mask,
                                  Day from, Day to);

// (task id, date text) of every occurrence marked done.
using DonePairs = std::set<std::pair<std::int32_t, std::string>, std::less<>>;

// The calendar line of the task's occurrence on `day`: done when its pair is
// marked; otherwise overdue before today, and a reminder from today to today
// plus the task's reminder days (negative counts 0).
AgendaEntry task_agenda_entry(const QsTask& task, const std::optional<std::string>& assignee, Day day,
                              const DonePairs& done, Day today);

// `day` plus `days`, held at 9999-12-31.
Day add_days_capped(Day day, std::int64_t days);

}  // namespace kv::tasks
