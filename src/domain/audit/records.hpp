#pragma once
// A commercial audit run as it is stored and read back: its findings in the
// order of reading (severity, then amount at risk) and the totals by family.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/decimal.hpp"
#include "base/describe.hpp"

namespace kv::audit {

// The five audit families in their fixed order: key and label.
struct AuditFamily {
  std::string_view key;
  std::string_view label;
};
inline constexpr std::array<AuditFamily, 5> kAuditFamilies{{{"revenue", "Revenue leakage"},
                                                            {"final_account", "Final account"},
                                                            {"subcontract", "Subcontractor verification"},
                                                            {"ps", "PS / PC reconciliation"},
                                                            {"dayworks", "Dayworks"}}};

// One finding. `amount_at_risk` is a money text with two decimals.
struct AuditFinding {
  std::string audit;     // family key
  std::string severity;  // "high", "medium", "low" or "info"
  std::optional<std::int32_t> item_id;
  std::optional<std::string> item_ref;  // the item's reference when the run is read
  std::string amount_at_risk = "0.00";
  bool info_only = false;
  std::string text;
  std::string fix;
};

// One family's line of the totals: label, number of findings (information-only
// ones included), amount at risk without the information-only ones.
struct AuditFamilyTotal {
  std::string label;
  std::int32_t findings = 0;
  std::string amount = "0.00";
};

struct AuditRun {
  std::int32_t id = 0;
  std::int32_t project_id = 0;
  std::string cutoff;
  std::string created_at;
  std::string narrative;
  std::vector<AuditFinding> findings;
  std::string total_at_risk = "0.00";
  std::vector<AuditFamilyTotal> by_audit;
};

}  // namespace kv::audit

namespace kv {

// A family's line of the totals travels as (label, findings, amount at risk).
template <>
struct Describe<audit::AuditFamilyTotal> {
  using T = audit::AuditFamilyTotal;
  static constexpr auto fields =
      std::tuple{Field{"label", &T::label}, Field{"findings", &T::findings}, Field{"amount", &T::amount}};
};

// byAudit: (family label, findings, amount at risk), the five families in order.
template <>
struct Describe<audit::AuditRun> {
  using T = audit::AuditRun;
  static constexpr std::string_view path = "repo::audit_checks::AuditRun";
  static constexpr auto fields = std::tuple{Field{"id", &T::id},
                                            Field{"cutoff", &T::cutoff},
                                            Field{"createdAt", &T::created_at},
                                            Field{"narrative", &T::narrative},
                                            Field{"findings", &T::findings},
                                            Field{"totalAtRisk", &T::total_at_risk},
                                            Field{"byAudit", &T::by_audit, {}, AsTuple<audit::AuditFamilyTotal>{}}};
  static constexpr auto other_members = std::tuple{&T::project_id};
};

template <>
struct Describe<audit::AuditFinding> {
  using T = audit::AuditFinding;
  static constexpr std::string_view path = "repo::audit_checks::AuditFinding";
  static constexpr auto fields = std::tuple{Field{"audit", &T::audit},
                                            Field{"severity", &T::severity},
                                            Field{"itemId", &T::item_id},
                                            Field{"itemRef", &T::item_ref},
                                            Field{"amountAtRisk", &T::amount_at_risk, {}, FromColumn<money_text_from_c>{}},
                                            Field{"infoOnly", &T::info_only},
                                            Field{"text", &T::text},
                                            Field{"fix", &T::fix}};
};

}  // namespace kv
