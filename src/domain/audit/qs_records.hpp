#pragma once
// The QS calendar's records: a task as the screen reads and sends it, one
// dated line of the calendar, and one month of it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::tasks {

struct QsTask {
  std::optional<std::int32_t> id;
  std::string title;
  std::string kind = "task";  // "type" on the wire and in the table
  std::string repeat = "none";
  std::string date;
  std::optional<std::string> until;
  bool non_working = false;
  std::int32_t reminder_days = 3;
  std::optional<std::int32_t> assignee_id;
  std::string notes;
};

struct AgendaEntry {
  std::string date;
  std::string title;
  std::string kind;  // "task", "ipa", "ipc", "payment" or "notice"
  std::optional<std::int32_t> task_id;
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
