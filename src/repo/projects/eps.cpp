/*
 * Reads and writes eps_nodes with one SQL statement per function. Deleting only stamps deleted_at,
 * so the list, existence, sort and count queries filter on it, while reads and updates by id reach
 * deleted rows too. The writes check nothing about the tree, so the caller settles beforehand,
 * with the reads here, that a node is live, that its new parent fits and that it is empty.
 */
#include "repo/projects/eps.hpp"

#include "base/clock.hpp"
#include "base/ulid.hpp"
#include "repo/sql.hpp"

namespace kv {

namespace {

}  // namespace

// Siblings may share a sort value, so name settles ties. The order runs over the whole table, and
// siblings come out in order once the rows are grouped by parent_id.
constexpr std::string_view kListNodes =
    "SELECT id, parent_id, name, sort FROM eps_nodes WHERE deleted_at IS NULL ORDER BY sort, name";

Result<std::vector<EpsNode>> list_eps_nodes(Connection& conn) {
  Statement stmt = KV_TRY(bound(conn, kListNodes));
  std::vector<EpsNode> nodes;
  while (KV_TRY(next_row(stmt))) {
    // Filled by position: the SELECT's column order must stay that of EpsNode's members.
    nodes.push_back({stmt.column_int32(0), stmt.column_opt_int32(1), stmt.column_text(2), stmt.column_int32(3)});
  }
  return nodes;
}

constexpr std::string_view kNodeExists = "SELECT 1 FROM eps_nodes WHERE id = ?1 AND deleted_at IS NULL";

Result<void> eps_node_exists(Connection& conn, std::int32_t id) {
  Statement stmt = KV_TRY(bound(conn, kNodeExists, id));
  if (!KV_TRY(next_row(stmt))) return fail(CommandError::not_found(kEpsNodeNotFound));
  return ok();
}

// IS is used because `= NULL` matches nothing, and a null ?1 has to find the top level. MAX over
// no rows is NULL, turned into -1, so the first sibling gets 0; live sorts 0, 1 and 4 give 5,
// leaving gaps unfilled.
constexpr std::string_view kNextSort =
    "SELECT COALESCE(MAX(sort), -1) + 1 FROM eps_nodes WHERE parent_id IS ?1 AND deleted_at IS NULL";

Result<std::int32_t> next_eps_sort(Connection& conn, std::optional<std::int32_t> parent_id) {
  Statement stmt = KV_TRY(single(conn, kNextSort, parent_id));
  return stmt.column_int32(0);
}

constexpr std::string_view kInsertNode =
    "INSERT INTO eps_nodes (uuid, parent_id, name, sort, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?5)";

Result<std::int32_t> insert_eps_node(Connection& conn, std::optional<std::int32_t> parent_id,
                                     const std::string& name, std::int32_t sort) {
  KV_CHECK(execute(conn, kInsertNode, new_ulid(), parent_id, name, sort, now_rfc3339()));
  // Read straight after the insert, since another insert on this connection would replace the
  // value.
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

constexpr std::string_view kNodeName = "SELECT name FROM eps_nodes WHERE id = ?1";

Result<std::string> eps_node_name(Connection& conn, std::int32_t id) {
  Statement stmt = KV_TRY(single(conn, kNodeName, id));
  return stmt.column_text(0);
}

constexpr std::string_view kNodeParent = "SELECT parent_id FROM eps_nodes WHERE id = ?1";

// None means the top level, which ends a walk up the tree; a missing row is an error instead, so
// the two cannot be confused.
Result<std::optional<std::int32_t>> eps_node_parent(Connection& conn, std::int32_t id) {
  Statement stmt = KV_TRY(single(conn, kNodeParent, id));
  return stmt.column_opt_int32(0);
}

constexpr std::string_view kRenameNode = "UPDATE eps_nodes SET name = ?2, updated_at = ?3 WHERE id = ?1";

Result<void> rename_eps_node(Connection& conn, std::int32_t id, const std::string& name) {
  return execute(conn, kRenameNode, id, name, now_rfc3339());
}

// Parent and sort change together because a sort only has meaning among the siblings of one
// parent.
constexpr std::string_view kMoveNode =
    "UPDATE eps_nodes SET parent_id = ?2, sort = ?3, updated_at = ?4 WHERE id = ?1";

Result<void> set_eps_parent(Connection& conn, std::int32_t id, std::optional<std::int32_t> parent_id,
                            std::int32_t sort) {
  return execute(conn, kMoveNode, id, parent_id, sort, now_rfc3339());
}

// Adding two scalar subqueries gives exactly one row, even for an unknown id: 2 child nodes and 3
// projects give 5, nothing gives 0.
constexpr std::string_view kCountContents =
    "SELECT (SELECT COUNT(*) FROM eps_nodes WHERE parent_id = ?1 AND deleted_at IS NULL)\n"
    "              + (SELECT COUNT(*) FROM projects WHERE eps_node_id = ?1 AND deleted_at IS NULL)";

Result<std::int64_t> count_eps_contents(Connection& conn, std::int32_t id) {
  Statement stmt = KV_TRY(single(conn, kCountContents, id));
  return stmt.column_int64(0);
}

constexpr std::string_view kCountTopLevel =
    "SELECT COUNT(*) FROM eps_nodes WHERE parent_id IS NULL AND deleted_at IS NULL";

Result<std::int64_t> count_top_level_eps_nodes(Connection& conn) {
  Statement stmt = KV_TRY(single(conn, kCountTopLevel));
  return stmt.column_int64(0);
}

constexpr std::string_view kDeleteNode = "UPDATE eps_nodes SET deleted_at = ?2, updated_at = ?2 WHERE id = ?1";

Result<void> soft_delete_eps_node(Connection& conn, std::int32_t id) {
  return execute(conn, kDeleteNode, id, now_rfc3339());
}

}  // namespace kv
