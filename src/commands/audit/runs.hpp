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
