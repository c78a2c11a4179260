/*
 * Supplies the built-in project terms, checks an edited set before it is accepted, and copies a
 * set over a project's terms. The checks run in a fixed order and stop at the first failure, so a
 * caller gets one message at a time. They change nothing: percentages stay the text that was
 * typed, and the merge copies that text without checking it again.
 */
#include "domain/projects/project_defaults.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/decimal.hpp"

namespace kv {

namespace {

// The text is parsed just to test it, and the number is then dropped. Both ends are allowed: 0 and
// 100 pass, 100.5 fails. Text that is no number returns the parser's own error before the range is
// looked at.
Result<void> check_percentage(std::string_view text, std::string_view label) {
  Decimal value = KV_TRY(parse_number_field(text, label));
  if (value < Decimal(0) || value > Decimal(100)) {
    return fail(CommandError::invalid(fmt::format("{} must be between 0 and 100 %.", label)));
  }
  return ok();
}

// Takes the list by value because it sorts it, which leaves the caller's order untouched. Equal
// sizes and equal sorted contents rule out repeats and gaps together: six entries with "boq" twice
// and no "updates" pass the size test but differ once sorted.
bool lists_every_source_once(std::vector<std::string> list) {
  if (list.size() != kPrecedenceSources.size()) return false;
  std::vector<std::string> sources(kPrecedenceSources.begin(), kPrecedenceSources.end());
  std::sort(list.begin(), list.end());
  std::sort(sources.begin(), sources.end());
  return list == sources;
}

}  // namespace

// The form, the method of measurement and the cut-off day are left unset; month-end is a rule that
// needs no day, so the set still passes the cut-off check.
ProjectDefaults builtin_project_defaults() {
  ProjectDefaults d;
  d.contract_type = "remeasured";
  d.dlp_days = 365;
  d.retention_pct = "10";
  d.retention_limit_pct = "10";
  d.advance_pct = "15";
  d.recovery_pct = "15";
  d.vat_pct = "0";
  d.mos_pct = "60";
  d.ipa_days = 7;
  d.ipc_days = 28;
  d.pay_days = 121;
  d.cutoff_rule = "month-end";
  d.precedence.assign(kPrecedenceSources.begin(), kPrecedenceSources.end());
  return d;
}

Result<void> check_project_defaults(const ProjectDefaults& d) {
  KV_CHECK(check_percentage(d.retention_pct, "Retention"));
  KV_CHECK(check_percentage(d.retention_limit_pct, "Retention limit"));
  KV_CHECK(check_percentage(d.advance_pct, "Advance"));
  KV_CHECK(check_percentage(d.recovery_pct, "Recovery"));
  KV_CHECK(check_percentage(d.vat_pct, "VAT"));
  KV_CHECK(check_percentage(d.mos_pct, "Materials on site"));
  for (auto [value, label] : {std::pair{d.dlp_days, "Defects period"}, std::pair{d.ipa_days, "IPA days"},
                              std::pair{d.ipc_days, "IPC days"}, std::pair{d.pay_days, "Payment days"}}) {
    KV_TRY(days_in_range(value, label));
  }
  // A missing day makes day_ok false, so each rule treats it in its own way: month-end accepts no
  // day or 1 to 31, and day-n insists on one. Month-end with day 0 fails, as does any other rule
  // text.
  bool day_ok = d.cutoff_day && *d.cutoff_day >= 1 && *d.cutoff_day <= 31;
  bool rule_ok = (d.cutoff_rule == "month-end" && (!d.cutoff_day || day_ok)) || (d.cutoff_rule == "day-n" && day_ok);
  if (!rule_ok) return fail(CommandError::invalid("Choose month-end or a cut-off day (1–31)."));
  if (!lists_every_source_once(d.precedence)) {
    return fail(CommandError::invalid("The precedence order must list every source once."));
  }
  return ok();
}

// Empty text and a missing cut-off day are copied too, so they clear what the terms held before.
// The precedence list is not carried over here.
Terms merge_project_defaults(Terms terms, const ProjectDefaults& d) {
  terms.form = d.form;
  terms.method_of_measurement = d.method_of_measurement;
  terms.dlp_days = d.dlp_days;
  terms.retention_pct = d.retention_pct;
  terms.retention_limit_pct = d.retention_limit_pct;
  terms.advance_pct = d.advance_pct;
  terms.recovery_pct = d.recovery_pct;
  terms.vat_pct = d.vat_pct;
  terms.mos_pct = d.mos_pct;
  terms.ipa_days = d.ipa_days;
  terms.ipc_days = d.ipc_days;
  terms.pay_days = d.pay_days;
  terms.cutoff_rule = d.cutoff_rule;
  terms.cutoff_day = d.cutoff_day;
  return terms;
}

}  // namespace kv
