#pragma once
// The cost-control views as every consumer reads them (the windows, the
// reports, the dashboard): each takes a connection and the signed-in
// session; none checks access, which its callers' entries declare.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auth/session.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "domain/control/cost_figures.hpp"
#include "repo/control/issues.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

namespace kv {

// The CVR at the cut-off (absent or blank: today); it reads through `cvr`,
// `boq`, `payment_applications` and `projects`. Value from the latest certified or paid application up to the
// cut-off, applied from the latest one; at most two application details are read.
Result<control::CvrView> load_cvr(Connection& conn, const Session& session, std::int32_t project_id,
                                  const std::optional<std::string>& cutoff);
// The same from the reads one build shares (their project and session).
class ProjectReads;
Result<control::CvrView> load_cvr(ProjectReads& reads, const std::optional<std::string>& cutoff);

// The cost report by "bill" or "category": the cut-off, the commitments, then
// the grouping ("Group the cost report by bill or by cost category."); by
// bill it reads the BOQ too.
Result<control::CostReportView> load_cost_report(Connection& conn, const Session& session, std::int32_t project_id,
                                                 const std::optional<std::string>& cutoff, const std::string& group);

// The project's issues in register order (the `thresholds` window's).
Result<std::vector<control::IssueRow>> list_issue_rows(Connection& conn, const Session& session,
                                                       std::int32_t project_id);

}  // namespace kv
