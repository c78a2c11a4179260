// The register commands: list_register, new_register_ref, save_register_row,
// delete_register_row, set_price_weights, export_register.
#include "commands/registers/registers.hpp"

#include <algorithm>
#include <limits>

#include "base/clock.hpp"
#include "base/local_date.hpp"
#include "base/utf8_text.hpp"
#include "commands/families.hpp"
#include "commands/project_write.hpp"
#include "export/registers/workbook.hpp"
#include "repo/boq/paste.hpp"
#include "repo/registers/register_store.hpp"
#include "workspace/output_path.hpp"

namespace kv {

namespace {

// Turns an unknown key into an error, so callers that get past KV_TRY hold a non-null definition
// and may dereference it.
Result<const RegisterDef*> find_register(std::string_view key) {
  if (const RegisterDef* def = register_def(key)) return def;
  return fail(CommandError::invalid(kUnknownRegister));
}

// Holds a wide count within the 32-bit range instead of letting it wrap: 3,000,000,000 becomes
// 2,147,483,647, where a plain cast would give -1,294,967,296.
std::int32_t clamp_to_int32(std::int64_t n) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(n, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

Result<RegisterView> load_register_view(GateContext& gate, std::int32_t project_id, std::string_view key) {
  return load_register_view(*gate.connection, gate.session, project_id, key);
}

// Builds the whole view of one register: its rows, totals and notice days, plus the row count of
// every register in the project. The listing command and the workbook export both use it, so they
// work from the same figures.
Result<RegisterView> load_register_view(Connection& conn, const Session& session, std::int32_t project_id,
                                        std::string_view key) {
  const RegisterDef* def = KV_TRY(find_register(key));
  // The context must be complete before the rows are read, because the reader is given the day,
  // the notice days and the weights along with the key.
  RegisterContext context;
  context.today = local_calendar_day();
  context.notice_days = KV_TRY(read_notice_days(conn, project_id));
  context.weights = KV_TRY(read_price_weights(conn, project_id));

  RegisterView view;
  // The view keeps a pointer to the definition, not a copy of it.
  view.def = def;
  view.rows = KV_TRY(read_register_rows(conn, project_id, key, context));
  view.totals = register_totals(*def, view.rows);
  // Only the value shown in the view is narrowed; the rows were read with the full 64-bit one.
  view.notice_days = clamp_to_int32(context.notice_days);
  // The rows just read are this register's count; the others are counted.
  auto counts = KV_TRY(count_register_rows(conn, project_id, key));
  // An empty register adds no entry here and falls to the 0 used for missing keys below. With 12
  // rows read, its entry becomes 12.
  if (!view.rows.empty()) counts[std::string(key)] = static_cast<std::int32_t>(view.rows.size());
  // The weights are filled in for the "priceadj" register alone, as decimal text; for other
  // registers this function leaves them unset.
  if (key == "priceadj") {
    std::array<std::string, 4> w;
    for (int i = 0; i < 4; ++i) w[i] = decimal_text(context.weights[i]);
    view.weights = std::move(w);
  }
  // Goes over the definitions, not the counts, so every register is listed in definition order,
  // including those without rows.
  for (const RegisterDef& d : register_defs()) {
    auto it = counts.find(d.key);
    view.registers.push_back({d.key, d.name, it == counts.end() ? 0 : it->second});
  }
  return view;
}

// Updates the row when the input has an id and inserts it otherwise, answering the id. Values and
// status are checked against the register's definition, and the stored form is fully prepared,
// before the project change is opened.
Result<std::int32_t> upsert_register_row(Call& call, std::int32_t project_id, std::int32_t version,
                                         std::string_view key, const RegisterRowInput& row) {
  const RegisterDef* def = KV_TRY(find_register(key));
  RegisterValues checked = KV_TRY(check_register_inputs(*def, row.values));
  KV_CHECK(check_register_status(*def, row.status));
  StoredRegisterRow stored;
  stored.ref = std::string(trim_unicode(row.ref));
  // A reference that is blank after trimming, such as one of spaces only, is replaced by the next
  // one of this register. A reference the caller did supply is kept in its trimmed form.
  if (stored.ref.empty()) stored.ref = KV_TRY(next_register_ref(*call.gate->connection, project_id, *def));
  stored.status = row.status;
  // The row's date is worked out from the checked values, not taken from the input, so it follows
  // them on each save.
  stored.date = register_row_date(*def, checked);
  Json data = Json::object();
  for (const auto& [k, v] : checked) data[k] = v;
  // The values are stored as one compact JSON object. With the replace handler, invalid UTF-8
  // bytes become the replacement character; the default handler would throw instead.
  stored.data = data.dump(-1, ' ', false, Json::error_handler_t::replace);

  auto outcome = write_project_change(call, project_id, version, [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
    std::string now = now_rfc3339();
    std::int32_t id = 0;
    if (row.id) {
      // The stored row must belong to both this project and this register, or it is answered as
      // not found. Saving therefore cannot move a row into another register or reach one in
      // another project.
      RegisterRowOwner owner = KV_TRY(register_row_owner(conn, *row.id));
      if (owner.project_id != project_id || owner.register_key != key) return fail(CommandError::not_found(kRowNotFound));
      KV_CHECK(update_register_row(conn, *row.id, stored, now));
      id = *row.id;
    } else {
      // Only a new row is given a sort value, taken for its project and register inside the
      // change. An update passes none.
      std::int64_t sort = KV_TRY(next_register_sort(conn, project_id, key));
      id = KV_TRY(insert_register_row(conn, project_id, key, stored, sort, now));
    }
    return ProjectChange{Json(id), AuditEvent{.entity = "register_row",
                                              .entity_id = id,
                                              .action = row.id ? "update" : "create",
                                              .after = Json{{"register", key}, {"ref", stored.ref}}}};
  });
  if (!outcome) return fail(outcome.error());
  return outcome->result.get<std::int32_t>();
}

namespace {

Result<Json> list_register_command(Call& call) {
  RegisterView view =
      KV_TRY(load_register_view(*call.gate, call.args.integer("projectId"), call.args.text("register")));
  // The reply has to be built before the view is moved away on the next step, since the move
  // leaves the view without its contents.
  Json reply = record_json(view);
  // A long register's rows are freed once the answer is handed on.
  call.free_after_answer(std::move(view));
  return reply;
}

// Answers what a save with a blank reference would ask for itself, from the same next_register_ref
// call. The command stores no row.
Result<Json> new_register_ref_command(Call& call) {
  std::int32_t project_id = call.args.integer("projectId");
  const RegisterDef* def = KV_TRY(find_register(call.args.text("register")));
  return Json(KV_TRY(next_register_ref(*call.gate->connection, project_id, *def)));
}

Result<Json> save_register_row_command(Call& call) {
  RegisterRowInput row = read_record_arg<RegisterRowInput>(call.args, "row");
  return Json(KV_TRY(upsert_register_row(call, call.args.integer("projectId"), call.args.integer("version"),
                                         call.args.text("register"), row)));
}

Result<Json> delete_register_row_command(Call& call) {
  std::int32_t id = call.args.integer("id");
  // The stored row supplies what the arguments lack: the project whose version is passed on, and
  // the register key that the audit row names after the row is gone.
  RegisterRowOwner owner = KV_TRY(register_row_owner(*call.gate->connection, id));
  auto outcome = write_project_change(call, owner.project_id, call.args.integer("version"),
                                      [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
                                        KV_CHECK(delete_register_row(conn, id, now_rfc3339()));
                                        return ProjectChange{Json(nullptr),
                                                             AuditEvent{.entity = "register_row",
                                                                        .entity_id = id,
                                                                        .action = "delete",
                                                                        .after = Json{{"register", owner.register_key}}}};
                                      });
  if (!outcome) return fail(outcome.error());
  return Json(nullptr);
}

// The argument reader settles the shape, an array of four strings, and check_price_weights then
// judges the texts. What is stored is the plain decimal form of the checked weights, not the text
// as sent.
Result<Json> set_price_weights_command(Call& call) {
  std::int32_t project_id = call.args.integer("projectId");
  auto texts = read_weights_arg(call.args, "weights");
  PriceWeights weights = KV_TRY(check_price_weights(texts));
  Json settings = Json::object();
  // The keys go by position: the first weight sent is stored under "a" and the fourth under "d".
  // Reordering this list would assign the weights to different keys.
  static constexpr const char* kKeys[] = {"a", "b", "c", "d"};
  for (int i = 0; i < 4; ++i) settings[kKeys[i]] = weights[i].to_plain_string();
  auto outcome = write_project_change(call, project_id, call.args.integer("version"),
                                      [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
                                        // The same settings object is written to the project and
                                        // to the audit row, so the two cannot differ.
                                        KV_CHECK(write_price_weights(conn, project_id, settings.dump()));
                                        return ProjectChange{Json(nullptr), AuditEvent{.entity = "register_settings",
                                                                                       .action = "price_weights",
                                                                                       .after = settings}};
                                      });
  if (!outcome) return fail(outcome.error());
  return Json(nullptr);
}

// The view, the project label and the path check all come before the workbook is written, so a
// failure in any of them leaves no file.
Result<Json> export_register_command(Call& call) {
  std::int32_t project_id = call.args.integer("projectId");
  std::string key = call.args.text("register");
  std::string path = call.args.text("path");
  RegisterView view = KV_TRY(load_register_view(*call.gate, project_id, key));
  Connection& conn = *call.gate->connection;
  std::string label = KV_TRY(project_label(conn, project_id));
  const std::filesystem::path target = KV_TRY(check_output_path(call.state, path));
  // The writer's error is turned into a workbook error that keeps its text for the caller.
  if (auto written = export_register_workbook(view, label, target); !written) {
    return fail(CommandError::workbook(written.error().text));
  }
  // The workbook is complete; a log row that cannot be written does not undo it.
  (void)boq::record_export(conn, call.gate->user_id, "register:" + key, path);
  return Json(nullptr);
}

// The last field names the argument holding the project id, so these rules fit only commands that
// declare a "projectId" parameter.
constexpr AccessRule kRegistersWrite{"registers", Level::Write, "projectId"};
constexpr AccessRule kRegistersRead{"registers", Level::Read, "projectId"};

}  // namespace

void add_register_commands(CommandList& t) {
  t.push_back({.name = "list_register",
               .params = {{"projectId", "i32"}, {"register", "string"}},
               .result = "RegisterView",
               .body = list_register_command,
               .access = AccessRule{"registers", Level::Read, "projectId"}});
  t.push_back({.name = "new_register_ref",
               .params = {{"projectId", "i32"}, {"register", "string"}},
               .result = "string",
               .body = new_register_ref_command,
               .access = kRegistersRead});
  t.push_back({.name = "save_register_row",
               .params = {{"projectId", "i32"},
                          {"version", "i32"},
                          {"register", "string"},
                          {"row", "RegisterRowInput"}},
               .result = "i32",
               .body = save_register_row_command,
               .access = AccessRule{"registers", Level::Write, "projectId"}});
  // Takes a row id and no project, so access is ruled by the row's entry in register_rows.
  t.push_back({.name = "delete_register_row",
               .params = {{"id", "i32"}, {"version", "i32"}},
               .result = "unit",
               .body = delete_register_row_command,
               .access = row_access("registers", Level::Write, "id", "register_rows")});
  // The weights are declared as ParamType::Any, and their length and element types are checked in
  // the command body by read_weights_arg, with its own error texts.
  t.push_back({.name = "set_price_weights",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"weights", "list<string> of fixed length 4", ParamType::Any}},
               .result = "unit",
               .body = set_price_weights_command,
               .access = kRegistersWrite});
  // Read access is enough: the export changes no register data, though it does write a file and a
  // log row.
  t.push_back({.name = "export_register",
               .params = {{"projectId", "i32"}, {"register", "string"}, {"path", "string"}},
               .result = "unit",
               .body = export_register_command,
               .access = AccessRule{"registers", Level::Read, "projectId"}});
}

}  // namespace kv
