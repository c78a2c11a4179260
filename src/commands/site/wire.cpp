#include "commands/site/wire.hpp"

#include "base/opt_json.hpp"
#include "base/decimal.hpp"
#include "base/type_desc.hpp"
#include "repo/audit_events.hpp"
#include "repo/json_record.hpp"
#include "commands/wire_record.hpp"

namespace kv {

namespace {

using wire::throw_if_bad;

// Records come back as the lists send them; a new one has no id, and a sheet's
// quantity is worked out from its lines whatever is sent.
const TypeRegistration kIrType{record_type("repo::measure::Ir", {{"id", "i32?", true},
                                                                 {"no", "string", false, "IR no."},
                                                                 {"itemId", "i32?", true},
                                                                 {"location", "string"},
                                                                 {"qty", "string"},
                                                                 {"status", "string"},
                                                                 {"date", "string"},
                                                                 {"approvedDate", "string?", true},
                                                                 {"remarks", "string"}})};
const TypeRegistration kDimLineType{
    record_type("domain::measure::DimLine",
                {{"desc", "string", false, "Description"},
                 {"n", "string"},
                 {"l", "string"},
                 {"w", "string"},
                 {"h", "string"},
                 {"factor", "string"}},
                " One dimension line of a measurement sheet: n × l × w × h × factor (blank = 1, except n).")};
const TypeRegistration kSheetType{record_type("repo::measure::Sheet", {{"id", "i32?", true},
                                                                       {"no", "string", false, "Sheet no."},
                                                                       {"itemId", "i32"},
                                                                       {"location", "string"},
                                                                       {"dims", "list<DimLine>"},
                                                                       {"qty", "string"},
                                                                       {"status", "string"},
                                                                       {"date", "string"},
                                                                       {"irId", "i32?", true}})};
const TypeRegistration kPositionType{record_type(
    "repo::measure::Position",
    {{"id", "i32?", true}, {"title", "string"}, {"unit", "string"}, {"rate", "string"}, {"itemId", "i32?", true}})};
const TypeRegistration kStaffMemberType{
    record_type("repo::measure::StaffMember", {{"id", "i32?", true},
                                               {"name", "string"},
                                               {"idNo", "string", false, "ID / iqama no."},
                                               {"positionId", "i32"},
                                               {"start", "string?", true},
                                               {"end", "string?", true}})};
const TypeRegistration kAttendanceEditType{
    record_type("repo::measure::AttendanceEdit",
                {{"staffId", "i32"}, {"date", "string"}, {"units", "string", false, {}, " Empty = no attendance."}})};
// `units`: per staff id, per date, the units; `values`: per position id, the month's value.
const TypeRegistration kAttendanceMonthType{
    record_type("repo::measure::AttendanceMonth",
                {{"positions", "list<Position>"},
                 {"staff", "list<StaffMember>"},
                 {"units", "map<string, map<string, string>>", false, {}, " staff id → (date → units)."},
                 {"values", "map<string, string>", false, {}, " Value of the month per position (units × rate)."}})};
const TypeRegistration kExpenseRowType{
    record_type("repo::measure::ExpenseRow", {{"id", "i32?", true},
                                              {"itemId", "i32?", true},
                                              {"costCategory", "string"},
                                              {"description", "string"},
                                              {"vendor", "string"},
                                              {"docRef", "string", false, "Document ref."},
                                              {"date", "string"},
                                              {"budget", "string?", true},
                                              {"actual", "string"},
                                              {"remaining", "string?", true},
                                              {"status", "string"}})};
const TypeRegistration kCostCategoryType{
    record_type("repo::measure::CostCategory", {{"key", "string"}, {"name", "string"}})};
const TypeRegistration kImportCountType{
    record_type("commands::measure::ImportCount", {{"added", "i32"}, {"updated", "i32"}})};

Json dim_line_json(const DimLine& d) {
  return Json{{"desc", d.desc}, {"n", d.n}, {"l", d.l}, {"w", d.w}, {"h", d.h}, {"factor", d.factor}};
}

// One line object; the first problem in `reason`.
std::optional<DimLine> decode_dim_line(const Json& value, std::string* reason) {
  JsonRecord r(value, "DimLine");
  DimLine d;
  d.desc = r.text("desc");
  d.n = r.text("n");
  d.l = r.text("l");
  d.w = r.text("w");
  d.h = r.text("h");
  d.factor = r.text("factor");
  if (r.error()) {
    if (reason) *reason = *r.error();
    return std::nullopt;
  }
  return d;
}

}  // namespace

IrInput read_ir_arg(const Args& args, std::string_view key) {
  JsonRecord r(args.value(key), "Ir");
  IrInput in;
  in.id = r.opt_int32("id");
  in.no = r.text("no");
  in.item_id = r.opt_int32("itemId");
  in.location = r.text("location");
  in.qty = r.text("qty");
  in.status = r.text("status");
  in.date = r.text("date");
  in.approved_date = r.opt_text("approvedDate");
  in.remarks = r.text("remarks");
  throw_if_bad(r, key);
  return in;
}

SheetInput read_sheet_arg(const Args& args, std::string_view key) {
  const Json& value = args.value(key);
  JsonRecord r(value, "Sheet");
  SheetInput in;
  in.id = r.opt_int32("id");
  in.no = r.text("no");
  in.item_id = r.int32("itemId");
  in.location = r.text("location");
  throw_if_bad(r, key);
  auto dims = value.find("dims");
  if (dims == value.end()) throw ArgumentError{std::string(key), "missing field `dims`"};
  if (!dims->is_array()) {
    throw ArgumentError{std::string(key), "invalid type: " + json_value_description(*dims) + ", expected a sequence"};
  }
  for (const Json& line : *dims) {
    std::string reason;
    auto d = decode_dim_line(line, &reason);
    if (!d) throw ArgumentError{std::string(key), reason};
    in.dims.push_back(std::move(*d));
  }
  r.text("qty");
  in.status = r.text("status");
  in.date = r.text("date");
  in.ir_id = r.opt_int32("irId");
  throw_if_bad(r, key);
  return in;
}

Json ir_json(const IrRecord& ir) {
  return Json{{"id", opt_json(ir.id)},
              {"no", ir.no},
              {"itemId", opt_json(ir.item_id)},
              {"location", ir.location},
              {"qty", scaled_text_from_s(ir.qty_s)},
              {"status", ir.status},
              {"date", ir.date},
              {"approvedDate", opt_json(ir.approved_date)},
              {"remarks", ir.remarks}};
}

Json ir_audit_image(const IrInput& ir) {
  return audit_image(Json{{"id", opt_json(ir.id)},
                          {"no", ir.no},
                          {"itemId", opt_json(ir.item_id)},
                          {"location", ir.location},
                          {"qty", ir.qty},
                          {"status", ir.status},
                          {"date", ir.date},
                          {"approvedDate", opt_json(ir.approved_date)},
                          {"remarks", ir.remarks}});
}

std::string write_dim_lines(const std::vector<DimLine>& lines) {
  Json out = Json::array();
  for (const DimLine& d : lines) out.push_back(dim_line_json(d));
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::vector<DimLine> read_dim_lines(std::string_view text) {
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return {};
  std::vector<DimLine> lines;
  for (const Json& line : parsed) {
    auto d = decode_dim_line(line, nullptr);
    if (!d) return {};
    lines.push_back(std::move(*d));
  }
  return lines;
}

Json sheet_json(const SheetRecord& s) {
  Json dims = Json::array();
  for (const DimLine& d : read_dim_lines(s.dims)) dims.push_back(dim_line_json(d));
  return Json{{"id", opt_json(s.id)},          {"no", s.no},
              {"itemId", s.item_id},      {"location", s.location},
              {"dims", std::move(dims)},  {"qty", scaled_text_from_s(s.qty_s)},
              {"status", s.status},       {"date", s.date},
              {"irId", opt_json(s.ir_id)}};
}

PositionInput read_position_arg(const Args& args, std::string_view key) {
  JsonRecord r(args.value(key), "Position");
  PositionInput in;
  in.id = r.opt_int32("id");
  in.title = r.text("title");
  in.unit = r.text("unit");
  in.rate = r.text("rate");
  in.item_id = r.opt_int32("itemId");
  throw_if_bad(r, key);
  return in;
}

StaffInput read_staff_arg(const Args& args, std::string_view key) {
  JsonRecord r(args.value(key), "StaffMember");
  StaffInput in;
  in.id = r.opt_int32("id");
  in.name = r.text("name");
  in.id_no = r.text("idNo");
  in.position_id = r.int32("positionId");
  in.start = r.opt_text("start");
  in.end = r.opt_text("end");
  throw_if_bad(r, key);
  return in;
}

std::vector<AttendanceEdit> read_attendance_edits(const Args& args, std::string_view key) {
  std::vector<AttendanceEdit> out;
  for (const Json& item : args.value(key)) {
    JsonRecord r(item, "AttendanceEdit");
    AttendanceEdit e;
    e.staff_id = r.int32("staffId");
    e.date = r.text("date");
    e.units = r.text("units");
    throw_if_bad(r, key);
    out.push_back(std::move(e));
  }
  return out;
}

ExpenseInput read_expense_arg(const Args& args, std::string_view key) {
  JsonRecord r(args.value(key), "ExpenseRow");
  ExpenseInput in;
  in.id = r.opt_int32("id");
  in.item_id = r.opt_int32("itemId");
  in.cost_category = r.text("costCategory");
  in.description = r.text("description");
  in.vendor = r.text("vendor");
  in.doc_ref = r.text("docRef");
  in.date = r.text("date");
  in.budget = r.opt_text("budget");
  in.actual = r.text("actual");
  in.remaining = r.opt_text("remaining");
  in.status = r.text("status");
  throw_if_bad(r, key);
  return in;
}

Json position_json(const PositionRecord& p) {
  return Json{{"id", opt_json(p.id)}, {"title", p.title}, {"unit", p.unit}, {"rate", scaled_text_from_s(p.rate_s)},
              {"itemId", opt_json(p.item_id)}};
}

Json position_audit_image(const PositionInput& p) {
  return audit_image(Json{{"id", opt_json(p.id)}, {"title", p.title}, {"unit", p.unit}, {"rate", p.rate},
                          {"itemId", opt_json(p.item_id)}});
}

Json staff_json(const StaffRecord& s) {
  return Json{{"id", opt_json(s.id)},   {"name", s.name},          {"idNo", s.id_no},
              {"positionId", s.position_id}, {"start", opt_json(s.start)}, {"end", opt_json(s.end)}};
}

namespace {
}  // namespace

Json expense_json(const ExpenseRecord& e) {
  return Json{{"id", opt_json(e.id)},
              {"itemId", opt_json(e.item_id)},
              {"costCategory", e.cost_category},
              {"description", e.description},
              {"vendor", e.vendor},
              {"docRef", e.doc_ref},
              {"date", e.date},
              {"budget", opt_json(e.budget_c, money_text_from_c)},
              {"actual", money_text_from_c(e.actual_c)},
              {"remaining", opt_json(e.remaining_c, money_text_from_c)},
              {"status", e.status}};
}

Json expense_audit_image(const ExpenseInput& e) {
  return audit_image(Json{{"id", opt_json(e.id)},
                          {"itemId", opt_json(e.item_id)},
                          {"costCategory", e.cost_category},
                          {"description", e.description},
                          {"vendor", e.vendor},
                          {"docRef", e.doc_ref},
                          {"date", e.date},
                          {"budget", opt_json(e.budget)},
                          {"actual", e.actual},
                          {"remaining", opt_json(e.remaining)},
                          {"status", e.status}});
}

}  // namespace kv
