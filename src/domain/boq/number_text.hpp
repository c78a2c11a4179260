#pragma once
// The number texts of the BOQ's records: a stored ×10,000 quantity, rate or
// percentage without trailing zeros (12500 -> "1.25"), money with exactly two
// decimals, written straight from the stored integer.
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "base/decimal.hpp"

namespace kv::boq {

// The text of a stored scaled integer (the same texts as decimal_text and
// decimal_text_2dp, which a view of 50,000 items would otherwise call 150,000
// times), written at `at` (room for 24 bytes): the text's end. `places` is 2
// or 4; `keep_places` keeps trailing zeros.
inline char* scaled_digits(char* at, std::int64_t value, int places, bool keep_places) {
  const bool negative = value < 0;
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  const std::uint64_t unit = places == 2 ? 100 : 10000;
  std::uint64_t fraction = magnitude % unit;
  if (negative && magnitude != 0) *at++ = '-';
  at = std::to_chars(at, at + 20, magnitude / unit).ptr;
  if (!keep_places && fraction == 0) return at;
  char digits[4];
  for (int i = places - 1; i >= 0; --i, fraction /= 10) digits[i] = char('0' + fraction % 10);
  int length = places;
  if (!keep_places)
    while (length > 0 && digits[length - 1] == '0') --length;
  *at++ = '.';
  for (int i = 0; i < length; ++i) *at++ = digits[i];
  return at;
}

inline std::string scaled_figure_text(std::int64_t value, int places, bool keep_places) {
  char text[24];
  return std::string(text, scaled_digits(text, value, places, keep_places));
}

// The amount rounded to whole cents, when they fit a stored integer.
inline std::optional<std::int64_t> whole_cents(const Decimal& v) {
  const Decimal rounded = v.round_dp(2, Rounding::HalfAwayFromZero);
  __int128 cents = rounded.coefficient();
  for (int scale = rounded.scale(); scale < 2; ++scale) cents *= 10;
  if (cents > std::numeric_limits<std::int64_t>::min() && cents < std::numeric_limits<std::int64_t>::max()) {
    return static_cast<std::int64_t>(cents);
  }
  return std::nullopt;
}

inline std::string quantity_text(std::int64_t scaled) { return scaled_figure_text(scaled, 4, false); }
// Stored cents as money text ("12.50").
inline std::string cents_text(std::int64_t cents) { return scaled_figure_text(cents, 2, true); }
inline std::string money_text(const Decimal& value) {
  if (auto cents = whole_cents(value)) return cents_text(*cents);
  return decimal_text_2dp(value);
}

}  // namespace kv::boq
