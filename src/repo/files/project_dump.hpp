#pragma once
// One project of the workspace in memory, as a project file (.kvx) holds it:
// the project row, every row of its project tables and of their child tables,
// and the workspace-wide rows they refer to. The fixed table lists here are
// the only source of table names in the SQL of the dump and the row copier.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json.hpp"
#include "base/result.hpp"
#include "repo/db.hpp"

namespace kv::kvx {

// The contents of one table: its column names in declared order and its rows,
// each an array of JSON values in the order of the columns.
struct TableData {
  std::vector<std::string> columns;
  Json rows = Json::array();
  // Where rows of the file were left out as it was read: the place in the
  // file (from 1) of each row kept; empty when every row was kept.
  std::vector<std::size_t> positions;
};

// The schema number of the project file format, written as the manifest's
// "schema": the workspace schema whose tables and columns a dump holds. It is
// not the workspace's own number: a migration moves it only when it changes
// what a dump holds (a table or column of the lists below), and a reader
// refuses a file whose number is above it.
inline constexpr std::int64_t kProjectFileSchema = 22;

// One project: the `projects` table holding its row, the manifest and the
// tables by key (ascending byte order).
struct ProjectDump {
  TableData project;
  Json manifest = Json::object();
  std::map<std::string, TableData> tables;
  // The rows of each table left out as the file was read, for a parent
  // the file does not hold (kvx_text.hpp's RequiredParents); a copy reports
  // them as it reports the rows it leaves out itself.
  std::map<std::string, std::size_t> left_out;
};

// The tables that belong to a project by their own project_id, in dump order.
inline constexpr std::array<std::string_view, 44> kProjectTables = {
    "project_settings", "contracts", "currencies", "calendars", "financial_periods", "resources", "code_types",
    "udfs", "bills", "boq_items", "baselines", "contract_data", "cost_categories", "periods",
    "inspection_requests", "measurement_sheets", "positions", "staff", "expenses", "variations",
    "ps_instructions", "milestones", "eng_settings", "eng_stages", "eng_references", "subcontracts", "schedules",
    "schedule_mapping", "time_distribution", "period_performance", "register_rows", "register_settings", "notices",
    "tenders", "tender_markups", "rate_analyses", "quote_packages", "import_reports", "qs_tasks",
    "dash_early_warnings", "dash_anticipated_variations", "dash_concerns", "dash_remarks", "dash_other_info"};

// A table whose rows belong to a project through a parent row.
struct ChildTable {
  std::string_view table;
  std::string_view foreign_key;
  std::string_view parent;
};

// In dump order: every parent comes before its children.
inline constexpr std::array<ChildTable, 26> kChildTables = {{
    {"calendar_exceptions", "calendar_id", "calendars"},
    {"code_values", "type_id", "code_types"},
    {"boq_id_rules", "bill_id", "bills"},
    {"boq_item_codes", "item_id", "boq_items"},
    {"udf_values", "udf_id", "udfs"},
    {"baseline_items", "baseline_id", "baselines"},
    {"period_quantities", "period_id", "periods"},
    {"period_payments", "period_id", "periods"},
    {"period_lines", "period_id", "periods"},
    {"attendance", "staff_id", "staff"},
    {"variation_items", "variation_id", "variations"},
    {"eng_deliverables", "stage_id", "eng_stages"},
    {"subcontract_lines", "subcontract_id", "subcontracts"},
    {"sc_certificates", "subcontract_id", "subcontracts"},
    {"sc_certificate_quantities", "cert_id", "sc_certificates"},
    {"sc_payments", "subcontract_id", "subcontracts"},
    {"schedule_wbs", "schedule_id", "schedules"},
    {"schedule_activities", "schedule_id", "schedules"},
    {"schedule_relationships", "schedule_id", "schedules"},
    {"schedule_codes", "schedule_id", "schedules"},
    {"schedule_cost_months", "schedule_id", "schedules"},
    {"rate_analysis_lines", "analysis_id", "rate_analyses"},
    {"quote_lines", "package_id", "quote_packages"},
    {"quote_suppliers", "package_id", "quote_packages"},
    {"quote_prices", "line_id", "quote_lines"},
    {"qs_task_done", "task_id", "qs_tasks"},
}};

// Workspace-wide rows a project refers to: the key in the file and the table read.
struct SharedKey {
  std::string_view key;
  std::string_view table;
};
inline constexpr std::array<SharedKey, 4> kSharedKeys = {{
    {"subcontractors", "subcontractors"},
    {"notice_templates", "notice_templates"},
    {"shared_code_types", "code_types"},
    {"shared_code_values", "code_values"},
}};

// Beside the tables, a file of a project that holds conflicts no merge has
// settled names them under this key, as the rows (table, owner, base) of
// project_file_conflicts; a file without it names none.
inline constexpr std::string_view kOpenConflictsKey = "open_conflicts";

// The project tables whose primary key is the project itself (no id column).
bool is_project_keyed_table(std::string_view table);
const ChildTable* child_table(std::string_view table);
const SharedKey* shared_key(std::string_view key);
bool is_project_table(std::string_view table);
// The workspace table of a file table key: the shared code keys name
// code_types and code_values; every other key is its own table.
std::string_view workspace_table_of(std::string_view key);
// Whether the key is one of the three groups above.
bool is_known_table_key(std::string_view key);

// A name in double quotes with inner quotes doubled, for SQL text.
std::string sql_name(std::string_view name);

// One row of PRAGMA table_info.
struct ColumnInfo {
  std::string name;
  bool notnull = false;
  bool pk = false;
  std::string type;  // as declared
};

// The table's columns in declared order; empty for a table that does not exist.
Result<std::vector<ColumnInfo>> table_columns(Connection& conn, std::string_view table);

// Reads the rows of `table` with `filter` (a WHERE clause of numbered
// parameters) bound to `values`, each value as JSON: integers in full, finite
// reals as numbers, NaN and infinities as null, texts as strings, blobs as
// {"blob": [bytes]}. A parameter count other than the values' is a database error.
Result<Json> select_table_rows(Connection& conn, std::string_view table, std::span<const std::string> columns,
                               std::string_view filter, std::span<const std::int64_t> values);

// The whole project by its id, deleted rows included, with the manifest naming
// `exported_by` and the time of the dump. No such project: notFound "Project
// not found.". Checks no access (the caller does) and opens no transaction.
// The child tables `rows_elsewhere` names (none of them a parent, nor one
// whose rows name shared rows) come with their columns and no rows: a copy
// inside the workspace writes them from their own rows.
Result<ProjectDump> dump_project_rows(Connection& conn, std::int64_t project_id, std::string_view exported_by,
                                      const std::set<std::string>& rows_elsewhere = {});

// The ids of the project's own rows by table (the project tables and their
// child tables, as the dump finds them), without reading the other columns.
Result<std::map<std::string, std::vector<std::int64_t>>> project_row_ids(Connection& conn, std::int64_t project_id);

// The position of a column by exact name.
std::optional<std::size_t> column_index(const std::vector<std::string>& columns, std::string_view name);

}  // namespace kv::kvx
