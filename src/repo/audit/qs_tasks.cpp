/*
 * Reads and writes a project's tasks, the dates on which they were done and its working-day mask.
 * Deleting a task only stamps deleted_at, so its row and done marks stay: read_tasks leaves such
 * tasks out, while task_owner still finds them and reports the deletion. The time stamps come from
 * the caller as text.
 */
#include "repo/audit/qs_tasks.hpp"

#include "base/ulid.hpp"
#include "repo/sql.hpp"

namespace kv::tasks {

std::string read_work_days(Connection& conn, std::int32_t project_id) {
  // The table has no deleted_at: the lowest id is the project's calendar.
  auto stmt = bound(conn, "SELECT working_days FROM calendars WHERE project_id = ?1 ORDER BY id LIMIT 1", project_id);
  if (!stmt) return std::string(kDefaultWorkDays);
  auto row = next_row(*stmt);
  // A failed step, no calendar and a NULL mask all end in the default, so the caller cannot tell
  // them apart.
  if (!row || !*row || stmt->is_null(0)) return std::string(kDefaultWorkDays);
  return stmt->column_text(0);
}

// The LEFT JOIN keeps tasks without an assignee, and id settles the order of tasks on the same
// date.
Result<std::vector<StoredTask>> read_tasks(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn,
                                "SELECT t.id, t.title, t.type, t.repeat, t.date, t.until, t.non_working, "
                                "t.reminder_days, t.assignee_id, t.notes, u.name FROM qs_tasks t "
                                "LEFT JOIN users u ON u.id = t.assignee_id "
                                "WHERE t.project_id = ?1 AND t.deleted_at IS NULL ORDER BY t.date, t.id",
                                project_id));
  std::vector<StoredTask> out;
  while (KV_TRY(next_row(stmt))) {
    StoredTask s;
    // The task's ten columns are 0 to 9, from t.id to t.notes, which puts u.name at 10. A column
    // added to the task part of the SELECT moves that index.
    s.task = read_row_part<QsTask>(stmt, 0);
    s.assignee = stmt.column_opt_text(10);
    out.push_back(std::move(s));
  }
  return out;
}

// The join is there to reach project_id, which the query takes from qs_tasks and not from the done
// marks.
Result<DonePairs> read_done_pairs(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn,
                                "SELECT d.task_id, d.date FROM qs_task_done d JOIN qs_tasks t ON t.id = d.task_id "
                                "WHERE t.project_id = ?1",
                                project_id));
  DonePairs out;
  while (KV_TRY(next_row(stmt))) out.emplace(stmt.column_int32(0), stmt.column_text(1));
  return out;
}

Result<std::optional<TaskOwner>> task_owner(Connection& conn, std::int32_t task_id) {
  // The IS NOT NULL test yields 0 or 1, so the deletion time itself is not read.
  Statement stmt = KV_TRY(bound(conn, "SELECT project_id, deleted_at IS NOT NULL FROM qs_tasks WHERE id = ?1", task_id));
  if (!KV_TRY(next_row(stmt))) return std::optional<TaskOwner>();
  return std::optional<TaskOwner>(TaskOwner{stmt.column_int32(0), stmt.column_int64(1) != 0});
}

// ?12 fills both created_at and updated_at. The new id is read from the connection, so no other
// insert may run on it between the two steps.
Result<std::int32_t> insert_task(Connection& conn, std::int32_t project_id, const QsTask& t, const std::string& now) {
  KV_CHECK(execute(conn,
                   "INSERT INTO qs_tasks (uuid, project_id, title, type, repeat, date, until, non_working, "
                   "reminder_days, assignee_id, notes, created_at, updated_at) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12)",
                   new_ulid(), project_id, t.title, t.kind, t.repeat, t.date, t.until, t.non_working ? 1 : 0,
                   t.reminder_days, t.assignee_id, t.notes, now));
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

// The project is part of the WHERE clause, so a task id from another project matches no row. A
// task without an id is bound as 0.
Result<void> update_task(Connection& conn, std::int32_t project_id, const QsTask& t, const std::string& now) {
  return execute(conn,
                 "UPDATE qs_tasks SET title = ?2, type = ?3, repeat = ?4, date = ?5, until = ?6, non_working = ?7, "
                 "reminder_days = ?8, assignee_id = ?9, notes = ?10, updated_at = ?11 "
                 "WHERE id = ?1 AND project_id = ?12",
                 t.id.value_or(0), t.title, t.kind, t.repeat, t.date, t.until, t.non_working ? 1 : 0, t.reminder_days,
                 t.assignee_id, t.notes, now, project_id);
}

// Sets only deleted_at; updated_at keeps the time of the last edit. The project must match here
// too.
Result<void> delete_task(Connection& conn, std::int32_t project_id, std::int32_t task_id, const std::string& now) {
  return execute(conn, "UPDATE qs_tasks SET deleted_at = ?3 WHERE id = ?1 AND project_id = ?2", task_id, project_id,
                 now);
}

// OR IGNORE skips a row that would break a uniqueness rule of the table; keeping the first marker
// rests on such a rule covering the pair.
Result<void> mark_done(Connection& conn, std::int32_t task_id, const std::string& date, std::int32_t user_id,
                       const std::string& now) {
  return execute(conn,
                 "INSERT OR IGNORE INTO qs_task_done (task_id, date, done_by, done_at) VALUES (?1, ?2, ?3, ?4)",
                 task_id, date, user_id, now);
}

// The row is really removed, so a later mark_done records a new user and time.
Result<void> unmark_done(Connection& conn, std::int32_t task_id, const std::string& date) {
  return execute(conn, "DELETE FROM qs_task_done WHERE task_id = ?1 AND date = ?2", task_id, date);
}

}  // namespace kv::tasks
