// A subcontract certificate written as a workbook the user chose, in whatever
// status; the file is recorded in the exports log. Read access suffices.
#include <nlohmann/json.hpp>

#include "auth/gate.hpp"
#include "commands/families.hpp"
#include "commands/subcontracts/views.hpp"
#include "export/subcontracts/cert_workbook.hpp"
#include "repo/boq/paste.hpp"
#include "workspace/output_path.hpp"

namespace kv {

namespace {

Result<Json> export_sc_cert_excel_command(Call& call) {
  std::string path = call.args.text("path");
  Json cert = KV_TRY(load_sc_cert_detail(call, call.args.integer("id")));
  Json detail = KV_TRY(load_subcontract_detail(call, cert["subcontractId"].get<std::int32_t>()));
  const Json& row = detail["row"];
  std::string label = row["ref"].get<std::string>() + " — " + row["subcontractor"].get<std::string>() + " (" +
                      row["package"].get<std::string>() + ")";
  const std::filesystem::path target = KV_TRY(check_output_path(call.state, path));
  if (auto written = export_sc_cert_workbook(cert, label, target);
      !written) {
    return fail(CommandError::workbook(written.error().text));
  }
  // The workbook is complete; a log row that cannot be written does not undo it.
  (void)boq::record_export(*call.gate->connection, call.gate->user_id, "sc_certificate", path);
  return Json(nullptr);
}

}  // namespace

void add_sc_cert_export_commands(CommandList& t) {
  t.push_back({.name = "export_sc_cert_excel", .params = {{"id", "i32"}, {"path", "string"}}, .result = "unit",
               .body = export_sc_cert_excel_command,
               .access = row_access("subcontractors", Level::Read, "id", "sc_certificates")});
}

}  // namespace kv
