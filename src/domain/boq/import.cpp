#include "domain/boq/import.hpp"

#include <fmt/format.h>

#include "domain/reports/report_doc.hpp"

namespace kv::boq {

StoredNumber stored_number(std::string_view text) {
  Decimal read = parse_decimal_or_zero(text);
  Decimal kept = read.round_dp(4);
  return {kept, kept != read};
}

Decimal stored_line_amount(std::string_view qty, std::string_view rate) {
  auto product = stored_number(qty).value.checked_mul(stored_number(rate).value);
  return product ? product->round_dp(2) : Decimal(0);
}

std::optional<ImportFinding> rounding_finding(const std::vector<ImportRow>& rows) {
  std::size_t n = 0;
  for (const ImportRow& row : rows) n += stored_number(row.qty).rounded + stored_number(row.rate).rounded;
  if (n == 0) return std::nullopt;
  return ImportFinding{"info", "Quantities and rates",
                       n == 1 ? std::string("1 quantity or rate had more than 4 decimal places and was rounded to 4.")
                              : fmt::format("{} quantities or rates had more than 4 decimal places and were rounded to 4.", n),
                       "The preview's Qty × rate and the imported amounts use the rounded values."};
}

std::string finding_money(const Decimal& value) { return group_thousands(decimal_text_2dp(value), true); }

}  // namespace kv::boq
