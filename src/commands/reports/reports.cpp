// The `reports` family: the report list, the preview build and the user's
// page setup. None of them checks a window of its own: the list leaves out
// what the user may not read, and a build checks the report's own window.
#include <array>

#include "auth/gate.hpp"
#include "base/type_desc.hpp"
#include "commands/boq/engine.hpp"
#include "commands/families.hpp"
#include "commands/reports/catalogue.hpp"
#include "commands/reports/commands.hpp"
#include "commands/reports/data.hpp"
#include "export/pdf/page_setup.hpp"
#include "repo/reports/report_json.hpp"

namespace kv {

namespace {

constexpr std::array<std::string_view, 3> kPapers{"a4", "a3", "us-letter"};
constexpr std::array<std::string_view, 3> kOrientations{"auto", "portrait", "landscape"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& allowed, std::string_view value) {
  for (std::string_view a : allowed) {
    if (a == value) return true;
  }
  return false;
}

Result<Json> list_reports_command(Call& call) {
  Json out = Json::array();
  for (const ReportDef& def : report_catalogue()) {
    if (call.gate->session.access_to(def.module) != Access::None) out.push_back(record_json(def));
  }
  return out;
}

Result<Json> build_report_command(Call& call) {
  const ReportParams params = read_record_arg<ReportParams>(call.args, "params");
  auto cache = boq::figure_cache(call);
  const ReportDoc doc = KV_TRY(build_report_data(*call.gate->connection, call.gate->session,
                                                 call.args.integer("projectId"), call.args.text("key"), params,
                                                 cache.get()));
  return record_json(doc);
}

Result<Json> get_page_setup_command(Call& call) {
  return record_json(KV_TRY(load_page_setup(*call.gate->connection, call.gate->user_id)));
}

// The user's own setting: no project, no version, no audit row.
Result<Json> save_page_setup_command(Call& call) {
  const auto setup = read_record_arg<PageSetup>(call.args, "setup");
  if (!one_of(kPapers, setup.paper) || !one_of(kOrientations, setup.orientation)) {
    return fail(CommandError::invalid("Choose a paper size and orientation."));
  }
  KV_CHECK(store_page_setup(*call.gate->connection, call.gate->user_id, setup));
  return Json(nullptr);
}

}  // namespace

void add_report_commands(CommandList& t) {
  t.push_back({.name = "list_reports", .params = {}, .result = "list<ReportDef>", .body = list_reports_command});
  t.push_back({.name = "build_report",
               .params = {{"projectId", "i32"}, {"key", "string"}, {"params", "ReportParams"}},
               .result = "ReportDoc",
               .body = build_report_command,
               .access = AccessRule{.project_arg = "projectId", .window_of = report_window, .also_of = report_reads}});
  t.push_back({.name = "get_page_setup", .params = {}, .result = "PageSetup", .body = get_page_setup_command});
  t.push_back({.name = "save_page_setup", .params = {{"setup", "PageSetup"}}, .result = "unit",
               .body = save_page_setup_command});
  add_report_export_commands(t);
}

}  // namespace kv
