// The cost dashboard: the view, the user's section layout and the workbook export.
#include "commands/dashboard/build.hpp"
#include "commands/families.hpp"
#include "auth/gate.hpp"
#include "export/dashboard/workbook.hpp"
#include "repo/boq/paste.hpp"
#include "repo/db_helpers.hpp"
#include "workspace/output_path.hpp"

namespace kv::dash {

namespace {

// Reads the ids in the order given and keeps duplicates. A bad argument is thrown as
// `ArgumentError` instead of being returned as a failed result.
std::vector<std::int32_t> ids_of(const Args& args) {
  std::vector<std::int32_t> ids;
  for (const Json& id : args.value("projectIds")) {
    if (!id.is_number_integer()) throw ArgumentError{"projectIds", "expected a list of integers"};
    const auto n = id.get<std::int64_t>();
    // Checked while still 64 bits wide; the cast below would otherwise turn a number that is too
    // large into some other project's id.
    if (n < INT32_MIN || n > INT32_MAX) throw ArgumentError{"projectIds", "expected a list of integers"};
    ids.push_back(static_cast<std::int32_t>(n));
  }
  return ids;
}

Result<Json> get_dashboard(Call& call) {
  const std::vector<std::int32_t> ids = ids_of(call.args);
  return record_json(KV_TRY(build_dashboard(call, ids, call.args.opt_text("cutoff"))));
}

// The layout belongs to the user, not to a project, so one layout serves every dashboard that user
// opens.
Result<Json> get_dashboard_layout(Call& call) {
  return record_json(KV_TRY(load_section_layout(*call.gate->connection, call.gate->user_id)));
}

// Checks the shape only: `visible` must be there and be a list of strings. An empty list is
// accepted, and the keys are not compared with the known sections here.
SectionLayout layout_of(const Args& args) {
  const Json& layout = args.value("layout");
  auto visible = layout.find("visible");
  if (visible == layout.end() || !visible->is_array()) throw ArgumentError{"layout", "missing field `visible`"};
  SectionLayout out;
  for (const Json& key : *visible) {
    if (!key.is_string()) throw ArgumentError{"layout", "expected a list of strings in `visible`"};
    out.visible.push_back(key.get<std::string>());
  }
  return out;
}

Result<Json> save_dashboard_layout(Call& call) {
  const SectionLayout layout = layout_of(call.args);
  KV_CHECK(save_section_layout(*call.gate->connection, call.gate->user_id, layout));
  return Json(nullptr);
}

Result<Json> export_dashboard(Call& call) {
  const std::vector<std::int32_t> ids = ids_of(call.args);
  const std::string given = call.args.text("path");
  // Checked before the view is built, so an unusable path fails without the cost of reading every
  // project.
  const auto path = KV_TRY(check_output_path(call.state, given));
  const DashboardView view = KV_TRY(build_dashboard(call, ids, call.args.opt_text("cutoff")));
  Connection& conn = *call.gate->connection;
  // The same saved layout the user has on screen is handed to the workbook writer.
  const SectionLayout layout = KV_TRY(load_section_layout(conn, call.gate->user_id));
  if (auto written = write_dashboard_workbook(view, layout.visible, path); !written) {
    return fail(CommandError::workbook(written.error().text));
  }
  // The file is written; a failed log entry does not undo that.
  (void)boq::record_export(conn, call.gate->user_id, "dashboard", given);
  return Json(nullptr);
}

}  // namespace

}  // namespace kv::dash

namespace kv {

// The two commands that show figures name `projectIds` as their project argument and ask for read
// access to both "dashboard" and "boq". The two layout commands carry no access rule, as they
// touch only the calling user's own row.
void add_dashboard_commands(CommandList& t) {
  using namespace dash;
  t.push_back({.name = "get_dashboard",
               .params = {{"projectIds", "list<i32>"}, {"cutoff", "string?"}},
               .result = "DashboardView",
               .body = get_dashboard,
               .access = AccessRule{"dashboard", Level::Read, "projectIds"}.also("boq")});
  t.push_back({.name = "get_dashboard_layout",
               .params = {},
               .result = "SectionLayout",
               .body = get_dashboard_layout});
  t.push_back({.name = "save_dashboard_layout",
               .params = {{"layout", "SectionLayout"}},
               .result = "unit",
               .body = save_dashboard_layout});
  // Read access is enough, since the export writes a file and a log entry but changes no project
  // figures.
  t.push_back({.name = "export_dashboard",
               .params = {{"projectIds", "list<i32>"}, {"cutoff", "string?"}, {"path", "string"}},
               .result = "unit",
               .body = export_dashboard,
               .access = AccessRule{"dashboard", Level::Read, "projectIds"}.also("boq")});
}

}  // namespace kv
