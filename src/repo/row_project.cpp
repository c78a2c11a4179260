/*
 * Finds the project a row belongs to, for a fixed set of tables, each with its own query.
 * row_project turns an enumerator into a table name and passes it through find_row_project to
 * find_row_owner, which picks the query and runs it. Three outcomes are kept apart on the way: a
 * table without a query is a database error, a row not found is an empty optional, and a row whose
 * project is NULL still has an owner. Only row_project turns an empty result into a not-found
 * error.
 */
#include "repo/row_project.hpp"

#include "repo/sql.hpp"

namespace kv {

namespace {

// One table whose rows belong to a project, and the query of a row's project
// (?1 the row's id): no row when the commands that work on the row take it as
// missing.
struct RowProject {
  std::string_view table;
  std::string_view query;
};

// Each query must take the row's id as ?1 and give the project in its first column, as
// find_row_owner relies on both. Tables without a project of their own reach it through a parent,
// and where the join also tests the parent's deleted_at, a live quote line in a deleted package
// counts as missing. The tests differ on purpose of the table: period_payments ignores whether its
// period is deleted, and audit_runs and issues have no deletion test.
constexpr RowProject kRowProjects[] = {
    {"audit_runs", "SELECT project_id FROM audit_runs WHERE id = ?1"},
    {"bills", "SELECT project_id FROM bills WHERE id = ?1 AND deleted_at IS NULL"},
    {"code_types", "SELECT project_id FROM code_types WHERE id = ?1 AND deleted_at IS NULL"},
    {"code_values",
     "SELECT t.project_id FROM code_values v JOIN code_types t ON t.id = v.type_id AND t.deleted_at IS NULL "
     "WHERE v.id = ?1"},
    {"boq_items", "SELECT project_id FROM boq_items WHERE id = ?1 AND deleted_at IS NULL"},
    {"eng_deliverables",
     "SELECT s.project_id FROM eng_deliverables d JOIN eng_stages s ON s.id = d.stage_id AND s.deleted_at IS NULL "
     "WHERE d.id = ?1 AND d.deleted_at IS NULL"},
    {"eng_stages", "SELECT project_id FROM eng_stages WHERE id = ?1 AND deleted_at IS NULL"},
    {"expenses", "SELECT project_id FROM expenses WHERE id = ?1 AND deleted_at IS NULL"},
    {"inspection_requests", "SELECT project_id FROM inspection_requests WHERE id = ?1 AND deleted_at IS NULL"},
    {"issues", "SELECT project_id FROM issues WHERE id = ?1"},
    {"measurement_sheets", "SELECT project_id FROM measurement_sheets WHERE id = ?1 AND deleted_at IS NULL"},
    {"milestones", "SELECT project_id FROM milestones WHERE id = ?1 AND deleted_at IS NULL"},
    {"notices", "SELECT project_id FROM notices WHERE id = ?1 AND deleted_at IS NULL"},
    {"period_payments",
     "SELECT p.project_id FROM period_payments pp JOIN periods p ON p.id = pp.period_id "
     "WHERE pp.id = ?1 AND pp.deleted_at IS NULL"},
    {"periods", "SELECT project_id FROM periods WHERE id = ?1 AND deleted_at IS NULL"},
    {"positions", "SELECT project_id FROM positions WHERE id = ?1 AND deleted_at IS NULL"},
    {"ps_instructions", "SELECT project_id FROM ps_instructions WHERE id = ?1 AND deleted_at IS NULL"},
    {"quote_lines",
     "SELECT p.project_id FROM quote_lines l JOIN quote_packages p ON p.id = l.package_id AND p.deleted_at IS NULL "
     "WHERE l.id = ?1 AND l.deleted_at IS NULL"},
    {"quote_packages", "SELECT project_id FROM quote_packages WHERE id = ?1 AND deleted_at IS NULL"},
    {"quote_suppliers",
     "SELECT p.project_id FROM quote_suppliers s JOIN quote_packages p ON p.id = s.package_id AND p.deleted_at IS NULL "
     "WHERE s.id = ?1 AND s.deleted_at IS NULL"},
    {"rate_analyses", "SELECT project_id FROM rate_analyses WHERE id = ?1 AND deleted_at IS NULL"},
    {"rate_analysis_lines",
     "SELECT a.project_id FROM rate_analysis_lines l JOIN rate_analyses a ON a.id = l.analysis_id "
     "AND a.deleted_at IS NULL WHERE l.id = ?1"},
    {"register_rows", "SELECT project_id FROM register_rows WHERE id = ?1 AND deleted_at IS NULL"},
    {"sc_certificates",
     "SELECT s.project_id FROM sc_certificates c JOIN subcontracts s ON s.id = c.subcontract_id "
     "AND s.deleted_at IS NULL WHERE c.id = ?1 AND c.deleted_at IS NULL"},
    {"sc_payments",
     "SELECT s.project_id FROM sc_payments p JOIN subcontracts s ON s.id = p.subcontract_id "
     "AND s.deleted_at IS NULL WHERE p.id = ?1 AND p.deleted_at IS NULL"},
    {"resources", "SELECT project_id FROM resources WHERE id = ?1 AND deleted_at IS NULL"},
    {"schedules", "SELECT project_id FROM schedules WHERE id = ?1 AND deleted_at IS NULL"},
    {"staff", "SELECT project_id FROM staff WHERE id = ?1 AND deleted_at IS NULL"},
    {"subcontracts", "SELECT project_id FROM subcontracts WHERE id = ?1 AND deleted_at IS NULL"},
    {"subcontract_lines",
     "SELECT s.project_id FROM subcontract_lines l JOIN subcontracts s ON s.id = l.subcontract_id "
     "AND s.deleted_at IS NULL WHERE l.id = ?1 AND l.deleted_at IS NULL"},
    {"udfs", "SELECT project_id FROM udfs WHERE id = ?1 AND deleted_at IS NULL"},
    {"variation_items",
     "SELECT v.project_id FROM variation_items l JOIN variations v ON v.id = l.variation_id AND v.deleted_at IS NULL "
     "WHERE l.id = ?1"},
    {"variations", "SELECT project_id FROM variations WHERE id = ?1 AND deleted_at IS NULL"},
};

// Names are compared exactly. The pointer leads into the constant table, so it stays valid; null
// means the table has no query.
const RowProject* find_table(std::string_view table) {
  for (const RowProject& row : kRowProjects) {
    if (row.table == table) return &row;
  }
  return nullptr;
}

// Each name must be spelled as in kRowProjects, since the two are matched only at run time: a
// difference would compile and then fail every lookup for that table.
std::string_view table_name(ProjectTable table) {
  switch (table) {
    case ProjectTable::InspectionRequests: return "inspection_requests";
    case ProjectTable::MeasurementSheets: return "measurement_sheets";
    case ProjectTable::Positions: return "positions";
    case ProjectTable::Staff: return "staff";
    case ProjectTable::Expenses: return "expenses";
    case ProjectTable::Variations: return "variations";
    case ProjectTable::Bills: return "bills";
    case ProjectTable::BoqItems: return "boq_items";
    case ProjectTable::PsInstructions: return "ps_instructions";
    case ProjectTable::Milestones: return "milestones";
    case ProjectTable::EngStages: return "eng_stages";
  }
  // Reached only by a value outside the enumerators; the blank name matches no entry, so the
  // lookup ends in the unknown-table error.
  return {};
}

}  // namespace

// Needs no connection, so a table name that comes as text can be tested before find_row_owner
// would answer it with an error.
bool knows_row_table(std::string_view table) { return find_table(table) != nullptr; }

Result<std::optional<RowOwner>> find_row_owner(Connection& conn, std::string_view table, std::int32_t id) {
  const RowProject* known = find_table(table);
  // An error and not an empty result, so that a table lacking a query is not taken for a missing
  // row.
  if (!known) return fail(CommandError::database("No project lookup for the table " + std::string(table) + "."));
  // The table name only selects one of the fixed query texts and never becomes part of the SQL;
  // the id is bound as a value.
  Statement stmt = KV_TRY(bound(conn, known->query, id));
  // One step is enough, as the queries look for a single id.
  if (!KV_TRY(next_row(stmt))) return std::optional<RowOwner>();
  // The row exists but names no project, so the caller gets an owner with its default contents,
  // which differs from the empty optional for a missing row.
  if (stmt.is_null(0)) return std::optional<RowOwner>(RowOwner{});
  return std::optional<RowOwner>(RowOwner{stmt.column_int32(0)});
}

// Passes on the owner's project_id as it is; a caller that must tell a missing row from one
// without a project should use find_row_owner.
Result<std::optional<std::int32_t>> find_row_project(Connection& conn, std::string_view table, std::int32_t id) {
  const std::optional<RowOwner> owner = KV_TRY(find_row_owner(conn, table, id));
  if (!owner) return std::optional<std::int32_t>();
  return owner->project_id;
}

Result<std::int32_t> row_project(Connection& conn, ProjectTable table, std::int32_t id) {
  auto found = KV_TRY(find_row_project(conn, table_name(table), id));
  // An empty result becomes an error here, so callers of row_project get either a project id or a
  // failure and have no optional to test.
  if (!found) return fail(CommandError::not_found(kRecordNotFound));
  return *found;
}

}  // namespace kv
