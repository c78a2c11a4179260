#pragma once
// Month keys: the text YYYY-MM (four-digit year, two-digit month 01–12).
// Keys sort as text in calendar order; every axis of months is capped.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

inline constexpr std::size_t kMaxMonths = 600;

// True for exactly YYYY-MM with a month of 01 to 12 ("2025-1" and "2025-13" are not).
bool is_month_key(std::string_view text);

// "\"{text}\" is not a month (YYYY-MM)."
std::string not_a_month_message(std::string_view text);

// The key `count` months after `key` (the key itself for 0); empty when the key
// is not a month key or the result passes the year 9999.
std::string month_after(std::string_view key, long long count = 1);

// From `first` to `last` (text order) month by month, at most 600 keys; empty
// when `first` is after `last` or is not a month key.
std::vector<std::string> month_range(std::string_view first, std::string_view last);

// The month key of a day ("2026-03").
std::string month_label(std::chrono::sys_days day);

}  // namespace kv
