/*
 * Turns a form's text into cents or a calendar date; the first step that fails ends the read with
 * an error.
 */
#include "domain/valuation/fields.hpp"

#include "base/decimal.hpp"
#include "base/utf8_text.hpp"
#include "domain/text_fields.hpp"

namespace kv {

Result<std::int64_t> parse_money_field(std::string_view text, std::string_view label) {
  Decimal value = KV_TRY(parse_number_field(text, label));
  auto cents = decimal_to_c(value);
  // The message shows the number before rounding.
  if (!cents) return fail(scale_overflow_error(value));
  return *cents;
}

Result<CalendarDate> parse_date_field(std::string_view text, std::string_view label) {
  auto date = read_date(trim_unicode(text));
  if (!date) return fail(not_a_date_error(label));
  return *date;
}

}  // namespace kv
