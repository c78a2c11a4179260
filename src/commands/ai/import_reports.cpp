// latest_import_report: the newest stored report of a project after an import
// from documents or a take-over.
#include "auth/gate.hpp"
#include "base/type_desc.hpp"
#include "commands/families.hpp"
#include "repo/ai/import_reports.hpp"

namespace kv {

namespace {

const TypeRegistration kStoredReportType{described_type<StoredReport>()};

Result<Json> latest_import_report_command(Call& call) {
  const auto report = KV_TRY(latest_import_report(*call.gate->connection, call.args.integer("projectId")));
  if (!report) return Json(nullptr);
  return record_json(*report);
}

}  // namespace

void add_import_report_commands(CommandList& t) {
  t.push_back({.name = "latest_import_report",
               .params = {{"projectId", "i32"}},
               .result = "StoredReport?",
               .body = latest_import_report_command,
               .access = AccessRule{"projects", Level::Read, "projectId"}});
}

}  // namespace kv
