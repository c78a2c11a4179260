/*
 * Serves the workspace's own rate library and reads priced BOQ items from which further rates can
 * be drawn. Library rows are searched, checked for being live, saved and soft-deleted, with the
 * time stamp supplied by the caller. Items of other projects are streamed to a callback as views
 * into SQLite's row memory instead of being collected, while a single item is returned with
 * strings of its own.
 */
#include "repo/pricing/rate_library.hpp"

#include <sqlite3.h>

#include "base/ulid.hpp"
#include "repo/sql.hpp"

namespace kv::pricing {

namespace {

// LIKE keeps SQLite's default: ASCII letters without regard to case, no escape
// character, so "%" and "_" typed into the search act as wildcards.
constexpr std::string_view kSearch =
    "SELECT id, code, description, unit, rate_s, currency, source, date, tags FROM rate_library "
    "WHERE deleted_at IS NULL AND (?1 = '%%' OR description LIKE ?1 OR code LIKE ?1 OR tags LIKE ?1) "
    "ORDER BY description LIMIT 2000";
constexpr std::string_view kLive = "SELECT 1 FROM rate_library WHERE id = ?1 AND deleted_at IS NULL";
constexpr std::string_view kUpdate =
    "UPDATE rate_library SET code = ?2, description = ?3, unit = ?4, rate_s = ?5, currency = ?6, source = ?7, "
    "date = ?8, tags = ?9, updated_at = ?10 WHERE id = ?1";
constexpr std::string_view kInsert =
    "INSERT INTO rate_library (uuid, code, description, unit, rate_s, currency, source, date, tags, created_at, "
    "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10)";
constexpr std::string_view kDelete = "UPDATE rate_library SET deleted_at = ?2 WHERE id = ?1";
// Ordering by id makes the cut at the limit repeatable: the lowest ids are kept. The number
// repeats kForeignItemLimit by hand, so the two must change together.
constexpr std::string_view kForeign =
    "SELECT i.project_id, i.ref, i.description, i.unit, i.rate_s FROM boq_items i JOIN projects p ON p.id = i.project_id "
    "WHERE i.project_id != ?1 AND i.deleted_at IS NULL AND p.deleted_at IS NULL AND i.is_summary = 0 "
    "AND i.rate_s > 0 ORDER BY i.id LIMIT 100000";
constexpr std::string_view kProject = "SELECT code, currency FROM projects WHERE id = ?1";
// The rate is not tested, so an item priced at zero is returned too, unlike in kForeign.
constexpr std::string_view kLeafItem =
    "SELECT project_id, ref, description, unit, rate_s FROM boq_items "
    "WHERE id = ?1 AND deleted_at IS NULL AND is_summary = 0";

// A text column's bytes as SQLite holds them, until the next step.
std::string_view text_view(const Statement& stmt, int column) {
  // The text is fetched before its length because sqlite3_column_text may convert the value, and
  // sqlite3_column_bytes then counts the converted UTF-8 bytes. SQL NULL gives a null pointer,
  // answered below as an empty view.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.handle(), column));
  return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt.handle(), column)))
              : std::string_view();
}

}  // namespace

Result<std::vector<LibraryRate>> search_library_rates(Connection& conn, std::string_view pattern) {
  // The pattern is used as given, so the caller supplies the wildcards: "%beam%" finds "Steel
  // Beam", while "beam" matches only a field that is exactly that word in either case. The row
  // limit in the statement repeats kLibraryListLimit.
  Statement stmt = KV_TRY(bound(conn, kSearch, pattern));
  return read_rows<LibraryRate>(stmt);
}

Result<bool> library_rate_is_live(Connection& conn, std::int32_t id) {
  Statement stmt = KV_TRY(bound(conn, kLive, id));
  return KV_TRY(next_row(stmt));
}

Result<std::int32_t> save_library_rate_row(Connection& conn, const LibraryRate& r, std::string_view now) {
  // The update goes by id alone and leaves uuid, created_at and deleted_at as they were;
  // library_rate_is_live is the way to learn beforehand whether the row is live.
  if (r.id) {
    KV_CHECK(execute(conn, kUpdate, *r.id, r.code, r.description, r.unit, r.rate_s, r.currency, r.source, r.date,
                     r.tags, now));
    return *r.id;
  }
  KV_CHECK(execute(conn, kInsert, new_ulid(), r.code, r.description, r.unit, r.rate_s, r.currency, r.source, r.date,
                   r.tags, now));
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

Result<void> delete_library_rate_row(Connection& conn, std::int32_t id, std::string_view now) {
  return execute(conn, kDelete, id, now);
}

Result<void> read_foreign_priced_items(Connection& conn, std::int32_t project_id,
                                       const std::function<void(const ForeignItem&)>& take) {
  Statement stmt = KV_TRY(bound(conn, kForeign, project_id));
  // A read error can come after some items were already handed over, so on failure the caller's
  // collection may be partial.
  while (KV_TRY(next_row(stmt))) {
    // The three views die when the loop steps to the next row, so `take` must copy any text it
    // keeps. This spares up to three string copies per item over as many as 100,000 items.
    take(ForeignItem{.project_id = stmt.column_int32(0),
                     .reference = text_view(stmt, 1),
                     .description = text_view(stmt, 2),
                     .unit = text_view(stmt, 3),
                     .rate_s = stmt.column_int64(4)});
  }
  return ok();
}

Result<ProjectCodeCurrency> project_code_currency(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(single(conn, kProject, project_id));
  return ProjectCodeCurrency{stmt.column_text(0), stmt.column_text(1)};
}

Result<std::optional<LibrarySourceItem>> live_leaf_item(Connection& conn, std::int32_t item_id) {
  Statement stmt = KV_TRY(bound(conn, kLeafItem, item_id));
  // No row is an ordinary answer here, covering missing, deleted and summary items alike.
  if (!KV_TRY(next_row(stmt))) return std::optional<LibrarySourceItem>();
  return std::optional<LibrarySourceItem>(LibrarySourceItem{.project_id = stmt.column_int32(0),
                                                            .reference = stmt.column_text(1),
                                                            .description = stmt.column_text(2),
                                                            .unit = stmt.column_text(3),
                                                            .rate_s = stmt.column_int64(4)});
}

}  // namespace kv::pricing
