/*
 * Plain records of the calendar, with Describe specialisations that give their members wire names.
 * task_agenda_entry turns a QsTask and one day into an AgendaEntry, and a CalendarView holds such
 * entries beside the tasks themselves. Dates are kept as texts here, while the date arithmetic
 * works on day values elsewhere.
 */
#pragma once
// The QS calendar's records: a task as the screen reads and sends it, one
// dated line of the calendar, and one month of it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/describe.hpp"

namespace kv::tasks {

struct QsTask {
  // Empty for a task that has no id; its entries then have no task id either and cannot match a
  // done mark.
  std::optional<std::int32_t> id;
  std::string title;
  std::string kind = "task";  // "type" on the wire and in the table
  // "weekly", "monthly" and "quarterly" recur in task_occurrences; every other text, "none"
  // included, gives the start date alone.
  std::string repeat = "none";
  std::string date;
  std::optional<std::string> until;
  // True leaves an occurrence on its scheduled date even when the work-day mask has that weekday
  // off; false moves it back to a working day.
  bool non_working = false;
  // Days ahead of the occurrence from which it counts as a reminder; a negative number acts as 0,
  // the day itself.
  std::int32_t reminder_days = 3;
  std::optional<std::int32_t> assignee_id;
  std::string notes;
};

struct AgendaEntry {
  std::string date;
  std::string title;
  std::string kind;  // "task", "ipa", "ipc", "payment" or "notice"
  std::optional<std::int32_t> task_id;
  // For a task entry, done rules out both flags below. Those two also exclude each other, as
  // overdue means before today and a reminder starts today.
  bool done = false;
  bool reminder = false;
  bool overdue = false;
  std::optional<std::string> assignee;
};

struct CalendarView {
  std::string month;
  std::vector<AgendaEntry> entries;
  std::vector<QsTask> tasks;
  std::vector<AgendaEntry> reminders;
  std::string work_days;
};

}  // namespace kv::tasks

namespace kv {

template <>
struct Describe<tasks::AgendaEntry> {
  using T = tasks::AgendaEntry;
  static constexpr std::string_view path = "repo::tasks::AgendaEntry";
  static constexpr auto fields =
      std::tuple{Field{"date", &T::date},       Field{"title", &T::title},       Field{"kind", &T::kind},
                 Field{"taskId", &T::task_id},  Field{"done", &T::done},         Field{"reminder", &T::reminder},
                 Field{"overdue", &T::overdue}, Field{"assignee", &T::assignee}};
};

template <>
struct Describe<tasks::CalendarView> {
  using T = tasks::CalendarView;
  static constexpr std::string_view path = "repo::tasks::CalendarView";
  static constexpr auto fields =
      std::tuple{Field{"month", &T::month}, Field{"entries", &T::entries}, Field{"tasks", &T::tasks},
                 Field{"reminders", &T::reminders}, Field{"workDays", &T::work_days}};
};

template <>
struct Describe<tasks::QsTask> {
  using T = tasks::QsTask;
  static constexpr std::string_view path = "repo::tasks::QsTask";
  // The optional mark is set on the three members that may be empty. `kind` travels as "type" here
  // but as "kind" in AgendaEntry.
  static constexpr auto fields =
      std::tuple{Field{"id", &T::id, {.optional = true}},
                 Field{"title", &T::title, {.label = "Task"}},
                 Field{"type", &T::kind, {.doc = " task | meeting | submission | payment | other"}},
                 Field{"repeat", &T::repeat},
                 Field{"date", &T::date},
                 Field{"until", &T::until, {.optional = true}},
                 Field{"nonWorking", &T::non_working},
                 Field{"reminderDays", &T::reminder_days},
                 Field{"assigneeId", &T::assignee_id, {.optional = true}},
                 Field{"notes", &T::notes}};
};

}  // namespace kv
