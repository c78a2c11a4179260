/*
 * Turns the typed dimension lines into one quantity: each line's five fields are parsed and
 * multiplied, and the lines that count are rounded and summed. Failures come back as message
 * texts, with the line number counted from 1 and lines that do not count included.
 */
#include "domain/site/measure_sheet.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "base/utf8_text.hpp"

namespace kv {

tl::expected<Decimal, std::string> parse_dim_field(std::string_view text) {
  std::string digits(trim_unicode(text));
  std::erase(digits, ',');
  if (digits.empty()) return Decimal(1);
  auto value = parse_decimal(digits);
  if (!value) return tl::unexpected(fmt::format("\"{}\" is not a number", text));
  return *value;
}

tl::expected<Decimal, std::string> sheet_quantity(const std::vector<DimLine>& lines) {
  Decimal total;
  std::size_t number = 0;
  for (const DimLine& line : lines) {
    ++number;
    Decimal product(1);
    std::optional<std::string> too_large;
    for (const std::string* field : {&line.n, &line.l, &line.w, &line.h, &line.factor}) {
      auto value = parse_dim_field(*field);
      if (!value) return tl::unexpected(fmt::format("Line {}: {}", number, value.error()));
      // The remaining fields are still parsed after an overflow, so an unreadable field later in
      // the line is reported instead of the size.
      if (too_large) continue;
      auto next = product.checked_mul(*value);
      if (!next) too_large = fmt::format("Line {}: the quantity is too large.", number);
      else product = *next;
    }
    const std::string* sizes[] = {&line.n, &line.l, &line.w, &line.h};
    bool counts = std::any_of(std::begin(sizes), std::end(sizes),
                              [](const std::string* f) { return !trim_unicode(*f).empty(); });
    if (!counts) continue;
    if (too_large) return tl::unexpected(*too_large);
    // Two lines of 0.33335 add 0.3334 each and give 0.6668, where rounding only the sum would give
    // 0.6667.
    auto sum = total.checked_add(product.round_dp(4));
    if (!sum) return tl::unexpected(std::string("The sheet quantity is too large."));
    total = *sum;
  }
  return total.round_dp(4);
}

}  // namespace kv
