/*
 * Validates month keys and does month arithmetic by turning a key into a count of months and back.
 * month_range steps with month_after, whose empty result doubles as its stop signal.
 */
#include "domain/schedule/months.hpp"

#include <fmt/format.h>

namespace kv {

namespace {

// True for an empty text too; is_month_key therefore checks the length first.
bool digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// year × 12 + month − 1 of a month key.
std::optional<long long> month_index(std::string_view key) {
  if (!is_month_key(key)) return std::nullopt;
  const long long year = std::stoll(std::string(key.substr(0, 4)));
  const long long month = std::stoll(std::string(key.substr(5, 2)));
  // 2025-03 gives 2025 × 12 + 2 = 24302; index_key reverses it as 24302 ÷ 12 = 2025, rest 2, plus
  // 1.
  return year * 12 + month - 1;
}

std::string index_key(long long index) { return fmt::format("{:04}-{:02}", index / 12, index % 12 + 1); }

}  // namespace

bool is_month_key(std::string_view text) {
  // The length test comes first so that the fixed positions after it exist.
  if (text.size() != 7 || text[4] != '-' || !digits(text.substr(0, 4)) || !digits(text.substr(5, 2))) return false;
  const int month = (text[5] - '0') * 10 + (text[6] - '0');
  return month >= 1 && month <= 12;
}

std::string not_a_month_message(std::string_view text) { return fmt::format("\"{}\" is not a month (YYYY-MM).", text); }

std::string month_after(std::string_view key, long long count) {
  const auto index = month_index(key);
  // Bounding the count to 10000 years keeps the addition below far from overflow.
  if (!index || count < 0 || count > 10000LL * 12) return {};
  const long long next = *index + count;
  if (next / 12 > 9999) return {};
  return index_key(next);
}

std::vector<std::string> month_range(std::string_view first, std::string_view last) {
  std::vector<std::string> out;
  auto index = month_index(first);
  if (!index) return out;
  std::string key(first);
  // Past 9999-12 the key turns empty, which ends the loop even if last sorts higher.
  while (!key.empty() && key <= last && out.size() < kMaxMonths) {
    out.push_back(key);
    key = month_after(key);
  }
  return out;
}

std::string month_label(std::chrono::sys_days day) {
  const std::chrono::year_month_day ymd(day);
  return fmt::format("{:04}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()));
}

}  // namespace kv
