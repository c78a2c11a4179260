#pragma once
// A commercial audit run as it is stored and read back: its findings in the
// order of reading (severity, then amount at risk) and the totals by family.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
