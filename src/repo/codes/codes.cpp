/*
 * Stores and looks up code types with their values, user-defined fields and resources, and severs
 * their links to items when they go. Listing for a project merges its own definitions with those
 * whose project_id is NULL, which belong to the whole workspace. The project lookups share one
 * helper that keeps "no such row" apart from "no project", so a caller can tell whose definition
 * it is about to change. Deleting a type, a value or a resource takes two statements, one for the
 * definition and one for the items using it, which must succeed or fail together. Updates and
 * deletes go by id alone and succeed even when no row matches, so existence and rights have to be
 * settled beforehand.
 */
#include "repo/codes/codes.hpp"

#include <nlohmann/json.hpp>

#include "base/clock.hpp"
#include "base/ulid.hpp"
#include "repo/json_record.hpp"
#include "repo/sql.hpp"

namespace kv {

namespace {

// The project id of the one row the lookup finds, or `missing` as notFound.
Result<std::optional<std::int32_t>> owner(Connection& conn, std::string_view sql, std::int32_t id,
                                          std::string_view missing) {
  Statement stmt = KV_TRY(bound(conn, sql, id));
  // No row is an error, while a row with a NULL project_id is a success holding an empty optional.
  // Callers must not read that empty optional as "not found".
  if (!KV_TRY(next_row(stmt))) return fail(CommandError::not_found(std::string(missing)));
  return stmt.column_opt_int32(0);
}

}  // namespace

// --- Code types and values ------------------------------------------------------

constexpr std::string_view kListTypes =
    "SELECT id, project_id, name FROM code_types WHERE deleted_at IS NULL AND (project_id IS NULL OR project_id = ?1) "
    "ORDER BY project_id IS NOT NULL, sort, name, id";
// Parents and children come back in one flat list; parent_id is the only trace of the tree, and a
// child can come before its parent.
constexpr std::string_view kListValues =
    "SELECT id, type_id, parent_id, code, description FROM code_values WHERE type_id = ?1 AND deleted_at IS NULL "
    "ORDER BY sort, code, id";

// Types are read completely first, and the inner block ends that statement before the value
// queries begin. Each type then costs one more query, so three types take four statements.
// Workspace types come first because "project_id IS NOT NULL" is 0 for them and 1 for project
// types.
Result<std::vector<CodeTypeRow>> list_code_types(Connection& conn, std::int32_t project_id) {
  std::vector<CodeTypeRow> types;
  {
    Statement stmt = KV_TRY(bound(conn, kListTypes, project_id));
    while (KV_TRY(next_row(stmt))) types.push_back({stmt.column_int32(0), stmt.column_opt_int32(1), stmt.column_text(2), {}});
  }
  for (CodeTypeRow& type : types) {
    Statement stmt = KV_TRY(bound(conn, kListValues, type.id));
    type.values = KV_TRY(read_rows<CodeValueRow>(stmt));
  }
  return types;
}

constexpr std::string_view kTypeProject = "SELECT project_id FROM code_types WHERE id = ?1 AND deleted_at IS NULL";

Result<std::optional<std::int32_t>> code_type_project(Connection& conn, std::int32_t type_id) {
  return owner(conn, kTypeProject, type_id, kCodeTypeNotFound);
}

// There is no deleted_at test, unlike in kTypeProject, so a value that is already deleted still
// leads to its type.
constexpr std::string_view kValueType = "SELECT type_id FROM code_values WHERE id = ?1";

Result<std::int32_t> code_value_type(Connection& conn, std::int32_t value_id) {
  Statement stmt = KV_TRY(single(conn, kValueType, value_id));
  return stmt.column_int32(0);
}

constexpr std::string_view kInsertType =
    "INSERT INTO code_types (uuid, project_id, name, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)";

// An empty project_id is stored as NULL, which makes the type visible from every project in
// list_code_types.
Result<std::int32_t> insert_code_type(Connection& conn, std::optional<std::int32_t> project_id,
                                      const std::string& name) {
  KV_CHECK(execute(conn, kInsertType, new_ulid(), project_id, name, now_rfc3339()));
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

constexpr std::string_view kRenameType = "UPDATE code_types SET name = ?2, updated_at = ?3 WHERE id = ?1";

Result<void> rename_code_type(Connection& conn, std::int32_t type_id, const std::string& name) {
  return execute(conn, kRenameType, type_id, name, now_rfc3339());
}

// The type's values are not marked. They drop out of list_code_types because that function asks
// for values of live types only.
constexpr std::string_view kDeleteType = "UPDATE code_types SET deleted_at = ?2 WHERE id = ?1";
// Assignments carry type_id themselves, so those of all the type's values go without a join. These
// rows are really removed, so clearing deleted_at later would not bring them back.
constexpr std::string_view kDeleteTypeCodes = "DELETE FROM boq_item_codes WHERE type_id = ?1";

Result<void> delete_code_type(Connection& conn, std::int32_t type_id) {
  KV_CHECK(execute(conn, kDeleteType, type_id, now_rfc3339()));
  return execute(conn, kDeleteTypeCodes, type_id);
}

// Both sides are upper-cased, so "a1" collides with "A1". A deleted value frees its code. No id is
// excluded, so asking about a value's own current code answers true; an edit that keeps the code
// must allow for that.
constexpr std::string_view kCodeTaken =
    "SELECT EXISTS(SELECT 1 FROM code_values WHERE type_id = ?1 AND upper(code) = upper(?2) AND deleted_at IS NULL)";

Result<bool> code_taken(Connection& conn, std::int32_t type_id, const std::string& code) {
  Statement stmt = KV_TRY(single(conn, kCodeTaken, type_id, code));
  return stmt.column_int64(0) != 0;
}

constexpr std::string_view kInsertValue =
    "INSERT INTO code_values (uuid, type_id, parent_id, code, description, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)";

Result<std::int32_t> insert_code_value(Connection& conn, std::int32_t type_id, std::optional<std::int32_t> parent_id,
                                       const std::string& code, const std::string& description) {
  KV_CHECK(execute(conn, kInsertValue, new_ulid(), type_id, parent_id, code, description, now_rfc3339()));
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

// Type and parent are left alone, so an edit cannot move a value within the tree. Uniqueness of
// the code is not tested here; code_taken answers that separately.
constexpr std::string_view kUpdateValue =
    "UPDATE code_values SET code = ?2, description = ?3, updated_at = ?4 WHERE id = ?1";

Result<void> update_code_value(Connection& conn, std::int32_t value_id, const std::string& code,
                               const std::string& description) {
  return execute(conn, kUpdateValue, value_id, code, description, now_rfc3339());
}

constexpr std::string_view kDeleteValue = "UPDATE code_values SET deleted_at = ?2 WHERE id = ?1";
constexpr std::string_view kDeleteValueCodes = "DELETE FROM boq_item_codes WHERE value_id = ?1";

// Children keep their parent_id, so list_code_types can return a value whose parent is absent from
// the list. Code that builds a tree from it must cope with such orphans.
Result<void> delete_code_value(Connection& conn, std::int32_t value_id) {
  KV_CHECK(execute(conn, kDeleteValue, value_id, now_rfc3339()));
  return execute(conn, kDeleteValueCodes, value_id);
}

// Each: a live item of a project without a project_members row for the user ?2.
constexpr std::string_view kTypeCarried =
    "SELECT EXISTS(SELECT 1 FROM boq_item_codes c JOIN boq_items i ON i.id = c.item_id WHERE c.type_id = ?1 AND "
    "i.deleted_at IS NULL AND NOT EXISTS (SELECT 1 FROM project_members m WHERE m.project_id = i.project_id AND "
    "m.user_id = ?2))";
constexpr std::string_view kValueCarried =
    "SELECT EXISTS(SELECT 1 FROM boq_item_codes c JOIN boq_items i ON i.id = c.item_id WHERE c.value_id = ?1 AND "
    "i.deleted_at IS NULL AND NOT EXISTS (SELECT 1 FROM project_members m WHERE m.project_id = i.project_id AND "
    "m.user_id = ?2))";
// An item points at its resource directly, so no join through boq_item_codes is needed here.
constexpr std::string_view kResourceCarried =
    "SELECT EXISTS(SELECT 1 FROM boq_items i WHERE i.resource_id = ?1 AND i.deleted_at IS NULL AND NOT EXISTS "
    "(SELECT 1 FROM project_members m WHERE m.project_id = i.project_id AND m.user_id = ?2))";

// All three queries take the id as ?1 and the user as ?2, so one call serves them. If a type is
// used by live items in projects 1 and 2 and the user belongs only to project 1, the item in
// project 2 has no membership row and the answer is true. The last branch takes whatever is
// neither CodeType nor CodeValue, so a new enumerator needs its own case.
Result<bool> carried_outside_membership(Connection& conn, Carried what, std::int32_t id, std::int32_t user_id) {
  std::string_view sql = what == Carried::CodeType ? kTypeCarried
                         : what == Carried::CodeValue ? kValueCarried
                                                      : kResourceCarried;
  Statement stmt = KV_TRY(single(conn, sql, id, user_id));
  return stmt.column_int64(0) != 0;
}

// --- User-defined fields ----------------------------------------------------------

constexpr std::string_view kListUdfs =
    "SELECT id, project_id, name, type, options FROM udfs WHERE deleted_at IS NULL AND "
    "(project_id IS NULL OR project_id = ?1) ORDER BY sort, name, id";

Result<std::vector<UdfRow>> list_udfs(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn, kListUdfs, project_id));
  std::vector<UdfRow> rows;
  // Rows are built by hand because options is stored as JSON text and has to go through
  // stored_text_list; the other columns are taken by position.
  while (KV_TRY(next_row(stmt))) {
    rows.push_back({stmt.column_int32(0), stmt.column_opt_int32(1), stmt.column_text(2), stmt.column_text(3),
                    stored_text_list(stmt.column_text(4))});
  }
  return rows;
}

constexpr std::string_view kInsertUdf =
    "INSERT INTO udfs (uuid, project_id, name, type, options, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)";

Result<std::int32_t> insert_udf(Connection& conn, std::optional<std::int32_t> project_id, const std::string& name,
                                const std::string& kind, const std::vector<std::string>& options) {
  // The -1 gives JSON without line breaks, and an empty list becomes "[]". The replace handler
  // swaps invalid UTF-8 for the replacement character, where the default handler would throw an
  // exception past the Result error path.
  const std::string json = nlohmann::json(options).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  KV_CHECK(execute(conn, kInsertUdf, new_ulid(), project_id, name, kind, json, now_rfc3339()));
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

constexpr std::string_view kUdfProject = "SELECT project_id FROM udfs WHERE id = ?1 AND deleted_at IS NULL";

Result<std::optional<std::int32_t>> udf_project(Connection& conn, std::int32_t udf_id) {
  return owner(conn, kUdfProject, udf_id, kFieldNotFound);
}

constexpr std::string_view kDeleteUdf = "UPDATE udfs SET deleted_at = ?2 WHERE id = ?1";

// One statement is enough, since values already entered for the field are kept. The field
// disappears from list_udfs, and udf_project then answers not found.
Result<void> delete_udf(Connection& conn, std::int32_t udf_id) {
  return execute(conn, kDeleteUdf, udf_id, now_rfc3339());
}

// --- Resources ---------------------------------------------------------------------

constexpr std::string_view kListResources =
    "SELECT id, project_id, name, role FROM resources WHERE deleted_at IS NULL AND "
    "(project_id IS NULL OR project_id = ?1) ORDER BY name, id";

Result<std::vector<ResourceRow>> list_resources(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn, kListResources, project_id));
  return read_rows<ResourceRow>(stmt);
}

constexpr std::string_view kInsertResource =
    "INSERT INTO resources (uuid, project_id, name, role, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?5)";

// As with types, an empty project_id makes a resource of the whole workspace.
Result<std::int32_t> insert_resource(Connection& conn, std::optional<std::int32_t> project_id,
                                     const std::string& name, const std::string& role) {
  KV_CHECK(execute(conn, kInsertResource, new_ulid(), project_id, name, role, now_rfc3339()));
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

constexpr std::string_view kResourceProject = "SELECT project_id FROM resources WHERE id = ?1 AND deleted_at IS NULL";

Result<std::optional<std::int32_t>> resource_project(Connection& conn, std::int32_t resource_id) {
  return owner(conn, kResourceProject, resource_id, kResourceNotFound);
}

constexpr std::string_view kDeleteResource = "UPDATE resources SET deleted_at = ?2 WHERE id = ?1";
// Without a deleted_at test this also clears deleted items, so one that is restored later does not
// point at a deleted resource.
constexpr std::string_view kDetachResource = "UPDATE boq_items SET resource_id = NULL WHERE resource_id = ?1";

// Once both statements have run, no item refers to the resource, and carried_outside_membership
// answers false for it.
Result<void> delete_resource(Connection& conn, std::int32_t resource_id) {
  KV_CHECK(execute(conn, kDeleteResource, resource_id, now_rfc3339()));
  return execute(conn, kDetachResource, resource_id);
}

}  // namespace kv
