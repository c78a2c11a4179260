#include "repo/files/project_copy.hpp"

#include <algorithm>
#include <chrono>
#include <functional>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/opt_json.hpp"
#include "base/ulid.hpp"
#include "base/utf8_text.hpp"
#include "repo/audit_events.hpp"
#include "repo/db_helpers.hpp"
#include "repo/files/merge_rules.hpp"
#include "repo/files/write_parts.hpp"
#include "repo/freeze_issued.hpp"
#include "repo/sql.hpp"
#include "repo/write_plan.hpp"

namespace kv::kvx {

namespace {

constexpr std::string_view kCodeInUse = "SELECT EXISTS(SELECT 1 FROM projects WHERE code = ?1 AND deleted_at IS NULL)";
constexpr std::string_view kUuidInUse = "SELECT EXISTS(SELECT 1 FROM projects WHERE uuid = ?1)";
constexpr std::string_view kInsertProject =
    "INSERT INTO projects (uuid, eps_node_id, code, name, client, consultant, contractor, currency, status, "
    "data_date, created_at, updated_at, deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11, ?12)";
constexpr std::string_view kShowImported = "UPDATE projects SET deleted_at = NULL WHERE id = ?1 AND deleted_at = ?2";
constexpr std::string_view kRemoveUnfinished = "DELETE FROM projects WHERE deleted_at = ?1";
constexpr std::string_view kRemoveOneUnfinished = "DELETE FROM projects WHERE id = ?1 AND deleted_at = ?2";
constexpr std::string_view kSetBaseline = "UPDATE projects SET baseline_id = ?2 WHERE id = ?1";
constexpr std::string_view kAddOwner =
    "INSERT OR IGNORE INTO project_members (project_id, user_id, role) VALUES (?1, ?2, 'owner')";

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

// A value as the workspace would hand it back: booleans as integers.
Json stored_form(const Json& v) {
  if (v.is_boolean()) return Json(v.get<bool>() ? 1 : 0);
  return v;
}

// The label of a row: the first of its label columns that holds a text.
std::string row_label(const std::vector<std::string>& columns, const Json& row) {
  for (std::string_view name : {"ref", "code", "name", "title", "no", "description"}) {
    auto at = column_index(columns, name);
    if (at && *at < row.size() && row[*at].is_string()) return row[*at].get<std::string>();
  }
  return "";
}

// The uuid and label a conflict of the children of `parent_id` (a row of
// `table`) is reported under: the row's own, or those of the nearest parent
// above it that has a uuid.
Result<std::pair<std::string, std::string>> owner_of(Connection& conn, std::string table, std::int64_t id) {
  for (int depth = 0; depth < 4; ++depth) {
    const auto columns = KV_TRY(table_columns(conn, table));
    std::vector<std::string> names;
    for (const ColumnInfo& c : columns) names.push_back(c.name);
    const std::int64_t key[] = {id};
    const Json rows = KV_TRY(select_table_rows(conn, table, names, "id = ?1", key));
    if (rows.empty()) break;
    if (auto uuid = column_index(names, "uuid"); uuid && rows[0][*uuid].is_string()) {
      return std::pair{rows[0][*uuid].get<std::string>(), row_label(names, rows[0])};
    }
    const ChildTable* up = child_table(table);
    auto fk = up ? column_index(names, up->foreign_key) : std::nullopt;
    if (!fk || !rows[0][*fk].is_number_integer()) break;
    id = rows[0][*fk].get<std::int64_t>();
    table = std::string(up->parent);
  }
  return std::pair{std::string(), std::string()};
}

// How the rows of a table without a time of their own are compared: the
// file's columns the workspace table holds, the ids, the project, the uuid,
// the group's own reference and the references to users and to rows of the
// same table aside; the rows fall into groups (of one parent, of the
// project, or one row by its uuid), each compared as one.
struct ContentPlan {
  struct Compared {
    std::size_t file_index;
    std::string name;
    std::string parent;  // of a reference, else empty
  };
  std::string ws;
  MergeRule rule;
  const ChildTable* child = nullptr;  // the parent of a ByParentContent group
  std::vector<Compared> compared;
  std::vector<std::string> local_columns;  // "id" first when the table has one, then the compared
  bool ws_has_id = false;
  std::optional<std::size_t> file_id, group;  // the file's id and group column
  // Rows of other tables refer to this table's rows by id: a group taken from
  // the file keeps the ids of the rows it pairs with, so that nothing below
  // them goes with a deleted row.
  bool referred_to = false;
};

Result<ContentPlan> content_plan(Connection& conn, std::string_view name, const std::vector<std::string>& file_columns) {
  ContentPlan plan;
  plan.ws = std::string(workspace_table_of(name));
  plan.rule = merge_rule_of(name)->rule;
  if (plan.rule == MergeRule::ByParentContent) plan.child = child_table(plan.ws);
  const auto columns = KV_TRY(table_columns(conn, plan.ws));
  const auto fks = KV_TRY(table_foreign_keys(conn, plan.ws));
  const std::string group_column = plan.child                              ? std::string(plan.child->foreign_key)
                                   : plan.rule == MergeRule::ByRowContent ? "uuid"
                                                                          : "project_id";
  plan.ws_has_id = std::any_of(columns.begin(), columns.end(), [](const ColumnInfo& c) { return c.name == "id"; });
  if (plan.ws_has_id) plan.local_columns.push_back("id");
  for (std::size_t i = 0; i < file_columns.size(); ++i) {
    const std::string& column = file_columns[i];
    if (column == "id" || column == "uuid" || column == group_column || column == "project_id") continue;
    if (std::none_of(columns.begin(), columns.end(), [&](const ColumnInfo& c) { return c.name == column; })) continue;
    if (std::any_of(plan.compared.begin(), plan.compared.end(), [&](const auto& c) { return c.name == column; })) {
      continue;
    }
    auto fk = std::find_if(fks.begin(), fks.end(), [&](const auto& f) { return f.first == column; });
    std::string parent = fk == fks.end() ? "" : fk->second;
    if (parent == "users" || parent == "roles" || parent == plan.ws) continue;
    plan.compared.push_back({i, column, parent});
    plan.local_columns.push_back(column);
  }
  plan.file_id = column_index(file_columns, "id");
  plan.group = column_index(file_columns, group_column);
  if (plan.ws_has_id) {
    for (const ChildTable& other : kChildTables) {
      for (const auto& [column, parent] : KV_TRY(table_foreign_keys(conn, other.table))) {
        if (parent == plan.ws && other.table != plan.ws) plan.referred_to = true;
      }
    }
  }
  return plan;
}

std::string text_of(const Json& values) { return values.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

// A file row as compared: with `ctx`, its references moved to the rows here
// (`unresolved`, when given, is set for one that names a row not here);
// without, taken as they stand (a dump of this workspace).
Json file_row_values(const ContentPlan& plan, const Json& row, const RowCopyContext* ctx, bool* unresolved = nullptr) {
  Json values = Json::array();
  for (const auto& c : plan.compared) {
    Json v = c.file_index < row.size() ? stored_form(row[c.file_index]) : Json();
    if (ctx && !c.parent.empty() && v.is_number_integer()) {
      if (c.parent == "projects") {
        v = ctx->target_project;
      } else {
        auto found = new_id_for(*ctx, c.parent, v.get<std::int64_t>());
        if (!found && c.parent == "code_values") found = new_id_for(*ctx, "shared_code_values", v.get<std::int64_t>());
        if (!found && c.parent == "code_types") found = new_id_for(*ctx, "shared_code_types", v.get<std::int64_t>());
        if (!found && unresolved) *unresolved = true;
        v = opt_json(found);
      }
    }
    values.push_back(std::move(v));
  }
  return values;
}

std::string file_row_text(const ContentPlan& plan, const Json& row, const RowCopyContext* ctx,
                          bool* unresolved = nullptr) {
  return text_of(file_row_values(plan, row, ctx, unresolved));
}

// The group of a file row: its parent here (or, without `ctx`, as it
// stands), the project, or its uuid; none when its parent is not here.
std::optional<std::string> file_row_group(const ContentPlan& plan, const Json& row, const RowCopyContext* ctx) {
  if (plan.rule == MergeRule::ByProjectContent) return std::string("project");
  if (!plan.group || *plan.group >= row.size()) return std::nullopt;
  const Json& v = row[*plan.group];
  if (plan.rule == MergeRule::ByRowContent) return v.is_string() ? std::optional(v.get<std::string>()) : std::nullopt;
  if (!v.is_number_integer()) return std::nullopt;
  if (!ctx) return std::to_string(v.get<std::int64_t>());
  auto parent = new_id_for(*ctx, plan.child->parent, v.get<std::int64_t>());
  return parent ? std::optional(std::to_string(*parent)) : std::nullopt;
}

// One digest of a group's rows, whatever their order.
std::string group_digest(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  std::uint64_t hash = 14695981039346656037ull;
  for (const std::string& text : texts) {
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    hash = (hash ^ '\n') * 1099511628211ull;
  }
  return fmt::format("{:016x}:{}", hash, texts.size());
}

// (file table, group) -> digest.
using Digests = std::map<std::pair<std::string, std::string>, std::string>;
// (file table, owner) -> the digest of the common state a conflict stands at
// (empty for a row of a time of its own, or when none is known).
using OpenConflicts = std::map<std::pair<std::string, std::string>, std::string>;
// (file table, group) -> the digest a merge leaves as the group's common
// state instead of the file's, or none for none known.
using BaseHeld = std::map<std::pair<std::string, std::string>, std::optional<std::string>>;

// The digests of the file's groups without a time of their own.
Result<Digests> file_digests(Connection& conn, const ProjectDump& dump, const RowCopyContext* ctx) {
  Digests out;
  for (const auto& [name, data] : dump.tables) {
    const TableRule* rule = is_known_table_key(name) ? merge_rule_of(name) : nullptr;
    if (!rule || rule->rule == MergeRule::ByTime || rule->rule == MergeRule::Shared) continue;
    const ContentPlan plan = KV_TRY(content_plan(conn, name, data.columns));
    std::map<std::string, std::vector<std::string>> groups;
    for (const Json& row : data.rows) {
      if (auto group = file_row_group(plan, row, ctx)) groups[*group].push_back(file_row_text(plan, row, ctx));
    }
    for (auto& [group, texts] : groups) out[{name, group}] = group_digest(std::move(texts));
  }
  return out;
}

// How many exchanges a project keeps the digests of.
constexpr std::size_t kKeptExchanges = 8;

Result<void> record_base(Connection& conn, std::int64_t project_id, const std::string& exchange, const Digests& digests) {
  KV_CHECK(execute(conn, "DELETE FROM project_file_bases WHERE project_id = ?1 AND exchange = ?2", project_id, exchange));
  Statement add = KV_TRY(bound(conn,
                               "INSERT INTO project_file_bases (project_id, exchange, table_name, owner, digest) "
                               "VALUES (?1, ?2, ?3, ?4, ?5)"));
  auto put = [&](const std::string& table, const std::string& owner, const std::string& digest) -> Result<void> {
    add.bind(1, project_id);
    add.bind(2, exchange);
    add.bind(3, table);
    add.bind(4, owner);
    add.bind(5, digest);
    auto done = add.run();
    add.reset();
    if (!done) return fail(map_db_error(done.error()));
    return ok();
  };
  KV_CHECK(put("", "", ""));
  for (const auto& [key, digest] : digests) KV_CHECK(put(key.first, key.second, digest));
  return execute(conn,
                 fmt::format("DELETE FROM project_file_bases WHERE project_id = ?1 AND exchange NOT IN (SELECT DISTINCT "
                             "exchange FROM project_file_bases WHERE project_id = ?1 ORDER BY exchange DESC LIMIT {})",
                             kKeptExchanges),
                 project_id);
}

// The project's conflicts that no merge has settled.
Result<OpenConflicts> open_conflicts_of(Connection& conn, std::int64_t project_id) {
  OpenConflicts out;
  Statement stmt =
      KV_TRY(bound(conn, "SELECT table_name, owner, base FROM project_file_conflicts WHERE project_id = ?1", project_id));
  while (KV_TRY(next_row(stmt))) out[{stmt.column_text(0), stmt.column_text(1)}] = stmt.column_text(2);
  return out;
}

// The conflicts the file's copy holds open, as the file names them (rows of
// three texts; any other row is passed over).
OpenConflicts file_open_conflicts(const ProjectDump& dump) {
  OpenConflicts out;
  auto table = dump.tables.find(std::string(kOpenConflictsKey));
  if (table == dump.tables.end()) return out;
  const auto at = [&](std::string_view column) { return column_index(table->second.columns, column); };
  const auto name = at("table"), owner = at("owner"), base = at("base");
  if (!name || !owner || !base) return out;
  for (const Json& row : table->second.rows) {
    auto text = [&](std::size_t i) { return i < row.size() && row[i].is_string(); };
    if (text(*name) && text(*owner) && text(*base)) {
      out[{row[*name].get<std::string>(), row[*owner].get<std::string>()}] = row[*base].get<std::string>();
    }
  }
  return out;
}

// What the merge left of the project's open conflicts: those it settled
// go, those it reported stay or come, at the common state they stand at.
Result<void> record_open_conflicts(Connection& conn, std::int64_t project_id, const RowCopyContext& ctx) {
  for (const auto& [table, owner] : ctx.settled) {
    KV_CHECK(execute(conn, "DELETE FROM project_file_conflicts WHERE project_id = ?1 AND table_name = ?2 AND owner = ?3",
                     project_id, table, owner));
  }
  for (const auto& [key, base] : ctx.in_conflict) {
    KV_CHECK(execute(conn,
                     "INSERT OR REPLACE INTO project_file_conflicts (project_id, table_name, owner, base) "
                     "VALUES (?1, ?2, ?3, ?4)",
                     project_id, key.first, key.second, base.value_or(std::string())));
  }
  return ok();
}

std::string manifest_exchange(const Json& manifest) {
  auto v = manifest.find("exchange");
  return v != manifest.end() && v->is_string() ? v->get<std::string>() : "";
}

// When an exchange went out: the time its ULID carries; none for an id
// that is not a ULID.
std::optional<std::string> exchange_time(std::string_view ulid) {
  static constexpr std::string_view kDigits = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  if (ulid.size() != 26) return std::nullopt;
  std::uint64_t millis = 0;
  for (char c : ulid.substr(0, 10)) {
    const auto at = kDigits.find(c);
    if (at == std::string_view::npos) return std::nullopt;
    millis = millis * 32 + at;
  }
  if (millis >> 48) return std::nullopt;
  return format_rfc3339(std::chrono::system_clock::time_point(std::chrono::milliseconds(millis)));
}

// The digests of the newest exchange the file names that the project holds,
// and that exchange.
Result<std::optional<Digests>> held_base(Connection& conn, std::int64_t project_id, const Json& manifest,
                                         std::string* held_exchange = nullptr) {
  std::vector<std::string> named;
  if (auto list = manifest.find("exchanges"); list != manifest.end() && list->is_array()) {
    for (const Json& v : *list) {
      if (v.is_string()) named.push_back(v.get<std::string>());
    }
  }
  if (named.empty() && !manifest_exchange(manifest).empty()) named.push_back(manifest_exchange(manifest));
  for (const std::string& exchange : named) {
    Statement stmt = KV_TRY(bound(conn,
                                  "SELECT table_name, owner, digest FROM project_file_bases "
                                  "WHERE project_id = ?1 AND exchange = ?2",
                                  project_id, exchange));
    Digests base;
    bool held = false;
    while (KV_TRY(next_row(stmt))) {
      held = true;
      std::string table = stmt.column_text(0);
      if (!table.empty()) base[{std::move(table), stmt.column_text(1)}] = stmt.column_text(2);
    }
    if (held) {
      if (held_exchange) *held_exchange = exchange;
      return std::optional<Digests>(std::move(base));
    }
  }
  return std::optional<Digests>();
}

// The rows of a group paired across the sides: first those the same on both
// (`same`), then the rest in order, the file's by position and the rows here
// by id (`changed`); what is left over on either side stays unpaired.
struct Pairing {
  std::vector<std::pair<std::size_t, std::size_t>> same, changed;  // (file row, row here)
  std::vector<std::size_t> file_only, here_only;
};

Pairing pair_rows(const Json& here, const std::vector<std::pair<std::string, std::size_t>>& theirs,
                  const std::vector<std::pair<std::string, std::size_t>>& ours) {
  Pairing out;
  std::vector<std::size_t> file_left, here_left;
  std::size_t i = 0, j = 0;
  while (i < theirs.size() || j < ours.size()) {
    if (i < theirs.size() && j < ours.size() && theirs[i].first == ours[j].first) {
      out.same.emplace_back(theirs[i++].second, ours[j++].second);
    } else if (j == ours.size() || (i < theirs.size() && theirs[i].first < ours[j].first)) {
      file_left.push_back(theirs[i++].second);
    } else {
      here_left.push_back(ours[j++].second);
    }
  }
  std::sort(file_left.begin(), file_left.end());
  std::sort(here_left.begin(), here_left.end(), [&](std::size_t a, std::size_t b) {
    return here[a][0].get<std::int64_t>() < here[b][0].get<std::int64_t>();
  });
  const std::size_t paired = std::min(file_left.size(), here_left.size());
  for (std::size_t k = 0; k < paired; ++k) out.changed.emplace_back(file_left[k], here_left[k]);
  out.file_only.assign(file_left.begin() + paired, file_left.end());
  out.here_only.assign(here_left.begin() + paired, here_left.end());
  return out;
}

// The file row's id leads to the row here.
void map_file_id(RowCopyContext& ctx, const ContentPlan& plan, const Json& row, const Json& here_row) {
  if (plan.file_id && *plan.file_id < row.size() && row[*plan.file_id].is_number_integer()) {
    ctx.id_maps[plan.ws][row[*plan.file_id].get<std::int64_t>()] = here_row[0].get<std::int64_t>();
  }
}

// A group of a table that others refer to, taken from the file without
// deleting the rows that stay: rows the same on both sides are kept, the
// changed ones updated in place, rows here beyond the file's deleted and the
// file's beyond them left to the copier to insert. Each kept or updated row
// takes the file row's id in the id maps.
Result<void> take_in_place(RowCopyContext& ctx, const ContentPlan& plan, const TableData& data, const Json& here,
                           const Pairing& pairs, std::vector<bool>& skip) {
  for (const auto& [r, h] : pairs.same) {
    skip[r] = true;
    map_file_id(ctx, plan, data.rows[r], here[h]);
  }
  std::string set;
  for (std::size_t c = 0; c < plan.compared.size(); ++c) {
    set += fmt::format("{}{} = ?{}", c ? ", " : "", sql_name(plan.compared[c].name), c + 1);
  }
  const std::string update =
      fmt::format("UPDATE {} SET {} WHERE id = ?{}", sql_name(plan.ws), set, plan.compared.size() + 1);
  for (const auto& [r, h] : pairs.changed) {
    const Json values = file_row_values(plan, data.rows[r], &ctx);
    Statement stmt = KV_TRY(bound(ctx.conn, update));
    for (std::size_t c = 0; c < values.size(); ++c) bind_file_value(stmt, int(c + 1), values[c]);
    stmt.bind(int(values.size() + 1), here[h][0].get<std::int64_t>());
    if (auto done = stmt.run(); !done) return fail(map_db_error(done.error()));
    ++ctx.report.updated;
    skip[r] = true;
    map_file_id(ctx, plan, data.rows[r], here[h]);
  }
  for (std::size_t h : pairs.here_only) {
    KV_CHECK(execute(ctx.conn, fmt::format("DELETE FROM {} WHERE id = ?1", sql_name(plan.ws)),
                     here[h][0].get<std::int64_t>()));
  }
  return ok();
}

// The rule of the rows without a time of their own (ByRowContent,
// ByParentContent, ByProjectContent), group by group against the project's
// own: the same rows are unchanged (the file's ids lead to the rows here).
// With the digests of the exchange both sides descend from (`base`): a group
// changed only in the file is taken, one changed only here is kept, one
// changed on both sides is a conflict. Without them the file's rows are
// taken only where the project has none, and rows that differ are a
// conflict. A conflict names the group's owner (the row, its nearest parent
// with a uuid, or the project) with the two projects' times, and forcing the
// owner's uuid takes the file's rows. Rows under a certified or paid period
// go to the copier, which keeps them; rows under a parent kept as a conflict
// stay as they are. The answer marks the file rows that are not to be
// written; a row to be taken over a row of its uuid joins the forced.
Result<std::vector<bool>> merge_by_content(RowCopyContext& ctx, std::string_view name, const TableData& data,
                                           const std::string& project_uuid, const std::optional<Digests>& base,
                                           const OpenConflicts& file_open, BaseHeld& base_held) {
  Connection& conn = ctx.conn;
  const ContentPlan plan = KV_TRY(content_plan(conn, name, data.columns));
  const std::string& ws = plan.ws;
  const auto& own = ctx.own_ids[ws];
  // The parent of a row matched by its uuid, when its table is a child table.
  const ChildTable* row_parent = plan.rule == MergeRule::ByRowContent ? child_table(ws) : nullptr;
  const auto parent_at = row_parent ? column_index(data.columns, row_parent->foreign_key) : std::nullopt;
  const IssuedRule issued(ctx, ws);
  // Worked out ahead of the write, each group's rows here are read before
  // its own writes, and no group writes another's.
  std::optional<UntouchedRows> untouched;
  if (!plan_touched(conn, ws)) untouched.emplace(conn, ws);

  std::map<std::string, std::vector<std::size_t>> groups;
  for (std::size_t r = 0; r < data.rows.size(); ++r) {
    if (auto group = file_row_group(plan, data.rows[r], &ctx)) groups[*group].push_back(r);
  }
  std::vector<bool> skip(data.rows.size(), false);
  const bool counts = !is_project_keyed_table(ws);
  const std::string filter = plan.child ? sql_name(plan.child->foreign_key) + " = ?1"
                             : plan.rule == MergeRule::ByRowContent ? std::string("id = ?1")
                                                                     : std::string("project_id = ?1");
  for (const auto& [group, rows] : groups) {
    // The rows here the group compares with, by the parent, the project or the row.
    std::int64_t key = ctx.target_project;
    bool held = false;  // below a parent kept as a conflict: the rows here stay
    // Rows of an issued record go to the copier, which keeps them.
    if (plan.child) {
      key = std::stoll(group);
      if (issued.keeps(std::nullopt, key)) continue;
      held = ctx.held[std::string(plan.child->parent)].count(key) > 0;
    } else if (plan.rule == MergeRule::ByRowContent) {
      const Json& row = data.rows[rows.front()];
      std::optional<std::int64_t> parent;
      if (parent_at && *parent_at < row.size() && row[*parent_at].is_number_integer()) {
        parent = new_id_for(ctx, row_parent->parent, row[*parent_at].get<std::int64_t>());
      }
      if (issued.keeps(std::nullopt, parent)) continue;
      Statement stmt = KV_TRY(bound(conn, fmt::format("SELECT id FROM {} WHERE uuid = ?1", sql_name(ws)), group));
      if (!KV_TRY(next_row(stmt)) || !own.count(stmt.column_int64(0))) continue;  // a new row: inserted
      key = stmt.column_int64(0);
      if (issued.keeps(key, std::nullopt)) continue;
    }
    const std::pair<std::string, std::string> group_key{std::string(name), group};
    // The common state the group stands at: where the file's copy holds it
    // in conflict, the state it holds that conflict from; else the state of
    // the exchange both sides descend from; none when neither is known.
    std::optional<std::string> at_base;
    const auto file_owner = file_row_group(plan, data.rows[rows.front()], nullptr);
    if (auto open = file_owner ? file_open.find({std::string(name), *file_owner}) : file_open.end();
        open != file_open.end()) {
      if (!open->second.empty()) at_base = open->second;
    } else if (base) {
      auto found = base->find(group_key);
      at_base = found == base->end() ? group_digest({}) : found->second;
    }
    const std::int64_t bound_key[] = {key};
    const Json here = KV_TRY(select_table_rows(conn, ws, plan.local_columns, filter, bound_key));
    std::vector<std::pair<std::string, std::size_t>> theirs, ours;
    bool unresolved = false;  // a file row names a row that is not here (kept as a conflict)
    for (std::size_t r : rows) theirs.emplace_back(file_row_text(plan, data.rows[r], &ctx, &unresolved), r);
    for (std::size_t i = 0; i < here.size(); ++i) {
      Json values = Json::array();
      for (std::size_t c = plan.ws_has_id ? 1 : 0; c < here[i].size(); ++c) values.push_back(here[i][c]);
      ours.emplace_back(text_of(values), i);
    }
    std::sort(theirs.begin(), theirs.end());
    std::sort(ours.begin(), ours.end());
    if (held) {
      base_held[group_key] = at_base;
      for (std::size_t r : rows) skip[r] = true;
      if (plan.referred_to) {
        const Pairing pairs = pair_rows(here, theirs, ours);
        for (const auto& [r, h] : pairs.same) map_file_id(ctx, plan, data.rows[r], here[h]);
        for (const auto& [r, h] : pairs.changed) map_file_id(ctx, plan, data.rows[r], here[h]);
      }
      continue;
    }
    const bool same = theirs.size() == ours.size() &&
                      std::equal(theirs.begin(), theirs.end(), ours.begin(),
                                 [](const auto& a, const auto& b) { return a.first == b.first; });
    if (same) {
      for (std::size_t i = 0; i < theirs.size(); ++i) {
        skip[theirs[i].second] = true;
        if (plan.ws_has_id) map_file_id(ctx, plan, data.rows[theirs[i].second], here[ours[i].second]);
      }
      if (counts) ctx.report.unchanged += static_cast<std::int32_t>(rows.size());
      ctx.settle(group_key);
      continue;
    }
    auto digest_of = [](const std::vector<std::pair<std::string, std::size_t>>& side) {
      std::vector<std::string> texts;
      for (const auto& t : side) texts.push_back(t.first);
      return group_digest(std::move(texts));
    };
    enum class Outcome { Take, Keep, Conflict } outcome = Outcome::Conflict;
    if (at_base) {
      if (digest_of(ours) == *at_base) outcome = Outcome::Take;
      else if (digest_of(theirs) == *at_base) outcome = Outcome::Keep;
    } else if (here.empty()) {
      outcome = Outcome::Take;
    }
    std::pair<std::string, std::string> owner{project_uuid, ""};
    if (plan.child) owner = KV_TRY(owner_of(conn, std::string(plan.child->parent), key));
    if (plan.rule == MergeRule::ByRowContent) owner = {group, row_label(data.columns, data.rows[rows.front()])};
    if (outcome == Outcome::Conflict && !owner.first.empty() && ctx.forced.count(owner.first)) outcome = Outcome::Take;
    // Rows the file cannot bring whole never replace the rows here.
    if (outcome == Outcome::Take && unresolved && !here.empty()) outcome = Outcome::Conflict;
    if (outcome == Outcome::Take) {
      ctx.settle(group_key);
      if (plan.rule == MergeRule::ByRowContent) {
        ctx.forced.insert(group);  // the copier updates the row from the file
      } else if (plan.referred_to && !plan.compared.empty()) {
        KV_CHECK(take_in_place(ctx, plan, data, here, pair_rows(here, theirs, ours), skip));
      } else if (!here.empty()) {
        KV_CHECK(execute(conn, fmt::format("DELETE FROM {} WHERE {}", sql_name(ws), filter), key));
      }
      continue;
    }
    // The rows here stay; where they pair with the file's, the file's ids
    // lead to them, so that the rows below find their parents.
    for (std::size_t r : rows) skip[r] = true;
    if (plan.rule == MergeRule::ByRowContent) {
      map_file_id(ctx, plan, data.rows[rows.front()], here[0]);
    } else if (plan.referred_to) {
      const Pairing pairs = pair_rows(here, theirs, ours);
      for (const auto& [r, h] : pairs.same) map_file_id(ctx, plan, data.rows[r], here[h]);
      for (const auto& [r, h] : pairs.changed) map_file_id(ctx, plan, data.rows[r], here[h]);
    }
    if (outcome == Outcome::Keep) continue;
    // Unanswered, the group stays where it was: offered again by every
    // later merge, whichever way the files go.
    base_held[group_key] = at_base;
    ctx.in_conflict[group_key] = at_base;
    ctx.report.conflicts.push_back(Conflict{ws, std::move(owner.first), std::move(owner.second),
                                            ctx.workspace_project_time, ctx.file_project_time});
  }
  return skip;
}

// A new project written in parts: the runner, where its id goes once given
// (so that a failure can remove it), whether the certificates it brings are
// frozen, and what its last part writes beside the owner and audit row, once
// the project is shown.
struct NewInParts {
  WriteParts& parts;
  std::int64_t& made;
  bool freeze = true;
  const std::function<Result<void>(std::int64_t id)>* last = nullptr;
};

// The new project from the dump (`from_this_workspace`: read from this
// workspace); `after_tables` writes what the dump leaves to it once every
// table of the dump is in, before the baseline and the audit row. Without
// `in_parts`, in the caller's transaction.
Result<MergeReport> write_new_project(Connection& conn, std::int32_t user_id, const ProjectDump& dump,
                                      std::int64_t eps_node_id, std::string_view code_in, std::string_view name_in,
                                      bool from_this_workspace,
                                      const std::function<Result<void>(RowCopyContext&)>& after_tables,
                                      NewInParts* in_parts = nullptr) {
  WriteParts* parts = in_parts ? &in_parts->parts : nullptr;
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
                   now_rfc3339(), parts ? std::optional<std::string_view>(kImportingMark) : std::nullopt));
  const std::int64_t id = conn.last_insert_rowid();
  if (in_parts) in_parts->made = id;

  RowCopyContext ctx(conn, id);
  ctx.uuids_taken = from_this_workspace;
  ctx.parts = parts;
  for (const auto& table : KV_TRY(order_file_tables(conn, known_file_tables(dump.tables)))) {
    // The rows left out as the file was read are reported as those the copier leaves out.
    if (auto read_out = dump.left_out.find(table); read_out != dump.left_out.end()) {
      ctx.left_out(workspace_table_of(table), read_out->second);
    }
    KV_CHECK(copy_file_table(ctx, table, dump.tables.at(table)));
    if (parts) KV_CHECK(parts->at_point());
  }
  if (after_tables) KV_CHECK(after_tables(ctx));
  // The new project holds what the file holds: the exchange the file came by.
  if (const std::string exchange = manifest_exchange(dump.manifest); !exchange.empty()) {
    // Worked out from the file and the ids written, between two parts.
    if (parts) KV_CHECK(parts->pause());
    const Digests digests = KV_TRY(file_digests(conn, dump, &ctx));
    if (parts) KV_CHECK(parts->begin());
    KV_CHECK(record_base(conn, id, exchange, digests));
  }
  if (const Json* baseline = project_value(project, "baseline_id"); baseline && baseline->is_number_integer()) {
    if (auto mapped = new_id_for(ctx, "baselines", baseline->get<std::int64_t>())) {
      KV_CHECK(execute(conn, kSetBaseline, id, *mapped));
    }
  }
  if (parts) {
    // A file from before certificates kept their figures keeps them from now on.
    if (in_parts->freeze) KV_TRY(freeze_unissued_in_parts(conn, static_cast<std::int32_t>(id), *parts));
    // The last part shows the project, its code unless taken meanwhile by a
    // project made or imported beside it, with its owner and audit row.
    KV_CHECK(parts->next_part());
    if (KV_TRY(exists(conn, kCodeInUse, code))) return fail(CommandError::invalid(kCodeAlreadyUsed));
    KV_CHECK(execute(conn, kShowImported, id, kImportingMark));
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
  if (in_parts && in_parts->last) KV_CHECK((*in_parts->last)(id));
  return std::move(ctx.report);
}

// A new project written by `write` in parts, from a first part begun to the
// last committed. On any failure nothing of it stays: the part under way is
// taken back and those committed go with the project (this one alone:
// another may be written beside it). Should that fail too, the next opening
// removes it.
Result<MergeReport> new_project_in_parts(Connection& conn, std::int64_t rows_per_part, bool freeze,
                                         const std::function<Result<void>(std::int64_t id)>* last,
                                         const std::function<Result<MergeReport>(NewInParts&)>& write) {
  WriteParts parts(conn, rows_per_part);
  std::int64_t made = 0;
  NewInParts in_parts{parts, made, freeze, last};
  auto written = [&]() -> Result<MergeReport> {
    KV_CHECK(parts.begin());
    MergeReport report = KV_TRY(write(in_parts));
    KV_CHECK(parts.finish());
    return report;
  }();
  if (!written && made != 0) {
    parts.abandon();
    if (auto begun = Transaction::begin(conn)) {
      if (execute(conn, kRemoveOneUnfinished, made, kImportingMark)) (void)begun->commit();
    }
  }
  return written;
}

// The child tables a copy writes from their own rows, not from its dump.
Result<std::vector<const ChildTable*>> children_in_place(Connection& conn) {
  std::vector<const ChildTable*> children;
  for (const ChildTable& child : kChildTables) {
    if (KV_TRY(copies_in_place(conn, child))) children.push_back(&child);
  }
  return children;
}

std::set<std::string> in_place_names(const std::vector<const ChildTable*>& children) {
  std::set<std::string> names;
  for (const ChildTable* child : children) names.insert(std::string(child->table));
  return names;
}

// The ids of the dump's rows of the child table's parent.
std::vector<std::int64_t> parents_in(const ProjectDump& dump, const ChildTable& child) {
  std::vector<std::int64_t> parents;
  auto table = dump.tables.find(std::string(child.parent));
  if (table != dump.tables.end()) {
    if (auto id = column_index(table->second.columns, "id")) {
      for (const Json& row : table->second.rows) {
        if (*id < row.size() && row[*id].is_number_integer()) parents.push_back(row[*id].get<std::int64_t>());
      }
    }
  }
  return parents;
}

// The temporary tables of a copy's held rows, dropped however it ends.
class HeldTables {
 public:
  explicit HeldTables(Connection& conn) : conn_(conn) {}
  ~HeldTables() {
    for (const std::string& name : names_) (void)conn_.exec(fmt::format("DROP TABLE IF EXISTS temp.{};", sql_name(name)));
  }
  HeldTables(const HeldTables&) = delete;
  HeldTables& operator=(const HeldTables&) = delete;
  void add(std::string name) { names_.push_back(std::move(name)); }
  const std::string& operator[](std::size_t i) const { return names_[i]; }

 private:
  Connection& conn_;
  std::vector<std::string> names_;
};

}  // namespace

Result<void> stamp_exchange(Connection& conn, std::int64_t project_id, ProjectDump& dump) {
  const std::string exchange = new_ulid();
  Json held = Json::array({exchange});
  {
    Statement stmt = KV_TRY(bound(conn,
                                  "SELECT exchange FROM project_file_bases WHERE project_id = ?1 AND table_name = '' "
                                  "ORDER BY exchange DESC",
                                  project_id));
    while (KV_TRY(next_row(stmt))) held.push_back(stmt.column_text(0));
  }
  // The manifest keeps its keys in ascending byte order.
  std::map<std::string, Json> keys;
  for (auto it = dump.manifest.begin(); it != dump.manifest.end(); ++it) keys[it.key()] = it.value();
  keys["exchange"] = exchange;
  keys["exchanges"] = std::move(held);
  dump.manifest = Json::object();
  for (auto& [key, value] : keys) dump.manifest[key] = std::move(value);
  // The conflicts left open here go with the file, so that the copy it
  // reaches offers them again rather than taking the later side.
  if (const OpenConflicts open = KV_TRY(open_conflicts_of(conn, project_id)); !open.empty()) {
    TableData& table = dump.tables[std::string(kOpenConflictsKey)];
    table.columns = {"base", "owner", "table"};
    for (const auto& [key, base] : open) table.rows.push_back(Json::array({base, key.second, key.first}));
  }
  return record_base(conn, project_id, exchange, KV_TRY(file_digests(conn, dump, nullptr)));
}

Result<MergeReport> import_as_new_project(Connection& conn, std::int32_t user_id, const ProjectDump& dump,
                                          std::int64_t eps_node_id, std::string_view code, std::string_view name) {
  KV_CHECK(check_file_values(conn, dump));
  return write_new_project(conn, user_id, dump, eps_node_id, code, name, false, {});
}

Result<MergeReport> import_new_project_in_parts(Connection& conn, std::int32_t user_id, const ProjectDump& dump,
                                                std::int64_t eps_node_id, std::string_view code,
                                                std::string_view name, std::int64_t rows_per_part) {
  KV_CHECK(check_file_values(conn, dump));
  return new_project_in_parts(conn, rows_per_part, true, nullptr, [&](NewInParts& in_parts) {
    return write_new_project(conn, user_id, dump, eps_node_id, code, name, false, {}, &in_parts);
  });
}

Result<std::int32_t> remove_unfinished_imports(Connection& conn) {
  auto begun = Transaction::begin(conn);
  if (!begun) return fail(map_db_error(begun.error()));
  KV_CHECK(execute(conn, kRemoveUnfinished, kImportingMark));
  const auto removed = static_cast<std::int32_t>(conn.changes());
  if (auto done = begun->commit(); !done) return fail(map_db_error(done.error()));
  return removed;
}

Result<MergeReport> copy_as_new_project(Connection& conn, std::int32_t user_id, std::int64_t source_id,
                                        std::string_view exported_by, std::int64_t eps_node_id, std::string_view code,
                                        std::string_view name) {
  const std::vector<const ChildTable*> children = KV_TRY(children_in_place(conn));
  const ProjectDump dump = KV_TRY(dump_project_rows(conn, source_id, exported_by, in_place_names(children)));
  return write_new_project(conn, user_id, dump, eps_node_id, code, name, true, [&](RowCopyContext& ctx) -> Result<void> {
    for (const ChildTable* child : children) KV_CHECK(copy_child_rows_in_place(ctx, *child, parents_in(dump, *child)));
    return ok();
  });
}

Result<MergeReport> copy_new_project_in_parts(Connection& conn, std::int32_t user_id, std::int64_t source_id,
                                              std::string_view exported_by, std::int64_t eps_node_id,
                                              std::string_view code, std::string_view name,
                                              const std::function<Result<void>(std::int64_t id)>& last_part,
                                              std::int64_t rows_per_part) {
  const std::vector<const ChildTable*> children = KV_TRY(children_in_place(conn));
  // The source as it stands at one moment, read without the write lock: the
  // dump, and the rows written from their own rows held beside it.
  HeldTables held(conn);
  ProjectDump dump;
  {
    auto begun = Transaction::begin(conn, Transaction::Mode::Deferred);
    if (!begun) return fail(map_db_error(begun.error()));
    dump = KV_TRY(dump_project_rows(conn, source_id, exported_by, in_place_names(children)));
    for (const ChildTable* child : children) held.add(KV_TRY(hold_child_rows(conn, *child, parents_in(dump, *child))));
    if (auto done = begun->commit(); !done) return fail(map_db_error(done.error()));
  }
  return new_project_in_parts(conn, rows_per_part, false, &last_part, [&](NewInParts& in_parts) {
    return write_new_project(
        conn, user_id, dump, eps_node_id, code, name, true,
        [&](RowCopyContext& ctx) -> Result<void> {
          for (std::size_t i = 0; i < children.size(); ++i) {
            KV_CHECK(copy_child_rows_in_place(ctx, *children[i], {}, held[i]));
          }
          return ok();
        },
        &in_parts);
  });
}

Result<std::string> merge_outside_reads(Connection& conn, std::int64_t project_id) {
  std::string out;
  for (const TableRule& rule : kMergeRules) {
    if (rule.rule != MergeRule::Shared) continue;
    Statement stmt = KV_TRY(single(
        conn, fmt::format("SELECT count(*), coalesce(max(rowid), 0) FROM {}", sql_name(workspace_table_of(rule.table)))));
    out += fmt::format("{}:{}:{};", rule.table, stmt.column_int64(0), stmt.column_int64(1));
  }
  Statement bases = KV_TRY(single(conn,
                                  "SELECT count(*), coalesce(max(exchange), '') FROM project_file_bases "
                                  "WHERE project_id = ?1",
                                  project_id));
  out += fmt::format("bases:{}:{};", bases.column_int64(0), bases.column_text(1));
  Statement open = KV_TRY(single(conn, "SELECT count(*) FROM project_file_conflicts WHERE project_id = ?1", project_id));
  out += fmt::format("conflicts:{}", open.column_int64(0));
  return out;
}

Result<RequiredParents> merge_required_parents(Connection& conn) {
  RequiredParents out = KV_TRY(required_parents(conn));
  std::erase_if(out, [](const auto& entry) { return merge_rule_of(entry.first)->rule == MergeRule::ByRowContent; });
  return out;
}

Result<MergeReport> merge_into_project(Connection& conn, const ProjectDump& dump, std::int64_t project_id,
                                       const std::string& workspace_time, const std::set<std::string>& forced) {
  KV_CHECK(check_file_values(conn, dump));
  KV_CHECK(run(conn, "PRAGMA defer_foreign_keys = ON;"));
  RowCopyContext ctx(conn, project_id);
  ctx.merge = true;
  ctx.forced = forced;
  ctx.issued = KV_TRY(issued_records_of(conn, project_id));
  for (const auto& [key, base] : KV_TRY(open_conflicts_of(conn, project_id))) ctx.open_here.insert(key);
  // Rows of a time of their own in conflict in the file's copy.
  const OpenConflicts file_open = file_open_conflicts(dump);
  for (const auto& [key, base] : file_open) ctx.unsettled.insert(key);
  for (auto& [table, ids] : KV_TRY(project_row_ids(conn, project_id))) {
    ctx.own_ids[table].insert(ids.begin(), ids.end());
  }
  const std::string file_time = text_or(dump.project, "updated_at", "");
  ctx.file_project_time = file_time;
  ctx.workspace_project_time = workspace_time;

  std::string project_uuid;
  {
    Statement stmt = KV_TRY(single(conn, "SELECT uuid FROM projects WHERE id = ?1", project_id));
    project_uuid = stmt.column_text(0);
  }
  std::string common;
  const std::optional<Digests> base = KV_TRY(held_base(conn, project_id, dump.manifest, &common));
  if (base) ctx.common_time = exchange_time(common);
  BaseHeld base_held;
  for (const auto& name : KV_TRY(order_file_tables(conn, known_file_tables(dump.tables)))) {
    const TableData& data = dump.tables.at(name);
    if (auto read_out = dump.left_out.find(name); read_out != dump.left_out.end()) {
      ctx.left_out(workspace_table_of(name), read_out->second);
    }
    switch (merge_rule_of(name)->rule) {
      case MergeRule::ByTime:
      case MergeRule::Shared: KV_CHECK(copy_file_table(ctx, name, data)); break;
      case MergeRule::ByRowContent:
      case MergeRule::ByParentContent:
      case MergeRule::ByProjectContent: {
        const std::vector<bool> skip = KV_TRY(merge_by_content(ctx, name, data, project_uuid, base, file_open, base_held));
        KV_CHECK(copy_file_table(ctx, name, data, &skip));
        break;
      }
    }
  }
  // Both sides now share what the file holds, but for the groups left in
  // conflict (and those below a row left so), which keep their common state.
  if (const std::string exchange = manifest_exchange(dump.manifest); !exchange.empty()) {
    Digests digests = KV_TRY(file_digests(conn, dump, &ctx));
    for (const auto& [key, at_base] : base_held) {
      if (at_base) digests[key] = *at_base;
      else digests.erase(key);
    }
    KV_CHECK(record_base(conn, project_id, exchange, digests));
  }
  KV_CHECK(record_open_conflicts(conn, project_id, ctx));
  return std::move(ctx.report);
}

}  // namespace kv::kvx
