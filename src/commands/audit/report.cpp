/*
 * Turns a stored audit run into a report document, and writes a run to disk as a PDF or a
 * workbook. Both begin with load_audit_run. The workbook is written straight from the run, while
 * the PDF goes through build_audit_report, the page setup and the renderer before its bytes reach
 * the output path. Each step hands its failure up at once, so nothing is written after a failed
 * read or render.
 */
#include "commands/audit/report.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "auth/gate.hpp"
#include "base/local_date.hpp"
#include "base/utf8_text.hpp"
#include "commands/audit/runs.hpp"
#include "domain/calendar_date.hpp"
#include "domain/reports/arabic_edition.hpp"
#include "domain/status_labels.hpp"
#include "export/audit/workbook.hpp"
#include "export/pdf/page_setup.hpp"
#include "export/pdf/render_pdf.hpp"
#include "export/staged_file.hpp"
#include "repo/sql.hpp"
#include "workspace/output_path.hpp"

namespace kv::audit {

namespace {

// The total row does not add up the rows above it: its count is the length of the findings list,
// informational ones included, and its amount is the run's own total at risk.
ReportTable summary_table(const AuditRun& run) {
  std::vector<ReportRow> rows;
  for (const AuditFamilyTotal& t : run.by_audit) rows.push_back({t.label, std::to_string(t.findings), t.amount});
  ReportTable table = make_table(
      {{"Audit", ReportColKind::Text}, {"Findings", ReportColKind::Number}, {"Amount at risk", ReportColKind::Money}},
      std::move(rows));
  table.total = ReportRow{"Total", std::to_string(run.findings.size()), run.total_at_risk};
  return table;
}

Result<void> write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  StagedFile file(path);
  {
    // This block closes the stream before commit() below, so the staged file is complete and no
    // longer open when it is committed.
    std::ofstream out(file.staging(), std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so a disk that fills up at the last moment shows in
    // the test below and not after the commit.
    if (out) out.close();
    if (!out) return fail(CommandError::database(std::strerror(errno)));
  }
  if (std::error_code ec = file.commit()) return fail(CommandError::database(ec.message()));
  return ok();
}

}  // namespace

Result<ReportDoc> build_audit_report(Call& call, std::int32_t run_id, const std::string& lang) {
  const AuditRun run = KV_TRY(load_audit_run(call, run_id));
  ReportDoc doc;
  {
    Statement row = KV_TRY(single(*call.gate->connection,
                                  "SELECT code || ' — ' || name, currency FROM projects WHERE id = ?1", run.project_id));
    doc.project = row.column_text(0);
    doc.currency = row.column_text(1);
  }
  doc.key = "commercial_audit";
  doc.title = "Commercial audit report";
  doc.date = calendar_date_text(local_calendar_day());
  doc.landscape = true;
  doc.blocks.push_back(ReportFields{{{"Cut-off", run.cutoff}, {"Total at risk", group_thousands(run.total_at_risk, true)}}});
  if (!trim_unicode(run.narrative).empty()) doc.blocks.push_back(ReportText{run.narrative});
  doc.blocks.push_back(summary_table(run));
  // Sections follow the order of kAuditFamilies, and inside a section the findings keep the run's
  // order.
  for (const AuditFamily& family : kAuditFamilies) {
    std::vector<ReportRow> rows;
    for (const AuditFinding& f : run.findings) {
      if (f.audit != family.key) continue;
      // An informational finding shows an empty amount, so the column does not suggest money at
      // risk.
      rows.push_back({status_label(StatusKind::AuditSeverity, f.severity), f.item_ref.value_or(""), f.text, f.info_only ? "" : f.amount_at_risk, f.fix});
    }
    if (rows.empty()) continue;
    doc.blocks.push_back(ReportHeading{std::string(family.label)});
    doc.blocks.push_back(make_table({{"Severity", ReportColKind::Text},
                                     {"Item", ReportColKind::Text},
                                     {"Finding", ReportColKind::Text},
                                     {"Amount at risk", ReportColKind::Money},
                                     {"Fix", ReportColKind::Text}},
                                    std::move(rows)));
  }
  // Translation comes last because it works on the finished document, headings and tables
  // included.
  if (lang == "ar") {
    translate_report_ar(doc);
    doc.lang = "ar";
  }
  return doc;
}

Result<void> export_audit_run(Call& call, std::int32_t run_id, const std::string& format, const std::string& lang,
                              const std::string& path) {
  // The path is checked before the run is loaded, so a refused path costs no reading or rendering.
  const std::filesystem::path target = KV_TRY(check_output_path(call.state, path));
  if (format == "xlsx") {
    const AuditRun run = KV_TRY(load_audit_run(call, run_id));
    if (auto written = export_audit_workbook(run, target); !written) {
      return fail(CommandError::workbook(written.error().text));
    }
    return ok();
  }
  const ReportDoc doc = KV_TRY(build_audit_report(call, run_id, lang));
  PageSetup setup = KV_TRY(load_page_setup(*call.gate->connection, call.gate->user_id));
  // The language is taken from the document and not from the argument: a `lang` other than "ar"
  // leaves the document's own default, and the page follows it.
  setup.lang = doc.lang;
  auto bytes = render_pdf(doc, setup);
  if (!bytes) return fail(CommandError::database(bytes.error()));
  return write_bytes(target, *bytes);
}

}  // namespace kv::audit
