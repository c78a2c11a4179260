#pragma once
// The body of the XER import job, for the commands that start it, and the
// wire form of a listed schedule.
#include "base/decimal.hpp"
#include "repo/record.hpp"
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "auth/session.hpp"
#include "base/command.hpp"
#include "base/result.hpp"
#include "jobs/job_runner.hpp"
#include "base/json.hpp"
#include "repo/db.hpp"
#include "repo/schedule/mapping.hpp"
#include "repo/schedule/schedules.hpp"

namespace kv {


// The stored file name of a path: its last component (invalid UTF-8 replaced),
// empty when the path ends in "..".
std::string schedule_source_file(std::string_view path);

// How a job running the schedule step reports: `progress` gets the step's own
// percentages (reading 0–60, saving 70–99) with their message and answers true
// once the job is cancelled; `committed` runs when the schedule is stored for good.
struct ScheduleStepHooks {
  std::function<bool(std::uint8_t percent, std::string_view message)> progress;
  std::function<bool()> cancelled;
  std::function<void()> committed;
};

// Reads the XER file (its callers write `schedule_import`)
// and stores it as the project's next schedule version. Answers the new
// schedule's id, or none when a cancellation stopped it before the commit.
// A file that does not read is invalid with the reader's message.
Result<std::optional<std::int32_t>> import_schedule_step(Connection& conn, const Session& session,
                                                         std::int32_t project_id, const std::string& path,
                                                         const ScheduleStepHooks& hooks);

// The project's live schedules, highest version first.
Result<std::vector<ScheduleRow>> load_schedules(Call& call, std::int32_t project_id);

// The mapping view of the project.
Result<MappingView> schedule_mapping_view(Call& call, std::int32_t project_id);

// Replaces the project's mapping of bills ("wbs" or "code", bills without keys
// left out; its callers write `schedule_import`): every bill a
// live bill of the project, then the version guard, the row and its audit row.
Result<void> save_schedule_mapping_rows(Call& call, std::int32_t project_id, std::int32_t version,
                                        const std::string& map_by, const std::string& code_type,
                                        const std::vector<BillMap>& given);

// Reads the file (0–60 %),
// works out every row, then stores them in one short transaction (70–99 %).
// A cancellation seen before the commit stores nothing (the job ends
// cancelled); after the commit the job is settled and ends done.
Result<void> run_xer_import_job(Connection& conn, const JobReporter& job, const Session& session,
                                std::int32_t project_id, const std::string& path);

}  // namespace kv
