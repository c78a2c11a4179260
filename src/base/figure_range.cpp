/*
 * Derives a figure's kind and scale from its column name, and words the messages for figures out
 * of range. The limits in whole units all come from one switch: stored integers are held to them
 * times the column's scale, decimals to them directly, and the error text prints them grouped, so
 * the check and its message cannot disagree.
 */
#include "base/figure_range.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace kv {

namespace {

bool ends_with(std::string_view text, std::string_view tail) {
  // Strictly longer, so a bare "_c" is no figure column and a stem is never empty.
  return text.size() > tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::int64_t max_of(FigureKind kind) {
  switch (kind) {
    case FigureKind::Quantity: return kMaxQuantity;
    case FigureKind::Rate: return kMaxRate;
    case FigureKind::Percentage: return kMaxPercentage;
    case FigureKind::Amount: return kMaxAmount;
  }
  return 0;
}

// The words of a column name that read differently in a message.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kWords = {{
    {"vat", "VAT"},
    {"qty", "quantity"},
    {"pct", "percentage"},
    {"appr", "approved"},
    {"sub", "submitted"},
    {"cum", "cumulative"},
    {"h", "hours"},
    {"mos", "materials on site"},
    {"ded", "deductions"},
}};

}  // namespace

// The largest case, an amount, is 10^15 × 100 = 10^17, which still fits in 64 bits.
std::int64_t FigureColumn::limit() const { return max_of(kind) * scale; }

std::optional<FigureColumn> figure_column(std::string_view column) {
  if (ends_with(column, "_c")) return FigureColumn{FigureKind::Amount, 100};
  if (!ends_with(column, "_s")) return std::nullopt;
  const std::string_view stem = column.substr(0, column.size() - 2);
  // Tested before the rates, so a stem with both words, such as "pct_rate", is a percentage and
  // gets the tighter limit.
  if (stem == "pct" || stem.find("pct_") != std::string_view::npos || ends_with(stem, "_pct")) {
    return FigureColumn{FigureKind::Percentage, 10'000};
  }
  if (stem == "rate" || ends_with(stem, "_rate") || stem.find("rate_") != std::string_view::npos ||
      stem == "productivity" || stem == "output") {
    return FigureColumn{FigureKind::Rate, 10'000};
  }
  return FigureColumn{FigureKind::Quantity, 10'000};
}

std::string figure_label(std::string_view column) {
  if (ends_with(column, "_c") || ends_with(column, "_s")) column.remove_suffix(2);
  std::string out;
  while (!column.empty()) {
    const std::size_t cut = column.find('_');
    std::string_view word = column.substr(0, cut);
    for (const auto& [short_word, long_word] : kWords) {
      if (word == short_word) word = long_word;
    }
    if (!out.empty()) out += ' ';
    out += word;
    if (cut == std::string_view::npos) break;
    column.remove_prefix(cut + 1);
  }
  // A label that starts with a replaced word like "VAT" is already in capitals and stays as it is.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

std::string grouped_integer(std::int64_t value) {
  // Adding 1 before negating keeps the lowest 64-bit value from overflowing; the unsigned 1 then
  // restores the magnitude: -1000 gives 999 + 1.
  const std::string digits = std::to_string(value < 0 ? -(value + 1) + 1ULL : static_cast<unsigned long long>(value));
  std::string out = value < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Counts the digits still to come: in "20000" three remain at i = 2, giving "20,000".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string figure_limit_text(FigureKind kind) { return grouped_integer(max_of(kind)); }

CommandError figure_range_error(std::string_view label, FigureKind kind) {
  return CommandError::invalid(fmt::format("{} beyond ±{} is too large to compute.", label, figure_limit_text(kind)));
}

CommandError refusal_at_row(std::string_view sheet, std::uint32_t row, const CommandError& error) {
  if (error.kind != CommandError::Kind::Invalid) return error;
  return CommandError::invalid(fmt::format("Sheet {}, row {}: {}", sheet, row, error.message));
}

Result<void> check_figure(const Decimal& value, FigureKind kind, std::string_view label) {
  // The limit itself passes, on either side of zero.
  if (value.abs() <= Decimal(max_of(kind))) return ok();
  return fail(figure_range_error(label, kind));
}

}  // namespace kv
