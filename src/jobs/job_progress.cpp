/*
 * Looks up a job status's text in kJobStatusTexts and registers the status and progress types
 * during static initialization.
 */
#include "jobs/job_progress.hpp"

#include "base/type_desc.hpp"

namespace kv {

std::string_view job_status_text(JobStatus status) { return enum_text(kJobStatusTexts, status); }

namespace {
const TypeRegistration kJobStatusType{enum_type_of("jobs::JobStatus", kJobStatusTexts)};
const TypeRegistration kJobProgressType{described_type<JobProgress>()};
}  // namespace

}  // namespace kv
