// The payment workbooks: one application's certificate, and a project's IPA /
// IPC calendar. Both read through the valuation loaders (which check access)
// and change nothing in the project; the certificate export is logged.
#include "auth/gate.hpp"
#include "commands/families.hpp"
#include "commands/valuation/valuation.hpp"
#include "export/valuation/calendar_workbook.hpp"
#include "export/valuation/ipc_workbook.hpp"
#include "repo/boq/paste.hpp"
#include "repo/projects/project_heading.hpp"
#include "workspace/output_path.hpp"

namespace kv {

namespace {

Result<Json> export_ipc_excel(Call& call) {
  const std::int32_t period_id = call.args.integer("periodId");
  const std::string sent = call.args.text("path");
  const std::filesystem::path path = KV_TRY(check_output_path(call.state, sent));
  PeriodDetail detail = KV_TRY(load_period_detail(call, period_id));
  Connection& conn = *call.gate->connection;
  const std::int32_t project_id = KV_TRY(project_of_any_period(conn, period_id));
  ProjectHeading heading = KV_TRY(project_title_and_currency(conn, project_id));
  auto written = export_ipc_workbook(detail, heading.title, heading.currency, path);
  if (!written) return fail(CommandError::workbook(written.error().text));
  // The file is written; a failure to log it does not undo that.
  (void)boq::record_export(conn, call.gate->user_id, "ipc", sent);
  return Json(nullptr);
}

Result<Json> export_calendar_excel(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const std::filesystem::path path = KV_TRY(check_output_path(call.state, call.args.text("path")));
  PeriodsView view = KV_TRY(load_periods_view(call, project_id));
  ProjectHeading heading = KV_TRY(project_title_and_currency(*call.gate->connection, project_id));
  auto written = export_calendar_workbook(view, heading.title, path);
  if (!written) return fail(CommandError::workbook(written.error().text));
  return Json(nullptr);
}

}  // namespace

void add_payment_workbook_commands(CommandList& t) {
  t.push_back({.name = "export_ipc_excel",
               .params = {{"periodId", "i32"}, {"path", "string"}},
               .result = "unit",
               .body = export_ipc_excel,
               .access = row_access("payment_applications", Level::Read, "periodId", "periods").also("projects")});
  t.push_back({.name = "export_calendar_excel",
               .params = {{"projectId", "i32"}, {"path", "string"}},
               .result = "unit",
               .body = export_calendar_excel,
               .access = AccessRule{"payment_applications", Level::Read, "projectId"}.also("projects")});
}

}  // namespace kv
