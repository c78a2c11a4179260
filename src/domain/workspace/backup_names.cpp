/*
 * Turns a copy's file name into its time, kind and copy number, and prints such a time as text.
 * The name is taken apart from the outside in: the extension goes first, then the stamp around the
 * first underscore, and what is left splits into kind and number. A bad extension or stamp rejects
 * the whole name, while a suffix that is no copy number stays part of the kind.
 */
#include "domain/workspace/backup_names.hpp"

#include <chrono>

#include <fmt/format.h>

namespace kv {

namespace {

constexpr std::string_view kExtension = ".kvxdb";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number written by exactly `text.size()` digits.
std::optional<unsigned> digits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + unsigned(c - '0');
  }
  return value;
}

// "YYYY-MM-DD" before the "_" and "HHMMSS" or "HHMM" after it.
std::optional<LocalDateTime> parse_stamp(std::string_view date, std::string_view time) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
  auto y = digits(date.substr(0, 4));
  auto mo = digits(date.substr(5, 2));
  auto d = digits(date.substr(8, 2));
  if (!y || !mo || !d) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year(int(*y)), std::chrono::month(*mo), std::chrono::day(*d)};
  // Refuses days the calendar lacks, such as 2023-02-30.
  if (!ymd.ok()) return std::nullopt;
  if (time.size() != 6 && time.size() != 4) return std::nullopt;
  auto h = digits(time.substr(0, 2));
  auto mi = digits(time.substr(2, 2));
  auto s = time.size() == 6 ? digits(time.substr(4, 2)) : std::optional<unsigned>(0);
  if (!h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  return LocalDateTime{int(*y), *mo, *d, *h, *mi, *s};
}

}  // namespace

std::optional<BackupName> parse_backup_name(std::string_view name) {
  // The `<=` also refuses a name that is nothing but the extension.
  if (name.size() <= kExtension.size() || !name.ends_with(kExtension)) return std::nullopt;
  std::string_view stem = name.substr(0, name.size() - kExtension.size());
  auto underscore = stem.find('_');
  if (underscore == std::string_view::npos) return std::nullopt;
  // The time is the whole run of digits after the underscore, so its length picks HHMMSS or HHMM,
  // and five digits are refused later.
  std::size_t end = underscore + 1;
  while (end < stem.size() && is_digit(stem[end])) ++end;

  auto made = parse_stamp(stem.substr(0, underscore), stem.substr(underscore + 1, end - underscore - 1));
  if (!made) return std::nullopt;

  std::string_view rest = stem.substr(end);
  while (rest.starts_with('-')) rest.remove_prefix(1);
  unsigned copy = 1;
  if (auto dot = rest.rfind('.'); dot != std::string_view::npos) {
    // "auto.2" gives kind "auto" and copy 2; "auto.1" stays whole as the kind, with copy 1.
    if (auto n = digits(rest.substr(dot + 1)); n && *n >= 2) {
      copy = *n;
      rest = rest.substr(0, dot);
    }
  }
  return BackupName{*made, rest.empty() ? std::string("auto") : std::string(rest), copy};
}

std::string format_backup_time(const LocalDateTime& t) {
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

}  // namespace kv
