#pragma once
// A row in every table of a project file that the demo projects leave empty,
// as SQL statements for the project `p`, and the place in each table where the
// tests of the merge make their edit.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/ulid.hpp"
#include "repo/files/project_dump.hpp"
#include "repo/files/row_copy.hpp"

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

// A value as an SQL literal: a text quoted, NULL, or the number.
inline std::string sql_literal(const Json& v) {
  if (v.is_string()) {
    std::string out = "'";
    for (char ch : v.get<std::string>()) out += ch == '\'' ? std::string("''") : std::string(1, ch);
    return out + "'";
  }
  return v.is_null() ? std::string("NULL") : v.dump();
}

// Where a table's edit goes: the file's row, the column, its value there and
// the condition that finds the row here.
struct EditPlace {
  std::size_t row = 0;
  std::string column;
  Json original;
  std::string where;
};

// Whether `key` is one of the columns that find a row again when `edited` is
// the column changed.
using KeyRule = std::function<bool(const kvx::ColumnInfo& key, const std::string& edited)>;

// The first row of the file's `data` (the workspace table `table`) with a
// column that takes either side's edit here: a plain text or whole number that
// is not a key, a reference, a unique column or the row's own time (nor, in a
// table merged by time, any other time). The row is found here by the columns
// `in_key` chooses. `sql` runs a statement here and answers "error…" when it
// fails; `edited(value, 'A' or 'B')` is a side's edit. Tried edits are put
// back. Nothing when no row has such a column.
template <class Sql, class Edited>
std::optional<EditPlace> first_editable_place(Connection& conn, const kvx::TableData& data, const std::string& table,
                                              bool timed, const KeyRule& in_key, Sql&& sql, Edited&& edited) {
  const auto columns = *kvx::table_columns(conn, table);
  const auto fks = *kvx::table_foreign_keys(conn, table);
  const std::string unique = sql(fmt::format(
      "SELECT group_concat(i.name, ',') FROM pragma_index_list('{}') l, pragma_index_info(l.name) i WHERE l.\"unique\"",
      table));
  for (std::size_t row_at = 0; row_at < data.rows.size(); ++row_at) {
    const Json& row = data.rows[row_at];
    for (const kvx::ColumnInfo& c : columns) {
      const auto pos = kvx::column_index(data.columns, c.name);
      const bool own_time = c.name == "created_at" || c.name == "updated_at" || c.name == "deleted_at";
      if (!pos || c.pk || c.name == "uuid" || c.name == "project_id" || own_time) continue;
      if (timed && c.name.ends_with("_at")) continue;
      if (std::any_of(fks.begin(), fks.end(), [&](const auto& f) { return f.first == c.name; })) continue;
      if (("," + unique + ",").find("," + c.name + ",") != std::string::npos) continue;
      const Json& v = row[*pos];
      if (!v.is_string() && !v.is_number_integer()) continue;
      std::string key;
      for (const kvx::ColumnInfo& k : columns) {
        if (!in_key(k, c.name)) continue;
        key += fmt::format("{}{} IS {}", key.empty() ? "" : " AND ", kvx::sql_name(k.name),
                           sql_literal(row[*kvx::column_index(data.columns, k.name)]));
      }
      auto takes = [&](const Json& value) {
        return !std::string(sql(fmt::format("UPDATE {} SET {} = {} WHERE {}", kvx::sql_name(table), kvx::sql_name(c.name),
                                            sql_literal(value), key)))
                    .starts_with("error");
      };
      if (!takes(edited(v, 'A')) || !takes(edited(v, 'B'))) continue;
      sql(fmt::format("UPDATE {} SET {} = {} WHERE {}", kvx::sql_name(table), kvx::sql_name(c.name), sql_literal(v), key));
      return EditPlace{row_at, c.name, v, key};
    }
  }
  return std::nullopt;
}

}  // namespace kv::testing
