// The `schedule_mapping` family: the mapping of a project's bills to its
// schedule, as the mapping screen shows it, and its saving.
#include "auth/gate.hpp"
#include "base/opt_json.hpp"
#include "base/type_desc.hpp"
#include "commands/families.hpp"
#include "commands/project_write.hpp"
#include "commands/schedule/schedules.hpp"
#include "commands/wire_record.hpp"
#include "repo/boq/bills.hpp"
#include "repo/schedule/mapping.hpp"
#include "repo/sql.hpp"

namespace kv {

namespace {

constexpr std::array<std::string_view, 2> kBillMapKeys = {"billId", "keys"};

const TypeRegistration kBillMapType{
    record_type("repo::schedule::BillMap", {{"billId", "i32"}, {"keys", "list<string>"}})};
const TypeRegistration kMapOptionType{record_type(
    "repo::schedule::MapOption", {{"key", "string"}, {"label", "string"}, {"depth", "i32"}, {"cost", "string"}})};
const TypeRegistration kScheduleCodeTypeType{
    record_type("repo::schedule::ScheduleCodeType", {{"name", "string"}, {"values", "list<MapOption>"}})};
// `mappedCost`: per mapped bill, its id and its planned cost.
const TypeRegistration kMappingViewType{record_type(
    "repo::schedule::MappingView",
    {{"scheduleId", "i32?"},
     {"mapBy", "string"},
     {"codeType", "string"},
     {"map", "list<BillMap>"},
     {"wbs", "list<MapOption>"},
     {"codeTypes", "list<ScheduleCodeType>"},
     {"mappedCost", "list<(i32, string)>", false, {}, " Per bill: mapped planned cost from the schedule."}})};

std::vector<BillMap> read_bill_maps(const Json& value, std::string_view arg) {
  if (!value.is_array()) wire::wrong_type(arg, value, "a sequence");
  std::vector<BillMap> out;
  out.reserve(value.size());
  for (const Json& item : value) {
    wire::Fields<2> f(item, arg, "BillMap", kBillMapKeys);
    out.push_back({f.int32(0), f.text_list(1)});
  }
  return out;
}

Json options_json(const std::vector<MapOption>& options) {
  Json out = Json::array();
  for (const MapOption& o : options) {
    out.push_back(Json{{"key", o.key}, {"label", o.label}, {"depth", o.depth}, {"cost", o.cost}});
  }
  return out;
}

Json mapping_view_json(const MappingView& view) {
  Json map = Json::array();
  for (const BillMap& entry : view.saved.map) map.push_back(Json{{"billId", entry.bill_id}, {"keys", entry.keys}});
  Json code_types = Json::array();
  for (const ScheduleCodeType& type : view.code_types) {
    code_types.push_back(Json{{"name", type.name}, {"values", options_json(type.values)}});
  }
  Json mapped = Json::array();
  for (const auto& [bill, cost] : view.mapped_cost) mapped.push_back(Json::array({bill, cost}));
  Json out = Json::object();
  out["scheduleId"] = opt_json(view.schedule_id);
  out["mapBy"] = view.saved.map_by;
  out["codeType"] = view.saved.code_type;
  out["map"] = std::move(map);
  out["wbs"] = options_json(view.wbs);
  out["codeTypes"] = std::move(code_types);
  out["mappedCost"] = std::move(mapped);
  return out;
}

Result<Json> get_schedule_mapping_command(Call& call) {
  return mapping_view_json(KV_TRY(build_mapping_view(*call.gate->connection, call.args.integer("projectId"))));
}

constexpr std::string_view kLiveBillOf =
    "SELECT EXISTS(SELECT 1 FROM bills WHERE id = ?1 AND project_id = ?2 AND deleted_at IS NULL)";

// Curves written from the mapping touch the bills it names, so each must be a live bill of the project.
Result<void> require_project_bills(Connection& conn, std::int32_t project_id, const std::vector<BillMap>& map) {
  for (const BillMap& entry : map) {
    Statement stmt = KV_TRY(single(conn, kLiveBillOf, entry.bill_id, project_id));
    if (stmt.column_int64(0) == 0) return fail(CommandError::not_found(boq::kBillNotFound));
  }
  return ok();
}

Result<Json> save_schedule_mapping_command(Call& call) {
  const std::vector<BillMap> given = read_bill_maps(call.args.value("map"), "map");
  KV_CHECK(save_schedule_mapping_rows(call, call.args.integer("projectId"), call.args.integer("version"),
                                      call.args.text("mapBy"), call.args.text("codeType"), given));
  return Json(nullptr);
}

constexpr AccessRule kRead{"schedule_import", Level::Read, "projectId"};
constexpr AccessRule kWrite{"schedule_import", Level::Write, "projectId"};

}  // namespace

Result<MappingView> schedule_mapping_view(Call& call, std::int32_t project_id) {
  KV_CHECK(require_project_access(*call.gate, "schedule_import", Level::Read, project_id));
  return build_mapping_view(*call.gate->connection, project_id);
}

Result<void> save_schedule_mapping_rows(Call& call, std::int32_t project_id, std::int32_t version,
                                        const std::string& map_by, const std::string& code_type,
                                        const std::vector<BillMap>& given) {
  KV_CHECK(require_project_access(*call.gate, "schedule_import", Level::Write, project_id));
  if (map_by != "wbs" && map_by != "code") return fail(CommandError::invalid(kMapByMessage));
  const std::vector<BillMap> map = map_to_store(given);
  KV_CHECK(require_project_bills(*call.gate->connection, project_id, map));
  KV_CHECK(write_project_change(call, project_id, version,
                              [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
                                KV_CHECK(write_schedule_mapping(conn, project_id, map_by, code_type, map));
                                Json after = Json::object();
                                after["by"] = map_by;
                                after["bills"] = map.size();
                                return ProjectChange{Json(nullptr),
                                                     AuditEvent{.entity = "schedule_mapping", .entity_id = project_id,
                                                                .action = "save", .after = std::move(after)}};
                              }));
  return ok();
}

void add_schedule_mapping_commands(CommandList& t) {
  t.push_back({.name = "get_schedule_mapping", .params = {{"projectId", "i32"}},
               .result = "MappingView",
               .body = get_schedule_mapping_command, .access = kRead});
  t.push_back({.name = "save_schedule_mapping",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"mapBy", "string"},
                          {"codeType", "string"}, {"map", "list<BillMap>"}},
               .result = "unit",
               .body = save_schedule_mapping_command, .access = kWrite});
}

}  // namespace kv
