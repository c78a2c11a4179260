/*
 * Reads one project out of the workspace database into a ProjectDump, each table as a list of
 * column names and rows of JSON values in the same order. dump_project_rows takes the project's
 * own row first; walk_tables then reads the tables with a project_id and follows the ids found
 * there down to the child tables; last come the shared rows that these refer to. project_row_ids
 * takes the same walk but keeps just the ids. An error on the way ends the read and goes back in
 * the Result, without a partial dump.
 */
#include "repo/files/project_dump.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/version.hpp"
#include "repo/db_helpers.hpp"
#include "repo/project_version.hpp"
#include "repo/sql.hpp"

namespace kv::kvx {

namespace {

// Ids bound in one statement at most.
constexpr std::size_t kChunk = 500;

// The size is spelled out, so a name added needs it raised; a name removed without lowering it
// would leave an empty view that matches an empty table name.
constexpr std::array<std::string_view, 7> kProjectKeyed = {"project_settings", "contracts",         "eng_settings",
                                                           "schedule_mapping", "register_settings", "tenders",
                                                           "tender_markups"};

// Turns one SQLite value into JSON by the type the value itself has, not the column's declared
// type, since SQLite may hold either in a column.
Json column_value(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: return Json(static_cast<std::int64_t>(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT: {
      double v = sqlite3_column_double(stmt, column);
      // JSON has no infinity, so such a number goes out as null.
      return std::isfinite(v) ? Json(v) : Json();
    }
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      // The length comes from SQLite, so text with a zero byte inside is kept whole. It is asked
      // for after the text, as that call may convert the value.
      return Json(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))));
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
      int n = sqlite3_column_bytes(stmt, column);
      // Bytes are wrapped in an object to stay distinct from other values: the bytes 01 FF become
      // {"blob":[1,255]}, and an empty blob an empty list.
      Json list = Json::array();
      for (int i = 0; i < n; ++i) list.push_back(static_cast<int>(bytes[i]));
      Json blob = Json::object();
      blob["blob"] = std::move(list);
      return blob;
    }
    default: return Json();
  }
}

std::vector<std::string> names_of(const std::vector<ColumnInfo>& columns) {
  std::vector<std::string> names;
  names.reserve(columns.size());
  for (const auto& c : columns) names.push_back(c.name);
  return names;
}

// Numbered from 1 to match the binding in select_table_rows: 3 gives "?1,?2,?3".
std::string placeholders(std::size_t n) {
  std::string out;
  for (std::size_t i = 1; i <= n; ++i) out += fmt::format("{}?{}", i > 1 ? "," : "", i);
  return out;
}

// Rows of `table` whose `key` is one of `ids`, chunk by chunk, appended to `rows`.
Result<void> select_by_ids(Connection& conn, std::string_view table, std::span<const std::string> columns,
                           std::string_view key, std::span<const std::int64_t> ids, Json& rows) {
  // 1200 ids make three statements of 500, 500 and 200; no ids make none, so an empty IN list is
  // not built. An id repeated in two chunks would bring its rows twice, so callers pass each id
  // once.
  for (std::size_t at = 0; at < ids.size(); at += kChunk) {
    auto chunk = ids.subspan(at, std::min(kChunk, ids.size() - at));
    std::string filter = fmt::format("{} IN ({})", sql_name(key), placeholders(chunk.size()));
    Json part = KV_TRY(select_table_rows(conn, table, columns, filter, chunk));
    for (auto& row : part) rows.push_back(std::move(row));
  }
  return ok();
}

// The integer values of one column, in row order.
std::vector<std::int64_t> integers_of(const TableData& data, std::string_view column) {
  // Nulls and other non-integers are skipped, so the result can be shorter than the rows and its
  // positions do not pair with them. A missing column gives an empty list.
  std::vector<std::int64_t> out;
  auto at = column_index(data.columns, column);
  if (!at) return out;
  for (const Json& row : data.rows) {
    if (*at < row.size() && row[*at].is_number_integer()) out.push_back(row[*at].get<std::int64_t>());
  }
  return out;
}

// Walks the project tables and their children. `only_ids` reads just the id
// column (the tables without one are passed over).
Result<void> walk_tables(Connection& conn, std::int64_t project_id, bool only_ids,
                         std::map<std::string, TableData>& tables,
                         std::map<std::string, std::vector<std::int64_t>>& ids,
                         const std::set<std::string>& rows_elsewhere = {}) {
  const std::int64_t project[] = {project_id};
  // Answers no columns for a table to be passed over, which happens just when ids alone are wanted
  // and the table has no id.
  auto columns_for = [&](std::string_view table) -> Result<std::optional<std::vector<std::string>>> {
    std::vector<std::string> names = names_of(KV_TRY(table_columns(conn, table)));
    bool has_id = std::find(names.begin(), names.end(), "id") != names.end();
    if (only_ids) {
      if (!has_id) return std::optional<std::vector<std::string>>();
      return std::optional<std::vector<std::string>>(std::vector<std::string>{"id"});
    }
    return std::optional<std::vector<std::string>>(std::move(names));
  };
  for (std::string_view table : kProjectTables) {
    auto columns = KV_TRY(columns_for(table));
    if (!columns) continue;
    TableData data{*columns, KV_TRY(select_table_rows(conn, table, *columns, "project_id = ?1", project))};
    // Taken before the data is moved into the map below; the child tables are found through these
    // ids.
    if (column_index(data.columns, "id")) ids[std::string(table)] = integers_of(data, "id");
    tables[std::string(table)] = std::move(data);
  }
  // A child's parent may itself be a child, so a parent has to stand before its children in
  // kChildTables, or its ids are not there yet and the child stays empty.
  for (const ChildTable& child : kChildTables) {
    auto columns = KV_TRY(columns_for(child.table));
    if (!columns) continue;
    TableData data{*columns, Json::array()};
    auto parent = ids.find(std::string(child.parent));
    // A table named in `rows_elsewhere` keeps its columns but gets no rows, and so no ids, which
    // leaves its own children empty too. The set has no effect on the tables of the first loop.
    if (parent != ids.end() && !rows_elsewhere.count(std::string(child.table))) {
      KV_CHECK(select_by_ids(conn, child.table, data.columns, child.foreign_key, parent->second, data.rows));
    }
    if (column_index(data.columns, "id")) ids[std::string(child.table)] = integers_of(data, "id");
    tables[std::string(child.table)] = std::move(data);
  }
  return ok();
}

}  // namespace

bool is_project_keyed_table(std::string_view table) {
  return std::find(kProjectKeyed.begin(), kProjectKeyed.end(), table) != kProjectKeyed.end();
}

bool is_project_table(std::string_view table) {
  return std::find(kProjectTables.begin(), kProjectTables.end(), table) != kProjectTables.end();
}

const ChildTable* child_table(std::string_view table) {
  // Taken by reference, so the pointer leads to the list's own entry and not to a copy that ends
  // with the loop.
  for (const ChildTable& c : kChildTables)
    if (c.table == table) return &c;
  return nullptr;
}

const SharedKey* shared_key(std::string_view key) {
  for (const SharedKey& s : kSharedKeys)
    if (s.key == key) return &s;
  return nullptr;
}

// A key that is not shared comes back as the caller's own view, so it lasts only as long as the
// caller's text.
std::string_view workspace_table_of(std::string_view key) {
  if (const SharedKey* s = shared_key(key)) return s->table;
  return key;
}

bool is_known_table_key(std::string_view key) {
  return is_project_table(key) || child_table(key) != nullptr || shared_key(key) != nullptr;
}

// Names cannot be bound as parameters, so they are quoted into the SQL text, with a quote inside
// doubled: a"b becomes "a""b".
std::string sql_name(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::optional<std::size_t> column_index(const std::vector<std::string>& columns, std::string_view name) {
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i] == name) return i;
  return std::nullopt;
}

Result<std::vector<ColumnInfo>> table_columns(Connection& conn, std::string_view table) {
  auto stmt = conn.prepare(fmt::format("PRAGMA table_info({})", sql_name(table)));
  if (!stmt) return fail(map_db_error(stmt.error()));
  std::vector<ColumnInfo> out;
  while (KV_TRY(next_row(*stmt))) {
    // Fields 1, 2, 3 and 5 are the name, the declared type, the not-null flag and the place in the
    // primary key. That place counts from 1 in a key of several columns, hence the test for above
    // 0.
    out.push_back(ColumnInfo{stmt->column_text(1), stmt->column_int64(3) == 1, stmt->column_int64(5) > 0,
                             stmt->column_text(2)});
  }
  return out;
}

// `filter` goes into the SQL as it stands, so callers build it from fixed text and quoted names
// and pass values apart. No order is asked for, so callers cannot count on one.
Result<Json> select_table_rows(Connection& conn, std::string_view table, std::span<const std::string> columns,
                               std::string_view filter, std::span<const std::int64_t> values) {
  std::string list;
  for (const auto& c : columns) list += (list.empty() ? "" : ", ") + sql_name(c);
  auto stmt = conn.prepare(fmt::format("SELECT {} FROM {} WHERE {}", list, sql_name(table), filter));
  if (!stmt) return fail(map_db_error(stmt.error()));
  // SQLite reads an unbound parameter as null, which would match nothing and look like an empty
  // table, so a wrong count is an error. The count is the highest number used: "?1" written twice
  // needs one value.
  if (sqlite3_bind_parameter_count(stmt->handle()) != static_cast<int>(values.size())) {
    return fail(CommandError::database("The number of values does not match the query."));
  }
  for (std::size_t i = 0; i < values.size(); ++i) stmt->bind(static_cast<int>(i + 1), values[i]);
  Json rows = Json::array();
  const int n = static_cast<int>(columns.size());
  while (KV_TRY(next_row(*stmt))) {
    Json row = Json::array();
    row.get_ref<Json::array_t&>().reserve(columns.size());
    for (int i = 0; i < n; ++i) row.push_back(column_value(stmt->handle(), i));
    rows.push_back(std::move(row));
  }
  return rows;
}

// Opens no transaction of its own, so its many reads show one state of the workspace only inside
// one held by the caller.
Result<ProjectDump> dump_project_rows(Connection& conn, std::int64_t project_id, std::string_view exported_by,
                                      const std::set<std::string>& rows_elsewhere) {
  const std::string exported_at = now_rfc3339();
  ProjectDump dump;
  const std::int64_t project[] = {project_id};
  dump.project.columns = names_of(KV_TRY(table_columns(conn, "projects")));
  dump.project.rows = KV_TRY(select_table_rows(conn, "projects", dump.project.columns, "id = ?1", project));
  // The project is sought by id alone, so one marked as deleted or importing is dumped as well.
  if (dump.project.rows.empty()) return fail(CommandError::not_found(kProjectNotFound));

  std::map<std::string, std::vector<std::int64_t>> ids;
  KV_CHECK(walk_tables(conn, project_id, false, dump.tables, ids, rows_elsewhere));

  // The workspace-wide rows the project's rows refer to, each id once.
  auto referred = [&](std::string_view table, std::string_view column, std::string_view own) {
    // A table left without rows by `rows_elsewhere` names no ids here, so shared rows that it
    // alone refers to do not reach the dump.
    std::vector<std::int64_t> found = integers_of(dump.tables[std::string(table)], column);
    if (own.empty()) return found;
    // Ids the project's own table holds are already in the dump: with values 4, 9, 9 and own id 4,
    // this gives 9, 9, and the set below keeps 9 once.
    const auto& mine = ids[std::string(own)];
    std::unordered_set<std::int64_t> skip(mine.begin(), mine.end());
    std::erase_if(found, [&](std::int64_t id) { return skip.count(id) != 0; });
    return found;
  };
  // The names used here must be keys in kSharedKeys, since the loop below looks up just those and
  // would pass over ids under another name.
  std::map<std::string_view, std::set<std::int64_t>> sets;
  for (std::int64_t id : referred("subcontracts", "subcontractor_id", "")) sets["subcontractors"].insert(id);
  for (std::int64_t id : referred("quote_suppliers", "subcontractor_id", "")) sets["subcontractors"].insert(id);
  for (std::int64_t id : referred("notices", "template_id", "")) sets["notice_templates"].insert(id);
  for (std::int64_t id : referred("boq_item_codes", "type_id", "code_types")) sets["shared_code_types"].insert(id);
  for (std::int64_t id : referred("boq_item_codes", "value_id", "code_values")) sets["shared_code_values"].insert(id);
  // Each shared key gets its table with columns, even when nothing refers to it and its rows are
  // empty.
  for (const SharedKey& shared : kSharedKeys) {
    TableData data{names_of(KV_TRY(table_columns(conn, shared.table))), Json::array()};
    const auto& set = sets[shared.key];
    std::vector<std::int64_t> list(set.begin(), set.end());
    KV_CHECK(select_by_ids(conn, shared.table, data.columns, "id", list, data.rows));
    dump.tables[std::string(shared.key)] = std::move(data);
  }

  dump.manifest["app_version"] = std::string(kAppVersion);
  dump.manifest["exported_at"] = exported_at;
  dump.manifest["exported_by"] = std::string(exported_by);
  dump.manifest["format"] = "kvx";
  dump.manifest["schema"] = kProjectFileSchema;
  dump.manifest["version"] = 1;
  return dump;
}

// A table without an id column has no entry, while one with no rows has an empty list. An unknown
// project gives empty lists, not an error, and shared rows are not among the ids.
Result<std::map<std::string, std::vector<std::int64_t>>> project_row_ids(Connection& conn, std::int64_t project_id) {
  std::map<std::string, TableData> tables;
  std::map<std::string, std::vector<std::int64_t>> ids;
  KV_CHECK(walk_tables(conn, project_id, true, tables, ids));
  return ids;
}

}  // namespace kv::kvx
