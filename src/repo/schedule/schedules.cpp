#include "repo/schedule/schedules.hpp"

#include <nlohmann/json.hpp>

#include "base/clock.hpp"
#include "base/ulid.hpp"
#include "repo/audit_events.hpp"
#include "repo/codes/baselines.hpp"
#include "repo/project_version.hpp"
#include "repo/sql.hpp"

namespace kv {

namespace {

constexpr std::string_view kBaselineAndVersion =
    "SELECT (SELECT COUNT(*) = 0 OR MAX(is_baseline) = 0 FROM schedules WHERE project_id = ?1 AND deleted_at IS NULL), "
    "(SELECT COALESCE(MAX(version), 0) + 1 FROM schedules WHERE project_id = ?1)";
constexpr std::string_view kInsertSchedule =
    "INSERT INTO schedules (uuid, project_id, source_file, name, data_date, start, finish, version, is_baseline, "
    "activities, cost_c, imported_at, imported_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";
constexpr std::string_view kInsertWbs =
    "INSERT INTO schedule_wbs (schedule_id, ext_id, parent_ext, code, name, seq) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr std::string_view kInsertActivity =
    "INSERT INTO schedule_activities (schedule_id, ext_id, wbs_ext, code, name, kind, status, planned_start, "
    "planned_finish, early_start, early_finish, actual_start, actual_finish, planned_h_s, remaining_h_s, float_h_s, "
    "pct_complete_s, cost_c, constraint_type, day_hours_s) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
    "?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20)";
constexpr std::string_view kInsertRelationship =
    "INSERT INTO schedule_relationships (schedule_id, pred_ext, succ_ext, kind, lag_h_s) VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr std::string_view kInsertCode =
    "INSERT INTO schedule_codes (schedule_id, activity_ext, type_name, value, description) VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr std::string_view kInsertCostMonth =
    "INSERT INTO schedule_cost_months (schedule_id, activity_ext, month, cost_c) VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kTouchProject = "UPDATE projects SET updated_at = ?2 WHERE id = ?1";

constexpr std::size_t kReportEveryActivities = 5000;

Result<void> run_row(Statement& stmt) {
  auto done = stmt.run();
  stmt.reset();
  if (!done) return fail(map_db_error(done.error()));
  return ok();
}

}  // namespace

Result<std::optional<std::int32_t>> store_schedule(Connection& conn, std::int32_t project_id, std::int32_t user_id,
                                                   const std::string& source_file, const ScheduleRecords& records,
                                                   const ScheduleStoreHooks& hooks) {
  const auto cancelled_now = [&] { return hooks.cancelled && hooks.cancelled(); };
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(map_db_error(tx.error()));
  KV_TRY(project_version(conn, project_id));  // "Project not found." when it went while the file was read
  Statement numbers = KV_TRY(single(conn, kBaselineAndVersion, project_id));
  const bool baseline = numbers.column_int64(0) != 0;
  const std::int64_t version = numbers.column_int64(1);
  numbers = Statement();

  const ScheduleHeader& h = records.header;
  const std::string now = now_rfc3339();
  KV_CHECK(execute(conn, kInsertSchedule, new_ulid(), project_id, source_file, h.name, h.data_date, h.start, h.finish,
                   version, baseline ? 1 : 0, h.activities, h.cost_c, now, user_id));
  const auto id = static_cast<std::int32_t>(conn.last_insert_rowid());

  Statement wbs = KV_TRY(bound(conn, kInsertWbs));
  for (const WbsRecord& w : records.wbs) {
    wbs.bind_all(id, w.ext_id, w.parent_ext, w.code, w.name, w.seq);
    KV_CHECK(run_row(wbs));
  }
  Statement activity = KV_TRY(bound(conn, kInsertActivity));
  const std::size_t n = std::max<std::size_t>(records.activities.size(), 1);
  for (std::size_t i = 0; i < records.activities.size(); ++i) {
    if (i % kReportEveryActivities == 0 && hooks.progress &&
        hooks.progress(static_cast<std::uint8_t>(std::min<std::size_t>(70 + 20 * i / n, 99)))) {
      return std::optional<std::int32_t>();
    }
    const ActivityRecord& a = records.activities[i];
    activity.bind_all(id, a.ext_id, a.wbs_ext, a.code, a.name, a.kind, a.status, a.planned_start, a.planned_finish,
                      a.early_start, a.early_finish, a.actual_start, a.actual_finish, a.planned_h_s, a.remaining_h_s,
                      a.float_h_s, a.pct_complete_s, a.cost_c, a.constraint_type, a.day_hours_s);
    KV_CHECK(run_row(activity));
  }
  Statement link = KV_TRY(bound(conn, kInsertRelationship));
  for (const RelationshipRecord& r : records.relationships) {
    link.bind_all(id, r.pred_ext, r.succ_ext, r.kind, r.lag_h_s);
    KV_CHECK(run_row(link));
  }
  Statement code = KV_TRY(bound(conn, kInsertCode));
  for (const CodeRecord& c : records.codes) {
    code.bind_all(id, c.activity_ext, c.type_name, c.value, c.description);
    KV_CHECK(run_row(code));
  }
  Statement month = KV_TRY(bound(conn, kInsertCostMonth));
  for (const CostMonthRecord& m : records.cost_months) {
    month.bind_all(id, m.activity_ext, m.month, m.cost_c);
    KV_CHECK(run_row(month));
  }
  KV_CHECK(boq::raise_project_version(conn, project_id));
  KV_CHECK(execute(conn, kTouchProject, project_id, now));

  Json after = Json::object();
  after["activities"] = h.activities;
  after["cost"] = decimal_text(h.cost);
  after["file"] = source_file;
  AuditEvent audit{.user_id = user_id, .project_id = project_id, .entity = "schedule", .entity_id = id,
                   .action = "import", .after = std::move(after)};
  if (auto recorded = record_audit_event(conn, audit); !recorded) return fail(map_db_error(recorded.error()));
  if (cancelled_now()) return std::optional<std::int32_t>();
  if (auto committed = tx->commit(); !committed) return fail(map_db_error(committed.error()));
  if (hooks.committed) hooks.committed();
  return std::optional<std::int32_t>(id);
}

constexpr std::string_view kListSchedules =
    "SELECT id, source_file, name, data_date, start, finish, version, is_baseline, activities, cost_c, imported_at "
    "FROM schedules WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY version DESC";

Result<std::vector<ScheduleRow>> list_project_schedules(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn, kListSchedules, project_id));
  std::vector<ScheduleRow> out;
  while (KV_TRY(next_row(stmt))) {
    out.push_back({stmt.column_int32(0), stmt.column_text(1), stmt.column_text(2), stmt.column_opt_text(3),
                   stmt.column_opt_text(4), stmt.column_opt_text(5), stmt.column_int32(6), stmt.column_int64(7) != 0,
                   stmt.column_int32(8), stmt.column_int64(9), stmt.column_text(10)});
  }
  return out;
}

constexpr std::string_view kScheduleProject = "SELECT project_id FROM schedules WHERE id = ?1 AND deleted_at IS NULL";

Result<std::int32_t> schedule_project_id(Connection& conn, std::int32_t schedule_id) {
  Statement stmt = KV_TRY(bound(conn, kScheduleProject, schedule_id));
  if (!KV_TRY(next_row(stmt))) return fail(CommandError::not_found(kScheduleNotFound));
  return stmt.column_int32(0);
}

constexpr std::string_view kMarkBaseline = "UPDATE schedules SET is_baseline = (id = ?2) WHERE project_id = ?1";

Result<void> mark_schedule_baseline(Connection& conn, std::int32_t project_id, std::int32_t schedule_id) {
  return execute(conn, kMarkBaseline, project_id, schedule_id);
}

constexpr std::string_view kRemoveSchedule = "DELETE FROM schedules WHERE id = ?1";

Result<void> remove_schedule(Connection& conn, std::int32_t schedule_id) {
  return execute(conn, kRemoveSchedule, schedule_id);
}

}  // namespace kv
