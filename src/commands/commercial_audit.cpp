// The commercial audit commands: running an audit, the latest run, its
// narrative, the run as a report and its export as PDF or workbook.
#include "commands/audit_runs.hpp"
#include "commands/families.hpp"

namespace kv {

namespace {

// Shared by the five command bodies below: each returns this text as an invalid-command error
// before it reads an argument or touches the connection, so nothing is loaded or stored.
constexpr std::string_view kLater = "This arrives in a later update of Korvata.";

Result<Json> run_commercial_audit_command(Call&) { return fail(CommandError::invalid(kLater)); }
Result<Json> latest_commercial_audit_command(Call&) { return fail(CommandError::invalid(kLater)); }
Result<Json> save_audit_narrative_command(Call&) { return fail(CommandError::invalid(kLater)); }
Result<Json> audit_report_command(Call&) { return fail(CommandError::invalid(kLater)); }
Result<Json> export_commercial_audit_command(Call&) { return fail(CommandError::invalid(kLater)); }

}  // namespace

// The entries carry full signatures and doc texts, so a call is described by name, parameters and
// result type apart from what its body returns.
void add_commercial_audit_commands(CommandList& t) {
  // The cut-off is declared "string?", so a call may leave it out, while the project id is
  // required. The access rule takes the project from that same argument, so the two spellings of
  // projectId must stay equal.
  t.push_back({.name = "run_commercial_audit",
               .params = {{"projectId", "i32"}, {"cutoff", "string?"}},
               .result = "AuditRun",
               .body = run_commercial_audit_command,
               .access = AccessRule{"commercial_audit", Level::Read, "projectId"},
               .doc = "Runs the five audits of the project to the cut-off (none or blank: today) and stores the run."});
  // The result type ends in "?", which lets null stand for a project without a run.
  t.push_back({.name = "latest_commercial_audit",
               .params = {{"projectId", "i32"}},
               .result = "AuditRun?",
               .body = latest_commercial_audit_command,
               .access = AccessRule{"commercial_audit", Level::Read, "projectId"},
               .doc = "The project's latest audit run (the highest id), or null when it has none."});
  t.push_back({.name = "save_audit_narrative",
               .params = {{"runId", "i32"}, {"text", "string"}},
               .result = "unit",
               .body = save_audit_narrative_command,
               .doc = "Stores the management narrative of a run as given (the empty text clears it)."});
  // This entry and the ones on either side of it name a run, not a project: they have no projectId
  // argument for a rule to point at.
  t.push_back({.name = "audit_report",
               .params = {{"runId", "i32"}, {"lang", "string"}},
               .result = "ReportDoc",
               .body = audit_report_command,
               .doc = "The run as a report document; lang exactly \"ar\" gives the Arabic edition."});
  t.push_back({.name = "export_commercial_audit",
               .params = {{"runId", "i32"}, {"format", "string"}, {"lang", "string"}, {"path", "string"}},
               .result = "unit",
               .body = export_commercial_audit_command,
               .doc = "Writes the run as a findings workbook (format exactly \"xlsx\") or else as the report PDF."});
}

}  // namespace kv
