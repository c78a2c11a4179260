/*
 * Does the date arithmetic of the payment cycle by turning dates into day numbers and back.
 * days_from_civil and civil_from_days are inverses and must change together; add_days and
 * days_between are built on them. next_cutoff combines them with the project's terms, reading its
 * date texts through read_date. Dates compare by year, month and day, and nothing here reads the
 * clock.
 */
#include "domain/valuation/calendar.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "domain/text_fields.hpp"

namespace kv {

namespace {

bool leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
long days_from_civil(int y, int m, int d) {
  // Years are counted from March, which puts the leap day last: 1 March is day 0 of the year and
  // 29 February is day 365.
  y -= m <= 2;
  // Division truncates towards zero, so negative years are shifted by 399 to round down instead.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 years; 719468 is the distance from 0000-03-01 to
  // 1970-01-01.
  return era * 146097 + doe - 719468;
}

CalendarDate civil_from_days(long z) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  // The terms take the leap days out before dividing by 365. On the last day of an era, 146096 -
  // 100 + 4 - 1 = 145999, which gives year 399 and not 400.
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int y = static_cast<int>(yoe + era * 400 + (m <= 2));
  return {y, m, d};
}

}  // namespace

std::optional<CalendarDate> read_date(std::string_view text) {
  // Once this passes, both hyphens exist and the other characters are digits, so the code below
  // needs no checks of its own.
  if (!is_calendar_date(text)) return std::nullopt;
  CalendarDate date;
  std::size_t first = text.find('-');
  std::size_t second = text.find('-', first + 1);
  auto number = [&](std::size_t from, std::size_t to) {
    int n = 0;
    for (std::size_t i = from; i < to; ++i) n = n * 10 + (text[i] - '0');
    return n;
  };
  date.year = number(0, first);
  date.month = number(first + 1, second);
  date.day = number(second + 1, text.size());
  return date;
}

CalendarDate calendar_date(std::chrono::sys_days day) { return civil_from_days(day.time_since_epoch().count()); }

std::string date_text(const CalendarDate& date) {
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

// `month` must be 1 to 12, as it indexes the table directly.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[month - 1] + (month == 2 && leap_year(year) ? 1 : 0);
}

CalendarDate add_days(const CalendarDate& date, int days) {
  return civil_from_days(days_from_civil(date.year, date.month, date.day) + days);
}

int days_between(const CalendarDate& from, const CalendarDate& to) {
  return static_cast<int>(days_from_civil(to.year, to.month, to.day) - days_from_civil(from.year, from.month, from.day));
}

CalendarDate next_cutoff(const Terms& terms, const std::optional<std::string>& last_cutoff, const CalendarDate& today) {
  std::vector<std::pair<CalendarDate, CalendarDate>> moves;
  for (const auto& [regular, moved] : terms.cutoff_exceptions) {
    auto from = read_date(regular);
    auto to = read_date(moved);
    // A pair with an unreadable date on either side is dropped and the regular cut-off stands.
    if (from && to) moves.emplace_back(*from, *to);
  }
  CalendarDate base = today;
  std::optional<CalendarDate> last = last_cutoff ? read_date(*last_cutoff) : std::nullopt;
  std::optional<CalendarDate> start = terms.start ? read_date(*terms.start) : std::nullopt;
  if (last) {
    // Starting a day later keeps the last cut-off from being chosen again.
    base = add_days(*last, 1);
  } else if (start) {
    base = *start;
  }
  int day = terms.cutoff_day.value_or(25);
  day = day < 1 ? 1 : (day > 31 ? 31 : day);
  int year = base.year;
  int month = base.month;
  // Each exception can push at most one month past the base, so this ends
  // after a few months; the bound only guards the calendar's range.
  for (int step = 0; step < 100000; ++step) {
    int last_day = days_in_month(year, month);
    // Day 31 under "day-n" becomes 29 in February 2024.
    CalendarDate candidate{year, month, terms.cutoff_rule == "day-n" ? std::min(day, last_day) : last_day};
    for (const auto& [from, to] : moves) {
      if (from == candidate) {
        candidate = to;
        break;
      }
    }
    // Tested after the move, because a moved date may fall before the base. With day 25, last
    // cut-off 2024-01-25 and 02-25 moved to 02-22, the result is 02-22; the next call starts at
    // 02-23, passes over that moved date and gives 03-25.
    if (candidate >= base) return candidate;
    if (++month > 12) {
      month = 1;
      ++year;
    }
  }
  return base;
}

// From 2023-11-10 to 2024-02-10 this is 12 - 9 + 1 = 4.
int months(const CalendarDate& a, const CalendarDate& b) {
  return 12 * (b.year - a.year) + (b.month - a.month) + (b.day >= a.day ? 1 : 0);
}

}  // namespace kv
