// Positions, staff and the monthly attendance grid.
#include <map>

#include <fmt/format.h>

#include "base/decimal.hpp"
#include "base/utf8_text.hpp"
#include "commands/families.hpp"
#include "commands/site/attendance.hpp"
#include "commands/project_write.hpp"
#include "commands/site/record_save.hpp"
#include "commands/site/wire.hpp"
#include "domain/text_fields.hpp"
#include "repo/site/records.hpp"

namespace kv {

namespace {

// The first day of the month after the one starting at `first` (YYYY-MM-01).
std::string next_month(const std::string& first) {
  // Reads the year and month at fixed positions, so `first` must already be in the YYYY-MM-DD
  // form; the caller passes a date that date_field has accepted.
  int year = std::stoi(first.substr(0, 4));
  int month = std::stoi(first.substr(5, 2));
  // December carries into the next year: 2024-12-01 steps to month 13, which becomes month 1 of
  // 2025.
  if (++month > 12) month = 1, ++year;
  return fmt::format("{:04}-{:02}-01", year, month);
}

}  // namespace

// Builds the grid in one pass over the month's cells, which fills the units and sums the value by
// position, and a second pass that turns the sums into text. Positions and staff are listed
// whether or not they have cells.
Result<Json> attendance_month_json(Connection& conn, std::int32_t project_id, std::string_view month) {
  // Adding a day lets the ordinary date check validate the month: 2024-13 becomes 2024-13-01 and
  // is refused under the name "Month".
  const std::string first = KV_TRY(date_field(std::string(month) + "-01", "Month"));
  AttendanceMonth out{.positions = KV_TRY(list_positions(conn, project_id)),
                      .staff = KV_TRY(list_staff(conn, project_id))};
  Json& units = out.units;
  std::map<std::int32_t, __int128> sums;  // units × rate, at 8 places
  // Using the first day of the next month as the end bound avoids having to know how long the
  // month is.
  for (const AttendanceCell& cell : KV_TRY(attendance_between(conn, project_id, first, next_month(first)))) {
    // Keyed by staff id and then by date, with ids as text because JSON object keys are strings. A
    // day without a cell has no entry.
    units[std::to_string(cell.staff_id)][cell.date] = scaled_text_from_s(cell.units_s);
    // Units and rates each carry 4 places, so the product carries 8: 2 units at 150.50 are 20,000
    // × 1,505,000 = 30,100,000,000, which is 301.00. The cast comes before the multiplication so
    // that the product is formed in 128 bits and cannot overflow 64.
    sums[cell.position_id] += static_cast<__int128>(cell.units_s) * cell.rate_s;
  }
  Json& values = out.values;
  for (const auto& [position, sum] : sums) {
    // A sum that does not fit a Decimal fails the whole month instead of showing a wrong figure.
    auto value = Decimal::from_parts(sum, 8);
    if (!value) return fail(CommandError::invalid("The month's value of a position is too large."));
    // Rounds once, on the finished sum, so the rounding differences of single cells do not add up.
    values[std::to_string(position)] = decimal_text_2dp(value->round_dp(2));
  }
  return record_json(out);
}

namespace {

Result<Json> attendance_month_command(Call& call) {
  return attendance_month_json(*call.gate->connection, call.args.integer("projectId"), call.args.text("month"));
}

// Turns the typed input into the record that write_position stores. The title is trimmed before
// the empty test, so one made of spaces is refused, and a linked item must belong to the same
// project.
Result<PositionRecord> check_position(Connection& conn, std::int32_t project_id, const PositionInput& in) {
  PositionRecord p{.id = in.id, .unit = in.unit, .item_id = in.item_id};
  p.title = std::string(trim_unicode(in.title));
  if (p.title.empty()) return fail(CommandError::invalid("Position title is required."));
  if (in.unit != "day" && in.unit != "week" && in.unit != "month") {
    return fail(CommandError::invalid("Unit must be day, week or month."));
  }
  if (in.item_id) KV_CHECK(item_in_project(conn, project_id, *in.item_id));
  // Two steps that can each fail: reading the text as a number, then scaling it to the stored
  // form.
  p.rate_s = KV_TRY(store_s(KV_TRY(parse_number_field(in.rate, "Rate"))));
  return p;
}

// The steps save_site_record uses for a position. `arg` must equal the parameter name in the
// command table below. The audit image is made from the input as given, not from the checked
// record.
const SiteRecordSave<PositionInput, PositionRecord> kPositionSave{.arg = "position",
                                                                  .read = read_record_arg<PositionInput>,
                                                                  .check = check_position,
                                                                  .write = write_position,
                                                                  .audit_image = [](const PositionInput& input) { return audit_image(record_json(input)); },
                                                                  .table = ProjectTable::Positions,
                                                                  .not_found = "Position not found.",
                                                                  .entity = "position"};

Result<Json> save_position_command(Call& call) { return save_site_record(call, kPositionSave); }

// Input and result share a type, but a fresh record is filled, so only fields handled here reach
// the write; a field added later must be copied here as well.
Result<StaffRecord> check_staff(Connection& conn, std::int32_t project_id, const StaffRecord& in) {
  StaffRecord s{.id = in.id, .position_id = in.position_id};
  s.name = std::string(trim_unicode(in.name));
  if (s.name.empty()) return fail(CommandError::invalid("Name is required."));
  // Keeps a member from being attached to a position of another project.
  KV_CHECK(record_of_project(conn, ProjectTable::Positions, in.position_id, project_id, "Position not found."));
  s.start = KV_TRY(optional_date_field(in.start, "Start"));
  s.end = KV_TRY(optional_date_field(in.end, "End"));
  s.id_no = std::string(trim_unicode(in.id_no));
  return s;
}

// The audit image holds the name alone, so the identity number and the dates stay out of it.
const SiteRecordSave<StaffRecord, StaffRecord> kStaffSave{
    .arg = "staff",
    .read = read_record_arg<StaffRecord>,
    .check = check_staff,
    .write = write_staff,
    .audit_image = [](const StaffRecord& input) { return audit_image(Json{{"name", input.name}}); },
    .table = ProjectTable::Staff,
    .not_found = "Staff member not found.",
    .entity = "staff"};

Result<Json> save_staff_command(Call& call) { return save_site_record(call, kStaffSave); }

// Removing a member leaves no audit row.
Result<Json> delete_staff_command(Call& call) {
  return delete_row_unaudited(call, ProjectTable::Staff, delete_staff);
}

// One edit inside the change: the member, the date, then the units.
Result<void> apply_attendance_edit(Connection& conn, std::int32_t project_id, const AttendanceEdit& edit) {
  KV_CHECK(record_of_project(conn, ProjectTable::Staff, edit.staff_id, project_id, "Staff member not found."));
  const std::string date = KV_TRY(date_field(edit.date, "Date"));
  // Blank units pass no value for the cell, while a typed 0 goes on as a real zero. The member and
  // the date have been checked by then, so clearing a cell needs both to be valid.
  if (trim_unicode(edit.units).empty()) return set_attendance_cell(conn, edit.staff_id, date, std::nullopt);
  Decimal units = KV_TRY(parse_number_field(edit.units, "Units"));
  // Both 0 and 31 are accepted, and the test is made on the number as typed, before it is scaled.
  if (units < Decimal(0) || units > Decimal(31)) {
    return fail(CommandError::invalid("Units must be between 0 and 31."));
  }
  return set_attendance_cell(conn, edit.staff_id, date, KV_TRY(store_s(units)));
}

Result<Json> set_attendance_command(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  std::vector<AttendanceEdit> edits = read_record_list_arg<AttendanceEdit>(call.args, "edits");
  auto outcome = KV_TRY(write_project_change(
      call, project_id, call.args.integer("version"), [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
        // Edits run in the order given, so of two for the same cell the later one counts. The
        // first that fails ends the change with its error, and the edits stand or fall together.
        for (const AttendanceEdit& edit : edits) KV_CHECK(apply_attendance_edit(conn, project_id, edit));
        // The audit row holds only the number of edits, in which cleared and repeated cells count
        // too.
        return ProjectChange{Json(nullptr),
                             AuditEvent{.entity = "attendance",
                                        .action = "edit",
                                        .after = Json{{"cells", static_cast<std::int64_t>(edits.size())}}}};
      }));
  return std::move(outcome.result);
}

constexpr AccessRule kAttendanceRead{"attendance", Level::Read, "projectId"};
constexpr AccessRule kAttendanceWrite{"attendance", Level::Write, "projectId"};

}  // namespace

void add_attendance_commands(CommandList& t) {
  t.push_back({.name = "attendance_month",
               .params = {{"projectId", "i32"}, {"month", "string"}},
               .result = "AttendanceMonth",
               .body = attendance_month_command,
               .access = kAttendanceRead});
  t.push_back({.name = "save_position",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"position", "Position", ParamType::Any}},
               .result = "i32",
               .body = save_position_command,
               .access = kAttendanceWrite});
  t.push_back({.name = "save_staff",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"staff", "StaffMember", ParamType::Any}},
               .result = "i32",
               .body = save_staff_command,
               .access = kAttendanceWrite});
  // Has no `projectId`, so access is worked out from the staff row that `id` names instead of
  // through the project rules above.
  t.push_back({.name = "delete_staff",
               .params = {{"id", "i32"}, {"version", "i32"}},
               .result = "unit",
               .body = delete_staff_command,
               .access = row_access("attendance", Level::Write, "id", "staff")});
  t.push_back({.name = "set_attendance",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"edits", "list<AttendanceEdit>"}},
               .result = "unit",
               .body = set_attendance_command,
               .access = kAttendanceWrite});
}

}  // namespace kv
