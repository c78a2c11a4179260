#pragma once
// Calendar dates of the payment cycle: reading and writing YYYY-MM-DD, day
// arithmetic, the next cut-off of a project's calendar and the contract months
// between two dates. Today is always passed in.
#include <chrono>
#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "domain/valuation/terms.hpp"

namespace kv {

struct CalendarDate {
  int year = 1970;
  int month = 1;
  int day = 1;
  auto operator<=>(const CalendarDate&) const = default;
};

// A real calendar date read as is_calendar_date reads it (month and day of one
// or two digits, nothing around it); none otherwise. The text is not trimmed.
std::optional<CalendarDate> read_date(std::string_view text);

// The calendar date of a day.
CalendarDate calendar_date(std::chrono::sys_days day);

// Always zero-padded YYYY-MM-DD, so that stored cut-offs compare as text.
std::string date_text(const CalendarDate& date);

// Whole calendar days after (negative: before) the date.
CalendarDate add_days(const CalendarDate& date, int days);
// Days from `from` to `to`; negative when `to` is earlier.
int days_between(const CalendarDate& from, const CalendarDate& to);
int days_in_month(int year, int month);

// The cut-off the next application gets: from the day after the last stored
// cut-off (when it reads), else the contract start (when set and readable),
// else today, the first candidate of the calendar rule ("day-n": the cut-off
// day, 25 when unset, clamped to 1..31 and to the month's length; otherwise the
// month's last day), moved by the first matching readable exception pair, that
// falls on or after that base date.
CalendarDate next_cutoff(const Terms& terms, const std::optional<std::string>& last_cutoff, const CalendarDate& today);

// Contract months from a to b, the month in which a begins counted in full:
// 12 × years + months + 1 when b's day of month is on or after a's, else + 0
// (2024-01-15 to 2024-02-14 is 1, to 2024-02-15 is 2). Negative when b is well before a.
int months(const CalendarDate& a, const CalendarDate& b);

}  // namespace kv
