#pragma once
// How a merge brings each table of a project file into the project: one rule
// a table, written once here. A table of the file's lists without a rule
// does not build.
#include <array>
#include <string_view>

#include "repo/files/project_dump.hpp"

namespace kv::kvx {

enum class MergeRule {
  // Rows with a uuid and a time of their own: matched by uuid, the later time
  // wins; a row changed here later is a conflict until its uuid is forced.
  ByTime,
  // Rows with a uuid and no time: matched by uuid and compared by what they
  // hold; rows that differ are a conflict until the row's uuid is forced.
  ByRowContent,
  // Rows without a uuid below a parent: the rows of one parent are compared
  // as one, by what they hold; the file's are taken where the project has
  // none, and rows that differ are a conflict (on the nearest parent with a
  // uuid) until that uuid is forced.
  ByParentContent,
  // Rows without a uuid of the project itself: the project's rows of the
  // table are compared as one, taken where the project has none, and a
  // conflict on the project's uuid when they differ, until it is forced.
  ByProjectContent,
  // Workspace-wide rows: reused as the workspace holds them, added when it
  // holds none.
  Shared,
};

struct TableRule {
  std::string_view table;  // the file's table key
  MergeRule rule;
};

inline constexpr std::array<TableRule, 74> kMergeRules = {{
    // Project tables.
    {"project_settings", MergeRule::ByProjectContent},
    {"contracts", MergeRule::ByProjectContent},
    {"currencies", MergeRule::ByTime},
    {"calendars", MergeRule::ByTime},
    {"financial_periods", MergeRule::ByTime},
    {"resources", MergeRule::ByTime},
    {"code_types", MergeRule::ByTime},
    {"udfs", MergeRule::ByTime},
    {"bills", MergeRule::ByTime},
    {"boq_items", MergeRule::ByTime},
    {"baselines", MergeRule::ByTime},
    {"contract_data", MergeRule::ByTime},
    {"cost_categories", MergeRule::ByProjectContent},
    {"periods", MergeRule::ByTime},
    {"inspection_requests", MergeRule::ByTime},
    {"measurement_sheets", MergeRule::ByTime},
    {"positions", MergeRule::ByTime},
    {"staff", MergeRule::ByTime},
    {"expenses", MergeRule::ByTime},
    {"variations", MergeRule::ByTime},
    {"ps_instructions", MergeRule::ByTime},
    {"milestones", MergeRule::ByTime},
    {"eng_settings", MergeRule::ByProjectContent},
    {"eng_stages", MergeRule::ByTime},
    {"eng_references", MergeRule::ByProjectContent},
    {"subcontracts", MergeRule::ByTime},
    {"schedules", MergeRule::ByRowContent},
    {"schedule_mapping", MergeRule::ByProjectContent},
    {"time_distribution", MergeRule::ByProjectContent},
    {"period_performance", MergeRule::ByProjectContent},
    {"register_rows", MergeRule::ByTime},
    {"register_settings", MergeRule::ByProjectContent},
    {"notices", MergeRule::ByTime},
    {"tenders", MergeRule::ByProjectContent},
    {"tender_markups", MergeRule::ByProjectContent},
    {"rate_analyses", MergeRule::ByTime},
    {"quote_packages", MergeRule::ByTime},
    {"import_reports", MergeRule::ByProjectContent},
    {"qs_tasks", MergeRule::ByTime},
    {"dash_early_warnings", MergeRule::ByProjectContent},
    {"dash_anticipated_variations", MergeRule::ByProjectContent},
    {"dash_concerns", MergeRule::ByProjectContent},
    {"dash_remarks", MergeRule::ByProjectContent},
    {"dash_other_info", MergeRule::ByProjectContent},
    // Child tables.
    {"calendar_exceptions", MergeRule::ByParentContent},
    {"code_values", MergeRule::ByTime},
    {"boq_id_rules", MergeRule::ByParentContent},
    {"boq_item_codes", MergeRule::ByParentContent},
    {"udf_values", MergeRule::ByParentContent},
    {"baseline_items", MergeRule::ByParentContent},
    {"period_quantities", MergeRule::ByParentContent},
    {"period_payments", MergeRule::ByRowContent},
    {"period_lines", MergeRule::ByParentContent},
    {"attendance", MergeRule::ByParentContent},
    {"variation_items", MergeRule::ByRowContent},
    {"eng_deliverables", MergeRule::ByTime},
    {"subcontract_lines", MergeRule::ByRowContent},
    {"sc_certificates", MergeRule::ByTime},
    {"sc_certificate_quantities", MergeRule::ByParentContent},
    {"sc_payments", MergeRule::ByRowContent},
    {"schedule_wbs", MergeRule::ByParentContent},
    {"schedule_activities", MergeRule::ByParentContent},
    {"schedule_relationships", MergeRule::ByParentContent},
    {"schedule_codes", MergeRule::ByParentContent},
    {"schedule_cost_months", MergeRule::ByParentContent},
    {"rate_analysis_lines", MergeRule::ByParentContent},
    {"quote_lines", MergeRule::ByParentContent},
    {"quote_suppliers", MergeRule::ByParentContent},
    {"quote_prices", MergeRule::ByParentContent},
    {"qs_task_done", MergeRule::ByParentContent},
    // Shared keys.
    {"subcontractors", MergeRule::Shared},
    {"notice_templates", MergeRule::Shared},
    {"shared_code_types", MergeRule::Shared},
    {"shared_code_values", MergeRule::Shared},
}};

constexpr const TableRule* merge_rule_of(std::string_view table) {
  for (const TableRule& r : kMergeRules) {
    if (r.table == table) return &r;
  }
  return nullptr;
}

// Every table of the file's three lists has a rule, of its kind: a child
// table's rows go by their parent or their own uuid, a shared key's are shared.
constexpr bool every_file_table_has_a_rule() {
  for (std::string_view t : kProjectTables) {
    const TableRule* r = merge_rule_of(t);
    if (!r || r->rule == MergeRule::Shared || r->rule == MergeRule::ByParentContent) return false;
  }
  for (const ChildTable& c : kChildTables) {
    const TableRule* r = merge_rule_of(c.table);
    if (!r || r->rule == MergeRule::Shared || r->rule == MergeRule::ByProjectContent) return false;
  }
  for (const SharedKey& k : kSharedKeys) {
    const TableRule* r = merge_rule_of(k.key);
    if (!r || r->rule != MergeRule::Shared) return false;
  }
  return kMergeRules.size() == kProjectTables.size() + kChildTables.size() + kSharedKeys.size();
}
static_assert(every_file_table_has_a_rule(), "every table of a project file needs its merge rule in kMergeRules");

}  // namespace kv::kvx
