#pragma once
// A row in every table of a project file that the demo projects leave empty,
// as SQL statements for the project `p`: what the tests of the merge edit
// table by table.
#include <string>
#include <vector>

#include "base/ulid.hpp"

namespace kv::testing {

inline std::vector<std::string> rows_for_every_table(const std::string& p) {
  const std::string bill = "(SELECT MIN(id) FROM bills WHERE project_id = " + p + ")";
  const std::string item = "(SELECT MIN(id) FROM boq_items WHERE project_id = " + p + ")";
  const std::string schedule = "(SELECT MIN(id) FROM schedules WHERE project_id = " + p + ")";
  std::vector<std::string> out;
  for (const std::string& insert : std::vector<std::string>{
           "currencies (uuid, project_id, code, rate_to_base_s, date, created_at, updated_at) VALUES (?u, ?p, 'USD', "
           "37500, '2024-01-01', 't', 't')",
           "calendars (uuid, project_id, name, created_at, updated_at) VALUES (?u, ?p, 'Site', 't', 't')",
           "financial_periods (uuid, project_id, no, start, \"end\", cutoff, created_at, updated_at) VALUES (?u, ?p, 1, "
           "'2024-01-01', '2024-01-31', '2024-01-25', 't', 't')",
           "resources (uuid, project_id, name, created_at, updated_at) VALUES (?u, ?p, 'QS', 't', 't')",
           "code_types (uuid, project_id, name, created_at, updated_at) VALUES (?u, ?p, 'Zone', 't', 't')",
           "udfs (uuid, project_id, name, type, created_at, updated_at) VALUES (?u, ?p, 'Note', 'text', 't', 't')",
           "baselines (uuid, project_id, name, created_at, updated_at) VALUES (?u, ?p, 'Tender', 't', 't')",
           "contract_data (uuid, project_id, key, value, created_at, updated_at) VALUES (?u, ?p, 'employer', 'Client', "
           "'t', 't')",
           "cost_categories (project_id, key, name) VALUES (?p, 'site', 'Site costs')",
           "milestones (uuid, project_id, no, description, created_at, updated_at) VALUES (?u, ?p, 'M1', 'Handover', "
           "'t', 't')",
           "eng_settings (project_id, fee_c) VALUES (?p, 1000)",
           "eng_stages (uuid, project_id, name, created_at, updated_at) VALUES (?u, ?p, 'Concept', 't', 't')",
           "eng_references (project_id, file, imported_at) VALUES (?p, 'refs.xlsx', '2024-01-01')",
           "schedules (uuid, project_id, source_file, imported_at) VALUES (?u, ?p, 'plan.xer', '2024-01-01')",
           "schedule_mapping (project_id, code_type) VALUES (?p, 'Area')",
           "time_distribution (project_id, bill_id, month, pct_s) VALUES (?p, " + bill + ", '2024-01', 100000)",
           "period_performance (project_id, month, pv_c, ev_c, ac_c, paid_c, spi_s, cpi_s, stored_at) VALUES (?p, "
           "'2024-01', 1, 1, 1, 1, 1, 1, 't')",
           "register_settings (project_id, register, settings) VALUES (?p, 'risk', '{}')",
           "tenders (project_id, notes, updated_at) VALUES (?p, 'Tender notes', 't')",
           "tender_markups (project_id, bill_id, overheads_pct_s) VALUES (?p, " + bill + ", 5000)",
           "import_reports (project_id, kind, report, created_at) VALUES (?p, 'takeover', '{}', 't')",
           "dash_anticipated_variations (project_id, title, updated_at) VALUES (?p, 'Extra works', 't')",
           "dash_concerns (project_id, description, updated_at) VALUES (?p, 'Late design', 't')",
           "dash_remarks (project_id, text, updated_at) VALUES (?p, 'On track', 't')",
           "dash_other_info (project_id, subject, updated_at) VALUES (?p, 'Visit', 't')",
           "calendar_exceptions (calendar_id, date, description) VALUES ((SELECT id FROM calendars WHERE project_id = "
           "?p), '2024-01-01', 'Holiday')",
           "code_values (uuid, type_id, code, created_at, updated_at) VALUES (?u, (SELECT id FROM code_types WHERE "
           "project_id = ?p), 'Z1', 't', 't')",
           "boq_id_rules (bill_id, prefix) VALUES (" + bill + ", 'B')",
           "boq_item_codes (item_id, type_id, value_id) SELECT " + item + ", type_id, id FROM code_values WHERE type_id "
           "IN (SELECT id FROM code_types WHERE project_id = ?p)",
           "udf_values (udf_id, item_id, value) VALUES ((SELECT id FROM udfs WHERE project_id = ?p), " + item + ", 'red')",
           "baseline_items (baseline_id, item_uuid, bill_no, ref, description, unit, qty_s, rate_s, amount_c) VALUES "
           "((SELECT id FROM baselines WHERE project_id = ?p), 'u', '1', 'A', 'Item', 'm', 1, 1, 1)",
           "eng_deliverables (uuid, stage_id, name, created_at, updated_at) VALUES (?u, (SELECT id FROM eng_stages "
           "WHERE project_id = ?p), 'Drawings', 't', 't')",
           "sc_payments (uuid, subcontract_id, type, date, amount_c, created_at) VALUES (?u, (SELECT MIN(id) FROM "
           "subcontracts WHERE project_id = ?p), 'advance', '2024-01-01', 100, 't')",
           "schedule_wbs (schedule_id, ext_id, name) VALUES (" + schedule + ", 'W1', 'Site')",
           "schedule_activities (schedule_id, ext_id, name) VALUES (" + schedule + ", 'A1', 'Dig')",
           "schedule_relationships (schedule_id, pred_ext, succ_ext) VALUES (" + schedule + ", 'A1', 'A2')",
           "schedule_codes (schedule_id, activity_ext, type_name, value) VALUES (" + schedule + ", 'A1', 'Area', 'N')",
           "schedule_cost_months (schedule_id, activity_ext, month, cost_c) VALUES (" + schedule + ", 'A1', '2024-01', 100)",
           "qs_task_done (task_id, date, done_at) VALUES ((SELECT MIN(id) FROM qs_tasks WHERE project_id = ?p), "
           "'2024-01-01', 't')",
       }) {
    std::string text = "INSERT INTO " + insert;
    for (std::size_t at; (at = text.find("?u")) != std::string::npos;) text.replace(at, 2, "'" + new_ulid() + "'");
    for (std::size_t at; (at = text.find("?p")) != std::string::npos;) text.replace(at, 2, p);
    for (std::size_t at; (at = text.find("'t'")) != std::string::npos;) text.replace(at, 3, "'2024-01-01T00:00:00+00:00'");
    out.push_back(std::move(text));
  }
  return out;
}

}  // namespace kv::testing
