#include "repo/boq/fts.hpp"

#include <sqlite3.h>

#include <algorithm>

#include "repo/boq/sql.hpp"

namespace kv::boq {

namespace {

constexpr std::string_view kSelectTriggers =
    "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'boq_items' "
    "AND name LIKE 'boq_items_fts_%' ORDER BY name";
constexpr std::string_view kRemoveEntries =
    "INSERT INTO boq_items_fts (boq_items_fts, rowid, description, ref, remarks) "
    "SELECT 'delete', i.id, i.description, i.ref, i.remarks FROM json_each(?1) j CROSS JOIN boq_items i ON i.id = j.value";
constexpr std::string_view kAddEntries =
    "INSERT INTO boq_items_fts (rowid, description, ref, remarks) "
    "SELECT i.id, i.description, i.ref, i.remarks FROM json_each(?1) j CROSS JOIN boq_items i ON i.id = j.value";
// The same for ids ?1 to ?2 without a gap (rows appended together), read in
// id order straight from the table.
constexpr std::string_view kRemoveRange =
    "INSERT INTO boq_items_fts (boq_items_fts, rowid, description, ref, remarks) "
    "SELECT 'delete', i.id, i.description, i.ref, i.remarks FROM boq_items i WHERE i.id BETWEEN ?1 AND ?2 "
    "ORDER BY i.id";
constexpr std::string_view kAddRange =
    "INSERT INTO boq_items_fts (rowid, description, ref, remarks) "
    "SELECT i.id, i.description, i.ref, i.remarks FROM boq_items i WHERE i.id BETWEEN ?1 AND ?2 ORDER BY i.id";

// The ids each once and ascending: an entry removed twice would corrupt the
// index, and the index keeps its pending entries in memory only while rowids
// ascend (each step back writes them out as a new segment).
std::vector<std::int32_t> distinct_ids(std::vector<std::int32_t> ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

std::string id_list(const std::vector<std::int32_t>& ids) {
  std::string out = "[";
  for (std::int32_t id : ids) {
    if (out.size() > 1) out += ',';
    out += std::to_string(id);
  }
  return out += ']';
}

Result<void> exec_text(Connection& conn, const std::string& sql) {
  if (auto done = conn.exec(sql); !done) return fail(map_db_error(done.error()));
  return ok();
}

}  // namespace

Result<HeldIndex> HeldIndex::hold(Connection& conn) {
  if (sqlite3_get_autocommit(conn.handle())) {
    return fail(map_db_error(DbError::misuse("the full-text triggers are held only inside a transaction")));
  }
  HeldIndex held(conn);
  std::vector<std::string> names;
  {
    Statement stmt = KV_TRY(prepare(conn, kSelectTriggers));
    while (KV_TRY(step(stmt))) {
      names.push_back(stmt.column_text(0));
      held.triggers_.push_back(stmt.column_text(1));
    }
  }
  for (const std::string& name : names) KV_CHECK(exec_text(conn, "DROP TRIGGER \"" + name + "\""));
  return held;
}

// One statement over the entries of the ids: by id range when they follow
// one another without a gap, else by their list.
Result<void> HeldIndex::write_entries(const std::vector<std::int32_t>& item_ids, std::string_view by_list,
                                      std::string_view by_range) {
  if (item_ids.empty()) return ok();
  const std::vector<std::int32_t> ids = distinct_ids(item_ids);
  const bool gapless = std::int64_t(ids.back()) - ids.front() + 1 == std::int64_t(ids.size());
  Statement stmt = KV_TRY(prepare(*conn_, gapless ? by_range : by_list));
  if (gapless) stmt.bind_all(ids.front(), ids.back());
  else stmt.bind(1, id_list(ids));
  return run(stmt);
}

Result<void> HeldIndex::remove_entries(const std::vector<std::int32_t>& item_ids) {
  return write_entries(item_ids, kRemoveEntries, kRemoveRange);
}

Result<void> HeldIndex::add_entries(const std::vector<std::int32_t>& item_ids) {
  return write_entries(item_ids, kAddEntries, kAddRange);
}

Result<void> HeldIndex::release() {
  for (const std::string& sql : triggers_) KV_CHECK(exec_text(*conn_, sql));
  triggers_.clear();
  return ok();
}

}  // namespace kv::boq
