#pragma once
// The body of the XER import job, for the commands that start it, and the
// wire form of a listed schedule.
#include <cstdint>
#include <string>
#include <string_view>

#include "auth/session.hpp"
#include "base/result.hpp"
#include "jobs/job_runner.hpp"
#include "base/json.hpp"
#include "repo/db.hpp"
#include "repo/schedule/schedules.hpp"

namespace kv {

// One listed schedule as the screens read it.
Json schedule_json(const ScheduleRow& row);

// The stored file name of a path: its last component (invalid UTF-8 replaced),
// empty when the path ends in "..".
std::string schedule_source_file(std::string_view path);

// Checks write access again with the copied session, reads the file (0–60 %),
// works out every row, then stores them in one short transaction (70–99 %).
// A cancellation seen before the commit stores nothing (the job ends
// cancelled); after the commit the job is settled and ends done.
Result<void> run_xer_import_job(Connection& conn, const JobReporter& job, const Session& session,
                                std::int32_t project_id, const std::string& path);

}  // namespace kv
