/*
 * Reads a date from free text by trying three notations in turn: ISO, day/month/year and
 * spreadsheet serial number. Each reader returns an empty optional for text it does not accept,
 * which passes the text on to the next.
 */
#include "domain/dashboard/input_date.hpp"

#include <charconv>
#include <cmath>

#include "base/utf8_text.hpp"
#include "domain/calendar_date.hpp"

namespace kv {

namespace {

using namespace std::chrono;

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Does no checks of its own: the caller must pass digits only, and few enough to fit an int.
int number_of(std::string_view digits) {
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}

// "DD/MM/YYYY" with one- or two-digit day and month and a year of up to four digits.
std::optional<sys_days> day_month_year(std::string_view text) {
  const auto first = text.find('/');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = text.find('/', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view d = text.substr(0, first);
  const std::string_view m = text.substr(first + 1, second - first - 1);
  const std::string_view y = text.substr(second + 1);
  // Years are taken literally, so "24" is the year 24. Empty parts fail too, as in "5//2024".
  if (!all_digits(d) || !all_digits(m) || !all_digits(y) || d.size() > 2 || m.size() > 2 || y.size() > 4) {
    return std::nullopt;
  }
  const year_month_day ymd{year(number_of(y)), month(unsigned(number_of(m))), day(unsigned(number_of(d)))};
  // Must precede the conversion, which would turn 31/02 into a day in March.
  if (!ymd.ok()) return std::nullopt;
  return sys_days(ymd);
}

std::optional<sys_days> serial_day(std::string_view text) {
  double x = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), x);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Written as a negation so that NaN, which from_chars accepts, is refused before the cast.
  if (!(x >= 1.0 && x < 2958466.0)) return std::nullopt;
  constexpr sys_days kDayZero{year(1899) / December / 30};
  return kDayZero + days(static_cast<long>(std::floor(x)));
}

}  // namespace

std::optional<sys_days> parse_input_date(std::string_view text) {
  text = trim_unicode(text);
  if (text.empty()) return std::nullopt;
  // A tenth byte that ends a character: the eleventh is no continuation byte.
  const bool cut = text.size() > 10 && (static_cast<unsigned char>(text[10]) & 0xC0) != 0x80;
  // Only the ISO attempt sees the shortened text, so "05/03/2024 10:30" is not accepted.
  if (auto iso = read_calendar_date(cut ? text.substr(0, 10) : text)) return iso;
  if (auto dmy = day_month_year(text)) return dmy;
  return serial_day(text);
}

}  // namespace kv
