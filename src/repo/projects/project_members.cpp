/*
 * Lists, prunes and adds a project's memberships, and tells whether a user is live. Deleted users
 * are hidden by the join in the listing, while their membership rows stay stored.
 */
#include "repo/projects/project_members.hpp"

#include "repo/sql.hpp"

namespace kv {

constexpr std::string_view kListMembers =
    "SELECT u.id, u.name, u.username, pm.role FROM project_members pm JOIN users u ON u.id = pm.user_id\n"
    "         WHERE pm.project_id = ?1 AND u.deleted_at IS NULL ORDER BY u.name";

Result<std::vector<ProjectMember>> list_project_members(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn, kListMembers, project_id));
  std::vector<ProjectMember> out;
  while (KV_TRY(next_row(stmt))) {
    out.push_back({stmt.column_int32(0), stmt.column_text(1), stmt.column_text(2), stmt.column_text(3)});
  }
  return out;
}

// The kept user's row is not rewritten, so its role survives; if that user has no row, the project
// ends up without members.
constexpr std::string_view kRemoveMembers = "DELETE FROM project_members WHERE project_id = ?1 AND user_id != ?2";

Result<void> remove_members_except(Connection& conn, std::int32_t project_id, std::int32_t keep_user_id) {
  return execute(conn, kRemoveMembers, project_id, keep_user_id);
}

// EXISTS gives one row holding 0 or 1, so an unknown user reads as false, not as an error.
constexpr std::string_view kUserExists =
    "SELECT EXISTS(SELECT 1 FROM users WHERE id = ?1 AND deleted_at IS NULL)";

Result<bool> user_exists(Connection& conn, std::int32_t user_id) {
  Statement stmt = KV_TRY(single(conn, kUserExists, user_id));
  return stmt.column_int64(0) != 0;
}

// A row that breaks uniqueness is skipped, so adding the owner again does not turn the role into
// 'member'.
constexpr std::string_view kAddMember =
    "INSERT OR IGNORE INTO project_members (project_id, user_id, role) VALUES (?1, ?2, 'member')";

Result<void> add_project_member(Connection& conn, std::int32_t project_id, std::int32_t user_id) {
  return execute(conn, kAddMember, project_id, user_id);
}

}  // namespace kv
