#pragma once
// One report of one background job: the payload of the "job://progress" event
// and the content of the job's row in `jobs`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "repo/record.hpp"

namespace kv {

// The event the page listens to for job reports.
inline constexpr std::string_view JOB_PROGRESS_EVENT = "job://progress";

enum class JobStatus { Running, Done, Failed, Cancelled };

// "running", "done", "failed", "cancelled": in JSON and in jobs.status.
inline constexpr EnumTexts<JobStatus, 4> kJobStatusTexts{
    "JobStatus",
    {{{JobStatus::Running, "running"}, {JobStatus::Done, "done"}, {JobStatus::Failed, "failed"},
      {JobStatus::Cancelled, "cancelled"}}}};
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
template <>
struct Describe<JobProgress> {
  static constexpr std::string_view path = "jobs::JobProgress";
  static constexpr auto fields = std::tuple{Field{"jobId", &JobProgress::job_id},
                                            Field{"kind", &JobProgress::kind},
                                            Field{"status", &JobProgress::status, {}, AsEnum<kJobStatusTexts>{}},
                                            Field{"progress", &JobProgress::progress, {.doc = " 0–100."}},
                                            Field{"message", &JobProgress::message},
                                            Field{"error", &JobProgress::error}};
};

}  // namespace kv
