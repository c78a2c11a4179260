#pragma once
// The steps of a project backup, for its job and for measuring it: what is
// collected on the job's connection, the workbooks written on a small pool of
// threads, and the zip of them with the project file last.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "commands/job_call.hpp"
#include "domain/boq/records.hpp"
#include "domain/change/variation_records.hpp"
#include "domain/registers/register_rows.hpp"
#include "domain/reports/report_doc.hpp"
#include "export/boq/workbook.hpp"
#include "jobs/job_runner.hpp"
#include "repo/files/project_dump.hpp"
#include "repo/valuation/period_detail.hpp"
#include "repo/valuation/periods_view.hpp"

namespace kv::backup {

struct BoqContent {
  boq::BoqView view;
  ItemKeys keys;
};
struct ScCertContent {
  Json cert;  // its detail, terms and value included
  std::string label;
};

using Content = std::variant<BoqContent, PeriodDetail, PeriodsView, std::vector<change::VariationDetail>,
                             ScCertContent, RegisterView, ReportDoc>;

struct BackupWorkbook {
  std::string path;  // relative, "/"-separated, ending ".xlsx"
  Content content;
};

struct Heading {
  std::string code;
  std::string title;  // "{code} — {name}"
  std::string currency;
};

// Everything the archive holds, read on the job's connection. A loader that
// fails (a window the user may not read included) leaves its workbooks out;
// only the project, its terms and its dump end the job. `cancelled` when the
// job was cancelled at one of the progress points on the way.
struct Collected {
  Heading heading;
  std::vector<BackupWorkbook> workbooks;
  kvx::ProjectDump dump;
  bool cancelled = false;
};

// Its entry reads `projects`; each other part is collected only when the user
// may read its windows.
Result<Collected> collect_backup(JobCall& jc, const JobReporter& job, std::int32_t project_id);

// The workers for `jobs` workbooks: the parts worth running at once
// (parts_at_once), no more than the jobs, at least one.
std::size_t backup_workers(std::size_t jobs);

// Writes list[i] to files[i] in up to `workers` parts on the pool (run_items);
// the first failure in list order, as "{path}: {writer error}".
std::optional<std::string> write_backup_workbooks(const std::vector<BackupWorkbook>& list,
                                                  const std::vector<std::filesystem::path>& files,
                                                  const Heading& heading, std::size_t workers);

// The zip at `target`: files[i] as "{folder}/{paths[i]}", then the project file
// as "{folder}/{its file name}", deflated, stamped with the current UTC time.
// False when the job was cancelled between two entries (nothing is left at
// `target` then).
Result<bool> zip_backup(const JobReporter& job, const std::filesystem::path& target, std::string_view folder,
                        const std::vector<std::string>& paths, const std::vector<std::filesystem::path>& files,
                        const std::filesystem::path& kvx_file);

}  // namespace kv::backup
