#pragma once
// Project rows: the summary read, the checks of an input against the tree, and
// the statements that create, change and soft-delete a project.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "domain/projects/project_input.hpp"
#include "base/result.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

namespace kv {

// The summary columns of live projects; callers append " AND p.id = ?1" or an ORDER BY.
inline constexpr std::string_view kSummarySelect =
    "SELECT p.id, p.uuid, p.eps_node_id, p.code, p.name, p.client, p.consultant, p.contractor,\n"
    "        p.currency, p.status, COALESCE(c.type, 'remeasured'), c.start, c.completion, p.data_date, p.version, "
    "p.updated_at\n"
    "     FROM projects p LEFT JOIN contracts c ON c.project_id = p.id\n"
    "     WHERE p.deleted_at IS NULL";

// Columns 0-15 of kSummarySelect.
ProjectSummary project_summary_row(const Statement& row);

// One live project; unknown or deleted is notFound "Project not found.".
Result<ProjectSummary> load_project(Connection& conn, std::int32_t id);

// The live projects a user sees, by code: every one for an administrator, else
// those the user is a member of.
Result<std::vector<ProjectSummary>> list_visible_projects(Connection& conn, std::int32_t user_id, bool is_admin);

// The EPS node must be live ("EPS node not found."), then clean_project_input.
Result<ProjectInput> validate_project_input(Connection& conn, const ProjectInput& input);

// Inserts the projects, project_settings (schema defaults), contracts and owner
// project_members rows of a cleaned input; returns the new id. A live code
// already taken is invalid "Another project already uses this code.".
Result<std::int32_t> insert_project_rows(Connection& conn, std::int32_t owner_id, const ProjectInput& input);

// Writes the cleaned input over a live project; the contract type and dates go
// to its contracts row, when it has one (a project without one is left so). The
// version is not touched: the caller runs inside the project write path.
Result<void> update_project_rows(Connection& conn, std::int32_t id, const ProjectInput& input);

// Marks the project deleted and raises its version; nothing else changes.
Result<void> soft_delete_project(Connection& conn, std::int32_t id);

}  // namespace kv
