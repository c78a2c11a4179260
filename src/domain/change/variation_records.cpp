/*
 * Values variation lines: texts become a VoLineCalc, its signed quantity and effective rate are
 * worked out separately and multiplied, and the rounded products are summed. Text that does not
 * read is tolerated, but overflow in a product or in the sum is an error.
 */
#include "domain/change/variation_records.hpp"

#include "domain/text_fields.hpp"

namespace kv::change {

namespace {

// Keeps "no rate" apart from 0: an "omit" line without an original rate falls back to its own
// rate, while an original rate of 0 values it at 0.
std::optional<Decimal> read_optional(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto value = parse_number_field(*text, "");
  if (!value) return std::nullopt;
  return *value;
}

CommandError too_large() { return CommandError::invalid("The amount of a variation line is too large to compute."); }

}  // namespace

VoLineCalc vo_line_calc(const VoLineRow& line) {
  return VoLineCalc{line.mode, parse_decimal_or_zero(line.qty), parse_decimal_or_zero(line.rate),
                    read_optional(line.original_rate)};
}

std::vector<VoLineCalc> vo_line_calcs(const std::vector<VoLineRow>& lines) {
  std::vector<VoLineCalc> out;
  out.reserve(lines.size());
  for (const VoLineRow& line : lines) out.push_back(vo_line_calc(line));
  return out;
}

Decimal vo_line_effective_rate(const VoLineCalc& line) {
  // A new rate of 12 against an original 10 gives 2, so a quantity of 5 is worth 10.00.
  if (line.mode == "rate") return line.rate - line.original_rate.value_or(Decimal());
  if (line.mode == "omit") return line.original_rate.value_or(line.rate);
  return line.rate;
}

// Taking abs first makes stored quantities of 5 and −5 both omit 5.
Decimal vo_line_signed_qty(const VoLineCalc& line) { return line.mode == "omit" ? -line.qty.abs() : line.qty; }

Result<Decimal> vo_line_amount(const VoLineCalc& line) {
  auto product = vo_line_signed_qty(line).checked_mul(vo_line_effective_rate(line));
  if (!product) return fail(too_large());
  return product->round_dp(2);
}

Result<Decimal> vo_lines_total(std::span<const VoLineCalc> lines) {
  Decimal sum;
  for (const VoLineCalc& line : lines) {
    Decimal amount = KV_TRY(vo_line_amount(line));
    auto next = sum.checked_add(amount);
    if (!next) return fail(too_large());
    sum = *next;
  }
  return sum.round_dp(2);
}

std::int32_t days_pending(std::string_view date, std::string_view today) {
  auto from = calendar_day(date);
  auto to = calendar_day(today);
  // An unreadable text on either side gives 0, as does the same day.
  if (!from || !to || *from >= *to) return 0;
  return static_cast<std::int32_t>((*to - *from).count());
}

}  // namespace kv::change
