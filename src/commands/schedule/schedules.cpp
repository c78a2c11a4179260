// The `schedules` family: the XER import as a background job, the list of a
// project's schedules, the baseline mark and the removal of a schedule.
#include <filesystem>

#include "auth/gate.hpp"
#include "base/opt_json.hpp"
#include "base/type_desc.hpp"
#include "base/utf8_text.hpp"
#include "commands/families.hpp"
#include "commands/project_write.hpp"
#include "commands/schedule/schedules.hpp"
#include "import/schedule/xer_reader.hpp"
#include "jobs/job_runner.hpp"
#include "repo/project_version.hpp"
#include "repo/schedule/schedules.hpp"

namespace kv {

namespace {

constexpr std::string_view kSchedulesWindow = "schedule_import";
constexpr std::string_view kReading = "Reading the schedule (XER file)";

const TypeRegistration kScheduleRowType{described_type<ScheduleRow>()};

// Answers with the job id without waiting for the import. A bad file is therefore not reported by
// this call but through the job.
Result<Json> start_xer_import_command(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  KV_TRY(project_version(*call.gate->connection, project_id));  // "Project not found." before any job
  std::string path = call.args.text("path");
  Session session = call.gate->session;
  // The job can outlive this call, so the lambda owns copies of the session, project id and path
  // and must not capture `call`. It works on the connection the runner hands it.
  const std::string id = KV_TRY(start_job(
      call.state, "xer-import",
      [session = std::move(session), project_id, path = std::move(path)](Connection* db, const JobReporter& job) {
        return run_xer_import_job(*db, job, session, project_id, path);
      }));
  return Json(id);
}

Result<Json> list_schedules_command(Call& call) {
  Json out = Json::array();
  const std::vector<ScheduleRow> rows =
      KV_TRY(list_project_schedules(*call.gate->connection, call.args.integer("projectId")));
  for (const ScheduleRow& row : rows) {
    out.push_back(record_json(row));
  }
  return out;
}

// The schedule's project (the entry's rule checks write access to it), then the guarded change.
template <class Change>
Result<Json> change_schedule(Call& call, std::string action, Change&& change) {
  const std::int32_t id = call.args.integer("id");
  const std::int32_t project_id = KV_TRY(schedule_project_id(*call.gate->connection, id));
  KV_CHECK(write_project_change(
      call, project_id, call.args.integer("version"), [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
        // A failed change returns here, before any audit event is made. Both users of this
        // template take the same three arguments, so that either can be passed in.
        KV_CHECK(change(conn, project_id, id));
        return ProjectChange{Json(nullptr), AuditEvent{.entity = "schedule", .entity_id = id, .action = action}};
      }));
  return Json(nullptr);
}

Result<Json> set_schedule_baseline_command(Call& call) {
  return change_schedule(call, "set_baseline", mark_schedule_baseline);
}

// The lambda only fits `remove_schedule`, which needs no project id, to the three arguments that
// `change_schedule` passes.
Result<Json> delete_schedule_command(Call& call) {
  return change_schedule(call, "delete",
                         [](Connection& conn, std::int32_t, std::int32_t id) { return remove_schedule(conn, id); });
}

constexpr AccessRule kScheduleRead{kSchedulesWindow, Level::Read, "projectId"};
constexpr AccessRule kScheduleWrite{kSchedulesWindow, Level::Write, "projectId"};

}  // namespace


// Takes the last real part of a path, with only "/" as separator: "/plans/june.xer" and
// "plans/june.xer/" both give "june.xer", and "a/." gives "a". An empty path, or one ending in
// "..", names no file and gives an empty text.
std::string schedule_source_file(std::string_view path) {
  std::string_view last;
  std::size_t begin = 0;
  // The bound includes the size because a path ending in "/" leaves `begin` there; that last part
  // is empty and is skipped, and the missing slash ends the loop.
  while (begin <= path.size()) {
    const std::size_t slash = path.find('/', begin);
    const std::string_view part = path.substr(begin, slash == std::string_view::npos ? path.npos : slash - begin);
    if (!part.empty() && part != ".") last = part;
    if (slash == std::string_view::npos) break;
    begin = slash + 1;
  }
  if (last == "..") return {};
  return lossy_utf8(last);
}

// Reads the file, turns its tables into records and stores them. An empty result without an error
// means that the import was cancelled, so callers must tell it apart from a stored id. A hook for
// progress that returns true asks the step to stop.
Result<std::optional<std::int32_t>> import_schedule_step(Connection& conn, const Session& session,
                                                         std::int32_t project_id, const std::string& path,
                                                         const ScheduleStepHooks& hooks) {
  using Stored = std::optional<std::int32_t>;
  // Checked again although the command has done so, since a job runs later and the project may
  // have gone by then; a caller without such a check is covered too.
  KV_TRY(project_version(conn, project_id));
  bool cancelled = false;
  auto read = xer::read_xer_file(
      path, [&](std::uint8_t percent) { return hooks.progress(percent, kReading); }, cancelled);
  // A cancelled read can show in two ways, as an error marked cancelled or as the flag beside a
  // finished read. Both must end as an empty result, or the user's own cancel would appear as a
  // failed import.
  if (!read) {
    if (read.error().cancelled) return Stored();
    return fail(CommandError::invalid(read.error().message));
  }
  if (cancelled) return Stored();
  const XerTables tables = std::move(*read);
  const ScheduleRecords records = KV_TRY(build_schedule_records(tables));
  // The last chance to stop before the store begins.
  if (hooks.progress(70, kSavingSchedule)) return Stored();
  // Percentages pass through unscaled, so the store must report from 70 upwards for the progress
  // not to run backwards.
  const ScheduleStoreHooks store_hooks{
      .progress = [&](std::uint8_t percent) { return hooks.progress(percent, kSavingSchedule); },
      .cancelled = hooks.cancelled,
      .committed = hooks.committed,
  };
  return store_schedule(conn, project_id, session.user_id, schedule_source_file(path), records, store_hooks);
}

Result<std::vector<ScheduleRow>> load_schedules(Call& call, std::int32_t project_id) {
  return list_project_schedules(*call.gate->connection, project_id);
}

// Ties the import step to the job: its progress, its cancel flag and the mark that it is settled.
// The hooks refer to `job` and are valid only during this call. Relaxed order is enough for the
// flag, as no other data is read on the strength of it.
Result<void> run_xer_import_job(Connection& conn, const JobReporter& job, const Session& session,
                                std::int32_t project_id, const std::string& path) {
  const ScheduleStepHooks hooks{
      .progress = [&](std::uint8_t percent, std::string_view message) { return report_progress(job, percent, message); },
      .cancelled = [&] { return job.cancel->load(std::memory_order_relaxed); },
      .committed = [&] { mark_job_settled(job); },
  };
  // No schedule stored: cancelled, and the runner ends the job so.
  const auto stored = KV_TRY(import_schedule_step(conn, session, project_id, path, hooks));
  if (stored) report_progress(job, 99, kSavingSchedule);
  return ok();
}

void add_schedule_commands(CommandList& t) {
  t.push_back({.name = "start_xer_import", .params = {{"projectId", "i32"}, {"path", "string"}},
               .result = "string",
               .body = start_xer_import_command, .access = kScheduleWrite,
               .doc = " Import a schedule (XER file) as a background job with progress (`job://progress`).\n"
                      " Returns the job id."});
  t.push_back({.name = "list_schedules", .params = {{"projectId", "i32"}},
               .result = "list<ScheduleRow>",
               .body = list_schedules_command,
               .access = kScheduleRead});
  // This entry and the next take a schedule id and no project id, so their rule has to find the
  // project through the `schedules` row, unlike the fixed rules above.
  t.push_back({.name = "set_schedule_baseline", .params = {{"id", "i32"}, {"version", "i32"}},
               .result = "unit",
               .body = set_schedule_baseline_command,
               .access = row_access(kSchedulesWindow, Level::Write, "id", "schedules")});
  t.push_back({.name = "delete_schedule", .params = {{"id", "i32"}, {"version", "i32"}},
               .result = "unit",
               .body = delete_schedule_command,
               .access = row_access(kSchedulesWindow, Level::Write, "id", "schedules")});
}

}  // namespace kv
