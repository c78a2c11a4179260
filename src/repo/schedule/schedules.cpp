/*
 * Stores an imported schedule with its child rows, and lists, marks and removes stored schedules.
 * store_schedule does its work in one transaction: it picks the version and baseline flag, inserts
 * the schedule to get its id, writes the child rows under that id, then raises the project version
 * and records the audit event before it commits. The hooks let the caller follow progress, stop
 * the import before the commit and learn that it went through. The remaining functions run a
 * single statement each on the caller's connection.
 */
#include "repo/schedule/schedules.hpp"

#include <nlohmann/json.hpp>

#include "base/clock.hpp"
#include "base/ulid.hpp"
#include "repo/audit_events.hpp"
#include "repo/batched_insert.hpp"
#include "repo/codes/baselines.hpp"
#include "repo/project_version.hpp"
#include "repo/sql.hpp"

namespace kv {

namespace {

// The first value is 1 when no live schedule is the baseline, including when there is none at all.
// The second also counts soft-deleted rows: with version 1 live and version 2 soft-deleted, the
// next is 3.
constexpr std::string_view kBaselineAndVersion =
    "SELECT (SELECT COUNT(*) = 0 OR MAX(is_baseline) = 0 FROM schedules WHERE project_id = ?1 AND deleted_at IS NULL), "
    "(SELECT COALESCE(MAX(version), 0) + 1 FROM schedules WHERE project_id = ?1)";
constexpr std::string_view kInsertSchedule =
    "INSERT INTO schedules (uuid, project_id, source_file, name, data_date, start, finish, version, is_baseline, "
    "activities, cost_c, imported_at, imported_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";
// The child rows' tables and columns, written many rows to a statement.
constexpr std::string_view kWbsInto = "schedule_wbs (schedule_id, ext_id, parent_ext, code, name, seq)";
// Twenty columns, in the order store_schedule passes the values; the column count given to
// BatchedInsert must change with this list.
constexpr std::string_view kActivitiesInto =
    "schedule_activities (schedule_id, ext_id, wbs_ext, code, name, kind, status, planned_start, planned_finish, "
    "early_start, early_finish, actual_start, actual_finish, planned_h_s, remaining_h_s, float_h_s, pct_complete_s, "
    "cost_c, constraint_type, day_hours_s)";
constexpr std::string_view kRelationshipsInto = "schedule_relationships (schedule_id, pred_ext, succ_ext, kind, lag_h_s)";
constexpr std::string_view kCodesInto = "schedule_codes (schedule_id, activity_ext, type_name, value, description)";
constexpr std::string_view kCostMonthsInto = "schedule_cost_months (schedule_id, activity_ext, month, cost_c)";
constexpr std::string_view kTouchProject = "UPDATE projects SET updated_at = ?2 WHERE id = ?1";

// Also sets how often the activity loop can be stopped, as the progress hook's answer is what
// stops it.
constexpr std::size_t kReportEveryActivities = 5000;

// The records' texts stay in place until the commit: bound without a copy.
KeptText kept(std::string_view text) { return KeptText{text}; }
KeptText kept(const std::string& text) { return KeptText{text}; }
// An absent text stays absent, so it is not bound as an empty one.
std::optional<KeptText> kept(const std::optional<std::string_view>& text) {
  return text ? std::optional(KeptText{*text}) : std::nullopt;
}
std::optional<KeptText> kept(const std::optional<std::string>& text) {
  return text ? std::optional(KeptText{*text}) : std::nullopt;
}

}  // namespace

// Has three outcomes: the new id, an empty success when a hook stopped the import, or a failure.
// In the last two the function returns without a successful commit.
Result<std::optional<std::int32_t>> store_schedule(Connection& conn, std::int32_t project_id, std::int32_t user_id,
                                                   const std::string& source_file, const ScheduleRecords& records,
                                                   const ScheduleStoreHooks& hooks) {
  const auto cancelled_now = [&] { return hooks.cancelled && hooks.cancelled(); };
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(map_db_error(tx.error()));
  KV_TRY(project_version(conn, project_id));  // "Project not found." when it went while the file was read
  // Read inside the transaction, so the version and flag belong to the same state the insert below
  // works on.
  Statement numbers = KV_TRY(single(conn, kBaselineAndVersion, project_id));
  const bool baseline = numbers.column_int64(0) != 0;
  const std::int64_t version = numbers.column_int64(1);
  // Lets go of the finished query before the writes begin; both values have been copied out.
  numbers = Statement();

  const ScheduleHeader& h = records.header;
  const std::string now = now_rfc3339();
  KV_CHECK(execute(conn, kInsertSchedule, new_ulid(), project_id, source_file, h.name, h.data_date, h.start, h.finish,
                   version, baseline ? 1 : 0, h.activities, h.cost_c, now, user_id));
  // Must be read right after the schedule's own insert, since the child inserts below change the
  // connection's last row id.
  const auto id = static_cast<std::int32_t>(conn.last_insert_rowid());

  // Six is the number of columns in kWbsInto and of values in each add call; the three change
  // together.
  BatchedInsert wbs(conn, std::string(kWbsInto), 6, records.wbs.size());
  for (const WbsRecord& w : records.wbs) {
    KV_CHECK(wbs.add(id, kept(w.ext_id), kept(w.parent_ext), kept(w.code), kept(w.name), w.seq));
  }
  BatchedInsert activity(conn, std::string(kActivitiesInto), 20, records.activities.size());
  const std::size_t n = std::max<std::size_t>(records.activities.size(), 1);
  for (std::size_t i = 0; i < records.activities.size(); ++i) {
    // A true answer from the progress hook means stop. The first call comes at i = 0; with 10000
    // activities the hook gets 70, then 80 at i = 5000.
    if (i % kReportEveryActivities == 0 && hooks.progress &&
        hooks.progress(static_cast<std::uint8_t>(std::min<std::size_t>(70 + 20 * i / n, 99)))) {
      return std::optional<std::int32_t>();
    }
    const ActivityRecord& a = records.activities[i];
    KV_CHECK(activity.add(id, kept(a.ext_id), kept(a.wbs_ext), kept(a.code), kept(a.name), kept(a.kind),
                          kept(a.status), kept(a.planned_start), kept(a.planned_finish), kept(a.early_start),
                          kept(a.early_finish), kept(a.actual_start), kept(a.actual_finish), a.planned_h_s,
                          a.remaining_h_s, a.float_h_s, a.pct_complete_s, a.cost_c, kept(a.constraint_type),
                          a.day_hours_s));
  }
  BatchedInsert link(conn, std::string(kRelationshipsInto), 5, records.relationships.size());
  for (const RelationshipRecord& r : records.relationships) {
    KV_CHECK(link.add(id, kept(r.pred_ext), kept(r.succ_ext), kept(r.kind), r.lag_h_s));
  }
  BatchedInsert code(conn, std::string(kCodesInto), 5, records.codes.size());
  for (const CodeRecord& c : records.codes) {
    KV_CHECK(code.add(id, kept(c.activity_ext), kept(c.type_name), kept(c.value), kept(c.description)));
  }
  BatchedInsert month(conn, std::string(kCostMonthsInto), 4, records.cost_months.size());
  for (const CostMonthRecord& m : records.cost_months) {
    KV_CHECK(month.add(id, kept(m.activity_ext), kept(m.month), m.cost_c));
  }
  // Raised in the same transaction, so the new project version and the new schedule become visible
  // together.
  KV_CHECK(boq::raise_project_version(conn, project_id));
  KV_CHECK(execute(conn, kTouchProject, project_id, now));

  Json after = Json::object();
  after["activities"] = h.activities;
  after["cost"] = decimal_text(h.cost);
  after["file"] = source_file;
  AuditEvent audit{.user_id = user_id, .project_id = project_id, .entity = "schedule", .entity_id = id,
                   .action = "import", .after = std::move(after)};
  // Part of the transaction too: an import whose audit event cannot be recorded is not committed.
  if (auto recorded = record_audit_event(conn, audit); !recorded) return fail(map_db_error(recorded.error()));
  // The last point at which a cancel counts; after the commit the schedule stays.
  if (cancelled_now()) return std::optional<std::int32_t>();
  if (auto committed = tx->commit(); !committed) return fail(map_db_error(committed.error()));
  // Runs after a successful commit only, so the caller can rely on the schedule being stored.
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
    // Filled by position: the order here follows both the columns of kListSchedules and the fields
    // of ScheduleRow.
    out.push_back({stmt.column_int32(0), stmt.column_text(1), stmt.column_text(2), stmt.column_opt_text(3),
                   stmt.column_opt_text(4), stmt.column_opt_text(5), stmt.column_int32(6), stmt.column_int64(7) != 0,
                   stmt.column_int32(8), stmt.column_int64(9), stmt.column_text(10)});
  }
  return out;
}

constexpr std::string_view kScheduleProject = "SELECT project_id FROM schedules WHERE id = ?1 AND deleted_at IS NULL";

// Gives the project from a schedule id alone; a soft-deleted schedule counts as not found.
Result<std::int32_t> schedule_project_id(Connection& conn, std::int32_t schedule_id) {
  Statement stmt = KV_TRY(bound(conn, kScheduleProject, schedule_id));
  if (!KV_TRY(next_row(stmt))) return fail(CommandError::not_found(kScheduleNotFound));
  return stmt.column_int32(0);
}

// The comparison gives 1 for the chosen row and 0 for the project's others, so one statement moves
// the flag and there are never two baselines in between. The schedule must belong to the project,
// or all its flags end up 0.
constexpr std::string_view kMarkBaseline = "UPDATE schedules SET is_baseline = (id = ?2) WHERE project_id = ?1";

Result<void> mark_schedule_baseline(Connection& conn, std::int32_t project_id, std::int32_t schedule_id) {
  return execute(conn, kMarkBaseline, project_id, schedule_id);
}

// Deletes the row itself instead of setting deleted_at. No other schedule is made the baseline: if
// the baseline goes, mapping_schedule_id falls back to the highest version, and the next import
// takes the flag.
constexpr std::string_view kRemoveSchedule = "DELETE FROM schedules WHERE id = ?1";

Result<void> remove_schedule(Connection& conn, std::int32_t schedule_id) {
  return execute(conn, kRemoveSchedule, schedule_id);
}

}  // namespace kv
