/*
 * Turns date text into whole days and back, leaving all checking of the text to is_calendar_date.
 */
#include "domain/calendar_date.hpp"

#include <fmt/format.h>

#include "domain/text_fields.hpp"

namespace kv {

std::optional<std::chrono::sys_days> read_calendar_date(std::string_view text) {
  if (!is_calendar_date(text)) return std::nullopt;
  // Nothing below checks for a missing hyphen or a stray character, so the test above must stay
  // first. For 2026-3-1 the hyphens are at 4 and 6, giving 2026, 3 and 1.
  auto first = text.find('-');
  auto second = text.find('-', first + 1);
  auto number = [&](std::size_t from, std::size_t to) {
    int n = 0;
    for (std::size_t i = from; i < to; ++i) n = n * 10 + (text[i] - '0');
    return n;
  };
  using namespace std::chrono;
  return sys_days(year(number(0, first)) / month(unsigned(number(first + 1, second))) /
                  day(unsigned(number(second + 1, text.size()))));
}

std::string calendar_date_text(std::chrono::sys_days day) {
  std::chrono::year_month_day ymd(day);
  return fmt::format("{:04}-{:02}-{:02}", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
}

}  // namespace kv
