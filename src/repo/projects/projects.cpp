/*
 * Reads project summaries and writes the rows a project is made of, spread over projects,
 * project_settings, contracts and project_members. The reads share one SELECT with different
 * endings and one reader that maps columns by position. Input passes through
 * validate_project_input first, and its cleaned result is what the insert and update take. Those
 * two run several statements and open no transaction, so only a transaction of the caller makes
 * them all or nothing.
 */
#include "repo/projects/projects.hpp"

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/ulid.hpp"
#include "repo/projects/eps.hpp"
#include "repo/project_version.hpp"
#include "repo/sql.hpp"

namespace kv {

// Columns are matched by position, so kSummarySelect and the description of ProjectSummary must
// change together. The row check compares only the number of columns; two swapped columns of the
// same type would pass it.
ProjectSummary project_summary_row(const Statement& row) { return read_row<ProjectSummary>(row); }

// The same text as kSummarySelect with the suffix, built once.
static const std::string kSelectOne = std::string(kSummarySelect) + " AND p.id = ?1";
static const std::string kSelectAll = std::string(kSummarySelect) + " ORDER BY p.code";
// Membership is tested in a subquery, not a join, so the columns stay those of the summary and no
// project is repeated.
static const std::string kSelectMember =
    std::string(kSummarySelect) +
    " AND p.id IN (SELECT project_id FROM project_members WHERE user_id = ?1) ORDER BY p.code";

Result<ProjectSummary> load_project(Connection& conn, std::int32_t id) {
  Statement stmt = KV_TRY(bound(conn, kSelectOne, id));
  if (!KV_TRY(next_row(stmt))) return fail(CommandError::not_found(kProjectNotFound));
  return project_summary_row(stmt);
}

Result<std::vector<ProjectSummary>> list_visible_projects(Connection& conn, std::int32_t user_id, bool is_admin) {
  // The administrator's statement has no placeholder, so user_id is bound only for the member
  // query.
  Statement stmt = KV_TRY(is_admin ? bound(conn, kSelectAll) : bound(conn, kSelectMember, user_id));
  return read_rows<ProjectSummary>(stmt);
}

Result<ProjectInput> validate_project_input(Connection& conn, const ProjectInput& input) {
  // Checked first, so an input with both a missing node and bad fields is refused for the node.
  KV_CHECK(eps_node_exists(conn, input.eps_node_id));
  return clean_project_input(input);
}

constexpr std::string_view kInsertProject =
    "INSERT INTO projects (uuid, eps_node_id, code, name, client, consultant, contractor, currency, status, "
    "created_at, updated_at)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10)";
constexpr std::string_view kInsertSettings = "INSERT INTO project_settings (project_id) VALUES (?1)";
constexpr std::string_view kInsertContract =
    "INSERT INTO contracts (project_id, type, start, completion) VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kInsertOwner =
    "INSERT INTO project_members (project_id, user_id, role) VALUES (?1, ?2, 'owner')";

Result<std::int32_t> insert_project_rows(Connection& conn, std::int32_t owner_id, const ProjectInput& in) {
  KV_CHECK(execute(conn, kInsertProject, new_ulid(), in.eps_node_id, in.code, in.name, in.client, in.consultant,
                   in.contractor, in.currency, in.status, now_rfc3339()));
  // Taken before the next inserts, which can change the connection's last rowid; the three rows
  // below all hang on this id.
  auto id = static_cast<std::int32_t>(conn.last_insert_rowid());
  KV_CHECK(execute(conn, kInsertSettings, id));
  KV_CHECK(execute(conn, kInsertContract, id, in.contract_type, in.start, in.completion));
  KV_CHECK(execute(conn, kInsertOwner, id, owner_id));
  return id;
}

constexpr std::string_view kUpdateProject =
    "UPDATE projects SET eps_node_id = ?2, code = ?3, name = ?4, client = ?5, consultant = ?6, contractor = ?7,\n"
    "             currency = ?8, status = ?9, updated_at = ?10\n"
    "         WHERE id = ?1 AND deleted_at IS NULL";
// Matches on project_id alone, without the deleted_at test of the statement above, so the caller
// must already know the project is live.
constexpr std::string_view kUpdateContract =
    "UPDATE contracts SET type = ?2, start = ?3, completion = ?4 WHERE project_id = ?1";

Result<void> update_project_rows(Connection& conn, std::int32_t id, const ProjectInput& in) {
  KV_CHECK(execute(conn, kUpdateProject, id, in.eps_node_id, in.code, in.name, in.client, in.consultant,
                   in.contractor, in.currency, in.status, now_rfc3339()));
  return execute(conn, kUpdateContract, id, in.contract_type, in.start, in.completion);
}

// Raising the version makes a change prepared before the deletion stale: one expecting 7 no longer
// matches the stored 8.
constexpr std::string_view kDeleteProject =
    "UPDATE projects SET deleted_at = ?2, updated_at = ?2, version = version + 1 WHERE id = ?1";

Result<void> soft_delete_project(Connection& conn, std::int32_t id) {
  return execute(conn, kDeleteProject, id, now_rfc3339());
}

}  // namespace kv
