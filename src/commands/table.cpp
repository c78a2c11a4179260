#include "commands/families.hpp"

namespace kv {

const CommandList& command_table() {
  static const CommandList table = [] {
    CommandList t;
    add_system_commands(t);
    add_workspace_commands(t);
    add_job_commands(t);
    add_backup_commands(t);
    add_boq_commands(t);
    add_workbook_commands(t);
    add_session_commands(t);
    add_user_commands(t);
    add_role_commands(t);
    add_user_settings_commands(t);
    add_project_version_commands(t);
    add_eps_commands(t);
    add_project_commands(t);
    add_demo_commands(t);
    add_terms_commands(t);
    add_period_commands(t);
    add_payment_commands(t);
    add_valuation_basis_commands(t);
    add_draft_update_commands(t);
    add_codes_commands(t);
    add_baseline_commands(t);
    add_grid_state_commands(t);
    add_payment_workbook_commands(t);
    add_subcontractor_commands(t);
    add_subcontract_commands(t);
    add_subcontract_line_commands(t);
    add_subcontract_view_commands(t);
    add_sc_certificate_commands(t);
    add_sc_payment_commands(t);
    add_sc_cert_export_commands(t);
    add_sc_verify_commands(t);
    add_register_commands(t);
    add_notice_commands(t);
    add_variation_commands(t);
    add_ps_sum_commands(t);
    add_milestone_commands(t);
    add_quote_commands(t);
    add_rate_analysis_commands(t);
    add_tender_commands(t);
    add_productivity_commands(t);
    add_ir_commands(t);
    add_sheet_commands(t);
    add_ir_import_commands(t);
    add_attendance_commands(t);
    add_expense_commands(t);
    add_engineering_commands(t);
    add_engineering_import_commands(t);
    add_schedule_commands(t);
    add_schedule_mapping_commands(t);
    add_time_distribution_commands(t);
    add_schedule_figure_commands(t);
    add_control_commands(t);
    add_rate_library_commands(t);
    add_rate_suggestion_commands(t);
    add_report_commands(t);
    add_ai_settings_commands(t);
    add_ai_reader_commands(t);
    add_ai_proposal_commands(t);
    add_project_file_commands(t);
    add_dashboard_commands(t);
    add_dashboard_input_commands(t);
    add_commercial_audit_commands(t);
    add_qs_calendar_commands(t);
    add_comparison_commands(t);
    add_import_report_commands(t);
    add_project_from_documents_commands(t);
    add_project_backup_commands(t);
    add_takeover_commands(t);
    return t;
  }();
  return table;
}

}  // namespace kv
