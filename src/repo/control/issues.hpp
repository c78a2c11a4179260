#pragma once
// The issue register of a project: listing, the manual update and the store
// of one refresh run. No access checks here.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "domain/control/issue_checks.hpp"
#include "domain/control/issue_records.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

namespace kv::control {

// The project's issues: open, then assigned, then the rest; within a status
// bad, then warn, then the rest; then the newest first.
Result<std::vector<IssueRow>> load_issue_rows(Connection& conn, std::int32_t project_id);

// The project of the issue; none when no issue has the id.
Result<std::optional<std::int32_t>> issue_project(Connection& conn, std::int32_t issue_id);

// Sets status, assignee and note. A closing status ("resolved", "closed")
// keeps an earlier closed_at (else now) and sets closed_by to `user_id`; any
// other clears both.
Result<void> update_issue_row(Connection& conn, std::int32_t issue_id, const std::string& status,
                              std::optional<std::int32_t> assignee_id, const std::string& note,
                              const std::string& now, std::int32_t user_id);

// One refresh run in one transaction: each finding inserted under a new ULID
// or, when its key is known, given its new level, title and detail (a
// resolved issue reopens; any other status stays); then every open or
// assigned issue whose key was not raised is resolved at `now`, except those
// under `skipped` (the key families of sources the run could not read).
// Answers the number of issues inserted; on any failure nothing is kept.
Result<std::uint32_t> store_refresh(Connection& conn, std::int32_t project_id, const std::vector<RaisedIssue>& found,
                                    const std::vector<std::string>& skipped, const std::string& now);

}  // namespace kv::control

