#pragma once
// Commercial audit runs as other families use them: the run itself, reading a
// stored run back (the audit window, its report and export, the AI narrative)
// and its JSON form. Their callers' entries declare `commercial_audit` and the
// windows a run reads.
#include <cstdint>
#include <optional>
#include <string>

#include "auth/session.hpp"
#include "base/command.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "domain/audit/records.hpp"
#include "repo/audit/store.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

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

}  // namespace kv

namespace kv::audit {

// The stored run: "Audit run not found." for an unknown id. Findings by
// severity (high, medium, low, any other), then amount at risk, largest first,
// then insertion; `itemRef` is the item's reference as it is now.
Result<AuditRun> load_audit_run(Connection& conn, const Session& session, std::int32_t run_id);
Result<AuditRun> load_audit_run(Call& call, std::int32_t run_id);

// Runs the eighteen checks for the project at the cut-off (none or blank:
// today), in this order: `commercial_audit` read, the cut-off ("The cut-off
// must be a date (YYYY-MM-DD)."), `boq` read, then every source with its own
// check. Stores the run, its findings and one audit row in one transaction
// (no version change) and answers the run as load_audit_run reads it. Any
// refusal before the store leaves nothing behind.
Result<AuditRun> run_audit_checks(Call& call, std::int32_t project_id, const std::optional<std::string>& cutoff);

}  // namespace kv::audit
