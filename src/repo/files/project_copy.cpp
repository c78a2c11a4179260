#include "repo/files/project_copy.hpp"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/opt_json.hpp"
#include "base/ulid.hpp"
#include "base/utf8_text.hpp"
#include "repo/audit_events.hpp"
#include "repo/db_helpers.hpp"
#include "repo/sql.hpp"

namespace kv::kvx {

namespace {

constexpr std::string_view kCodeInUse = "SELECT EXISTS(SELECT 1 FROM projects WHERE code = ?1 AND deleted_at IS NULL)";
constexpr std::string_view kUuidInUse = "SELECT EXISTS(SELECT 1 FROM projects WHERE uuid = ?1)";
constexpr std::string_view kInsertProject =
    "INSERT INTO projects (uuid, eps_node_id, code, name, client, consultant, contractor, currency, status, "
    "data_date, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11)";
constexpr std::string_view kSetBaseline = "UPDATE projects SET baseline_id = ?2 WHERE id = ?1";
constexpr std::string_view kAddOwner =
    "INSERT OR IGNORE INTO project_members (project_id, user_id, role) VALUES (?1, ?2, 'owner')";

// The child tables without an id or a primary key: cleared per parent like
// the others, so that a merge does not add their rows a second time.
constexpr std::string_view kKeylessChildren[] = {"schedule_relationships", "schedule_codes", "schedule_cost_months"};

Result<bool> exists(Connection& conn, std::string_view sql, const std::string& value) {
  Statement stmt = KV_TRY(single(conn, sql, value));
  return stmt.column_int64(0) != 0;
}

// The first row's value in the named column, or null.
const Json* project_value(const TableData& project, std::string_view column) {
  auto at = column_index(project.columns, column);
  if (!at || project.rows.empty() || !project.rows[0].is_array() || *at >= project.rows[0].size()) return nullptr;
  return &project.rows[0][*at];
}

std::string text_or(const TableData& project, std::string_view column, std::string_view fallback) {
  const Json* v = project_value(project, column);
  return v && v->is_string() ? v->get<std::string>() : std::string(fallback);
}

Result<void> run(Connection& conn, std::string_view sql) {
  if (auto done = conn.exec(sql); !done) return fail(map_db_error(done.error()));
  return ok();
}

// Rule for the tables keyed by content: the rows the project already holds
// with the same values (ids, the project, times and user references aside)
// count as unchanged; the answer marks them.
Result<std::vector<bool>> content_matches(RowCopyContext& ctx, std::string_view ws, const TableData& data) {
  Connection& conn = ctx.conn;
  const auto columns = KV_TRY(table_columns(conn, ws));
  const auto fks = KV_TRY(table_foreign_keys(conn, ws));
  struct Key {
    std::size_t index;
    std::string name;
    std::string parent;
  };
  std::vector<Key> keys;
  for (std::size_t i = 0; i < data.columns.size(); ++i) {
    const std::string& name = data.columns[i];
    if (name == "id" || name == "project_id" || name == "updated_at") continue;
    if (std::none_of(columns.begin(), columns.end(), [&](const ColumnInfo& c) { return c.name == name; })) continue;
    if (std::any_of(keys.begin(), keys.end(), [&](const Key& k) { return k.name == name; })) continue;
    auto fk = std::find_if(fks.begin(), fks.end(), [&](const auto& f) { return f.first == name; });
    std::string parent = fk == fks.end() ? "" : fk->second;
    if (parent == "users" || parent == "roles") continue;
    keys.push_back(Key{i, name, parent});
  }
  std::vector<bool> same(data.rows.size(), false);
  for (std::size_t r = 0; r < data.rows.size(); ++r) {
    const Json& row = data.rows[r];
    std::string where;
    std::vector<Json> values;
    for (const Key& k : keys) {
      if (k.index >= row.size()) continue;
      const Json& v = row[k.index];
      values.push_back(v);
      if (!k.parent.empty() && v.is_number_integer()) {
        if (k.parent == "projects") {
          values.back() = ctx.target_project;
        } else {
          auto found = new_id_for(ctx, k.parent, v.get<std::int64_t>());
          values.back() = opt_json(found);
        }
      }
      where += fmt::format(" AND {} IS ?{}", sql_name(k.name), values.size() + 1);
    }
    Statement stmt = KV_TRY(bound(
        conn, fmt::format("SELECT EXISTS(SELECT 1 FROM {} WHERE project_id = ?1{})", sql_name(ws), where),
        ctx.target_project));
    for (std::size_t i = 0; i < values.size(); ++i) bind_file_value(stmt, int(i + 2), values[i]);
    if (!KV_TRY(next_row(stmt))) continue;
    if (stmt.column_int64(0) != 0) {
      same[r] = true;
      ++ctx.report.unchanged;
    }
  }
  return same;
}

// Rule for child tables without a uuid: the children of each parent the file
// names are replaced by the file's, except under a locked period or a parent
// kept as a conflict, whose children stay as they are.
Result<std::vector<bool>> replace_children(RowCopyContext& ctx, const ChildTable& child, const TableData& data) {
  std::vector<bool> skip(data.rows.size(), false);
  auto fk = column_index(data.columns, child.foreign_key);
  std::set<std::int64_t> parents;
  const auto& held = ctx.held[std::string(child.parent)];
  for (std::size_t r = 0; r < data.rows.size(); ++r) {
    const Json& row = data.rows[r];
    if (!fk || *fk >= row.size() || !row[*fk].is_number_integer()) continue;
    auto parent = new_id_for(ctx, child.parent, row[*fk].get<std::int64_t>());
    if (!parent) continue;
    if (held.count(*parent)) {
      skip[r] = true;
      continue;
    }
    parents.insert(*parent);
  }
  bool keyless = std::find(std::begin(kKeylessChildren), std::end(kKeylessChildren), child.table) !=
                 std::end(kKeylessChildren);
  if (!column_index(data.columns, "id") && !keyless) return skip;
  const std::string sql = fmt::format("DELETE FROM {} WHERE {} = ?1", sql_name(child.table), sql_name(child.foreign_key));
  for (std::int64_t parent : parents) {
    if (child.parent == "periods" && ctx.locked_periods.count(parent)) continue;
    KV_CHECK(execute(ctx.conn, sql, parent));
  }
  return skip;
}

// The new project from the dump (`from_this_workspace`: read from this
// workspace in this transaction); `after_tables` writes what the dump leaves
// to it once every table of the dump is in, before the baseline and the audit row.
Result<MergeReport> write_new_project(Connection& conn, std::int32_t user_id, const ProjectDump& dump,
                                      std::int64_t eps_node_id, std::string_view code_in, std::string_view name_in,
                                      bool from_this_workspace,
                                      const std::function<Result<void>(RowCopyContext&)>& after_tables) {
  const std::string code(trim_unicode(code_in));
  const std::string name(trim_unicode(name_in));
  if (code.empty() || name.empty()) return fail(CommandError::invalid(kGiveCodeAndName));
  if (KV_TRY(exists(conn, kCodeInUse, code))) return fail(CommandError::invalid(kCodeAlreadyUsed));
  KV_CHECK(run(conn, "PRAGMA defer_foreign_keys = ON;"));
  if (dump.project.rows.empty() || !dump.project.rows[0].is_array()) {
    return fail(CommandError::invalid(kFileHasNoProject));
  }
  const TableData& project = dump.project;
  const Json* file_uuid = project_value(project, "uuid");
  std::string uuid = file_uuid && file_uuid->is_string() ? file_uuid->get<std::string>() : new_ulid();
  if (KV_TRY(exists(conn, kUuidInUse, uuid))) uuid = new_ulid();
  const Json* data_date = project_value(project, "data_date");
  std::optional<std::string> date;
  if (data_date && data_date->is_string()) date = data_date->get<std::string>();
  KV_CHECK(execute(conn, kInsertProject, uuid, eps_node_id, code, name, text_or(project, "client", ""),
                   text_or(project, "consultant", ""), text_or(project, "contractor", ""),
                   text_or(project, "currency", kDefaultCurrency), text_or(project, "status", "active"), date,
                   now_rfc3339()));
  const std::int64_t id = conn.last_insert_rowid();

  RowCopyContext ctx(conn, id);
  ctx.uuids_taken = from_this_workspace;
  for (const auto& table : KV_TRY(order_file_tables(conn, known_file_tables(dump.tables)))) {
    KV_CHECK(copy_file_table(ctx, table, dump.tables.at(table)));
  }
  if (after_tables) KV_CHECK(after_tables(ctx));
  if (const Json* baseline = project_value(project, "baseline_id"); baseline && baseline->is_number_integer()) {
    if (auto mapped = new_id_for(ctx, "baselines", baseline->get<std::int64_t>())) {
      KV_CHECK(execute(conn, kSetBaseline, id, *mapped));
    }
  }
  KV_CHECK(execute(conn, kAddOwner, id, user_id));
  Json after = Json::object();
  after["inserted"] = ctx.report.inserted;
  after["from"] = dump.manifest;
  AuditEvent audit{.user_id = user_id,
                   .project_id = static_cast<std::int32_t>(id),
                   .entity = "project",
                   .entity_id = static_cast<std::int32_t>(id),
                   .action = "import_kvx",
                   .after = std::move(after)};
  if (auto recorded = record_audit_event(conn, audit); !recorded) return fail(map_db_error(recorded.error()));
  return std::move(ctx.report);
}

}  // namespace

Result<MergeReport> import_as_new_project(Connection& conn, std::int32_t user_id, const ProjectDump& dump,
                                          std::int64_t eps_node_id, std::string_view code, std::string_view name) {
  KV_CHECK(check_file_values(conn, dump));
  return write_new_project(conn, user_id, dump, eps_node_id, code, name, false, {});
}

Result<MergeReport> copy_as_new_project(Connection& conn, std::int32_t user_id, std::int64_t source_id,
                                        std::string_view exported_by, std::int64_t eps_node_id, std::string_view code,
                                        std::string_view name) {
  std::set<std::string> in_place;
  std::vector<const ChildTable*> children;
  for (const ChildTable& child : kChildTables) {
    if (!KV_TRY(copies_in_place(conn, child))) continue;
    in_place.insert(std::string(child.table));
    children.push_back(&child);
  }
  const ProjectDump dump = KV_TRY(dump_project_rows(conn, source_id, exported_by, in_place));
  return write_new_project(conn, user_id, dump, eps_node_id, code, name, true, [&](RowCopyContext& ctx) -> Result<void> {
    for (const ChildTable* child : children) {
      std::vector<std::int64_t> parents;
      auto table = dump.tables.find(std::string(child->parent));
      if (table != dump.tables.end()) {
        if (auto id = column_index(table->second.columns, "id")) {
          for (const Json& row : table->second.rows) {
            if (*id < row.size() && row[*id].is_number_integer()) parents.push_back(row[*id].get<std::int64_t>());
          }
        }
      }
      KV_CHECK(copy_child_rows_in_place(ctx, *child, parents));
    }
    return ok();
  });
}

Result<MergeReport> merge_into_project(Connection& conn, const ProjectDump& dump, std::int64_t project_id,
                                       const std::string& workspace_time, const std::set<std::string>& forced) {
  KV_CHECK(check_file_values(conn, dump));
  KV_CHECK(run(conn, "PRAGMA defer_foreign_keys = ON;"));
  RowCopyContext ctx(conn, project_id);
  ctx.merge = true;
  ctx.forced = forced;
  {
    Statement stmt = KV_TRY(bound(conn, "SELECT id FROM periods WHERE project_id = ?1 AND status IN ('certified', 'paid')",
                                  project_id));
    while (KV_TRY(next_row(stmt))) ctx.locked_periods.insert(stmt.column_int64(0));
  }
  for (auto& [table, ids] : KV_TRY(project_row_ids(conn, project_id))) {
    ctx.own_ids[table].insert(ids.begin(), ids.end());
  }
  const std::string file_time = text_or(dump.project, "updated_at", "");
  ctx.file_project_time = file_time;
  ctx.workspace_project_time = workspace_time;

  for (const auto& name : KV_TRY(order_file_tables(conn, known_file_tables(dump.tables)))) {
    const TableData& data = dump.tables.at(name);
    const std::string ws(workspace_table_of(name));
    if (column_index(data.columns, "uuid") || shared_key(name)) {
      KV_CHECK(copy_file_table(ctx, name, data));
    } else if (is_project_keyed_table(ws)) {
      if (file_time > workspace_time) {
        KV_CHECK(execute(conn, fmt::format("DELETE FROM {} WHERE project_id = ?1", sql_name(ws)), project_id));
        KV_CHECK(copy_file_table(ctx, name, data));
      }
    } else if (is_project_table(ws)) {
      std::vector<bool> same = KV_TRY(content_matches(ctx, ws, data));
      KV_CHECK(copy_file_table(ctx, name, data, &same));
    } else if (const ChildTable* child = child_table(ws)) {
      std::vector<bool> skip = KV_TRY(replace_children(ctx, *child, data));
      KV_CHECK(copy_file_table(ctx, name, data, &skip));
    } else {
      KV_CHECK(copy_file_table(ctx, name, data));
    }
  }
  return std::move(ctx.report);
}

}  // namespace kv::kvx
