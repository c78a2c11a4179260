#pragma once
// Collecting findings while a run is built, and the totals of a read run.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/decimal.hpp"
#include "domain/audit/records.hpp"

namespace kv::audit {

// Appends a finding; a negative amount becomes 0, then it is rounded to cents
// (half away from zero) and kept as a two-decimal text.
void push_finding(std::vector<AuditFinding>& findings, std::string_view audit, std::string_view severity,
                  std::optional<std::int32_t> item_id, const Decimal& amount, bool info_only, std::string text,
                  std::string_view fix);

// Fills `total_at_risk` (findings that are not information only) and
// `by_audit` (always the five families in order: label, all findings of the
// family, amount without the information-only ones).
void fill_totals(AuditRun& run);

}  // namespace kv::audit
