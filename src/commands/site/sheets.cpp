// Measurement sheets: list, save (the quantity computed from the lines) and delete.
#include "base/decimal.hpp"
#include "base/utf8_text.hpp"
#include "commands/families.hpp"
#include "commands/project_write.hpp"
#include "commands/site/wire.hpp"
#include "domain/text_fields.hpp"
#include "repo/audit_events.hpp"
#include "repo/site/records.hpp"

namespace kv {

namespace {

// Matches exact lower-case words only; the status is stored as sent, so nothing is normalised
// first.
bool is_sheet_status(std::string_view s) {
  return s == "draft" || s == "submitted" || s == "approved" || s == "rejected";
}

// The checks before anything is written; the sheet in its stored form.
Result<SheetRecord> check_sheet(Connection& conn, std::int32_t project_id, const SheetInput& in) {
  // The item is mandatory for a sheet, while the inspection request is optional; the types of
  // `item_id` and `ir_id` in SheetInput show the same split.
  SheetRecord s{.id = in.id, .item_id = in.item_id, .status = in.status, .ir_id = in.ir_id};
  s.no = std::string(trim_unicode(in.no));
  if (s.no.empty()) return fail(CommandError::invalid("Sheet number is required."));
  if (!is_sheet_status(in.status)) return fail(CommandError::invalid("Unknown status."));
  KV_CHECK(item_in_project(conn, project_id, in.item_id));
  if (in.ir_id) {
    // A sheet may only refer to an inspection request of its own project, so a sent id is looked
    // up there before it is stored.
    KV_CHECK(record_of_project(conn, ProjectTable::InspectionRequests, *in.ir_id, project_id, "IR not found."));
  }
  s.date = KV_TRY(date_field(in.date, "Sheet date"));
  // The quantity comes from the measurement lines alone. Its error is a plain text, so it is
  // wrapped as an invalid error here, where KV_TRY is used for the other checks.
  auto qty = sheet_quantity(in.dims);
  if (!qty) return fail(CommandError::invalid(qty.error()));
  s.qty_s = KV_TRY(store_s(*qty));
  // Written from the same lines the quantity was computed from, so the stored lines and the stored
  // quantity agree. Changing one without the other would break that.
  s.dims = write_dim_lines(in.dims);
  s.location = std::string(trim_unicode(in.location));
  return s;
}

Result<Json> list_sheets_command(Call& call) {
  Json out = Json::array();
  // The stored lines are JSON text; on the way out they are encoded as a list of line objects by
  // CodecOps<StoredDimLines>.
  for (const SheetRecord& s : KV_TRY(list_sheet_records(*call.gate->connection, call.args.integer("projectId")))) {
    out.push_back(record_json(s));
  }
  return out;
}

Result<Json> save_sheet_command(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  SheetInput input = read_record_arg<SheetInput>(call.args, "sheet");
  // All input checks happen before the change starts, so a bad line or date writes nothing. The
  // lambda then works on the finished record.
  SheetRecord sheet = KV_TRY(check_sheet(*call.gate->connection, project_id, input));
  auto outcome = KV_TRY(write_project_change(
      call, project_id, call.args.integer("version"), [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
        std::int32_t id = 0;
        if (sheet.id) {
          // update_sheet receives no project id, so the sheet is first confirmed to belong to this
          // project. insert_sheet takes the project directly and needs no such check.
          KV_CHECK(record_of_project(conn, ProjectTable::MeasurementSheets, *sheet.id, project_id, "Sheet not found."));
          KV_CHECK(update_sheet(conn, sheet));
          id = *sheet.id;
        } else {
          id = KV_TRY(insert_sheet(conn, project_id, sheet));
        }
        // A short image made by hand: number and status as sent, but the quantity as computed,
        // since SheetInput does not hold the sent one. The measurement lines are left out of the
        // audit row.
        Json after = audit_image(Json{{"no", input.no}, {"qty", scaled_text_from_s(sheet.qty_s)}, {"status", input.status}});
        // The action is read from sheet.id because `id` is filled on both branches by now.
        return ProjectChange{Json(id), AuditEvent{.entity = "measurement_sheet",
                                                  .entity_id = id,
                                                  .action = sheet.id ? "update" : "create",
                                                  .after = std::move(after)}};
      }));
  return std::move(outcome.result);
}

Result<Json> delete_sheet_command(Call& call) {
  const std::int32_t id = call.args.integer("id");
  // The project is taken from the row, as the call names only the sheet. This has to come before
  // write_project_change, which takes the project as an argument.
  const std::int32_t project_id =
      KV_TRY(row_project(*call.gate->connection, ProjectTable::MeasurementSheets, id));
  auto outcome = KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                                             [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
                                               // On failure the lambda returns the error in place
                                               // of a ProjectChange, so no delete event is handed
                                               // back.
                                               KV_CHECK(delete_sheet(conn, id));
                                               return ProjectChange{Json(nullptr),
                                                                    AuditEvent{.entity = "measurement_sheet",
                                                                               .entity_id = id,
                                                                               .action = "delete"}};
                                             }));
  return std::move(outcome.result);
}

}  // namespace

void add_sheet_commands(CommandList& t) {
  t.push_back({.name = "list_sheets",
               .params = {{"projectId", "i32"}},
               .result = "list<Sheet>",
               .body = list_sheets_command,
               .access = AccessRule{"measurement", Level::Read, "projectId"}});
  // The sheet's description still lists `qty` as a field, but its value is skipped on reading, so
  // a caller can send back a sheet as it was listed.
  t.push_back({.name = "save_sheet",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"sheet", "Sheet", ParamType::Any}},
               .result = "i32",
               .body = save_sheet_command,
               .access = AccessRule{"measurement", Level::Write, "projectId"}});
  // Access is worked out from the sheet's row, since the call has no projectId.
  t.push_back({.name = "delete_sheet",
               .params = {{"id", "i32"}, {"version", "i32"}},
               .result = "unit",
               .body = delete_sheet_command,
               .access = row_access("measurement", Level::Write, "id", "measurement_sheets")});
}

}  // namespace kv
