/*
 * Checks a project's terms and scales their figures for storage, stopping at the first failure.
 * check_terms works on a copy and returns it with dates and texts tidied. scale_settings handles
 * the percentages and day counts, which check_terms does not look at, so passing one does not
 * imply passing the other.
 */
#include "domain/valuation/terms.hpp"

#include <fmt/format.h>

#include "domain/text_fields.hpp"
#include "base/decimal.hpp"
#include "base/utf8_text.hpp"

namespace kv {

Result<Terms> check_terms(const Terms& terms) {
  if (terms.cutoff_rule == "day-n") {
    // Only this rule needs the day; under month-end cutoff_day is left unchecked.
    if (!terms.cutoff_day || *terms.cutoff_day < 1 || *terms.cutoff_day > 31) {
      return fail(CommandError::invalid("Choose the cut-off day (1–31)."));
    }
  } else if (terms.cutoff_rule != "month-end") {
    return fail(CommandError::invalid("Cut-off rule must be month-end or a day of the month."));
  }
  Terms out = terms;
  for (auto& [regular, moved] : out.cutoff_exceptions) {
    // Both dates are trimmed in the copy before the check, so the result holds the text that was
    // checked.
    for (std::string* date : {&regular, &moved}) {
      *date = std::string(trim_unicode(*date));
      if (!is_calendar_date(*date)) return fail(not_a_date_error("Exception date"));
    }
  }
  out.start = KV_TRY(optional_date(terms.start, "Start"));
  out.completion = KV_TRY(optional_date(terms.completion, "Completion"));
  out.signed_on = KV_TRY(optional_date(terms.signed_on, "Signed"));
  // Compares the dates already read above, not the raw entries.
  KV_CHECK(check_completion_not_before_start(out.start, out.completion));
  out.form = std::string(trim_unicode(terms.form));
  out.method_of_measurement = std::string(trim_unicode(terms.method_of_measurement));
  KV_CHECK(check_cell_chars(out.contract_type, "Contract type"));
  KV_CHECK(check_cell_chars(out.form, "Form"));
  KV_CHECK(check_cell_chars(out.method_of_measurement, "Method of measurement"));
  return out;
}

Result<std::int32_t> days_in_range(std::int32_t value, std::string_view label) {
  // Both ends pass. The message spells out 3650, so it has to change together with kMaxDays.
  if (value < 0 || value > kMaxDays) {
    return fail(CommandError::invalid(fmt::format("{} must be between 0 and 3650 days.", label)));
  }
  return value;
}

Result<std::int64_t> percent_to_s(std::string_view text, std::string_view label) {
  Decimal value = KV_TRY(parse_number_field(text, label));
  // Tested on the number as read, before scaling: 100.00001 is refused, not rounded down to 100.
  if (value < Decimal(0) || value > Decimal(100)) {
    return fail(CommandError::invalid(fmt::format("{} must be between 0 and 100 %.", label)));
  }
  return store_s(value);
}

Result<ScaledPercentages> scale_percentages(const PercentageTexts& t, std::string_view recovery_label) {
  // The order below decides which error is reported when several texts are wrong.
  ScaledPercentages s;
  s.retention_pct_s = KV_TRY(percent_to_s(t.retention, "Retention"));
  s.retention_limit_pct_s = KV_TRY(percent_to_s(t.retention_limit, "Retention limit"));
  s.advance_pct_s = KV_TRY(percent_to_s(t.advance, "Advance"));
  s.recovery_pct_s = KV_TRY(percent_to_s(t.recovery, recovery_label));
  s.vat_pct_s = KV_TRY(percent_to_s(t.vat, "VAT"));
  s.mos_pct_s = KV_TRY(percent_to_s(t.mos, "Materials on site"));
  return s;
}

Result<ScaledSettings> scale_settings(const Terms& t) {
  ScaledSettings s;
  // The braces fill PercentageTexts by place, so their order must follow its members.
  s.pct = KV_TRY(scale_percentages(
      {t.retention_pct, t.retention_limit_pct, t.advance_pct, t.recovery_pct, t.vat_pct, t.mos_pct}, "Advance recovery"));
  s.ipa_days = KV_TRY(days_in_range(t.ipa_days, "IPA due"));
  s.ipc_days = KV_TRY(days_in_range(t.ipc_days, "IPC due"));
  s.pay_days = KV_TRY(days_in_range(t.pay_days, "Payment due"));
  return s;
}

}  // namespace kv
