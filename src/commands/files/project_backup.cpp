// start_project_backup: every workbook the system writes for a project, in
// numbered folders, with the project file last, zipped as a background job of
// kind "project-backup"; and download_takeover_template.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <variant>

#include "auth/gate.hpp"
#include "base/clock.hpp"
#include "base/parts.hpp"
#include "base/type_desc.hpp"
#include "base/ulid.hpp"
#include "commands/families.hpp"
#include "commands/job_call.hpp"
#include "commands/files/project_backup.hpp"
#include "commands/files/project_files.hpp"
#include "commands/registers/registers.hpp"
#include "commands/reports/catalogue.hpp"
#include "commands/reports/data.hpp"
#include "commands/subcontracts/views.hpp"
#include "commands/valuation/valuation.hpp"
#include "commands/change/variations.hpp"
#include "domain/files/archive_names.hpp"
#include "domain/registers/register_defs.hpp"
#include "export/boq/workbook.hpp"
#include "export/valuation/calendar_workbook.hpp"
#include "export/valuation/ipc_workbook.hpp"
#include "export/files/kvx_writer.hpp"
#include "export/registers/workbook.hpp"
#include "export/reports/workbook.hpp"
#include "export/subcontracts/cert_workbook.hpp"
#include "export/files/takeover_template.hpp"
#include "export/change/vo_workbook.hpp"
#include "export/zip_writer.hpp"
#include "jobs/job_runner.hpp"
#include "repo/boq/items.hpp"
#include "repo/boq/paste.hpp"
#include "repo/boq/view.hpp"
#include "repo/files/project_copy.hpp"
#include "repo/sql.hpp"
#include "repo/valuation/terms.hpp"
#include "workspace/output_path.hpp"

namespace kv {

namespace {

namespace fs = std::filesystem;

using backup::BackupWorkbook;
using backup::BoqContent;
using backup::Collected;
using backup::Content;
using backup::Heading;
using backup::ScCertContent;

constexpr std::string_view kKind = "project-backup";
constexpr std::string_view kZipping = "Zipping";
// The percents reported by the job rise in fixed steps: 2, 10 and 20 while collecting, 35 for
// writing, then this one, and 99 at the end. zip_backup spreads its entries between this value and
// the next, so this one must stay the smaller.
constexpr std::uint8_t kZippingPercent = 85;
constexpr std::uint8_t kDonePercent = 99;

// Removes the folder when the job ends, whatever the outcome.
struct TempFolder {
  fs::path path;
  // The error_code form keeps a failed removal from throwing out of the destructor. The struct
  // must not be copied, because the first copy to go would delete the folder while the other still
  // uses it.
  ~TempFolder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

// The title joins code and name for the workbook headings. The code is also kept by itself,
// because it later names the folder inside the zip and the project file.
Result<Heading> read_heading(Connection& conn, std::int32_t project_id) {
  Statement row = KV_TRY(single(conn, "SELECT code, name, currency FROM projects WHERE id = ?1", project_id));
  Heading h;
  h.code = row.column_text(0);
  h.title = fmt::format("{} — {}", h.code, row.column_text(1));
  h.currency = row.column_text(2);
  return h;
}

// Sets the fields that the reports built here have in common. The date is the local day on which
// the document is built.
ReportDoc base_doc(std::string key, std::string title, const Heading& heading) {
  ReportDoc doc;
  doc.key = std::move(key);
  doc.title = std::move(title);
  doc.project = heading.title;
  doc.currency = heading.currency;
  doc.date = local_date_today();
  return doc;
}

ReportDoc terms_report(const Terms& t, const Heading& heading) {
  ReportDoc doc = base_doc("project", "Project and contract terms", heading);
  doc.blocks.push_back(ReportFields{{{"Contract type", t.contract_type},
                                     {"Form", t.form},
                                     {"Start", t.start.value_or("")},
                                     {"Completion", t.completion.value_or("")},
                                     {"Retention %", t.retention_pct},
                                     {"Retention limit %", t.retention_limit_pct},
                                     {"Advance %", t.advance_pct},
                                     {"Recovery %", t.recovery_pct},
                                     {"VAT %", t.vat_pct},
                                     {"Payment days", std::to_string(t.pay_days)}}});
  return doc;
}

// Works from the detail already loaded, without another read. The keys must all be there with the
// expected types: on a const Json the brackets do not add a missing key, and get throws on a wrong
// type.
ReportDoc subcontract_statement(const Json& detail, const Heading& heading) {
  const Json& row = detail["row"];
  ReportDoc doc = base_doc("sc", "Subcontract statement " + row["ref"].get<std::string>(), heading);
  doc.subtitle = row["subcontractor"].get<std::string>();
  doc.landscape = true;
  std::vector<ReportRow> rows;
  for (const Json& c : detail["certificates"]) {
    rows.push_back({std::to_string(c["no"].get<std::int32_t>()), c["cutoff"].get<std::string>(),
                    c["status"].get<std::string>(), c["gross"].get<std::string>(), c["net"].get<std::string>(),
                    c["vat"].get<std::string>(), c["due"].get<std::string>(), c["paid"].get<std::string>()});
  }
  doc.blocks.push_back(make_table({{"No.", ReportColKind::Text},
                                   {"Cut-off", ReportColKind::Date},
                                   {"Status", ReportColKind::Text},
                                   {"Gross", ReportColKind::Money},
                                   {"Net", ReportColKind::Money},
                                   {"VAT", ReportColKind::Money},
                                   {"Due", ReportColKind::Money},
                                   {"Paid", ReportColKind::Money}},
                                  std::move(rows)));
  return doc;
}

// Gathers the contents of the backup in memory, as pairs of path and content in folder order, and
// writes no file. The call and the job are held by reference and must outlive the object. run
// moves the result out, so an object serves for one run only.
class Collector {
 public:
  Collector(JobCall& jc, const JobReporter& job, std::int32_t project_id)
      : jc_(jc), job_(job), project_id_(project_id) {}

  // Only the heading, the terms and the project dump are required, and an error in one of them
  // ends the backup. Anything else that the user may not read, or that fails to load, is left out
  // and the run goes on.
  Result<Collected> run() {
    Connection& conn = jc_.connection();
    const Session& session = jc_.session();
    out_.heading = KV_TRY(read_heading(conn, project_id_));
    // A cancel comes back as a successful result with its cancelled flag set, and with the later
    // parts, the dump among them, still empty. The caller must test the flag before using the
    // rest.
    if (progress(2, "Collecting the project")) return std::move(out_);
    const Terms terms = KV_TRY(read_terms(conn, project_id_));
    add("01_Project/Project and contract terms.xlsx", terms_report(terms, out_.heading));

    if (readable({"boq"})) {
      if (auto view = boq::load_boq_workbook_view(conn, project_id_)) {
        // The item keys are optional: if they cannot be read, the BOQ workbook is still added with
        // an empty set of keys.
        auto keys = boq::item_uuids(conn, project_id_);
        add("02_BOQ/BOQ.xlsx", BoqContent{std::move(*view), keys ? std::move(*keys) : ItemKeys{}});
      }
    }
    add_reports("02_BOQ");

    if (auto rows = read_if(can_read(conn, session, {"variations"}, project_id_),
                            [&] { return change::load_variations(jc_.call(), project_id_); })) {
      std::vector<change::VariationDetail> details;
      for (change::VariationRow& row : *rows) {
        auto detail = change::load_variation_detail(jc_.call(), row.id);
        // A variation whose detail does not load stays in the register with its row alone. The row
        // is moved only in that case, after its id has been used for the load.
        details.push_back(detail ? std::move(*detail) : change::VariationDetail{std::move(row), {}});
      }
      add("03_Variations/VO register.xlsx", std::move(details));
    }
    add_reports("03_Variations");

    if (progress(10, "Collecting payment certificates")) return std::move(out_);
    // The applications' data is read once for the calendar and every certificate.
    if (readable({"payment_applications", "projects"})) {
      if (auto data = load_valuation(conn, session, project_id_)) {
        // Taken once, so that the calendar and every certificate are built for the same day even
        // if the job runs past midnight.
        const CalendarDate today = valuation_today();
        if (auto view = build_periods_view(*data, conn, project_id_, today)) {
          for (const PeriodSummary& period : view->periods) {
            if (auto detail = build_period_detail(*data, conn, project_id_, period.id, today)) {
              add(backup::ipc_file_name(period.no, period.cutoff), std::move(*detail));
            }
          }
          // The calendar view is moved away here, so this must stay after the loop, which reads
          // its periods. A certificate whose detail fails is skipped, and the calendar is still
          // added.
          add("04_Payment_certificates/IPA-IPC calendar.xlsx", std::move(*view));
        }
      }
    }
    add_reports("04_Payment_certificates");
    add_reports("05_Cost");

    if (progress(20, "Collecting subcontracts")) return std::move(out_);
    if (auto rows = read_if(can_read(conn, session, {"subcontractors"}, project_id_),
                            [&] { return load_subcontract_rows(jc_.call(), project_id_); })) {
      for (const Json& row : *rows) {
        auto detail = load_subcontract_detail(jc_.call(), row["id"].get<std::int32_t>());
        // Without its detail a subcontract is left out whole, as both the folder name and the
        // statement are made from it.
        if (!detail) continue;
        const Json& head = (*detail)["row"];
        const std::string folder =
            backup::subcontract_folder(head["ref"].get<std::string>(), head["subcontractor"].get<std::string>());
        const std::string caption =
            fmt::format("{} — {}", head["ref"].get<std::string>(), head["subcontractor"].get<std::string>());
        for (const Json& c : (*detail)["certificates"]) {
          auto cert = load_sc_cert_detail(jc_.call(), c["id"].get<std::int32_t>());
          if (!cert) continue;
          // The number is padded to two digits, so certificate 3 becomes "Certificate 03.xlsx" and
          // sorts before certificate 10.
          add(fmt::format("{}/Certificate {:02}.xlsx", folder, c["no"].get<std::int32_t>()),
              ScCertContent{std::move(*cert), caption});
        }
        // The statement is built from the subcontract's detail, so it also lists a certificate
        // whose own workbook was skipped above.
        add(folder + "/Statement.xlsx", subcontract_statement(*detail, out_.heading));
      }
    }
    add_reports("06_Subcontracts");

    for (const RegisterDef& def : register_defs()) {
      // The access is the same for all registers, so one refusal ends the loop instead of skipping
      // a single register.
      if (!readable({"registers"})) break;
      if (auto view = load_register_view(*jc_.call().gate, project_id_, def.key)) {
        // The name of a register becomes part of a path, so it goes through safe_component first.
        add("07_Registers/" + backup::safe_component(def.name) + ".xlsx", std::move(*view));
      }
    }
    add_reports("07_Registers");
    add_reports("08_Reports");

    // Read last, after the workbooks are collected. run_project_backup stamps this dump before it
    // writes the project file from it.
    out_.dump = KV_TRY(dump_project(jc_.call(), project_id_));
    return std::move(out_);
  }

 private:
  // Returns true once the job is to stop. The flag is only ever set, not cleared, so it stays in
  // the result that run returns.
  bool progress(std::uint8_t percent, std::string_view message) {
    if (report_progress(job_, percent, message)) out_.cancelled = true;
    return out_.cancelled;
  }

  // The position in this list matters: the later path and file lists are matched to the workbooks
  // by index.
  void add(std::string path, Content content) { out_.workbooks.push_back({std::move(path), std::move(content)}); }

  // Whether the user may read every one of `windows` of the project.
  bool readable(std::initializer_list<std::string_view> windows) {
    return bool(can_read(jc_.connection(), jc_.session(), windows, project_id_));
  }

  // The reports whose row puts them into the folder; one the user may not
  // read, or one that does not build, is left out.
  void add_reports(std::string_view folder) {
    for (const ReportDef* def : backup_reports(folder)) {
      // Two checks apply: the report's own window, and then every further window it reads, each at
      // the level that report_reads names for it.
      if (!readable({def->module})) continue;
      const auto reads = report_reads(*def);
      if (!std::all_of(reads.begin(), reads.end(), [&](const AccessRule::Also& also) {
            return bool(can_access(jc_.connection(), jc_.session(), also.window, also.level, project_id_));
          })) {
        continue;
      }
      auto doc = build_report_data(jc_.connection(), jc_.session(), project_id_, def->key, ReportParams{});
      if (!doc) continue;
      // The path is made before the document is moved. Within a single call the move could happen
      // before the title is read, as the order of arguments is not fixed.
      std::string path = backup::report_file_name(folder, doc->title);
      add(std::move(path), std::move(*doc));
    }
  }

  JobCall& jc_;
  const JobReporter& job_;
  std::int32_t project_id_;
  Collected out_;
};

// Picks the workbook writer by the type the content holds. A type added to Content without an
// overload here does not compile. It is called from several workers at once, so it works on const
// data and its own output file. Reports and subcontract certificates do not use the heading, since
// they carry their own titles.
xlsx::WriteResult<> write_content(const Content& content, const fs::path& file, const Heading& h) {
  struct Visitor {
    const fs::path& file;
    const Heading& h;
    xlsx::WriteResult<> operator()(const BoqContent& c) const {
      return export_boq_workbook(c.view, h.title, file, &c.keys);
    }
    xlsx::WriteResult<> operator()(const PeriodDetail& d) const {
      return export_ipc_workbook(d, h.title, h.currency, file);
    }
    xlsx::WriteResult<> operator()(const PeriodsView& v) const { return export_calendar_workbook(v, h.title, file); }
    xlsx::WriteResult<> operator()(const std::vector<change::VariationDetail>& v) const {
      return export_vo_workbook(v, h.title, file);
    }
    xlsx::WriteResult<> operator()(const ScCertContent& c) const {
      return export_sc_cert_workbook(c.cert, c.label, file);
    }
    xlsx::WriteResult<> operator()(const RegisterView& v) const { return export_register_workbook(v, h.title, file); }
    xlsx::WriteResult<> operator()(const ReportDoc& d) const { return export_report_workbook(d, file); }
  };
  return std::visit(Visitor{file, h}, content);
}

// The joined path, refused unless it stays inside the folder.
std::optional<fs::path> inside(const fs::path& folder, std::string_view relative) {
  // Normalizing resolves the dots in the text before the check: "x/../BOQ.xlsx" ends up directly
  // in the folder and is accepted. Nothing is looked up on disk, so the file need not exist yet.
  fs::path joined = (folder / fs::path(std::string(relative))).lexically_normal();
  const fs::path rel = joined.lexically_relative(folder);
  // A path that leads out of the folder becomes relative with ".." as its first part, as "../b"
  // does. An absolute path replaces the folder when joined, and is caught here too.
  if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") return std::nullopt;
  return joined;
}

CommandError zip_write_error(std::string_view text) {
  return CommandError::database(fmt::format("Could not write the zip: {}", text));
}

// Loads the whole file into memory, as the zip writer takes an entry as one string of bytes. An
// empty file gives an empty string and not an error.
Result<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(zip_write_error(std::strerror(errno)));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail(zip_write_error(std::strerror(errno)));
  return bytes;
}

// What the job needs after the call that started it has returned, so the session and the paths are
// held by value. The state is only pointed to and must outlive the job. sent_path is the text as
// received, used for the export record; target is the checked path that the zip is written to.
struct BackupRequest {
  AppState* state = nullptr;
  Session session;
  std::int32_t project_id = 0;
  std::string sent_path;
  fs::path target;
};

// Collects, writes the workbooks and the project file to a temporary folder, then zips them to the
// target. A cancel returns ok, as it is not an error; before zip_backup is called the target has
// not been opened.
Result<void> run_project_backup(Connection& conn, const JobReporter& job, const BackupRequest& r) {
  JobCall jc(*r.state, conn, r.session, "start_project_backup");
  Collected data = KV_TRY(backup::collect_backup(jc, job, r.project_id));
  if (data.cancelled) return ok();
  const std::string c = backup::safe_component(data.heading.code, "Project");

  std::vector<std::string> paths;
  paths.reserve(data.workbooks.size());
  for (const BackupWorkbook& w : data.workbooks) paths.push_back(w.path);
  // Two workbooks can arrive with the same path, for example two reports with one title. The
  // result must keep length and order, because paths[i], files[i] and workbooks[i] belong together
  // from here on.
  paths = backup::unique_paths(std::move(paths));
  if (report_progress(job, 35, fmt::format("Writing {} workbooks", data.workbooks.size()))) return ok();

  // The ulid in the name keeps backups that run at the same time apart. From this line on every
  // return, early or not, removes the folder with its files.
  TempFolder tmp{fs::temp_directory_path() / (".tmp-backup-" + new_ulid())};
  std::vector<fs::path> files;
  files.reserve(paths.size());
  for (const std::string& p : paths) {
    auto file = inside(tmp.path, p);
    if (!file) return fail(CommandError::database(fmt::format("Could not write {}: not a file name", p)));
    files.push_back(std::move(*file));
  }
  {
    std::error_code ec;
    fs::create_directories(tmp.path, ec);
    for (const fs::path& f : files) {
      // The test of ec keeps the first error: a later call that succeeds would clear it, and the
      // failure would go unnoticed.
      if (!ec) fs::create_directories(f.parent_path(), ec);
    }
    if (ec) return fail(CommandError::database(ec.message()));
  }
  // Runs after the folders are made, since the files go into their subfolders. One failed workbook
  // fails the whole job, and the message names its path.
  if (auto failed = backup::write_backup_workbooks(data.workbooks, files, data.heading,
                                                   backup::backup_workers(data.workbooks.size()))) {
    return fail(CommandError::database("Could not write " + *failed));
  }
  {
    // The project file inside goes out as an exchange of its own, like an export.
    auto tx = Transaction::begin(conn);
    if (!tx) return fail(map_db_error(tx.error()));
    // Must come before write_project_file, which writes the same dump. The transaction is
    // committed before the file is written, so the stamp stays even if the job is cancelled or the
    // zip fails afterwards.
    KV_CHECK(kvx::stamp_exchange(conn, r.project_id, data.dump));
    if (auto done = tx->commit(); !done) return fail(map_db_error(done.error()));
  }
  const std::string kvx_name = c + ".kvx";
  const fs::path kvx_file = tmp.path / kvx_name;
  KV_CHECK(kvx::write_project_file(data.dump, kvx_file));
  if (report_progress(job, kZippingPercent, kZipping)) return ok();

  // True means the zip is complete. False means a cancel, which skips the export record and the
  // final report.
  if (!KV_TRY(backup::zip_backup(job, r.target, c, paths, files, kvx_file))) return ok();
  mark_job_settled(job);
  // The zip already exists by now, so a failed record is logged as a warning and does not fail the
  // job. The result of the last progress report is ignored for the same reason.
  if (auto logged = boq::record_export(conn, r.session.user_id, "backup", r.sent_path); !logged) {
    spdlog::warn("project backup not recorded: {}", logged.error().message);
  }
  report_progress(job, kDonePercent, "Done");
  return ok();
}

// The output path is checked before the job starts, so a path that is refused fails this call at
// once and no job is created. The caller gets the job id and not the outcome of the backup.
Result<Json> start_project_backup_command(Call& call) {
  BackupRequest request;
  request.state = &call.state;
  request.project_id = call.args.integer("projectId");
  request.sent_path = call.args.text("path");
  request.target = KV_TRY(check_output_path(call.state, request.sent_path));
  request.session = call.gate->session;
  // The request is moved into the job's function, which then owns it, so the local one must not be
  // used after this point.
  const std::string id = KV_TRY(start_job(call.state, kKind,
                                          [request = std::move(request)](Connection* db, const JobReporter& job) {
                                            return run_project_backup(*db, job, request);
                                          }));
  return Json(id);
}

// Writes the template within the call itself, with no job. The null result is the "unit" declared
// in the command table.
Result<Json> download_takeover_template_command(Call& call) {
  const fs::path path = KV_TRY(check_output_path(call.state, call.args.text("path")));
  if (auto written = takeover::write_takeover_template(path); !written) {
    return fail(CommandError::workbook(written.error().text));
  }
  return Json(nullptr);
}

}  // namespace

namespace backup {

// A new Collector is made for each call, because its result is moved out when it runs.
Result<Collected> collect_backup(JobCall& jc, const JobReporter& job, std::int32_t project_id) {
  return Collector(jc, job, project_id).run();
}

// One worker per workbook, up to the limit of parts_at_once: with a limit of 8, 3 workbooks get 3
// workers and 40 get 8. No workbooks still gives 1.
std::size_t backup_workers(std::size_t jobs) { return std::clamp<std::size_t>(jobs, 1, parts_at_once()); }

std::optional<std::string> write_backup_workbooks(const std::vector<BackupWorkbook>& list,
                                                  const std::vector<fs::path>& files, const Heading& heading,
                                                  std::size_t workers) {
  // One slot per workbook, so each worker writes only to its own and no lock is needed. This also
  // keeps the errors in list order, whichever worker finishes first.
  std::vector<std::optional<std::string>> errors(list.size());
  run_items(PartPath::BackupWorkbooks, list.size(), workers, [&](std::size_t, std::size_t i) {
    if (auto written = write_content(list[i].content, files[i], heading); !written) {
      errors[i] = fmt::format("{}: {}", list[i].path, written.error().text);
    }
  });
  // The failure of the earliest workbook, as writing them in turn meets it.
  for (auto& error : errors) {
    if (error) return error;
  }
  return std::nullopt;
}

// Adds the workbooks in order and then the project file, all under one folder in the zip. Returns
// false on a cancel, in which case finish is not called; true means the archive was finished.
Result<bool> zip_backup(const JobReporter& job, const fs::path& target, std::string_view folder,
                        const std::vector<std::string>& paths, const std::vector<fs::path>& files,
                        const fs::path& kvx_file) {
  ZipWriter zip = KV_TRY(ZipWriter::create(target));
  // Taken once, so every entry in the zip carries the same time.
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  const std::string prefix = std::string(folder) + "/";
  // Zipping runs from 85 up to the 99 of the end: a percent is reported once,
  // when the entries written reach it; between reports the cancel flag is read.
  std::uint8_t reported = kZippingPercent;
  // The loop makes one round more than there are workbooks, and that last round adds the project
  // file. With no workbooks the zip holds the project file alone.
  for (std::size_t i = 0; i <= paths.size(); ++i) {
    const bool last = i == paths.size();
    std::string bytes = KV_TRY(read_file(last ? kvx_file : files[i]));
    KV_CHECK(zip.add(prefix + (last ? kvx_file.filename().string() : paths[i]), std::move(bytes), now));
    if (last) break;
    // Read after each workbook, even when no new percent is due, so a cancel does not wait for the
    // next report. The project file leaves the loop before this test; once it is added, the zip is
    // finished.
    if (job.cancel && job.cancel->load()) return false;
    // With 27 workbooks the 14 points are divided over 28 entries. The first gives 85 + 14/28,
    // which stays 85 in whole numbers and is not reported; the second gives 86. The extra entry in
    // the divisor keeps the result at 98 or below, which leaves 99 for the end of the job.
    const auto percent = static_cast<std::uint8_t>(kZippingPercent + (i + 1) * (kDonePercent - kZippingPercent) /
                                                                         (paths.size() + 1));
    if (percent > reported) {
      reported = percent;
      if (report_progress(job, percent, kZipping)) return false;
    }
  }
  KV_CHECK(zip.finish());
  return true;
}

}  // namespace backup

void add_project_backup_commands(CommandList& t) {
  // The entry asks only for read access to the project. The rights to the single windows are
  // checked while collecting, where a refusal leaves out that part and does not fail the command.
  t.push_back({.name = "start_project_backup",
               .params = {{"projectId", "i32"}, {"path", "string"}},
               .result = "string",
               .body = start_project_backup_command,
               .access = AccessRule{"projects", Level::Read, "projectId"},
               .doc = " Manual backup of a project (Excel by folder + .kvx, zipped) as a background job\n"
                      " (\"project-backup\"). Returns the job id."});
  // Takes no project, so there is no access rule to tie it to; its body still checks the output
  // path.
  t.push_back({.name = "download_takeover_template",
               .params = {{"path", "string"}},
               .result = "unit",
               .body = download_takeover_template_command,
               .gate = Gate::None});
}

}  // namespace kv
