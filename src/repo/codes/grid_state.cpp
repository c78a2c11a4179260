/*
 * Keeps saved grid layouts and filters, and tests whether a text has the JSON form they need. A
 * layout is either personal, with a user_id, or shared, with a NULL user_id and the project it is
 * shared on; the same reach condition guards listing, lookup, update and delete. Filters belong to
 * one user and have no shared form. The JSON checks are separate calls: inserts and updates store
 * the texts as given, so a caller that wants them checked must do so first.
 */
#include "repo/codes/grid_state.hpp"

#include "base/clock.hpp"
#include "base/ulid.hpp"
#include "repo/sql.hpp"

namespace kv {

constexpr std::string_view kIsJson = "SELECT json_valid(?1)";
// The CASE is needed because json_type raises an error on malformed JSON. IS is used since a
// missing key gives NULL, which "=" would pass on instead of 0. So {"rules":[]} gives 1, while {}
// and [1] give 0; the rules themselves are not examined.
constexpr std::string_view kIsRuleFilter =
    "SELECT CASE WHEN json_valid(?1) THEN json_type(?1) = 'object' AND json_type(?1, '$.rules') IS 'array' "
    "ELSE 0 END";

Result<bool> is_json_text(Connection& conn, const std::string& text) {
  Statement stmt = KV_TRY(single(conn, kIsJson, text));
  return stmt.column_int64(0) != 0;
}

Result<bool> is_rule_filter_text(Connection& conn, const std::string& text) {
  Statement stmt = KV_TRY(single(conn, kIsRuleFilter, text));
  return stmt.column_int64(0) != 0;
}

// A layout the user reaches from a project: their own, or shared on that project.
constexpr std::string_view kListLayouts =
    "SELECT id, name, window, project_id IS NOT NULL AND user_id IS NULL, columns, group1, group2, sort, filters "
    "FROM layouts WHERE window = ?3 AND (user_id = ?1 OR (user_id IS NULL AND project_id = ?2)) ORDER BY name, id";

// A personal layout is listed from every project, whichever one it was saved in, while a shared
// one appears only in its own. The fourth column is computed to say which kind it is, and both
// kinds are sorted together by name.
Result<std::vector<LayoutRow>> list_layouts(Connection& conn, std::int32_t user_id, std::int32_t project_id,
                                            const std::string& window) {
  Statement stmt = KV_TRY(bound(conn, kListLayouts, user_id, project_id, window));
  return read_rows<LayoutRow>(stmt);
}

constexpr std::string_view kLayoutShared =
    "SELECT user_id IS NULL FROM layouts WHERE id = ?1 AND (user_id = ?2 OR (user_id IS NULL AND project_id = ?3))";

// Three answers are possible: empty when the layout does not exist or is out of reach, false when
// it is the user's own, true when it is shared on this project. A database failure is an error,
// not an empty answer.
Result<std::optional<bool>> reachable_layout_shared(Connection& conn, std::int32_t user_id, std::int32_t project_id,
                                                    std::int32_t layout_id) {
  Statement stmt = KV_TRY(bound(conn, kLayoutShared, layout_id, user_id, project_id));
  if (!KV_TRY(next_row(stmt))) return std::optional<bool>();
  return std::optional<bool>(stmt.column_int64(0) != 0);
}

constexpr std::string_view kInsertLayout =
    "INSERT INTO layouts (uuid, user_id, project_id, window, name, columns, group1, group2, sort, filters, created_at, "
    "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11)";

Result<std::int32_t> insert_layout(Connection& conn, std::int32_t user_id, std::int32_t project_id,
                                   const LayoutRow& l) {
  // Leaving the owner NULL is what makes a layout shared. project_id is written in both cases, so
  // it alone does not show that a layout is shared.
  const std::optional<std::int32_t> owner = l.shared ? std::nullopt : std::optional(user_id);
  KV_CHECK(execute(conn, kInsertLayout, new_ulid(), owner, project_id, l.window, l.name, l.columns, l.group1, l.group2,
                   l.sort, l.filters, now_rfc3339()));
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

constexpr std::string_view kUpdateLayout =
    "UPDATE layouts SET name = ?4, columns = ?5, group1 = ?6, group2 = ?7, sort = ?8, filters = ?9, updated_at = ?10 "
    "WHERE id = ?1 AND (user_id = ?2 OR (user_id IS NULL AND project_id = ?3))";

// Window, owner and project are not updated, so l.window and l.shared have no effect here and
// saving cannot turn a personal layout into a shared one. A missing id is sought as 0, which ends
// in not found as long as no row has that id.
Result<void> update_layout(Connection& conn, std::int32_t user_id, std::int32_t project_id, const LayoutRow& l) {
  KV_CHECK(execute(conn, kUpdateLayout, l.id.value_or(0), user_id, project_id, l.name, l.columns, l.group1, l.group2, l.sort,
                   l.filters, now_rfc3339()));
  // SQLite counts matched rows even if their values stay the same, so 0 means that no reachable
  // layout has this id, not that nothing differed.
  if (conn.changes() == 0) return fail(CommandError::not_found(kLayoutNotFound));
  return ok();
}

constexpr std::string_view kDeleteLayout =
    "DELETE FROM layouts WHERE id = ?1 AND (user_id = ?2 OR (user_id IS NULL AND project_id = ?3))";

// The row is really removed. An unknown or unreachable id deletes nothing and still succeeds,
// unlike in update_layout. Any user on the project can remove a shared layout by this condition,
// so further rights must be checked by the caller.
Result<void> delete_layout(Connection& conn, std::int32_t user_id, std::int32_t project_id, std::int32_t layout_id) {
  return execute(conn, kDeleteLayout, layout_id, user_id, project_id);
}

constexpr std::string_view kListFilters = "SELECT id, name, rules FROM filters WHERE user_id = ?1 ORDER BY name, id";

Result<std::vector<FilterRow>> list_filters(Connection& conn, std::int32_t user_id) {
  Statement stmt = KV_TRY(bound(conn, kListFilters, user_id));
  return read_rows<FilterRow>(stmt);
}

constexpr std::string_view kInsertFilter =
    "INSERT INTO filters (uuid, user_id, name, rules, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?5)";

Result<std::int32_t> insert_filter(Connection& conn, std::int32_t user_id, const std::string& name,
                                   const std::string& rules) {
  KV_CHECK(execute(conn, kInsertFilter, new_ulid(), user_id, name, rules, now_rfc3339()));
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

constexpr std::string_view kUpdateFilter =
    "UPDATE filters SET name = ?3, rules = ?4, updated_at = ?5 WHERE id = ?1 AND user_id = ?2";

// The user_id in the condition makes another user's filter look exactly like a missing one: both
// end in not found.
Result<void> update_filter(Connection& conn, std::int32_t user_id, std::int32_t filter_id, const std::string& name,
                           const std::string& rules) {
  KV_CHECK(execute(conn, kUpdateFilter, filter_id, user_id, name, rules, now_rfc3339()));
  if (conn.changes() == 0) return fail(CommandError::not_found(kFilterNotFound));
  return ok();
}

constexpr std::string_view kDeleteFilter = "DELETE FROM filters WHERE id = ?1 AND user_id = ?2";

// Deleting a filter twice, or one of another user, changes nothing and reports success.
Result<void> delete_filter(Connection& conn, std::int32_t user_id, std::int32_t filter_id) {
  return execute(conn, kDeleteFilter, filter_id, user_id);
}

}  // namespace kv
