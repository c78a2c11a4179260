// The QS calendar commands: one month of a project's calendar, and saving,
// deleting and ticking off its tasks.
#include <algorithm>

#include <fmt/format.h>

#include "auth/gate.hpp"
#include "base/clock.hpp"
#include "base/local_date.hpp"
#include "base/type_desc.hpp"
#include "base/utf8_text.hpp"
#include "commands/families.hpp"
#include "commands/project_write.hpp"
#include "commands/registers/registers.hpp"
#include "commands/valuation/valuation.hpp"
#include "repo/record.hpp"
#include "domain/calendar_date.hpp"
#include "domain/audit/qs_occurrences.hpp"
#include "repo/audit/qs_tasks.hpp"

namespace kv {

namespace {

// Builds one month of a project's calendar and changes the tasks behind it. Reading merges three
// sources into one CalendarView: the project's own tasks, the due dates of the payment cycle and
// the time-bars of draft notices; the last two are left out quietly when the user may not read
// them. Writing goes through write_project_change with the project version the caller sent, after
// the input has been checked. A task is stored once and its occurrences are worked out on reading,
// so ticking off is kept as pairs of task and date.
const TypeRegistration kQsTaskType{described_type<tasks::QsTask>()};
const TypeRegistration kAgendaEntryType{described_type<tasks::AgendaEntry>()};
const TypeRegistration kCalendarViewType{described_type<tasks::CalendarView>()};

using namespace tasks;

constexpr std::string_view kQsCalendarWindow = "qs_calendar";

// A date the user typed, trimmed: "{label} must be a date (YYYY-MM-DD)." otherwise.
Result<std::string> typed_date(std::string_view text, std::string_view label) {
  // The text is read as a date and written out again, so what is stored has one form whatever
  // spaces the user typed around it.
  auto day = read_calendar_date(trim_unicode(text));
  if (!day) return fail(CommandError::invalid(fmt::format("{} must be a date (YYYY-MM-DD).", label)));
  return calendar_date_text(*day);
}

// The task as it is stored: every check of the form, before anything is written.
Result<QsTask> settled_task(const QsTask& sent) {
  QsTask t = sent;
  t.title = std::string(trim_unicode(sent.title));
  if (t.title.empty()) return fail(CommandError::invalid("Give the task a title."));
  static constexpr std::string_view kRepeats[] = {"none", "weekly", "monthly", "quarterly"};
  if (std::find(std::begin(kRepeats), std::end(kRepeats), t.repeat) == std::end(kRepeats)) {
    return fail(CommandError::invalid("Choose how the task repeats."));
  }
  t.date = KV_TRY(typed_date(sent.date, "Date"));
  // A blank end date means the same as none, so it is cleared rather than refused.
  if (sent.until && !trim_unicode(*sent.until).empty()) {
    t.until = KV_TRY(typed_date(*sent.until, "Repeat until"));
  } else {
    t.until.reset();
  }
  // A negative number of days is raised to 0 instead of being refused.
  t.reminder_days = std::max(0, sent.reminder_days);
  return t;
}

// A live task of the project, else notFound "Task not found.".
Result<void> require_live_task(Connection& conn, std::int32_t project_id, std::int32_t task_id) {
  auto owner = KV_TRY(task_owner(conn, task_id));
  // A task of another project gets the same answer as one that does not exist, so the reply does
  // not reveal that the id is in use elsewhere.
  if (!owner || owner->project_id != project_id || owner->deleted) {
    return fail(CommandError::not_found(kTaskNotFound));
  }
  return ok();
}

// The month's lines of one task, and its reminders from today on. Which month
// and window an occurrence belongs to is decided by its scheduled date: one
// scheduled on Friday the 1st is listed in that month, on the Thursday before
// it that it moves back to.
void add_task_lines(const StoredTask& s, Day first, Day last, Day today, std::string_view mask,
                    const DonePairs& done, CalendarView& view) {
  const QsTask& t = s.task;
  auto start = read_calendar_date(t.date);
  // A start date that cannot be read gives the task no lines and no reminders; the rest of the
  // calendar is still built.
  if (!start) return;
  std::optional<Day> until = t.until ? read_calendar_date(*t.until) : std::nullopt;
  // The earlier of the given day and the task's end date. For March, a task repeating until 10
  // March is listed up to the 10th, and one without an end up to the 31st.
  auto bounded = [&](Day d) { return until ? std::min(d, *until) : d; };
  for (Day d : task_occurrences(*start, t.repeat, t.non_working, mask, first, bounded(last))) {
    view.entries.push_back(task_agenda_entry(t, s.assignee, d, done, today));
  }
  // The reminder window runs from today, whichever month is shown: on 10 March with 3 reminder
  // days it reaches 13 March. It is a second pass because these days may lie outside the month.
  const Day horizon = add_days_capped(today, std::max(0, t.reminder_days));
  for (Day d : task_occurrences(*start, t.repeat, t.non_working, mask, today, bounded(horizon))) {
    AgendaEntry e = task_agenda_entry(t, s.assignee, d, done, today);
    // The window just proposes occurrences; the flag that task_agenda_entry sets decides which of
    // them become reminders.
    if (e.reminder) view.reminders.push_back(std::move(e));
  }
}

// Shared by payment dates and notices, which have no task behind them; the other fields keep their
// defaults.
AgendaEntry contract_entry(std::string date, std::string title, std::string_view kind, bool done, bool overdue) {
  AgendaEntry e;
  e.date = std::move(date);
  e.title = std::move(title);
  e.kind = std::string(kind);
  e.done = done;
  e.overdue = overdue;
  return e;
}

// The due dates of the payment cycle in the month; nothing when the user may
// not read the applications or they cannot be loaded.
void add_contract_dates(Call& call, std::int32_t project_id, Day first, Day last, Day today, CalendarView& view) {
  if (!can_read(conn_of(call), call.gate->session, {"payment_applications", "projects"}, project_id)) return;
  auto periods = load_periods_view(call, project_id);
  if (!periods) return;
  // Adds a date when it lies in the month, both ends included. An item that is done is not
  // overdue, and one due today is not yet: with today 10 March, an open item of 9 March is overdue
  // and one of 10 March is not.
  auto add = [&](const std::string& date, std::string title, std::string_view kind, bool done) {
    auto day = read_calendar_date(date);
    if (!day || *day < first || *day > last) return;
    view.entries.push_back(contract_entry(date, std::move(title), kind, done, !done && *day < today));
  };
  for (const PeriodSummary& p : periods->periods) {
    // Each step of the cycle counts as done once its own timestamp is set: submitted, certified,
    // paid. The due dates of certificate and payment may be absent and then give no entry.
    add(p.ipa_due, fmt::format("IPA {} due", p.no), "ipa", p.submitted_at.has_value());
    if (p.ipc_due) add(*p.ipc_due, fmt::format("IPC {} due", p.no), "ipc", p.certified_at.has_value());
    if (p.pay_due) add(*p.pay_due, fmt::format("Payment of IPC {} due", p.no), "payment", p.paid_at.has_value());
  }
}

// The time-bars of draft notices in the month; nothing when the notices cannot be read.
void add_notice_bars(Call& call, std::int32_t project_id, Day first, Day last, Day today, CalendarView& view) {
  if (!can_read(conn_of(call), call.gate->session, {"notices"}, project_id)) return;
  auto notices = list_notice_rows(*call.gate, project_id);
  if (!notices) return;
  for (const Notice& n : *notices) {
    // Once a notice is no longer a draft its time-bar leaves the calendar, which is why the entry
    // below can be marked as not done outright.
    if (n.status != "draft" || !n.time_bar) continue;
    auto day = read_calendar_date(*n.time_bar);
    if (!day || *day < first || *day > last) continue;
    view.entries.push_back(
        contract_entry(calendar_date_text(*day), fmt::format("Time-bar: notice {}", n.no), "notice", false, *day < today));
  }
}

// The month is checked before the database is read. Failing to read tasks or ticks ends the
// command, whereas payment dates and notices that fail just leave their entries out.
Result<Json> get_qs_calendar_command(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  CalendarView view;
  view.month = call.args.text("month");
  auto range = month_range(view.month);
  if (!range) return fail(CommandError::invalid("The month must be YYYY-MM."));
  const auto [first, last] = *range;
  Connection& conn = *call.gate->connection;
  view.work_days = read_work_days(conn, project_id);
  // Taken once and handed to every helper, so that a call running over midnight judges all entries
  // by the same day.
  const Day today = local_calendar_day();
  std::vector<StoredTask> stored = KV_TRY(read_tasks(conn, project_id));
  const DonePairs done = KV_TRY(read_done_pairs(conn, project_id));
  // view.work_days is lent as the mask while the same view is being filled, so add_task_lines must
  // leave that field unchanged.
  for (const StoredTask& s : stored) add_task_lines(s, first, last, today, view.work_days, done, view);
  add_contract_dates(call, project_id, first, last, today, view);
  add_notice_bars(call, project_id, first, last, today, view);
  // Dates are compared as text, which follows the calendar for YYYY-MM-DD. Entries equal in date
  // and title keep the order they were added in: tasks, payment dates, notices.
  std::stable_sort(view.entries.begin(), view.entries.end(), [](const AgendaEntry& a, const AgendaEntry& b) {
    return std::tie(a.date, a.title) < std::tie(b.date, b.title);
  });
  std::stable_sort(view.reminders.begin(), view.reminders.end(),
                   [](const AgendaEntry& a, const AgendaEntry& b) { return a.date < b.date; });
  // Must come after the loop that builds the lines, since it moves the tasks out of stored. The
  // list holds all tasks read, including those with no occurrence in the month.
  for (StoredTask& s : stored) view.tasks.push_back(std::move(s.task));
  return record_json(view);
}

Result<Json> save_qs_task_command(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const QsTask sent = read_record_arg<QsTask>(call.args, "task");
  // The form is settled before the project change begins, so a refused task does not start a
  // write.
  const QsTask task = KV_TRY(settled_task(sent));
  auto outcome = KV_TRY(write_project_change(
      call, project_id, call.args.integer("version"), [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
        const std::string now = now_rfc3339();
        std::int32_t id = 0;
        // An id in the task means update, none means insert. The check that the task is live and
        // of this project runs inside the change, on the connection that then writes, and stops an
        // id from another project.
        if (task.id) {
          KV_CHECK(require_live_task(conn, project_id, *task.id));
          KV_CHECK(update_task(conn, project_id, task, now));
          id = *task.id;
        } else {
          id = KV_TRY(insert_task(conn, project_id, task, now));
        }
        // The id goes back to the caller, who needs it to update a task just created.
        return ProjectChange{Json(id), AuditEvent{.entity = "qs_task",
                                                  .entity_id = id,
                                                  .action = task.id ? "update" : "create",
                                                  .after = record_json(sent)}};
      }));
  return std::move(outcome.result);
}

Result<Json> delete_qs_task_command(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const std::int32_t id = call.args.integer("id");
  KV_CHECK(write_project_change(call, project_id, call.args.integer("version"),
                                [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
                                  // A task already deleted fails this check, so deleting it a
                                  // second time answers "not found" and records no further event.
                                  KV_CHECK(require_live_task(conn, project_id, id));
                                  KV_CHECK(delete_task(conn, project_id, id, now_rfc3339()));
                                  return ProjectChange{Json(nullptr),
                                                       AuditEvent{.entity = "qs_task", .entity_id = id, .action = "delete"}};
                                }));
  return Json(nullptr);
}

Result<Json> set_qs_task_done_command(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const std::int32_t task_id = call.args.integer("taskId");
  const bool done = call.args.flag("done");
  // A deleted task of the project may still be ticked off.
  auto owner = KV_TRY(task_owner(*call.gate->connection, task_id));
  // Just the project is compared, unlike in require_live_task, which also turns down deleted
  // tasks.
  if (!owner || owner->project_id != project_id) return fail(CommandError::not_found(kTaskNotFound));
  // The date names the occurrence and is half of the stored pair. Bringing it to one form lets a
  // later untick find the pair that an earlier tick wrote.
  const std::string date = KV_TRY(typed_date(call.args.text("date"), "Date"));
  KV_CHECK(write_project_change(
      call, project_id, call.args.integer("version"), [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
        if (done) {
          // A tick keeps who made it and when; taking it back needs just the pair of task and
          // date.
          KV_CHECK(mark_done(conn, task_id, date, call.gate->user_id, now_rfc3339()));
        } else {
          KV_CHECK(unmark_done(conn, task_id, date));
        }
        return ProjectChange{Json(nullptr), AuditEvent{.entity = "qs_task",
                                                       .entity_id = task_id,
                                                       .action = done ? "done" : "undone",
                                                       .after = Json{{"date", date}}}};
      }));
  return Json(nullptr);
}

}  // namespace

// Reading the calendar asks for Read on the project, the three changes for Write. The rights to
// payment applications and notices are not named here: the helpers test them, so a user without
// them gets a shorter calendar instead of a refusal.
void add_qs_calendar_commands(CommandList& t) {
  t.push_back({.name = "get_qs_calendar",
               .params = {{"projectId", "i32"}, {"month", "string"}},
               .result = "CalendarView",
               .body = get_qs_calendar_command,
               .access = AccessRule{"qs_calendar", Level::Read, "projectId"}});
  t.push_back({.name = "save_qs_task",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"task", "QsTask"}},
               .result = "i32",
               .body = save_qs_task_command,
               .access = AccessRule{"qs_calendar", Level::Write, "projectId"}});
  t.push_back({.name = "delete_qs_task",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"id", "i32"}},
               .result = "unit",
               .body = delete_qs_task_command,
               .access = AccessRule{"qs_calendar", Level::Write, "projectId"}});
  t.push_back({.name = "set_qs_task_done",
               .params = {{"projectId", "i32"},
                          {"version", "i32"},
                          {"taskId", "i32"},
                          {"date", "string"},
                          {"done", "bool"}},
               .result = "unit",
               .body = set_qs_task_done_command,
               .access = AccessRule{"qs_calendar", Level::Write, "projectId"}});
}

}  // namespace kv
