#pragma once
// One report of one background job: the payload of the "job://progress" event
// and the content of the job's row in `jobs`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace kv {

// The event the page listens to for job reports.
inline constexpr std::string_view JOB_PROGRESS_EVENT = "job://progress";

enum class JobStatus { Running, Done, Failed, Cancelled };

// "running", "done", "failed", "cancelled": in JSON and in jobs.status.
std::string_view job_status_text(JobStatus status);

struct JobProgress {
  std::string job_id;
  std::string kind;
  JobStatus status = JobStatus::Running;
  std::uint8_t progress = 0;           // 0–100.
  std::optional<std::string> message;  // null in the final report
  std::optional<std::string> error;    // only in the final report of a failed job
};

// {jobId, kind, status, progress, message, error} in that order; absent texts are null.
Json to_json(const JobProgress& progress);

}  // namespace kv
