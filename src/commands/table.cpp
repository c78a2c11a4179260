/*
 * Gathers the command entries of the families into one table with a fixed order. family_entries
 * lets each family add its entries to one list, command_table moves them into the order of
 * kCatalogueOrder and keeps the result for the life of the program, and command_order_problems
 * compares that table with the order list in both directions. The order list holds names alone, so
 * it can fall out of step with the entries. A served command missing from it still gets into the
 * table, at the end, and a listed name without an entry takes up no place; both are reported as
 * messages, not as failures.
 */
#include "commands/families.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kv {

namespace {

// Every served command, in the order the catalogue lists them (and the front
// end's client calls them). The families register the entries, each with its
// documentation; this list alone decides the order, so a new command is its
// entry and its name here (`command_order_problems` names one left out).
constexpr std::string_view kCatalogueOrder[] = {
    "app_info",
    "list_modules",
    "start_export_self_check",
    "cancel_job",
    "workspace_status",
    "open_workspace",
    "create_workspace",
    "close_workspace",
    "setup_first_admin",
    "login",
    "logout",
    "lock_session",
    "unlock_session",
    "current_session",
    "change_password",
    "get_user_settings",
    "set_user_setting",
    "list_users",
    "create_user",
    "update_user",
    "reset_user_password",
    "list_roles",
    "set_role_access",
    "user_directory",
    "get_eps_tree",
    "add_eps_node",
    "rename_eps_node",
    "move_eps_node",
    "delete_eps_node",
    "get_project",
    "create_project",
    "update_project",
    "copy_project",
    "delete_project",
    "list_project_members",
    "set_project_members",
    "load_boq",
    "load_boq_for_measurement",
    "load_boq_for_attendance",
    "load_boq_for_expenses",
    "load_boq_for_subcontractors",
    "load_boq_for_variations",
    "load_boq_for_milestone_payments",
    "load_boq_for_time_distribution",
    "load_boq_for_quotations",
    "load_boq_for_rate_analysis",
    "load_boq_for_boq_pricing",
    "load_boq_for_schedule_import",
    "create_bill",
    "update_bill",
    "delete_bill",
    "move_bill",
    "add_boq_item",
    "edit_boq_cells",
    "delete_boq_items",
    "certificates_holding_items",
    "move_boq_item",
    "indent_boq_item",
    "move_boq_items_to_bill",
    "renumber_bill",
    "find_replace_boq",
    "undo_boq",
    "append_boq_rows",
    "export_boq_excel",
    "preview_boq_import",
    "import_boq_preview",
    "import_boq_updates",
    "list_code_types",
    "add_code_type",
    "rename_code_type",
    "delete_code_type",
    "add_code_value",
    "update_code_value",
    "delete_code_value",
    "list_udfs",
    "add_udf",
    "delete_udf",
    "list_resources",
    "add_resource",
    "delete_resource",
    "list_baselines",
    "create_baseline",
    "set_contract_baseline",
    "delete_baseline",
    "compare_baseline",
    "list_layouts",
    "save_layout",
    "delete_layout",
    "list_filters",
    "save_filter",
    "delete_filter",
    "get_terms",
    "update_terms",
    "list_periods",
    "get_period",
    "start_next_period",
    "set_period_quantities",
    "set_period_values",
    "transition_period",
    "delete_period",
    "add_history_period",
    "list_payments",
    "add_payment",
    "delete_payment",
    "basis_summary",
    "apply_time_related",
    "export_ipc_excel",
    "export_calendar_excel",
    "list_irs",
    "save_ir",
    "delete_ir",
    "import_irs",
    "list_sheets",
    "save_sheet",
    "delete_sheet",
    "update_draft",
    "attendance_month",
    "save_position",
    "save_staff",
    "delete_staff",
    "set_attendance",
    "list_expenses",
    "cost_categories",
    "save_expense",
    "delete_expense",
    "project_version_of",
    "list_variations",
    "get_variation",
    "save_variation",
    "save_vo_line",
    "delete_vo_line",
    "transition_vo",
    "list_sums",
    "list_instructions",
    "save_instruction",
    "delete_instruction",
    "list_milestones",
    "save_milestone",
    "delete_milestone",
    "claim_milestone",
    "get_eng",
    "save_eng_settings",
    "apply_stage_template",
    "save_stage",
    "delete_stage",
    "save_deliverable",
    "delete_deliverable",
    "build_eng_bill",
    "import_fee_schedule",
    "export_vo_register",
    "list_subcontractors",
    "save_subcontractor",
    "delete_subcontractor",
    "list_subcontracts",
    "get_subcontract",
    "subcontract_defaults",
    "save_subcontract",
    "delete_subcontract",
    "save_sc_line",
    "assign_sc_items",
    "delete_sc_line",
    "get_sc_cert",
    "start_sc_cert",
    "set_sc_cert_quantities",
    "set_sc_cert_values",
    "transition_sc_cert",
    "save_sc_payment",
    "delete_sc_payment",
    "push_subcontracts_to_ipc",
    "verify_sc_application",
    "export_sc_cert_excel",
    "start_xer_import",
    "list_schedules",
    "set_schedule_baseline",
    "delete_schedule",
    "get_schedule_mapping",
    "save_schedule_mapping",
    "curves_from_schedule",
    "get_distribution",
    "set_distribution",
    "apply_distribution_shape",
    "clear_distribution",
    "get_cash_flow",
    "get_earned_value",
    "store_period_performance",
    "schedule_health_check",
    "list_register",
    "new_register_ref",
    "save_register_row",
    "delete_register_row",
    "set_price_weights",
    "export_register",
    "list_notice_templates",
    "save_notice_template",
    "delete_notice_template",
    "list_notices",
    "draft_notice",
    "save_notice",
    "delete_notice",
    "export_notice_letter",
    "get_tender",
    "save_tender",
    "save_tender_markup",
    "export_adjudication",
    "list_productivity",
    "save_productivity",
    "delete_productivity",
    "list_rate_analyses",
    "get_rate_analysis",
    "new_rate_analysis",
    "save_rate_analysis",
    "save_rate_analysis_line",
    "delete_rate_analysis_line",
    "delete_rate_analysis",
    "adopt_rate_analysis",
    "list_quote_packages",
    "get_quote_package",
    "save_quote_package",
    "delete_quote_package",
    "add_quote_items",
    "save_quote_line",
    "delete_quote_line",
    "save_quote_supplier",
    "delete_quote_supplier",
    "set_quote_prices",
    "adopt_quotes",
    "list_rate_library",
    "save_library_rate",
    "delete_library_rate",
    "add_items_to_library",
    "import_rate_library",
    "suggest_rates",
    "accept_rates",
    "get_cvr",
    "get_cost_report",
    "get_thresholds",
    "set_thresholds",
    "refresh_issues",
    "list_issues",
    "update_issue",
    "list_reports",
    "build_report",
    "get_page_setup",
    "save_page_setup",
    "start_report_export",
    "get_dashboard",
    "get_dashboard_layout",
    "save_dashboard_layout",
    "export_dashboard",
    "list_dashboard_inputs",
    "save_dashboard_input",
    "delete_dashboard_input",
    "download_dashboard_inputs",
    "upload_dashboard_inputs",
    "list_backups",
    "backup_workspace_now",
    "restore_backup",
    "start_project_backup",
    "export_kvx",
    "read_kvx_info",
    "import_kvx_new",
    "merge_kvx",
    "download_takeover_template",
    "import_takeover",
    "latest_import_report",
    "start_project_from_documents",
    "get_ai_settings",
    "save_ai_settings",
    "accept_ai_consent",
    "ai_ask",
    "ai_read_contract",
    "apply_contract_particulars",
    "ai_read_boq",
    "ai_suggest_rate",
    "ai_audit_narrative",
    "run_commercial_audit",
    "latest_commercial_audit",
    "save_audit_narrative",
    "audit_report",
    "export_commercial_audit",
    "get_qs_calendar",
    "save_qs_task",
    "delete_qs_task",
    "set_qs_task_done",
    "forensic_compare",
    "consolidated_boq",
    "add_demo_projects",
    "export_diagnostics",
    "take_opened_file",
    "get_project_defaults",
    "save_project_defaults",
};

// Every family's entries, in the order the families add them.
CommandList family_entries() {
  // A family whose add function is not called here has no commands in the table, however complete
  // its own file is. If its names are in kCatalogueOrder, command_order_problems reports them as
  // served by no family.
  CommandList t;
    // The order of these calls does not set the catalogue order for listed names. This family adds
    // its four entries together, yet `app_info` and `list_modules` open the catalogue while
    // `export_diagnostics` and `take_opened_file` stand near its end. The call order counts in two
    // cases: entries the list does not place, and entries that share a name.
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
    // Added before the view commands, although the catalogue shows `list_subcontracts` and
    // `get_subcontract` ahead of `subcontract_defaults`: the sorting in command_table settles
    // that.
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
}

}  // namespace

// The families' entries put in catalogue order: the listed names first, in
// the list's order, then any entry the list does not place, in the order its
// family adds it. A name a family registers twice keeps both entries, side by
// side, for the catalogue's duplicate check.
const CommandList& command_table() {
  // Built on the first call and kept. The language guarantees a single initialisation even if
  // several threads call at once, and references into the table stay valid for later callers.
  static const CommandList table = [] {
    CommandList all = family_entries();
    // Maps a name to its positions in `all`. A multimap, because a plain map would drop the second
    // entry of a name registered twice and so hide the duplicate.
    std::unordered_multimap<std::string_view, std::size_t> by_name;
    for (std::size_t i = 0; i < all.size(); ++i) by_name.emplace(all[i].name, i);
    // Marks by position in `all` which entries have been moved out. A moved entry must not be read
    // again, so both loops below test this first.
    std::vector<bool> placed(all.size(), false);
    CommandList t;
    // Each entry of `all` is moved exactly once, by the first loop or the second, so the final
    // size is known in advance.
    t.reserve(all.size());
    for (std::string_view name : kCatalogueOrder) {
      // For a listed name that no family serves, the range is empty and the steps below add
      // nothing.
      auto [first, last] = by_name.equal_range(name);
      std::vector<std::size_t> found;
      for (auto it = first; it != last; ++it) found.push_back(it->second);
      // An unordered multimap does not promise the order of equal keys. Sorting the positions
      // brings back the order of registration: if a name's positions come out as 7 and 3, they are
      // placed as 3, then 7.
      std::sort(found.begin(), found.end());
      for (std::size_t i : found) {
        // Matters when kCatalogueOrder names a command twice: the second pass finds the same
        // positions and would otherwise add entries that have already been moved out and are no
        // longer usable.
        if (!placed[i]) t.push_back(std::move(all[i]));
        placed[i] = true;
      }
    }
    // Walks `all` from the start, so the entries left over follow in the order they were added.
    // They are served like the others and merely lack a chosen place.
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (!placed[i]) t.push_back(std::move(all[i]));
    }
    return t;
  }();
  return table;
}

// An empty result means that each served command is listed and each listed name is served. The
// messages about commands without a place come first, in table order, then those about names
// without a command, in list order.
std::vector<std::string> command_order_problems() {
  std::vector<std::string> out;
  // Sets serve for the lookups in both directions; the messages follow the table and the list
  // themselves, so their order is the same on each run.
  std::unordered_set<std::string_view> listed(std::begin(kCatalogueOrder), std::end(kCatalogueOrder));
  // Holds views of the names in the table. This is sound because command_table returns a reference
  // to a static object that outlives this function.
  std::unordered_set<std::string_view> served;
  // Runs over entries, not over distinct names: a command registered twice and missing from the
  // list gives two messages.
  for (const CommandSpec& c : command_table()) {
    served.insert(c.name);
    if (!listed.count(c.name)) {
      out.push_back("command " + std::string(c.name) +
                    " has no place in the catalogue order: add it to kCatalogueOrder in commands/table.cpp");
    }
  }
  for (std::string_view name : kCatalogueOrder) {
    // Catches a command that was renamed or removed in its family while its old name stayed in the
    // list. A rename usually shows up twice, here for the old name and above for the new one.
    if (!served.count(name)) {
      out.push_back("kCatalogueOrder in commands/table.cpp names " + std::string(name) +
                    ", which no family serves: remove it");
    }
  }
  return out;
}

}  // namespace kv
