#include "repo/files/row_copy.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/figure_range.hpp"
#include "base/stored_text.hpp"
#include "base/type_desc.hpp"
#include "base/ulid.hpp"
#include "domain/boq/cells.hpp"
#include "domain/text_fields.hpp"
#include "repo/boq/fts.hpp"
#include "repo/db_helpers.hpp"
#include "repo/files/write_parts.hpp"
#include "repo/sql.hpp"
#include "repo/stored_values.hpp"
#include "repo/write_plan.hpp"

namespace kv::kvx {

namespace {

// A reference the schema does not declare but that names a row of the
// project: without the rewrite an item would point at another project's
// variation.
struct ExtraReference {
  std::string_view table, column, parent;
};
constexpr ExtraReference kExtraReferences[] = {{"boq_items", "variation_id", "variations"}};

// The warning for a row whose NOT NULL reference has no row to point at.
std::string left_out_warning(std::string_view table) {
  return fmt::format("A row of {} refers to data that is not in the file and was left out.", table);
}

// The values bound to one statement of several rows at most.
constexpr std::size_t kBatchValues = 480;

constexpr std::string_view kLabelColumns[] = {"ref", "code", "name", "title", "no", "description"};

bool fits_int64(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max());
  return v.is_number_integer();
}

std::optional<std::int64_t> integer_of(const Json& v) {
  if (!v.is_number_integer() || !fits_int64(v)) return std::nullopt;
  return v.get<std::int64_t>();
}

enum class Kind { Project, Null, SelfRef, Ref, BillMap, Plain };

struct ColumnPlan {
  std::size_t file_index;
  std::string name;
  Kind kind;
  std::string parent;
  bool notnull;
  bool integer_only;  // the rule applies to integer values; others are written as read
  // The id maps of the parent (and, for code types and values, of the shared key).
  const std::unordered_map<std::int64_t, std::int64_t>* parent_ids = nullptr;
  const std::unordered_map<std::int64_t, std::int64_t>* shared_ids = nullptr;
};

std::optional<std::int64_t> lookup(const std::unordered_map<std::int64_t, std::int64_t>* map, std::int64_t id) {
  if (!map) return std::nullopt;
  auto found = map->find(id);
  if (found == map->end()) return std::nullopt;
  return found->second;
}

struct Match {
  std::int64_t id;
  std::string updated;
};

struct FixUp {
  const std::string* column;  // the name in its column plan
  std::int64_t row_file_id;
  std::int64_t refers_to;
  // The row's workspace id when the reference went in with the row.
  std::optional<std::int64_t> written_row;
};

std::string joined_columns(const std::vector<ColumnPlan>& plans, std::size_t present, std::string_view pattern) {
  std::string out;
  int n = 0;
  for (const auto& p : plans) {
    if (p.file_index >= present) continue;
    ++n;
    if (!out.empty()) out += ", ";
    out += fmt::format(fmt::runtime(pattern), sql_name(p.name), n);
  }
  return out;
}

// How each file column is written: the columns the workspace table holds,
// each once, the id aside.
std::vector<ColumnPlan> column_plans(RowCopyContext& ctx, const std::string& ws, bool shared,
                                     const std::vector<std::string>& file_columns,
                                     const std::vector<ColumnInfo>& columns,
                                     const std::vector<std::pair<std::string, std::string>>& fks) {
  std::vector<ColumnPlan> plans;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < file_columns.size(); ++i) {
    const std::string& name = file_columns[i];
    if (name == "id" || !seen.insert(name).second) continue;
    auto info = std::find_if(columns.begin(), columns.end(), [&](const ColumnInfo& c) { return c.name == name; });
    if (info == columns.end()) continue;
    ColumnPlan plan{i, name, Kind::Plain, "", info->notnull, false};
    auto fk = std::find_if(fks.begin(), fks.end(), [&](const auto& f) { return f.first == name; });
    if (name == "project_id") {
      // A shared row stays workspace-wide: it never joins the target project.
      plan.kind = shared ? Kind::Null : Kind::Project;
    } else if (fk != fks.end()) {
      plan.integer_only = true;
      plan.parent = fk->second;
      if (fk->second == "projects") plan.kind = Kind::Project;
      else if (fk->second == "users" || fk->second == "roles") plan.kind = Kind::Null;
      else if (fk->second == ws) plan.kind = Kind::SelfRef;
      else plan.kind = Kind::Ref;
    } else if (ws == "schedule_mapping" && name == "map") {
      plan.kind = Kind::BillMap;
    }
    if (plan.kind == Kind::Ref) {
      // The map entries stay where they are while others are added.
      plan.parent_ids = &ctx.id_maps[plan.parent];
      if (plan.parent == "code_values") plan.shared_ids = &ctx.id_maps["shared_code_values"];
      if (plan.parent == "code_types") plan.shared_ids = &ctx.id_maps["shared_code_types"];
    }
    plans.push_back(std::move(plan));
  }
  return plans;
}

// Whether a column counts when a row is compared by content: not the
// references to users and roles, which a file never carries, nor a reference
// to a row of the same table, which is set after all rows are written.
bool compared_by_content(const ColumnPlan& plan) { return plan.kind != Kind::Null && plan.kind != Kind::SelfRef; }

// Whether the workspace row ?1 holds the row's values, in the order of the
// compared columns from ?2.
std::string content_compare_sql(const std::string& table, const std::vector<ColumnPlan>& plans, std::size_t present) {
  std::string sql = fmt::format("SELECT EXISTS(SELECT 1 FROM {} WHERE id = ?1", sql_name(table));
  int n = 1;
  for (const auto& p : plans) {
    if (p.file_index >= present || !compared_by_content(p)) continue;
    sql += fmt::format(" AND {} IS ?{}", sql_name(p.name), ++n);
  }
  return sql + ")";
}

// The rowid an insert into the table without one would give the next row:
// one above the largest; none when the table chooses it otherwise (it keeps
// a sequence, has triggers, or is at the top of the range).
Result<std::optional<std::int64_t>> next_rowid(Connection& conn, const std::string& table) {
  {
    Statement stmt = KV_TRY(bound(conn,
                                  "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE (type = 'trigger' AND tbl_name = ?1) "
                                  "OR (type = 'table' AND name = ?1 AND sql LIKE '%AUTOINCREMENT%'))",
                                  table));
    if (!KV_TRY(next_row(stmt)) || stmt.column_int64(0) != 0) return std::optional<std::int64_t>();
  }
  Statement stmt = KV_TRY(bound(conn, fmt::format("SELECT max(rowid) FROM {}", sql_name(table))));
  if (!KV_TRY(next_row(stmt))) return std::optional<std::int64_t>();
  if (sqlite3_column_type(stmt.handle(), 0) == SQLITE_NULL) return std::optional<std::int64_t>(1);
  const std::int64_t top = stmt.column_int64(0);
  if (top == std::numeric_limits<std::int64_t>::max()) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(top + 1);
}

}  // namespace

void bind_file_value(Statement& stmt, int index, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: stmt.bind(index, nullptr); return;
    case Json::value_t::boolean: stmt.bind(index, std::int64_t(value.get<bool>() ? 1 : 0)); return;
    case Json::value_t::number_integer: stmt.bind(index, value.get<std::int64_t>()); return;
    case Json::value_t::number_unsigned:
      if (fits_int64(value)) {
        stmt.bind(index, static_cast<std::int64_t>(value.get<std::uint64_t>()));
      } else {
        stmt.bind(index, static_cast<double>(value.get<std::uint64_t>()));
      }
      return;
    case Json::value_t::number_float: stmt.bind(index, value.get<double>()); return;
    case Json::value_t::string: stmt.bind(index, value.get_ref<const std::string&>()); return;
    case Json::value_t::array: stmt.bind(index, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)); return;
    case Json::value_t::object: {
      auto blob = value.find("blob");
      if (blob != value.end() && blob->is_array()) {
        std::string bytes;
        bytes.reserve(blob->size());
        bool good = true;
        for (const Json& b : *blob) {
          auto v = integer_of(b);
          if (!v || *v < 0 || *v > 255) {
            good = false;
            break;
          }
          bytes.push_back(static_cast<char>(*v));
        }
        if (good) {
          // A zero-length blob, not NULL, for an empty list.
          stmt.bind_blob(index, bytes);
          return;
        }
      }
      stmt.bind(index, nullptr);
      return;
    }
    default: stmt.bind(index, nullptr); return;
  }
}

namespace {
const TypeRegistration kConflictType{described_type<Conflict>()};
const TypeRegistration kMergeReportType{described_type<MergeReport>()};
}  // namespace

Result<std::map<std::string, std::unordered_set<std::int64_t>>> issued_records_of(Connection& conn,
                                                                                  std::int64_t project_id) {
  std::map<std::string, std::unordered_set<std::int64_t>> out;
  for (const IssuedKind& kind : kIssuedKinds) {
    // A record belongs to the project by its own project_id or through its parent's.
    const ChildTable* child = child_table(kind.table);
    const std::string owned =
        child ? fmt::format("{} IN (SELECT id FROM {} WHERE project_id = ?1)", sql_name(child->foreign_key),
                            sql_name(child->parent))
              : std::string("project_id = ?1");
    Statement stmt = KV_TRY(
        bound(conn, fmt::format("SELECT id FROM {} WHERE {} AND {}", sql_name(kind.table), owned, kind.issued),
              project_id));
    auto& ids = out[std::string(kind.table)];
    while (KV_TRY(next_row(stmt))) ids.insert(stmt.column_int64(0));
  }
  return out;
}

IssuedRule::IssuedRule(const RowCopyContext& ctx, std::string_view ws) {
  auto of = [&](std::string_view table) -> const std::unordered_set<std::int64_t>* {
    auto found = ctx.issued.find(std::string(table));
    return found == ctx.issued.end() ? nullptr : &found->second;
  };
  own_ = of(ws);
  if (const ChildTable* child = child_table(ws)) parents_ = of(child->parent);
}

std::vector<std::string> known_file_tables(const std::map<std::string, TableData>& tables) {
  std::vector<std::string> out;
  for (const auto& [key, data] : tables)
    if (is_known_table_key(key)) out.push_back(key);
  return out;
}

Result<std::vector<std::pair<std::string, std::string>>> table_foreign_keys(Connection& conn, std::string_view table) {
  auto stmt = conn.prepare(fmt::format("PRAGMA foreign_key_list({})", sql_name(table)));
  if (!stmt) return fail(map_db_error(stmt.error()));
  std::vector<std::pair<std::string, std::string>> out;
  // Result columns: id, seq, table, from, to, on_update, on_delete, match.
  while (KV_TRY(next_row(*stmt))) out.emplace_back(stmt->column_text(3), stmt->column_text(2));
  for (const auto& extra : kExtraReferences) {
    if (extra.table == table) out.emplace_back(std::string(extra.column), std::string(extra.parent));
  }
  return out;
}

Result<std::vector<std::string>> order_file_tables(Connection& conn, const std::vector<std::string>& names) {
  std::set<std::string> copy_set;
  for (const auto& n : names) copy_set.insert(std::string(workspace_table_of(n)));
  std::vector<std::vector<std::string>> parents(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string own(workspace_table_of(names[i]));
    for (const auto& [column, parent] : KV_TRY(table_foreign_keys(conn, own))) {
      if (parent != own && copy_set.count(parent)) parents[i].push_back(parent);
    }
  }
  // A parent table counts as placed once every name that writes it is placed
  // (code_types is written under two keys), so that no child runs before the
  // rows it refers to.
  std::map<std::string, int> waiting;
  for (const auto& n : names) ++waiting[std::string(workspace_table_of(n))];
  std::vector<std::string> out;
  std::vector<bool> done(names.size(), false);
  bool progress = true;
  while (progress) {
    progress = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (done[i]) continue;
      bool ready = std::all_of(parents[i].begin(), parents[i].end(), [&](const auto& p) { return waiting[p] == 0; });
      if (!ready) continue;
      done[i] = true;
      progress = true;
      out.push_back(names[i]);
      --waiting[std::string(workspace_table_of(names[i]))];
    }
  }
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!done[i]) out.push_back(names[i]);
  return out;
}

std::optional<std::int64_t> new_id_for(const RowCopyContext& ctx, std::string_view table, std::int64_t file_id) {
  auto map = ctx.id_maps.find(std::string(table));
  if (map == ctx.id_maps.end()) return std::nullopt;
  auto found = map->second.find(file_id);
  if (found == map->second.end()) return std::nullopt;
  return found->second;
}

std::string rewrite_bill_map(std::string_view text, const std::unordered_map<std::int64_t, std::int64_t>* bills) {
  Json map = Json::parse(text, nullptr, false);
  Json out = Json::object();
  if (!map.is_object()) return out.dump();
  for (auto it = map.begin(); it != map.end(); ++it) {
    const std::string& key = it.key();
    std::size_t at = (!key.empty() && (key[0] == '+' || key[0] == '-')) ? 1 : 0;
    if (at == key.size() || !std::all_of(key.begin() + at, key.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    std::int64_t bill = 0;
    try {
      std::size_t used = 0;
      bill = std::stoll(key, &used, 10);
      if (used != key.size()) continue;
    } catch (const std::exception&) {
      continue;  // outside the signed 64-bit range
    }
    if (!bills) continue;
    auto found = bills->find(bill);
    if (found == bills->end()) continue;
    out[std::to_string(found->second)] = it.value();
  }
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<void> copy_file_table(RowCopyContext& ctx, std::string_view file_table, const TableData& data,
                             const std::vector<bool>* skip) {
  Connection& conn = ctx.conn;
  const std::string ws(workspace_table_of(file_table));
  const bool shared = shared_key(file_table) != nullptr;
  const std::vector<ColumnInfo> columns = KV_TRY(table_columns(conn, ws));
  const auto fks = KV_TRY(table_foreign_keys(conn, ws));
  bool ws_has_updated = false, ws_has_uuid = false;
  for (const auto& c : columns) {
    ws_has_updated |= c.name == "updated_at";
    ws_has_uuid |= c.name == "uuid";
  }

  const auto id_pos = column_index(data.columns, "id");
  const auto uuid_pos = column_index(data.columns, "uuid");
  const auto updated_pos = column_index(data.columns, "updated_at");

  const std::vector<ColumnPlan> plans = column_plans(ctx, ws, shared, data.columns, columns, fks);
  // The uuid's place among a row's values (the plans hold the file's columns
  // in file order, so a row holds a prefix of them).
  std::size_t uuid_value = plans.size();
  for (std::size_t i = 0; i < plans.size(); ++i)
    if (plans[i].name == "uuid") uuid_value = i;
  auto& ws_ids = ctx.id_maps[ws];
  auto* key_ids = shared ? &ctx.id_maps[std::string(file_table)] : nullptr;
  const std::string find_taken = fmt::format("SELECT EXISTS(SELECT 1 FROM {} WHERE uuid = ?1)", sql_name(ws));
  // The statements of this table, prepared once and reused row after row.
  std::optional<Statement> taken_stmt;
  std::map<std::size_t, Statement> insert_stmts;  // by the number of values a row holds

  const std::string find_uuid =
      fmt::format("SELECT id, {} FROM {} WHERE uuid = ?1", ws_has_updated ? "updated_at" : "NULL", sql_name(ws));
  const bool replace = ctx.merge && !id_pos;
  std::map<std::size_t, std::string> insert_sql, update_sql, compare_sql;  // by the number of values a row holds
  std::vector<FixUp> fixups;
  // A self-reference goes in with its row when the row it refers to is
  // already written; should a file id be met twice, those are put back the
  // way the fix-ups after the last row would leave them.
  bool file_id_twice = false;
  const auto* own = ctx.merge && !shared ? &ctx.own_ids[ws] : nullptr;
  const ChildTable* child = child_table(ws);
  const IssuedRule issued(ctx, ws);
  // Worked out ahead of the write: each row here is read by its own uuid (or
  // id) before the writes of that row, so while no uuid comes twice no read
  // meets a row written before it.
  std::optional<UntouchedRows> untouched;
  if (ctx.merge && planning(conn) && !replace && !plan_touched(conn, ws)) {
    bool once = true;
    if (uuid_pos) {
      std::unordered_set<std::string_view> seen;
      for (const Json& row : data.rows) {
        if (*uuid_pos < row.size() && row[*uuid_pos].is_string() &&
            !seen.insert(row[*uuid_pos].get_ref<const std::string&>()).second) {
          once = false;
          break;
        }
      }
    }
    if (once) untouched.emplace(conn, ws);
  }
  // A new project's items reach the full-text index in one statement after
  // their rows, not through the row trigger (which flushes the index after
  // every statement); a merge, which also updates rows, keeps the triggers.
  std::optional<boq::HeldIndex> index;
  std::vector<std::int32_t> indexed;
  if (ws == "boq_items" && !ctx.merge && data.rows.size() >= boq::kBulkIndexRows) {
    index.emplace(KV_TRY(boq::HeldIndex::hold(conn)));
    indexed.reserve(data.rows.size());
  }

  // Outside a merge, the rows go in several to a statement, in file order.
  // Where the table's id is its rowid, each row gets here the id its own
  // statement would have given it (one above the largest), so that the maps,
  // the references and the index learn it at once; a table whose rowid is
  // given another way, or rows of which an id is needed that the table
  // cannot give so, go one to a statement.
  bool batched = !ctx.merge && !shared;
  std::optional<std::int64_t> next_id;
  if (batched) {
    const bool rowid_id =
        std::count_if(columns.begin(), columns.end(), [](const ColumnInfo& c) { return c.pk; }) == 1 &&
        std::any_of(columns.begin(), columns.end(), [](const ColumnInfo& c) {
          return c.pk && c.name == "id" && c.type == "INTEGER";
        });
    if (rowid_id) next_id = KV_TRY(next_rowid(conn, ws));
    if (!next_id && (rowid_id || id_pos || index)) batched = false;
  }
  std::vector<const Json*> pending;  // the values of the rows waiting, row after row
  std::deque<Json> pending_made;     // those made here, kept until written
  std::unordered_set<std::string> pending_uuids;  // the uuids they hold
  std::size_t pending_rows = 0, pending_present = 0, pending_width = 0;
  std::map<std::pair<std::size_t, std::size_t>, Statement> batch_stmts;  // by (values a row holds, rows)
  auto write_pending = [&]() -> Result<void> {
    if (pending_rows == 0) return ok();
    auto stmt = batch_stmts.find({pending_present, pending_rows});
    if (stmt == batch_stmts.end()) {
      std::string one = "(";
      for (std::size_t i = 0; i < pending_width; ++i) one += i ? ", ?" : "?";
      one += ")";
      std::string rows;
      for (std::size_t r = 0; r < pending_rows; ++r) rows += (r ? ", " : "") + one;
      std::string names = joined_columns(plans, pending_present, "{0}");
      if (next_id) names = names.empty() ? "\"id\"" : "\"id\", " + names;
      const std::string sql = fmt::format("INSERT INTO {} ({}) VALUES {}", sql_name(ws), names, rows);
      stmt = batch_stmts.emplace(std::pair{pending_present, pending_rows}, KV_TRY(bound(conn, sql))).first;
    }
    for (std::size_t i = 0; i < pending.size(); ++i) bind_file_value(stmt->second, int(i + 1), *pending[i]);
    auto done = stmt->second.run();
    stmt->second.reset();
    pending.clear();
    pending_made.clear();
    pending_uuids.clear();
    pending_rows = 0;
    if (!done) return fail(map_db_error(done.error()));
    return ok();
  };

  // A row's values: the file's own where written as read, else one made here.
  std::vector<const Json*> values;
  std::vector<Json> made;
  made.reserve(plans.size() + 1);
  std::vector<FixUp> row_fixups;
  // Between parts of a new project: the rows waiting are written and the
  // items' index entries made before the part commits; the next part takes
  // the triggers out again, and the ids go on above the largest, which
  // another writer may have moved meanwhile.
  auto part_point = [&]() -> Result<void> {
    if (!ctx.parts) return ok();
    ctx.parts->wrote(1);
    if (pending_rows > 0 || !ctx.parts->due()) return ok();
    const bool held = index.has_value();
    if (held) {
      KV_CHECK(index->add_entries(indexed));
      KV_CHECK(index->release());
      indexed.clear();
      index.reset();
    }
    const int part = ctx.parts->part();
    KV_CHECK(ctx.parts->next_part());
    if (held) index.emplace(KV_TRY(boq::HeldIndex::hold(conn)));
    if (next_id && part != ctx.parts->part()) {
      if (const auto again = KV_TRY(next_rowid(conn, ws))) {
        next_id = std::max(*next_id, *again);
      } else {
        batched = false;
        next_id.reset();
      }
    }
    return ok();
  };
  for (std::size_t r = 0; r < data.rows.size(); ++r) {
    if (skip && r < skip->size() && (*skip)[r]) continue;
    const Json& row = data.rows[r];
    const std::size_t present = std::min(row.size(), data.columns.size());
    auto at = [&](std::optional<std::size_t> pos) -> const Json* {
      return pos && *pos < present ? &row[*pos] : nullptr;
    };
    std::optional<std::int64_t> file_id;
    if (const Json* v = at(id_pos)) file_id = integer_of(*v);
    const Json* uuid = at(uuid_pos);
    if (uuid && !uuid->is_string()) uuid = nullptr;

    std::optional<Match> matched;
    if (uuid && ws_has_uuid && (shared || ctx.merge)) {
      Statement stmt = KV_TRY(bound(conn, find_uuid, uuid->get_ref<const std::string&>()));
      if (KV_TRY(next_row(stmt))) {
        Match m{stmt.column_int64(0), stmt.column_text(1)};
        if (!own || own->count(m.id)) matched = std::move(m);
      }
    }
    if (shared && matched) {
      if (file_id) {
        ws_ids[*file_id] = matched->id;
        (*key_ids)[*file_id] = matched->id;
      }
      continue;
    }

    values.clear();
    made.clear();
    auto make = [&](Json v) { values.push_back(&made.emplace_back(std::move(v))); };
    row_fixups.clear();
    bool left_out = false;
    std::optional<std::int64_t> parent_ref;  // the row's parent here, in a child table
    for (const auto& plan : plans) {
      if (plan.file_index >= present) continue;
      const Json& v = row[plan.file_index];
      // The rules of references apply to integers; other values go as read.
      std::optional<std::int64_t> number;
      if (plan.integer_only && !(number = integer_of(v))) {
        values.push_back(&v);
        continue;
      }
      switch (plan.kind) {
        case Kind::Project: make(ctx.target_project); break;
        case Kind::Null: make(nullptr); break;
        case Kind::SelfRef: {
          std::optional<std::int64_t> known;
          if (!ctx.merge && !shared && !plan.notnull && file_id) known = lookup(&ws_ids, *number);
          make(known ? Json(*known) : Json());
          if (file_id) row_fixups.push_back(FixUp{&plan.name, *file_id, *number, known});
          break;
        }
        case Kind::Ref: {
          auto found = lookup(plan.parent_ids, *number);
          if (!found) found = lookup(plan.shared_ids, *number);
          if (found) {
            make(*found);
            if (child && plan.name == child->foreign_key) parent_ref = *found;
          } else {
            make(nullptr);
            if (plan.notnull) left_out = true;
          }
          break;
        }
        case Kind::BillMap: {
          if (!v.is_string()) {
            values.push_back(&v);
            break;
          }
          auto bills = ctx.id_maps.find("bills");
          make(rewrite_bill_map(v.get_ref<const std::string&>(), bills == ctx.id_maps.end() ? nullptr : &bills->second));
          break;
        }
        case Kind::Plain: values.push_back(&v); break;
      }
    }
    if (left_out) {
      ctx.left_out(ws);
      continue;
    }

    if (ctx.merge) {
      if (issued.keeps(matched ? std::optional(matched->id) : std::nullopt, parent_ref)) {
        ++ctx.report.locked_skipped;
        if (matched && file_id) ws_ids[*file_id] = matched->id;
        continue;
      }
      if (matched) {
        if (file_id) ws_ids[*file_id] = matched->id;
        const std::string& key = uuid->get_ref<const std::string&>();
        std::string incoming, local;
        bool same = false, take = false;
        if (ws_has_updated) {
          const Json* upd = at(updated_pos);
          incoming = upd && upd->is_string() ? upd->get<std::string>() : std::string();
          local = matched->updated;
          same = incoming == local;
          take = incoming > local;
        } else {
          // A row without a time of its own is compared by what it holds; a
          // difference is a conflict on the two projects' times until forced,
          // for nothing tells which side changed it.
          auto& sql = compare_sql[present];
          if (sql.empty()) sql = content_compare_sql(ws, plans, present);
          Statement stmt = KV_TRY(bound(conn, sql));
          stmt.bind(1, matched->id);
          int index = 2;
          std::size_t n = 0;
          for (const auto& plan : plans) {
            if (plan.file_index >= present) continue;
            if (compared_by_content(plan)) bind_file_value(stmt, index++, *values[n]);
            ++n;
          }
          same = KV_TRY(next_row(stmt)) && stmt.column_int64(0) == 1;
          incoming = ctx.file_project_time;
          local = ctx.workspace_project_time;
        }
        auto group = [&] { return std::pair{std::string(file_table), key}; };
        // A row still in conflict is not settled by the later time alone.
        if (take && ws_has_updated && !ctx.unsettled.empty() && ctx.unsettled.count(group())) take = false;
        if (same) {
          ++ctx.report.unchanged;
          if (ws_has_updated && !ctx.open_here.empty()) ctx.settle(group());
        } else if (ctx.forced.count(key) || take) {
          auto& sql = update_sql[present];
          if (sql.empty()) {
            sql = fmt::format("UPDATE {} SET {} WHERE id = ?{}", sql_name(ws), joined_columns(plans, present, "{} = ?{}"),
                              values.size() + 1);
          }
          Statement stmt = KV_TRY(bound(conn, sql));
          for (std::size_t i = 0; i < values.size(); ++i) bind_file_value(stmt, int(i + 1), *values[i]);
          stmt.bind(int(values.size() + 1), matched->id);
          if (auto done = stmt.run(); !done) return fail(map_db_error(done.error()));
          ++ctx.report.updated;
          if (ws_has_updated && !ctx.open_here.empty()) ctx.settle(group());
          fixups.insert(fixups.end(), row_fixups.begin(), row_fixups.end());
        } else {
          std::string label;
          for (std::string_view name : kLabelColumns) {
            const Json* v = at(column_index(data.columns, name));
            if (v && v->is_string()) {
              label = v->get<std::string>();
              break;
            }
          }
          if (ws_has_updated && (ctx.unsettled.count(group()) || (ctx.common_time && incoming > *ctx.common_time))) {
            ctx.in_conflict[group()] = std::string();
          }
          ctx.report.conflicts.push_back(Conflict{ws, key, std::move(label), std::move(local), std::move(incoming)});
          ctx.held[ws].insert(matched->id);
        }
        continue;
      }
    }

    // A fresh uuid when the workspace already holds this one (or a row
    // waiting to be written does).
    std::size_t n = 0;
    const std::string* row_uuid = nullptr;
    for (const auto& plan : plans) {
      if (plan.file_index >= present) continue;
      if (n == uuid_value && values[n]->is_string()) {
        const std::string& text = values[n]->get_ref<const std::string&>();
        bool in_use = ctx.uuids_taken || pending_uuids.count(text);
        if (!in_use) {
          if (!taken_stmt) taken_stmt = KV_TRY(bound(conn, find_taken));
          taken_stmt->bind(1, KeptText{text});
          auto taken = taken_stmt->single_row();
          in_use = taken && taken_stmt->column_int64(0) != 0;
          taken_stmt->reset();
          if (!taken) return fail(map_db_error(taken.error()));
        }
        if (in_use) values[n] = &made.emplace_back(ctx.ulids.next());
        row_uuid = &values[n]->get_ref<const std::string&>();
      }
      ++n;
    }
    std::int64_t id = 0;
    bool batch_full = false;
    if (batched) {
      if (pending_rows > 0 && pending_present != present) KV_CHECK(write_pending());
      pending_present = present;
      pending_width = values.size() + (next_id ? 1 : 0);
      if (next_id) {
        id = (*next_id)++;
        pending.push_back(&pending_made.emplace_back(id));
      }
      for (const Json* v : values) {
        const bool own = !made.empty() && v >= made.data() && v < made.data() + made.size();
        pending.push_back(own ? &pending_made.emplace_back(*v) : v);
      }
      if (row_uuid) pending_uuids.insert(*row_uuid);
      batch_full = ++pending_rows * std::max<std::size_t>(pending_width, 1) >= kBatchValues;
    } else {
      auto stmt = insert_stmts.find(present);
      if (stmt == insert_stmts.end()) {
        std::string names = joined_columns(plans, present, "{0}");
        std::string marks;
        for (std::size_t i = 1; i <= values.size(); ++i) marks += fmt::format("{}?{}", i > 1 ? ", " : "", i);
        auto& sql = insert_sql[present];
        sql = fmt::format("INSERT {}INTO {} ({}) VALUES ({})", replace ? "OR REPLACE " : "", sql_name(ws), names, marks);
        stmt = insert_stmts.emplace(present, KV_TRY(bound(conn, sql))).first;
      }
      for (std::size_t i = 0; i < values.size(); ++i) bind_file_value(stmt->second, int(i + 1), *values[i]);
      auto done = stmt->second.run();
      stmt->second.reset();
      if (!done) return fail(map_db_error(done.error()));
      // Asked only when something follows it (a merge worked out ahead
      // knows a new row's id only by the rule SQLite gives it by).
      if (file_id || index || !row_fixups.empty()) id = conn.last_insert_rowid();
    }
    if (index) indexed.push_back(static_cast<std::int32_t>(id));
    if (file_id) {
      auto [entry, fresh] = ws_ids.try_emplace(*file_id, id);
      if (!fresh) {
        entry->second = id;
        file_id_twice = true;
      }
      if (key_ids) (*key_ids)[*file_id] = id;
    }
    ++ctx.report.inserted;
    for (auto& f : row_fixups) {
      if (f.written_row) f.written_row = id;
      fixups.push_back(std::move(f));
    }
    if (batch_full) KV_CHECK(write_pending());
    KV_CHECK(part_point());
  }

  KV_CHECK(write_pending());
  for (const auto& f : fixups) {
    if (f.written_row && file_id_twice) {
      KV_CHECK(execute(conn, fmt::format("UPDATE {} SET {} = NULL WHERE id = ?1", sql_name(ws), sql_name(*f.column)),
                       *f.written_row));
    }
  }
  for (const auto& f : fixups) {
    if (f.written_row && !file_id_twice) continue;
    auto row_id = new_id_for(ctx, ws, f.row_file_id);
    auto refers = new_id_for(ctx, ws, f.refers_to);
    if (!row_id || !refers) continue;
    KV_CHECK(execute(conn, fmt::format("UPDATE {} SET {} = ?1 WHERE id = ?2", sql_name(ws), sql_name(*f.column)), *refers,
                     *row_id));
  }
  if (index) {
    KV_CHECK(index->add_entries(indexed));
    KV_CHECK(index->release());
  }
  return ok();
}

}  // namespace kv::kvx

namespace kv::kvx {

namespace {

Result<void> run_sql(Connection& conn, std::string_view sql) {
  if (auto done = conn.exec(sql); !done) return fail(map_db_error(done.error()));
  return ok();
}

using IdMaps = std::vector<const std::unordered_map<std::int64_t, std::int64_t>*>;

// The maps of the statement running on this thread, while it runs.
thread_local const IdMaps* running_maps = nullptr;

// copied_id(map, value): an integer's new id in the map of that number (NULL
// when it has none), any other value as it is.
void copied_id(sqlite3_context* context, int, sqlite3_value** args) {
  if (sqlite3_value_type(args[1]) != SQLITE_INTEGER) {
    sqlite3_result_value(context, args[1]);
    return;
  }
  const sqlite3_int64 map = sqlite3_value_int64(args[0]);
  std::optional<std::int64_t> found;
  if (running_maps && map >= 0 && std::size_t(map) < running_maps->size()) {
    found = lookup((*running_maps)[std::size_t(map)], sqlite3_value_int64(args[1]));
  }
  if (found) sqlite3_result_int64(context, *found);
  else sqlite3_result_null(context);
}

// copied_id reads the maps for as long as this lives. The function stays on
// the connection once there (replacing it would make the connection prepare
// its kept statements again); only SQL text run directly may call it (no
// trigger, view or schema), and outside a copy it answers NULL.
class CopiedIds {
 public:
  static Result<CopiedIds> read(Connection& conn, const IdMaps& maps) {
    if (!conn.prepare_uncached("SELECT copied_id(0, 0)")) {
      int rc = sqlite3_create_function_v2(conn.handle(), "copied_id", 2,
                                          SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr, copied_id,
                                          nullptr, nullptr, nullptr);
      if (rc != SQLITE_OK) return fail(map_db_error(DbError::from(conn.handle(), rc)));
    }
    return CopiedIds(maps);
  }
  CopiedIds(CopiedIds&& other) noexcept : set_(std::exchange(other.set_, false)) {}
  CopiedIds(const CopiedIds&) = delete;
  CopiedIds& operator=(const CopiedIds&) = delete;
  CopiedIds& operator=(CopiedIds&&) = delete;
  ~CopiedIds() {
    if (set_) running_maps = nullptr;
  }

 private:
  explicit CopiedIds(const IdMaps& maps) : set_(true) { running_maps = &maps; }
  bool set_;
};

// Values the copier writes as read in a table whose every column is of these
// declared types (each table is strict): no real, which a dump would hold as
// a JSON number or null.
bool written_as_read(const ColumnInfo& column) {
  std::string type = column.type;
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return type == "INTEGER" || type == "INT" || type == "TEXT" || type == "BLOB";
}

}  // namespace

Result<bool> copies_in_place(Connection& conn, const ChildTable& child) {
  for (const ChildTable& other : kChildTables) {
    if (other.parent == child.table) return false;
  }
  const auto columns = KV_TRY(table_columns(conn, child.table));
  if (columns.empty()) return false;
  for (const ColumnInfo& c : columns) {
    if (c.name == "id" || c.name == "uuid" || !written_as_read(c)) return false;
  }
  for (const auto& [column, parent] : KV_TRY(table_foreign_keys(conn, child.table))) {
    if (parent == child.table || parent == "code_types" || parent == "code_values") return false;
  }
  return true;
}

namespace {

// The temporary table of the parent ids whose rows are copied, filled.
Result<void> hold_parents(Connection& conn, std::span<const std::int64_t> source_parents) {
  KV_CHECK(run_sql(conn, "CREATE TEMP TABLE copy_parents (id INTEGER PRIMARY KEY);"));
  Statement add = KV_TRY(bound(conn, "INSERT OR IGNORE INTO temp.copy_parents (id) VALUES (?1)"));
  for (std::int64_t id : source_parents) {
    add.bind(1, id);
    auto done = add.run();
    add.reset();
    if (!done) return fail(map_db_error(done.error()));
  }
  return ok();
}

std::string below_parents(const ChildTable& child) {
  return fmt::format("s.{} IN (SELECT id FROM temp.copy_parents)", sql_name(child.foreign_key));
}

}  // namespace

Result<std::string> hold_child_rows(Connection& conn, const ChildTable& child,
                                    std::span<const std::int64_t> source_parents) {
  const std::string ws(child.table);
  const std::string held = "copy_held_" + ws;
  const auto columns = KV_TRY(table_columns(conn, ws));
  std::string defined, names, values;
  for (const ColumnInfo& c : columns) {
    defined += fmt::format("{}{} {}", defined.empty() ? "" : ", ", sql_name(c.name), c.type);
    names += (names.empty() ? "" : ", ") + sql_name(c.name);
    values += (values.empty() ? "s." : ", s.") + sql_name(c.name);
  }
  // Of the same declared types, strict as the table is, so every value is held as it is stored.
  KV_CHECK(run_sql(conn, fmt::format("DROP TABLE IF EXISTS temp.{0}; CREATE TEMP TABLE {0} ({1}) STRICT;",
                                     sql_name(held), defined)));
  auto filled = [&]() -> Result<void> {
    KV_CHECK(hold_parents(conn, source_parents));
    return run_sql(conn, fmt::format("INSERT INTO temp.{} ({}) SELECT {} FROM main.{} s WHERE {}", sql_name(held),
                                     names, values, sql_name(ws), below_parents(child)));
  }();
  KV_CHECK(run_sql(conn, "DROP TABLE IF EXISTS temp.copy_parents;"));
  if (!filled) (void)conn.exec(fmt::format("DROP TABLE IF EXISTS temp.{};", sql_name(held)));
  KV_CHECK(std::move(filled));
  return held;
}

Result<void> copy_child_rows_in_place(RowCopyContext& ctx, const ChildTable& child,
                                      std::span<const std::int64_t> source_parents, std::string_view held) {
  Connection& conn = ctx.conn;
  const std::string ws(child.table);
  const auto columns = KV_TRY(table_columns(conn, ws));
  const auto fks = KV_TRY(table_foreign_keys(conn, ws));
  std::vector<std::string> names;
  for (const ColumnInfo& c : columns) names.push_back(c.name);
  const std::vector<ColumnPlan> plans = column_plans(ctx, ws, false, names, columns, fks);

  // The id maps the statement reads through copied_id(map, id), by their
  // number in it.
  IdMaps maps;
  auto written = [&]() -> Result<std::int64_t> {
    std::string targets, values, where;
    auto add_where = [&](const std::string& condition) { where += (where.empty() ? " WHERE " : " AND ") + condition; };
    // Held rows are those below the parents already; they go in ranges of
    // their rowids (1 up, as they were held), a part's room at a time.
    if (held.empty()) {
      KV_CHECK(hold_parents(conn, source_parents));
      add_where(below_parents(child));
    } else {
      add_where("s.rowid > ?2 AND s.rowid <= ?3");
    }
    for (const ColumnPlan& plan : plans) {
      const std::string column = "s." + sql_name(plan.name);
      const std::string as_read = fmt::format("WHEN typeof({}) <> 'integer' THEN {} ", column, column);
      std::string value;
      switch (plan.kind) {
        case Kind::Project: value = plan.integer_only ? "CASE " + as_read + "ELSE ?1 END" : "?1"; break;
        case Kind::Null: value = plan.integer_only ? "CASE " + as_read + "ELSE NULL END" : "NULL"; break;
        case Kind::Ref: {
          const std::string mapped = fmt::format("copied_id({}, {})", maps.size(), column);
          maps.push_back(plan.parent_ids);
          value = mapped;
          // Left out: an integer without a new id in a NOT NULL column.
          if (plan.notnull) add_where(fmt::format("({} IS NOT NULL OR {} IS NULL)", mapped, column));
          break;
        }
        default: value = column; break;
      }
      targets += (targets.empty() ? "" : ", ") + sql_name(plan.name);
      values += (values.empty() ? "" : ", ") + value;
    }
    const std::string from =
        held.empty() ? fmt::format(" FROM {} s", sql_name(ws)) : fmt::format(" FROM temp.{} s", sql_name(held));
    Statement count = KV_TRY(single(
        conn, held.empty() ? fmt::format("SELECT count(*), 0{} WHERE {}", from, below_parents(child))
                           : fmt::format("SELECT count(*), COALESCE(max(s.rowid), 0){}", from)));
    const std::int64_t rows = count.column_int64(0), last = count.column_int64(1);
    count.reset();
    CopiedIds reading = KV_TRY(CopiedIds::read(conn, maps));
    auto insert = conn.prepare_uncached(
        fmt::format("INSERT INTO {} ({}) SELECT {}{}{}", sql_name(ws), targets, values, from, where));
    if (!insert) return fail(map_db_error(insert.error()));
    std::int64_t inserted = 0;
    for (std::int64_t after = 0;;) {
      const std::int64_t upto = !held.empty() && ctx.parts ? after + ctx.parts->room() : last;
      if (sqlite3_bind_parameter_count(insert->handle()) > 0) insert->bind(1, ctx.target_project);
      if (!held.empty()) insert->bind(2, after).bind(3, upto);
      auto done = insert->run();
      insert->reset();
      if (!done) return fail(map_db_error(done.error()));
      const std::int64_t changed = conn.changes();
      inserted += changed;
      after = upto;
      if (ctx.parts) ctx.parts->wrote(changed);
      if (after >= last) break;
      KV_CHECK(ctx.parts->at_point());
    }
    for (std::int64_t i = inserted; i < rows; ++i) ctx.left_out(ws);
    return inserted;
  }();
  KV_CHECK(run_sql(conn, "DROP TABLE IF EXISTS temp.copy_parents;"));
  ctx.report.inserted += static_cast<std::int32_t>(KV_TRY(std::move(written)));
  return ok();
}

namespace {

// The columns of a workspace table whose CHECK reads them as JSON.
Result<std::set<std::string>> json_columns(Connection& conn, std::string_view table) {
  Statement stmt = KV_TRY(bound(conn, "SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = ?1", table));
  if (!KV_TRY(next_row(stmt))) return std::set<std::string>();
  return json_columns_of(stmt.column_text(0));
}

// A file value as the rule of stored values reads it.
StoredValue file_value(const Json& value) {
  using K = StoredValue::Kind;
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return {.kind = K::Integer, .integer = static_cast<std::int64_t>(n)};
    }
    return {.kind = K::Unsigned, .unsigned_ = n};
  }
  if (value.is_number_integer()) return {.kind = K::Integer, .integer = value.get<std::int64_t>()};
  if (value.is_number_float()) return {.kind = K::Real, .real = value.get<double>()};
  if (value.is_string()) return {.kind = K::Text, .text = value.get_ref<const std::string&>()};
  return {.kind = value.is_null() ? K::Null : K::Other};
}

Result<void> check_table_values(Connection& conn, std::string_view file_table, const TableData& data) {
  const std::string_view ws = workspace_table_of(file_table);
  const std::set<std::string> json = KV_TRY(json_columns(conn, ws));
  std::vector<std::pair<std::size_t, StoredColumnRule>> rules;
  for (std::size_t i = 0; i < data.columns.size(); ++i) {
    const std::string& name = data.columns[i];
    StoredColumnRule rule = stored_column_rule(ws, name, json.contains(name));
    if (rule.checks_anything()) rules.emplace_back(i, rule);
  }
  const auto id_pos = column_index(data.columns, "id");
  std::size_t position = 0, index_in_rows = 0;
  for (const Json& row : data.rows) {
    // A row's place in the file, where rows of it were left out as it was read.
    position = index_in_rows < data.positions.size() ? data.positions[index_in_rows] : position + 1;
    ++index_in_rows;
    if (!row.is_array()) continue;
    for (const auto& [index, rule] : rules) {
      if (index >= row.size()) break;
      const Json& value = row[index];
      if (value.is_null()) continue;
      if (rule.figure && value.is_number_integer() && !value.is_number_unsigned() &&
          rule.figure->holds(value.get<std::int64_t>())) {
        continue;
      }
      if (!rule.figure && !value.is_string()) continue;
      auto refusal = stored_value_refusal(rule, data.columns[index], file_value(value));
      if (!refusal) continue;
      const std::string at = id_pos && *id_pos < row.size() && row[*id_pos].is_number_integer()
                                 ? std::to_string(row[*id_pos].get<std::int64_t>())
                                 : std::to_string(position);
      return fail(stored_value_error(file_table, at, data.columns[index], *refusal));
    }
  }
  return ok();
}

}  // namespace

void RowCopyContext::left_out(std::string_view table, std::size_t count) {
  if (count == 0) return;
  auto found = left_out_rows.find(table);
  if (found == left_out_rows.end()) found = left_out_rows.emplace(std::string(table), std::pair{0, 0}).first;
  auto& [rows, line] = found->second;
  for (; count > 0 && rows < kNamedLeftOutRows; --count) {
    ++rows;
    report.warnings.push_back(left_out_warning(table));
  }
  if (count == 0) return;
  if (rows == kNamedLeftOutRows) {
    line = report.warnings.size();
    report.warnings.emplace_back();
  }
  rows += count;
  const std::size_t more = rows - kNamedLeftOutRows;
  report.warnings[line] =
      more == 1 ? fmt::format("1 more row of {} refers to data that is not in the file and was left out.", table)
                : fmt::format("{} more rows of {} refer to data that is not in the file and were left out.", more, table);
}

Result<RequiredParents> required_parents(Connection& conn) {
  std::set<std::string_view> shared;
  for (const SharedKey& key : kSharedKeys) shared.insert(key.table);
  RequiredParents out;
  for (const ChildTable& child : kChildTables) {
    if (shared.count(child.parent)) continue;
    const auto columns = KV_TRY(table_columns(conn, child.table));
    const auto column = std::find_if(columns.begin(), columns.end(),
                                     [&](const ColumnInfo& c) { return c.name == child.foreign_key; });
    if (column == columns.end() || !column->notnull) continue;
    const auto fks = KV_TRY(table_foreign_keys(conn, child.table));
    const std::pair<std::string, std::string> fk{std::string(child.foreign_key), std::string(child.parent)};
    if (std::find(fks.begin(), fks.end(), fk) == fks.end()) continue;
    out.emplace(std::string(child.table), RequiredParent{fk.first, fk.second});
  }
  return out;
}

Result<void> check_file_values(Connection& conn, const ProjectDump& dump) {
  KV_CHECK(check_table_values(conn, "projects", dump.project));
  for (const auto& name : known_file_tables(dump.tables)) KV_CHECK(check_table_values(conn, name, dump.tables.at(name)));
  return ok();
}

}  // namespace kv::kvx
