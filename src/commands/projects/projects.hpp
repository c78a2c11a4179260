#pragma once
// The project services other command families and jobs build on: creating a
// project and writing its terms. Each takes the call of the command that runs
// it (its session and connection) and goes through the one write path.
#include <cstdint>

#include "domain/projects/project_input.hpp"
#include "domain/valuation/terms.hpp"
#include "base/result.hpp"
#include "base/command.hpp"
#include "repo/audit_events.hpp"
#include "repo/db.hpp"

namespace kv {

// Creates a project from an input (its callers write `projects`): the input's
// checks, then one transaction with the projects, settings,
// contracts and owner rows and the "create" audit row; then the stored project
// defaults, when readable, are applied as its terms (version 2). A failure of
// that last step is returned although the project stays.
Result<ProjectSummary> insert_project(Call& call, const ProjectInput& input);

// Soft-deletes a project (its code is free again) with its "delete" audit row,
// in one transaction.
Result<void> remove_project(Call& call, std::int32_t project_id);

// Writes a project's terms (its callers write `projects`; a project just
// created is its creator's own): the cut-off, exception and date checks, then in one transaction the version
// guard, the day and percentage checks, both rows and the "update_terms" audit
// row. Returns the new version; on any failure nothing is written. The caller
// must not hold an open transaction on the call's connection.
Result<std::int32_t> save_terms(Call& call, std::int32_t project_id, std::int32_t expected_version,
                                const Terms& terms);

// The part of save_terms that runs inside a caller's project change, after
// check_terms (`checked` is what check_terms answered for
// `sent`): the day and percentage checks and both rows. Answers the
// "update_terms" audit row for the caller to record in the same transaction.
Result<AuditEvent> write_terms_rows(Connection& conn, std::int32_t project_id, const Terms& checked,
                                    const Terms& sent);

}  // namespace kv
