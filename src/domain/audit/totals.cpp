/*
 * Builds findings with their amounts already fixed as cent texts, and later sums those same texts
 * by family and overall. Because fill_totals reads the stored texts back, its totals match the
 * amounts shown.
 */
#include "domain/audit/totals.hpp"

namespace kv::audit {

void push_finding(std::vector<AuditFinding>& findings, std::string_view audit, std::string_view severity,
                  std::optional<std::int32_t> item_id, const Decimal& amount, bool info_only, std::string text,
                  std::string_view fix) {
  AuditFinding f;
  f.audit = std::string(audit);
  f.severity = std::string(severity);
  f.item_id = item_id;
  f.amount_at_risk = decimal_text_2dp(amount.is_negative() ? Decimal() : amount);
  f.info_only = info_only;
  f.text = std::move(text);
  f.fix = std::string(fix);
  findings.push_back(std::move(f));
}

void fill_totals(AuditRun& run) {
  Decimal total;
  // Emptied first, so a second call replaces the five lines instead of adding five more.
  run.by_audit.clear();
  for (const AuditFamily& family : kAuditFamilies) {
    AuditFamilyTotal line{std::string(family.label), 0, {}};
    Decimal amount;
    for (const AuditFinding& f : run.findings) {
      if (f.audit != family.key) continue;
      ++line.findings;
      if (!f.info_only) amount += parse_decimal_or_zero(f.amount_at_risk);
    }
    line.amount = decimal_text_2dp(amount);
    run.by_audit.push_back(std::move(line));
  }
  // Summed from the findings, not the family lines: one whose key matches no family still counts
  // here.
  for (const AuditFinding& f : run.findings) {
    if (!f.info_only) total += parse_decimal_or_zero(f.amount_at_risk);
  }
  run.total_at_risk = decimal_text_2dp(total);
}

}  // namespace kv::audit
