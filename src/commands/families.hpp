/*
 * Declares the functions that fill the command table, one for each family. They share one shape:
 * the list comes in by reference and nothing is returned, so adding to the list is how a family
 * hands over its commands. A declaration registers nothing by itself; the commands exist only once
 * the function is called with the table. The dashboard's two families have a header of their own,
 * commands/dashboard_family.hpp.
 */
#pragma once
// Each command family appends its table entries; commands/table.cpp joins them.
#include "base/command.hpp"

namespace kv {
// The order of these lines has no effect; the order of entries in the table follows the order of
// the calls. A new family needs its declaration, a definition with this same signature in
// namespace kv, and a call. Without the definition the call compiles but does not link.
void add_system_commands(CommandList& table);
void add_workspace_commands(CommandList& table);
void add_job_commands(CommandList& table);
void add_backup_commands(CommandList& table);
void add_boq_commands(CommandList& table);
void add_workbook_commands(CommandList& table);
void add_eps_commands(CommandList& table);
void add_project_commands(CommandList& table);
void add_terms_commands(CommandList& table);
void add_session_commands(CommandList& table);
void add_user_commands(CommandList& table);
void add_role_commands(CommandList& table);
void add_user_settings_commands(CommandList& table);
void add_project_version_commands(CommandList& table);
void add_period_commands(CommandList& table);
void add_payment_commands(CommandList& table);
void add_valuation_basis_commands(CommandList& table);
void add_draft_update_commands(CommandList& table);
void add_codes_commands(CommandList& table);
void add_baseline_commands(CommandList& table);
void add_grid_state_commands(CommandList& table);
void add_payment_workbook_commands(CommandList& table);
void add_subcontractor_commands(CommandList& table);
void add_subcontract_commands(CommandList& table);
void add_subcontract_line_commands(CommandList& table);
void add_subcontract_view_commands(CommandList& table);
void add_sc_certificate_commands(CommandList& table);
void add_sc_payment_commands(CommandList& table);
void add_sc_cert_export_commands(CommandList& table);
void add_sc_verify_commands(CommandList& table);
void add_register_commands(CommandList& table);
void add_notice_commands(CommandList& table);
void add_variation_commands(CommandList& table);
void add_ps_sum_commands(CommandList& table);
void add_milestone_commands(CommandList& table);
void add_quote_commands(CommandList& table);
void add_rate_analysis_commands(CommandList& table);
void add_tender_commands(CommandList& table);
void add_productivity_commands(CommandList& table);
void add_ir_commands(CommandList& table);
void add_sheet_commands(CommandList& table);
void add_ir_import_commands(CommandList& table);
void add_attendance_commands(CommandList& table);
void add_expense_commands(CommandList& table);
void add_engineering_commands(CommandList& table);
void add_engineering_import_commands(CommandList& table);
void add_schedule_commands(CommandList& table);
void add_schedule_mapping_commands(CommandList& table);
void add_ai_settings_commands(CommandList& table);
void add_ai_reader_commands(CommandList& table);
}  // namespace kv
