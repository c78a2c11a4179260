#pragma once
// The stored commercial audit runs and their findings. No access checks here.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/decimal.hpp"
#include "base/result.hpp"
#include "domain/audit/records.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

namespace kv::audit {

inline constexpr std::string_view kRunNotFound = "Audit run not found.";

// The run's own row (project, cut-off, time, narrative; no findings).
// notFound "Audit run not found." when there is no such row.
Result<AuditRun> read_run_row(Connection& conn, std::int32_t run_id);

// The run's findings by severity (high, medium, low, any other), amount at
// risk from the largest, then the order they were stored in; `item_ref` joined
// from the item as it is now (also a deleted one).
Result<std::vector<AuditFinding>> read_findings(Connection& conn, std::int32_t run_id);

// The project's run with the highest id; none when it has no run.
Result<std::optional<std::int32_t>> latest_run_id(Connection& conn, std::int32_t project_id);

// The narrative as given, nothing else changes.
Result<void> update_narrative(Connection& conn, std::int32_t run_id, const std::string& text);

// Inside the caller's transaction: the run row, then its findings in the
// order given (amounts are two-decimal money texts); the new run's id.
Result<std::int32_t> insert_run(Connection& conn, std::int32_t project_id, const std::string& cutoff,
                                const std::string& created_at, std::int32_t created_by,
                                const std::vector<AuditFinding>& findings);

// (reference, title) of the project's live approved variations with at least
// one line that made no BOQ item, in the order the table holds them.
Result<std::vector<std::pair<std::string, std::string>>> read_unintegrated_variations(Connection& conn,
                                                                                      std::int32_t project_id);

}  // namespace kv::audit

