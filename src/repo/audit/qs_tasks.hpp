#pragma once
// The stored QS tasks, their done marks and the project's working-day mask.
// No access checks here; dates arrive already written YYYY-MM-DD.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "domain/audit/qs_occurrences.hpp"
#include "domain/audit/qs_records.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

namespace kv::tasks {

inline constexpr std::string_view kTaskNotFound = "Task not found.";

// The mask of the project's calendar with the lowest id; kDefaultWorkDays
// when it has none or the read fails in any way.
std::string read_work_days(Connection& conn, std::int32_t project_id);

struct StoredTask {
  QsTask task;
  std::optional<std::string> assignee;  // the assigned user's name
};

// The project's live tasks by date text, with their assignees' names.
Result<std::vector<StoredTask>> read_tasks(Connection& conn, std::int32_t project_id);

// Every (task, date) marked done of the project's tasks, deleted ones included.
Result<DonePairs> read_done_pairs(Connection& conn, std::int32_t project_id);

struct TaskOwner {
  std::int32_t project_id = 0;
  bool deleted = false;
};
// The task's project and whether it is deleted; none when there is no row.
Result<std::optional<TaskOwner>> task_owner(Connection& conn, std::int32_t task_id);

// The task as given (title, dates and reminder days already settled).
Result<std::int32_t> insert_task(Connection& conn, std::int32_t project_id, const QsTask& task,
                                 const std::string& now);
Result<void> update_task(Connection& conn, std::int32_t project_id, const QsTask& task, const std::string& now);
Result<void> delete_task(Connection& conn, std::int32_t project_id, std::int32_t task_id, const std::string& now);

// A pair already marked keeps its first marker and time.
Result<void> mark_done(Connection& conn, std::int32_t task_id, const std::string& date, std::int32_t user_id,
                       const std::string& now);
Result<void> unmark_done(Connection& conn, std::int32_t task_id, const std::string& date);

}  // namespace kv::tasks

