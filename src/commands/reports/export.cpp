// start_report_export: the report saved as a PDF or a workbook in a
// background job of kind "report-export", after a check build that surfaces
// every refusal before a job exists.
#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "auth/gate.hpp"
#include "commands/boq/engine.hpp"
#include "commands/reports/commands.hpp"
#include "commands/reports/data.hpp"
#include "export/pdf/page_setup.hpp"
#include "export/pdf/render_pdf.hpp"
#include "export/reports/workbook.hpp"
#include "export/staged_file.hpp"
#include "jobs/job_runner.hpp"
#include "repo/boq/paste.hpp"
#include "workspace/output_path.hpp"

namespace kv {

namespace {

constexpr std::string_view kExportJobKind = "report-export";

// The bytes beside the target, renamed over it once complete: a failed write
// leaves any old file as it was.
Result<void> write_pdf_file(const std::filesystem::path& path, const std::string& bytes) {
  StagedFile file(path);
  {
    std::ofstream out(file.staging(), std::ios::binary | std::ios::trunc);
    if (!out) return fail(CommandError::database(std::string("Could not write the PDF: ") + std::strerror(errno)));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the last buffered bytes, so a full disk may show only here. The test that
    // follows also catches a failed write, because a stream keeps its error state.
    out.close();
    if (!out) return fail(CommandError::database(std::string("Could not write the PDF: ") + std::strerror(errno)));
  }
  if (std::error_code ec = file.commit()) return fail(CommandError::database("Could not write the PDF: " + ec.message()));
  return ok();
}

// Holds what the job needs by value, since the call that started it may be over when it runs. The
// shared pointer keeps the figure cache alive for as long as the job holds the request.
struct ExportRequest {
  Session session;
  std::int32_t project_id = 0;
  std::string key;
  ReportParams params;
  std::string format;
  std::filesystem::path path;
  std::shared_ptr<boq::BoqFigureCache> boq_cache;
};

Result<void> run_report_export(Connection& conn, const JobReporter& job, const ExportRequest& r) {
  // A true return ends the job here as a success, before any source is read or file written. At 95
  // the return is ignored, because the file is already in place.
  if (report_progress(job, 10, "Preparing the report")) return ok();
  // The sources are read again, so the file shows the data as it stands when the job runs, and a
  // build that passed the check can still fail here.
  const ReportDoc doc =
      KV_TRY(build_report_data(conn, r.session, r.project_id, r.key, r.params, r.boq_cache.get()));
  if (r.format == "xlsx") {
    if (auto written = export_report_workbook(doc, r.path); !written) {
      return fail(CommandError::workbook(written.error().text));
    }
  } else if (r.format == "pdf") {
    PageSetup setup = KV_TRY(load_page_setup(conn, r.session.user_id));
    // Taken from the document, not from the request: "ar" asked of a report without an Arabic
    // edition yields an English document, and the page must match it.
    setup.lang = doc.lang;
    auto bytes = render_pdf(doc, setup);
    if (!bytes) return fail(CommandError::database("Could not lay out the PDF: " + bytes.error()));
    KV_CHECK(write_pdf_file(r.path, *bytes));
  } else {
    return fail(CommandError::invalid("Export as PDF or Excel."));
  }
  // The file is written: a log row that cannot be added does not fail the export.
  if (auto logged = boq::record_export(conn, r.session.user_id, "report:" + r.key, r.path.string()); !logged) {
    spdlog::warn("report export not recorded: {}", logged.error().message);
  }
  report_progress(job, 95, "Saved");
  return ok();
}

Result<Json> start_report_export_command(Call& call) {
  ExportRequest request;
  request.project_id = call.args.integer("projectId");
  request.key = call.args.text("key");
  request.params = read_record_arg<ReportParams>(call.args, "params");
  request.format = call.args.text("format");
  request.boq_cache = boq::figure_cache(call);
  // The check build is the English edition; the job builds the one asked for.
  ReportParams check = request.params;
  check.lang.reset();
  // Only success counts here; the document is dropped. Running this before start_job returns an
  // unknown key or a missing application straight to the caller instead of as a failed job.
  KV_CHECK(build_report_data(*call.gate->connection, call.gate->session, request.project_id, request.key, check,
                             request.boq_cache.get()));
  request.path = KV_TRY(check_output_path(call.state, call.args.text("path")));
  request.session = call.gate->session;
  // The request is moved into the closure, so every field must be set before this point. The job
  // works on the connection it is handed, not on the call's.
  const std::string id = KV_TRY(start_job(call.state, kExportJobKind,
                                          [request = std::move(request)](Connection* db, const JobReporter& job) {
                                            return run_report_export(*db, job, request);
                                          }));
  return Json(id);
}

}  // namespace

void add_report_export_commands(CommandList& t) {
  // The names in `params` must match those the body reads, and `key` also serves report_window and
  // report_reads, which find the report's windows through it.
  t.push_back({.name = "start_report_export",
               .params = {{"projectId", "i32"},
                          {"key", "string"},
                          {"params", "ReportParams"},
                          {"format", "string"},
                          {"path", "string"}},
               .result = "string",
               .body = start_report_export_command,
               .access = AccessRule{.project_arg = "projectId", .window_of = report_window, .also_of = report_reads},
               .doc = " Export a report to PDF or Excel as a background job (`job://progress`, kind\n"
                      " \"report-export\"). Returns the job id."});
}

}  // namespace kv
