/*
 * Keeps the stored issues of a project in step with what the checks raise, and applies manual
 * changes to them. An issue is recognised from run to run by its key within the project, so
 * store_refresh can update a known one instead of adding a second. Status decides how the two
 * writers meet: a refresh moves issues between resolved and open, but leaves one set to closed as
 * it is. Times come in as text from the caller, so all rows written by one run carry the same
 * moment.
 */
#include "repo/control/issues.hpp"

#include <unordered_set>

#include "base/ulid.hpp"
#include "repo/sql.hpp"

namespace kv::control {

namespace {

// The LEFT JOIN keeps issues that have no assignee; their user name is then NULL.
constexpr std::string_view kList =
    "SELECT i.id, i.key, i.kind, i.level, i.title, i.detail, i.status, i.assignee_id, u.name, i.note, "
    "i.created_at, i.closed_at FROM issues i LEFT JOIN users u ON u.id = i.assignee_id WHERE i.project_id = ?1 "
    "ORDER BY CASE i.status WHEN 'open' THEN 0 WHEN 'assigned' THEN 1 ELSE 2 END, "
    "CASE i.level WHEN 'bad' THEN 0 WHEN 'warn' THEN 1 ELSE 2 END, i.created_at DESC";

// The right-hand sides see the row as it was before the update, so coalesce finds the earlier
// closed_at. An issue resolved on Monday and set to closed on Friday keeps Monday's time but takes
// Friday's user.
constexpr std::string_view kUpdate =
    "UPDATE issues SET status = ?2, assignee_id = ?3, note = ?4, updated_at = ?5, "
    "closed_at = CASE WHEN ?6 THEN coalesce(closed_at, ?5) ELSE NULL END, "
    "closed_by = CASE WHEN ?6 THEN ?7 ELSE NULL END WHERE id = ?1";

constexpr std::string_view kFind = "SELECT id, status FROM issues WHERE project_id = ?1 AND key = ?2";

constexpr std::string_view kInsert =
    "INSERT INTO issues (uuid, project_id, key, kind, level, title, detail, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)";

// Kind, assignee, note and created_at are left alone, so manual work on the issue outlives a
// refresh.
constexpr std::string_view kRefresh =
    "UPDATE issues SET level = ?2, title = ?3, detail = ?4, updated_at = ?5, "
    "status = CASE status WHEN 'resolved' THEN 'open' ELSE status END WHERE id = ?1";

constexpr std::string_view kOpen =
    "SELECT id, key FROM issues WHERE project_id = ?1 AND status IN ('open', 'assigned')";

constexpr std::string_view kResolve =
    "UPDATE issues SET status = 'resolved', closed_at = ?2, updated_at = ?2 WHERE id = ?1";

}  // namespace

Result<std::vector<IssueRow>> load_issue_rows(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn, kList, project_id));
  return read_rows<IssueRow>(stmt);
}

Result<std::optional<std::int32_t>> issue_project(Connection& conn, std::int32_t issue_id) {
  Statement stmt = KV_TRY(bound(conn, "SELECT project_id FROM issues WHERE id = ?1", issue_id));
  if (!KV_TRY(next_row(stmt))) return std::optional<std::int32_t>();
  return std::optional<std::int32_t>(stmt.column_int32(0));
}

Result<void> update_issue_row(Connection& conn, std::int32_t issue_id, const std::string& status,
                              std::optional<std::int32_t> assignee_id, const std::string& note,
                              const std::string& now, std::int32_t user_id) {
  const bool closing = status == "resolved" || status == "closed";
  return execute(conn, kUpdate, issue_id, status, assignee_id, note, now, closing ? 1 : 0, user_id);
}

// For example, A is stored as resolved, C and D are open, the run finds A and B, and D belongs to
// a skipped family. A reopens, B is inserted, C is resolved, D stays open, and the answer is 1.
Result<std::uint32_t> store_refresh(Connection& conn, std::int32_t project_id, const std::vector<RaisedIssue>& found,
                                    const std::vector<std::string>& skipped, const std::string& now) {
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(map_db_error(tx.error()));
  std::uint32_t created = 0;
  std::unordered_set<std::string> raised;
  for (const RaisedIssue& issue : found) {
    raised.insert(issue.key);
    std::optional<std::int32_t> id;
    {
      // The lookup also sees rows inserted earlier in this run, so a key found twice is inserted
      // once and then refreshed. The block ends the statement before the write.
      Statement find = KV_TRY(bound(conn, kFind, project_id, issue.key));
      if (KV_TRY(next_row(find))) id = find.column_int32(0);
    }
    if (id) {
      KV_CHECK(execute(conn, kRefresh, *id, issue.level, issue.title, issue.detail, now));
    } else {
      KV_CHECK(execute(conn, kInsert, new_ulid(), project_id, issue.key, issue.kind, issue.level, issue.title,
                       issue.detail, now));
      ++created;
    }
  }
  // The ids are collected first and resolved after the query has ended, because SQLite does not
  // define whether a running SELECT sees changes made to its own table.
  std::vector<std::int32_t> gone;
  {
    Statement open = KV_TRY(bound(conn, kOpen, project_id));
    while (KV_TRY(next_row(open))) {
      std::string key = open.column_text(1);
      if (!raised.contains(key) && !key_in_families(key, skipped)) gone.push_back(open.column_int32(0));
    }
  }
  for (std::int32_t id : gone) KV_CHECK(execute(conn, kResolve, id, now));
  if (auto committed = tx->commit(); !committed) return fail(map_db_error(committed.error()));
  return created;
}

}  // namespace kv::control
