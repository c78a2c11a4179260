// The dashboard's manual inputs: listing, saving and deleting rows, the
// template workbook with the project's rows, and uploading it back.
#include "base/type_desc.hpp"
#include "commands/families.hpp"
#include "commands/project_write.hpp"
#include "export/dashboard/inputs_template.hpp"
#include "import/dashboard/inputs_sheets.hpp"
#include "repo/dashboard/input_types.hpp"
#include "repo/dashboard/input_upload.hpp"
#include "workspace/output_path.hpp"

namespace kv::dash {

namespace {

// `rows` holds the types' rows under their keys, in the types' order.
struct InputsView {
  // A span does not own its elements, so the list behind `input_types()` must outlive the view.
  std::span<const InputType> types;
  Json rows = Json::object();
};

}  // namespace

}  // namespace kv::dash

namespace kv {

// Has to stand in namespace `kv` and ahead of the first use of the description, which is why the
// file closes and reopens its namespaces around it.
template <>
struct Describe<dash::InputsView> {
  static constexpr std::string_view path = "repo::dash_inputs::InputsView";
  // `rows` is plain JSON and its C++ type says nothing about its content, so the notation is
  // spelled out by hand.
  static constexpr auto fields =
      std::tuple{Field{"types", &dash::InputsView::types},
                 Field{"rows", &dash::InputsView::rows, {.notation = "map<string, list<InputRow>>"}}};
};

}  // namespace kv

namespace kv::dash {

namespace {

// Built during static initialization, from the description above.
const TypeRegistration kInputsViewType{described_type<InputsView>()};

// Shared by the command rules and `upload_writes`, so reading and writing are checked against the
// same window.
constexpr std::string_view kInputsWindow = "dashboard";


// Loads the types one by one and sets a key for each, even when it has no rows. The first load
// that fails ends the command, so a partial list is never returned.
Result<Json> list_dashboard_inputs(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  InputsView view{.types = input_types()};
  for (const InputType& type : input_types()) {
    view.rows[std::string(type.key)] = records_json(KV_TRY(load_input_rows(conn_of(call), project_id, type)));
  }
  return record_json(view);
}

// The values argument: an object of strings (the dispatcher checked the object).
InputValues values_of(const Args& args) {
  InputValues values;
  for (const auto& [key, value] : args.value("values").items()) {
    // Numbers and nulls are refused too, so a caller has to send a number as text.
    if (!value.is_string()) throw ArgumentError{"values", "expected a string for `" + key + "`"};
    values.emplace(key, value.get<std::string>());
  }
  return values;
}

// Arguments and kind are resolved before the write starts, so a bad one fails with nothing begun.
// The row and its audit entry are handed over together through `write_project_change`, along with
// the version the caller sent.
Result<Json> save_dashboard_input(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const InputValues values = values_of(call.args);
  const std::optional<std::int32_t> id = call.args.opt_integer("id");
  const InputType& type = *KV_TRY(find_input_type(call.args.text("kind")));
  auto outcome = write_project_change(call, project_id, call.args.integer("version"),
                                      [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
    // The id returned by the store is used for the result and the audit entry, because the one in
    // the call is optional and may be absent.
    const std::int32_t saved = KV_TRY(store_input_row(c, project_id, type, id, values));
    return ProjectChange{Json(saved), AuditEvent{.entity = std::string(type.table), .entity_id = saved,
                                                 .action = "save", .after = call.args.value("values")}};
  });
  if (!outcome) return fail(outcome.error());
  return std::move(outcome->result);
}

Result<Json> delete_dashboard_input(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const std::int32_t id = call.args.integer("id");
  const InputType& type = *KV_TRY(find_input_type(call.args.text("kind")));
  KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                              [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
    // Uses the connection passed to the callback, as every write in these callbacks does, so the
    // work stays within the change being made.
    KV_CHECK(delete_input_row(c, project_id, type, id));
    return ProjectChange{Json(nullptr),
                         AuditEvent{.entity = std::string(type.table), .entity_id = id, .action = "delete"}};
  }));
  return Json(nullptr);
}

Result<Json> download_dashboard_inputs(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  // Checked before the rows are loaded, so a bad path fails early.
  const auto path = KV_TRY(check_output_path(call.state, call.args.text("path")));
  std::vector<std::vector<InputRow>> rows;
  // The writer gets the rows without their keys, so position alone tells the types apart. A type
  // without rows must still take its place, or the ones after it would shift.
  for (const InputType& type : input_types()) rows.push_back(KV_TRY(load_input_rows(conn_of(call), project_id, type)));
  if (auto written = write_inputs_template(rows, path); !written) {
    return fail(CommandError::workbook(written.error().text));
  }
  return Json(nullptr);
}

// An upload that applies its rows writes the inputs; a trial only reads them.
std::span<const AccessRule::Also> upload_writes(const Args& args) {
  // Static because the returned span only points at the array.
  static constexpr AccessRule::Also kWrite[] = {{kInputsWindow, Level::Write}};
  // A missing flag is read as a trial here; the command itself requires the flag.
  if (args.opt_flag("apply").value_or(false)) return kWrite;
  return {};
}

// Runs the same upload code for a trial and for a real upload, with `apply` telling them apart, so
// a trial goes through the same steps. The trial returns early and never looks at the version
// argument.
Result<Json> upload_dashboard_inputs(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const bool apply = call.args.flag("apply");
  const std::string path = call.args.text("path");
  // The file is read before any transaction is opened, so an unreadable workbook fails without
  // touching the database.
  auto sheets = import::read_input_sheets(path);
  if (!sheets) return fail(CommandError::invalid("Cannot read the workbook: " + sheets.error()));
  Connection& conn = conn_of(call);
  // Takes the connection as a parameter so that it can run on the plain one or on the one given to
  // the write callback. It returns one summary per entry from the upload.
  auto run = [&](Connection& c) -> Result<Json> {
    Json out = Json::array();
    for (const UploadSummary& s : KV_TRY(upload_input_sheets(c, project_id, *sheets, apply))) {
      out.push_back(record_json(s));
    }
    return out;
  };
  if (!apply) {
    // A trial reads inside a transaction it never commits.
    auto tx = Transaction::begin(conn, Transaction::Mode::Deferred);
    if (!tx) return fail(map_db_error(tx.error()));
    // The result is complete before `tx` goes out of scope at this return, so the summaries come
    // from reads inside the transaction.
    return run(conn);
  }
  auto outcome = write_project_change(call, project_id, call.args.integer("version"),
                                      [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
    Json summaries = KV_TRY(run(c));
    // One entry covers the whole upload and records the file path; it has no row id, as several
    // rows and types may be involved.
    return ProjectChange{std::move(summaries), AuditEvent{.entity = "dashboard_inputs", .action = "upload",
                                                          .after = Json{{"file", path}}}};
  });
  if (!outcome) return fail(outcome.error());
  return std::move(outcome->result);
}

}  // namespace

}  // namespace kv::dash

namespace kv {

// The commands that change rows also take the project's version, which listing and downloading do
// not need.
void add_dashboard_input_commands(CommandList& t) {
  using namespace dash;
  t.push_back({.name = "list_dashboard_inputs",
               .params = {{"projectId", "i32"}},
               .result = "InputsView",
               .body = list_dashboard_inputs,
               .access = AccessRule{kInputsWindow, Level::Read, "projectId"}});
  t.push_back({.name = "save_dashboard_input",
               .params = {{"projectId", "i32"},
                          {"version", "i32"},
                          {"kind", "string"},
                          {"id", "i32?"},
                          {"values", "map<string, string>", kOwnLengthRule}},  // checked under the fields' labels
               .result = "i32",
               .body = save_dashboard_input,
               .access = AccessRule{kInputsWindow, Level::Write, "projectId"}});
  t.push_back({.name = "delete_dashboard_input",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"kind", "string"}, {"id", "i32"}},
               .result = "unit",
               .body = delete_dashboard_input,
               .access = AccessRule{kInputsWindow, Level::Write, "projectId"}});
  t.push_back({.name = "download_dashboard_inputs",
               .params = {{"projectId", "i32"}, {"path", "string"}},
               .result = "unit",
               .body = download_dashboard_inputs,
               .access = AccessRule{kInputsWindow, Level::Read, "projectId"}});
  // The fixed level is Read so that a user without write access can still run a trial; `also_of`
  // adds the Write demand when `apply` is true.
  t.push_back({.name = "upload_dashboard_inputs",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"path", "string"}, {"apply", "bool"}},
               .result = "list<UploadSummary>",
               .body = upload_dashboard_inputs,
               .access = AccessRule{.window = kInputsWindow,
                                    .level = Level::Read,
                                    .project_arg = "projectId",
                                    .also_of = upload_writes}});
}

}  // namespace kv
