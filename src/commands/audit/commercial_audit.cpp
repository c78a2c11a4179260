// The commercial audit commands: running an audit, the latest run, its
// narrative, the run as a report and its export as PDF or workbook.
#include "auth/gate.hpp"
#include "commands/audit/report.hpp"
#include "commands/audit/runs.hpp"
#include "commands/families.hpp"
#include "repo/audit/store.hpp"
#include "repo/reports/report_json.hpp"

namespace kv {

namespace {

using namespace audit;

// Thin command bodies over the audit engine, the run store and the report builder: each takes its
// arguments from the call, hands them on and turns the result into JSON. A run is made once from a
// project and a cut-off, and later commands reach it by its run id. An error from a called
// function ends the command and is returned as it is.
Result<Json> run_commercial_audit_command(Call& call) {
  return record_json(
      KV_TRY(run_audit_checks(call, call.args.integer("projectId"), call.args.opt_text("cutoff"))));
}

// A project without a run is no error: the result is null, matching the optional "AuditRun?" in
// the command's entry.
Result<Json> latest_commercial_audit_command(Call& call) {
  auto id = KV_TRY(latest_run_id(*call.gate->connection, call.args.integer("projectId")));
  if (!id) return Json(nullptr);
  return record_json(KV_TRY(load_audit_run(call, *id)));
}

Result<Json> save_audit_narrative_command(Call& call) {
  const std::int32_t run_id = call.args.integer("runId");
  // Read for its error alone: when the run's row cannot be read, the command ends here, before the
  // narrative is written.
  const AuditRun run = KV_TRY(read_run_row(*call.gate->connection, run_id));
  KV_CHECK(update_narrative(*call.gate->connection, run_id, call.args.text("text")));
  return Json(nullptr);
}

Result<Json> audit_report_command(Call& call) {
  return record_json(KV_TRY(build_audit_report(call, call.args.integer("runId"), call.args.text("lang"))));
}

Result<Json> export_commercial_audit_command(Call& call) {
  // The file is written to the path given by the caller, so the command itself has nothing to
  // return.
  KV_CHECK(export_audit_run(call, call.args.integer("runId"), call.args.text("format"), call.args.text("lang"),
                            call.args.text("path")));
  return Json(nullptr);
}

}  // namespace

// Commands that take a project check it directly; those that take a run id use row_access, which
// names audit_runs as the table the id belongs to. Running an audit also lists the other windows
// its checks draw on. Quotations are not among them, because lowest_quotes tests that right itself
// and goes on without quotes when it is missing. Saving the narrative asks for Write, the other
// entries for Read.
void add_commercial_audit_commands(CommandList& t) {
  t.push_back({.name = "run_commercial_audit",
               .params = {{"projectId", "i32"}, {"cutoff", "string?"}},
               .result = "AuditRun",
               .body = run_commercial_audit_command,
               .access = AccessRule{"commercial_audit", Level::Read, "projectId"}
                             .also("boq")
                             .also("payment_applications")
                             .also("projects")
                             .also("registers")
                             .also("variations")
                             .also("ps_sums")
                             .also("subcontractors")});
  t.push_back({.name = "latest_commercial_audit",
               .params = {{"projectId", "i32"}},
               .result = "AuditRun?",
               .body = latest_commercial_audit_command,
               .access = AccessRule{"commercial_audit", Level::Read, "projectId"}});
  t.push_back({.name = "save_audit_narrative",
               .params = {{"runId", "i32"}, {"text", "string", "Narrative"}},
               .result = "unit",
               .body = save_audit_narrative_command,
               .access = row_access("commercial_audit", Level::Write, "runId", "audit_runs")});
  t.push_back({.name = "audit_report",
               .params = {{"runId", "i32"}, {"lang", "string"}},
               .result = "ReportDoc",
               .body = audit_report_command,
               .access = row_access("commercial_audit", Level::Read, "runId", "audit_runs")});
  t.push_back({.name = "export_commercial_audit",
               .params = {{"runId", "i32"}, {"format", "string"}, {"lang", "string"}, {"path", "string"}},
               .result = "unit",
               .body = export_commercial_audit_command,
               .access = row_access("commercial_audit", Level::Read, "runId", "audit_runs"),
               .doc = " Export an audit run as PDF (English or Arabic) or Excel."});
}

}  // namespace kv
