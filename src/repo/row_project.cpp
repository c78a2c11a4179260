#include "repo/row_project.hpp"

#include "repo/sql.hpp"

namespace kv {

namespace {

std::string_view project_query(ProjectTable table) {
  switch (table) {
    case ProjectTable::InspectionRequests:
      return "SELECT project_id FROM inspection_requests WHERE id = ?1 AND deleted_at IS NULL";
    case ProjectTable::MeasurementSheets:
      return "SELECT project_id FROM measurement_sheets WHERE id = ?1 AND deleted_at IS NULL";
    case ProjectTable::Positions: return "SELECT project_id FROM positions WHERE id = ?1 AND deleted_at IS NULL";
    case ProjectTable::Staff: return "SELECT project_id FROM staff WHERE id = ?1 AND deleted_at IS NULL";
    case ProjectTable::Expenses: return "SELECT project_id FROM expenses WHERE id = ?1 AND deleted_at IS NULL";
    case ProjectTable::Variations: return "SELECT project_id FROM variations WHERE id = ?1 AND deleted_at IS NULL";
    case ProjectTable::Bills: return "SELECT project_id FROM bills WHERE id = ?1 AND deleted_at IS NULL";
    case ProjectTable::BoqItems: return "SELECT project_id FROM boq_items WHERE id = ?1 AND deleted_at IS NULL";
    case ProjectTable::PsInstructions:
      return "SELECT project_id FROM ps_instructions WHERE id = ?1 AND deleted_at IS NULL";
    case ProjectTable::Milestones: return "SELECT project_id FROM milestones WHERE id = ?1 AND deleted_at IS NULL";
    case ProjectTable::EngStages: return "SELECT project_id FROM eng_stages WHERE id = ?1 AND deleted_at IS NULL";
  }
  return {};
}

}  // namespace

Result<std::int32_t> row_project(Connection& conn, ProjectTable table, std::int32_t id) {
  Statement stmt = KV_TRY(bound(conn, project_query(table), id));
  if (!KV_TRY(next_row(stmt))) return fail(CommandError::not_found(kRecordNotFound));
  return stmt.column_int32(0);
}

}  // namespace kv
