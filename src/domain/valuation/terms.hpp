#pragma once
// A project's contract and payment terms as one record, and the checks a save
// makes of it. Percentages travel as the texts users type and are stored ×10,000.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/decimal.hpp"
#include "base/describe.hpp"
#include "base/result.hpp"

namespace kv {

// A regular cut-off date and the date it is moved to.
using CutoffException = std::pair<std::string, std::string>;

struct Terms {
  std::string contract_type;
  std::string form;
  std::string method_of_measurement;
  std::optional<std::string> start;
  std::optional<std::string> completion;
  std::optional<std::string> signed_on;  // JSON key "signed"
  std::int32_t dlp_days = 0;
  std::string retention_pct;
  std::string retention_limit_pct;
  std::string advance_pct;
  std::string recovery_pct;
  std::string vat_pct;
  std::string mos_pct;
  std::int32_t ipa_days = 0;
  std::int32_t ipc_days = 0;
  std::int32_t pay_days = 0;
  std::string cutoff_rule;
  std::optional<std::int32_t> cutoff_day;
  std::vector<CutoffException> cutoff_exceptions;
};

// The six percentages of a contract's terms or of a subcontract's, scaled
// and range-checked.
struct ScaledPercentages {
  std::int64_t retention_pct_s = 0;
  std::int64_t retention_limit_pct_s = 0;
  std::int64_t advance_pct_s = 0;
  std::int64_t recovery_pct_s = 0;
  std::int64_t vat_pct_s = 0;
  std::int64_t mos_pct_s = 0;
};

// The same six as typed.
struct PercentageTexts {
  std::string_view retention, retention_limit, advance, recovery, vat, mos;
};

// The settings columns of a save, scaled and range-checked.
struct ScaledSettings {
  ScaledPercentages pct;
  std::int32_t ipa_days = 0;
  std::int32_t ipc_days = 0;
  std::int32_t pay_days = 0;
};

inline constexpr std::int32_t kMaxDays = 3650;

// The checks made before anything is written, in this order: the cut-off rule
// ("day-n" needs a day 1–31, "month-end" passes, anything else is refused), each
// exception date, then start, completion and signed, then completion not before
// start. Returns the terms with the dates, the exception dates, the form and the
// method of measurement trimmed (blank dates as none).
Result<Terms> check_terms(const Terms& terms);

// The value when it lies in 0..3650, else invalid "{label} must be between 0 and 3650 days.".
Result<std::int32_t> days_in_range(std::int32_t value, std::string_view label);

// A typed percentage: read with parse_number_field, refused outside 0..100
// ("{label} must be between 0 and 100 %."), rounded half away from zero to 4
// places and ×10,000 (12.5 -> 125000).
Result<std::int64_t> percent_to_s(std::string_view text, std::string_view label);

// The six percentages in that order, each by percent_to_s under its label
// (Retention, Retention limit, Advance, `recovery_label`, VAT, Materials on
// site), first failure returned.
Result<ScaledPercentages> scale_percentages(const PercentageTexts& texts, std::string_view recovery_label);

// The six percentages (the recovery as "Advance recovery") and then the three
// due-day counts, first failure returned.
Result<ScaledSettings> scale_settings(const Terms& terms);

// The exception pairs as stored: one column of their JSON text (read by
// repo/valuation/terms.hpp).
struct StoredExceptions : Plain {};

// Texts checked (trimmed) by the terms' and the project's own checks keep them.
template <>
struct Describe<Terms> {
  static constexpr std::string_view path = "repo::periods::Terms";
  static constexpr auto fields = std::tuple{
      Field{"contractType", &Terms::contract_type, {.label = kOwnLengthRule}},
      Field{"form", &Terms::form, {.label = kOwnLengthRule}},
      Field{"methodOfMeasurement", &Terms::method_of_measurement, {.label = kOwnLengthRule}},
      Field{"start", &Terms::start, {.optional = true}},
      Field{"completion", &Terms::completion, {.optional = true}},
      Field{"signed", &Terms::signed_on, {.optional = true}},
      Field{"dlpDays", &Terms::dlp_days},
      Field{"retentionPct", &Terms::retention_pct, {}, FromColumn<scaled_text_from_s>{}},
      Field{"retentionLimitPct", &Terms::retention_limit_pct, {}, FromColumn<scaled_text_from_s>{}},
      Field{"advancePct", &Terms::advance_pct, {}, FromColumn<scaled_text_from_s>{}},
      Field{"recoveryPct", &Terms::recovery_pct, {}, FromColumn<scaled_text_from_s>{}},
      Field{"vatPct", &Terms::vat_pct, {}, FromColumn<scaled_text_from_s>{}},
      Field{"mosPct", &Terms::mos_pct, {}, FromColumn<scaled_text_from_s>{}},
      Field{"ipaDays", &Terms::ipa_days},
      Field{"ipcDays", &Terms::ipc_days},
      Field{"payDays", &Terms::pay_days},
      Field{"cutoffRule", &Terms::cutoff_rule},
      Field{"cutoffDay", &Terms::cutoff_day, {.optional = true}},
      Field{"cutoffExceptions", &Terms::cutoff_exceptions,
            {.doc = " [[regular cut-off, moved cut-off], …] as YYYY-MM-DD."}, StoredExceptions{}}};
};

}  // namespace kv
