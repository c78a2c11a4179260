/*
 * Validates and normalises names and dates given as text, answering either the cleaned value or an
 * error that carries the caller's label. The date functions rest on date_parts, the one parser,
 * which accepts one-digit months and days. The field-level functions trim first and then hand the
 * result to it, while is_calendar_date, calendar_day and canonical_date take the text exactly as
 * given. No state is kept, so the calls need no order, except that date_text expects a date
 * already checked.
 */
#include "domain/text_fields.hpp"

#include <fmt/format.h>

#include "base/utf8_text.hpp"

namespace kv {

namespace {

// Reads one to `max` digits at `pos`; nullopt when there is none.
std::optional<int> read_number(std::string_view text, std::size_t& pos, std::size_t min, std::size_t max) {
  std::size_t start = pos;
  int value = 0;
  // The digit limit also keeps `value` small: with at most four digits it cannot overflow an int.
  // `pos` is left on the first character not taken, where the caller looks for its separator.
  while (pos < text.size() && pos - start < max && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  if (pos - start < min) return std::nullopt;
  return value;
}

// Century years are leap only when divisible by 400: 2000 is, 1900 is not.
bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

struct DateParts {
  int year = 0, month = 0, day = 0;
};

// The year needs exactly four digits. The bounds test comes before text[pos++] in each condition,
// so a text that ends early, such as "2024-3", is refused without reading past its end. Anything
// left after the day, even a space, also refuses the text.
std::optional<DateParts> date_parts(std::string_view text) {
  std::size_t pos = 0;
  auto year = read_number(text, pos, 4, 4);
  if (!year || pos >= text.size() || text[pos++] != '-') return std::nullopt;
  auto month = read_number(text, pos, 1, 2);
  if (!month || pos >= text.size() || text[pos++] != '-') return std::nullopt;
  auto day = read_number(text, pos, 1, 2);
  if (!day || pos != text.size()) return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be in range before it indexes kDays on the next line.
  if (*month < 1 || *month > 12 || *day < 1) return std::nullopt;
  int last = kDays[*month - 1] + (*month == 2 && is_leap(*year) ? 1 : 0);
  if (*day > last) return std::nullopt;
  return DateParts{*year, *month, *day};
}


}  // namespace

Result<std::string> require_text(std::string_view text, std::string_view label) {
  std::string_view trimmed = trim_unicode(text);
  if (trimmed.empty()) return fail(CommandError::invalid(fmt::format("{} is required.", label)));
  // The length is counted in characters of the trimmed text, so surrounding white space does not
  // use up the limit. The message spells out 200 and must change together with kMaxNameChars.
  if (count_chars(trimmed) > kMaxNameChars) {
    return fail(CommandError::invalid(fmt::format("{} is too long (200 characters at most).", label)));
  }
  return std::string(trimmed);
}

Result<std::string> required_name(std::string_view text, std::string_view label) {
  std::string_view trimmed = trim_unicode(text);
  // Blank and over-long names share one message, which states both rules.
  if (trimmed.empty() || count_chars(trimmed) > kMaxShortNameChars) {
    return fail(CommandError::invalid(fmt::format("{} is required (120 characters at most).", label)));
  }
  return std::string(trimmed);
}

bool is_calendar_date(std::string_view text) { return date_parts(text).has_value(); }

std::optional<std::chrono::sys_days> calendar_day(std::string_view text) {
  auto parts = date_parts(text);
  if (!parts) return std::nullopt;
  return std::chrono::sys_days(std::chrono::year(parts->year) / std::chrono::month(unsigned(parts->month)) /
                               std::chrono::day(unsigned(parts->day)));
}

std::optional<std::string> canonical_date(std::string_view text) {
  auto parts = date_parts(text);
  if (!parts) return std::nullopt;
  return fmt::format("{:04}-{:02}-{:02}", parts->year, parts->month, parts->day);
}

// Unlike optional_date, this answers the zero-padded form: " 2024-3-5 " becomes "2024-03-05".
Result<std::string> required_date(std::string_view text, std::string_view label) {
  auto date = canonical_date(trim_unicode(text));
  if (!date) return fail(not_a_date_error(label));
  return std::move(*date);
}

CommandError not_a_date_error(std::string_view label) {
  return CommandError::invalid(fmt::format("{} must be a date (YYYY-MM-DD).", label));
}

Result<std::optional<std::string>> optional_date(const std::optional<std::string>& text, std::string_view label) {
  // A missing text and a blank one both succeed with no date; an error is kept for text that is
  // present but not a date.
  if (!text) return std::optional<std::string>();
  std::string_view trimmed = trim_unicode(*text);
  if (trimmed.empty()) return std::optional<std::string>();
  if (!is_calendar_date(trimmed)) return fail(not_a_date_error(label));
  // The date keeps the digits as typed, so "2024-3-5" is not padded here; optional_date_field does
  // that.
  return std::optional<std::string>(std::string(trimmed));
}

Result<void> check_completion_not_before_start(const std::optional<std::string>& start,
                                               const std::optional<std::string>& completion) {
  if (!start || !completion) return {};
  const auto from = calendar_day(*start), to = calendar_day(*completion);
  // Equal days pass. A date that is missing or cannot be read passes too, as this check judges
  // nothing but the order.
  if (from && to && *to < *from) return fail(CommandError::invalid("Completion must be on or after the start date."));
  return {};
}

// Splits at the two hyphens without checking anything, so the text must already have passed
// is_calendar_date. The parts stay text and are padded on the left with zeros: "3" becomes "03",
// "12" stays.
std::string date_text(std::string_view date) {
  std::size_t first = date.find('-');
  std::size_t second = date.find('-', first + 1);
  std::string_view month = date.substr(first + 1, second - first - 1);
  std::string_view day = date.substr(second + 1);
  return fmt::format("{}-{:0>2}-{:0>2}", date.substr(0, first), month, day);
}

Result<std::string> date_field(std::string_view text, std::string_view label) {
  std::string_view trimmed = trim_unicode(text);
  if (!is_calendar_date(trimmed)) return fail(not_a_date_error(label));
  return date_text(trimmed);
}

Result<std::optional<std::string>> optional_date_field(const std::optional<std::string>& text, std::string_view label) {
  auto date = KV_TRY(optional_date(text, label));
  if (!date) return date;
  return std::optional<std::string>(date_text(*date));
}

}  // namespace kv
