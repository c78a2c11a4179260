#include "repo/site/records.hpp"

#include "repo/sql.hpp"

namespace kv {

namespace {

std::string_view project_query(SiteTable table) {
  switch (table) {
    case SiteTable::InspectionRequests:
      return "SELECT project_id FROM inspection_requests WHERE id = ?1 AND deleted_at IS NULL";
    case SiteTable::MeasurementSheets:
      return "SELECT project_id FROM measurement_sheets WHERE id = ?1 AND deleted_at IS NULL";
    case SiteTable::Positions:
      return "SELECT project_id FROM positions WHERE id = ?1 AND deleted_at IS NULL";
    case SiteTable::Staff:
      return "SELECT project_id FROM staff WHERE id = ?1 AND deleted_at IS NULL";
    case SiteTable::Expenses:
      return "SELECT project_id FROM expenses WHERE id = ?1 AND deleted_at IS NULL";
  }
  return {};
}

constexpr std::string_view kItemInProject =
    "SELECT EXISTS(SELECT 1 FROM boq_items WHERE id = ?1 AND project_id = ?2 AND deleted_at IS NULL)";

}  // namespace

Result<std::int32_t> measure_record_project(Connection& conn, SiteTable table, std::int32_t id) {
  Statement stmt = KV_TRY(bound(conn, project_query(table), id));
  if (!KV_TRY(next_row(stmt))) return fail(CommandError::not_found(kRecordNotFound));
  return stmt.column_int32(0);
}

Result<void> item_in_project(Connection& conn, std::int32_t project_id, std::int32_t item_id) {
  Statement stmt = KV_TRY(single(conn, kItemInProject, item_id, project_id));
  if (stmt.column_int64(0) == 0) return fail(CommandError::not_found(kBoqItemNotFound));
  return ok();
}

Result<void> record_of_project(Connection& conn, SiteTable table, std::int32_t id, std::int32_t project_id,
                               std::string_view foreign_message) {
  if (KV_TRY(measure_record_project(conn, table, id)) != project_id) {
    return fail(CommandError::not_found(foreign_message));
  }
  return ok();
}

}  // namespace kv
