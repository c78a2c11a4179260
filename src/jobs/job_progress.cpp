#include "jobs/job_progress.hpp"

#include "base/opt_json.hpp"
#include "base/type_desc.hpp"

#include <nlohmann/json.hpp>

namespace kv {

std::string_view job_status_text(JobStatus status) {
  switch (status) {
    case JobStatus::Running: return "running";
    case JobStatus::Done: return "done";
    case JobStatus::Failed: return "failed";
    case JobStatus::Cancelled: return "cancelled";
  }
  return "running";
}

Json to_json(const JobProgress& p) {
  Json j;
  j["jobId"] = p.job_id;
  j["kind"] = p.kind;
  j["status"] = job_status_text(p.status);
  j["progress"] = p.progress;
  j["message"] = opt_json(p.message);
  j["error"] = opt_json(p.error);
  return j;
}

namespace {
const TypeRegistration kJobStatusType{enum_type("jobs::JobStatus", {"running", "done", "failed", "cancelled"})};
const TypeRegistration kJobProgressType{record_type("jobs::JobProgress", {{"jobId", "string"},
                                                                          {"kind", "string"},
                                                                          {"status", "JobStatus"},
                                                                          {"progress", "i32", false, {}, " 0–100."},
                                                                          {"message", "string?"},
                                                                          {"error", "string?"}})};
}  // namespace

}  // namespace kv
