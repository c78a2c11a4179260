/*
 * Guards for writes to site records: one checks the item a record refers to, the other the record
 * itself.
 */
#include "repo/site/records.hpp"

#include "repo/sql.hpp"

namespace kv {

namespace {

constexpr std::string_view kItemInProject =
    "SELECT EXISTS(SELECT 1 FROM boq_items WHERE id = ?1 AND project_id = ?2 AND deleted_at IS NULL)";

}  // namespace

Result<void> item_in_project(Connection& conn, std::int32_t project_id, std::int32_t item_id) {
  Statement stmt = KV_TRY(single(conn, kItemInProject, item_id, project_id));
  // EXISTS yields a row either way, so the value decides.
  if (stmt.column_int64(0) == 0) return fail(CommandError::not_found(kBoqItemNotFound));
  return ok();
}

Result<void> record_of_project(Connection& conn, ProjectTable table, std::int32_t id, std::int32_t project_id,
                               std::string_view foreign_message) {
  // A failed lookup returns its own error first; foreign_message is for a record found in another
  // project.
  if (KV_TRY(row_project(conn, table, id)) != project_id) {
    return fail(CommandError::not_found(foreign_message));
  }
  return ok();
}

}  // namespace kv
