// The `schedule_mapping` family: the mapping of a project's bills to its
// schedule, as the mapping screen shows it, and its saving.
#include "auth/gate.hpp"
#include "base/type_desc.hpp"
#include "commands/families.hpp"
#include "commands/project_write.hpp"
#include "commands/schedule/schedules.hpp"
#include "repo/boq/bills.hpp"
#include "repo/record.hpp"
#include "repo/schedule/mapping.hpp"
#include "repo/sql.hpp"

namespace kv {

namespace {

}  // namespace

namespace {

// `BillMap` is registered in its own right because it is also an argument: the save command takes
// a list of them.
const TypeRegistration kBillMapType{described_type<BillMap>()};
const TypeRegistration kMapOptionType{described_type<MapOption>()};
const TypeRegistration kScheduleCodeTypeType{described_type<ScheduleCodeType>()};
const TypeRegistration kMappingViewType{described_type<MappingView>()};

Result<Json> get_schedule_mapping_command(Call& call) {
  return record_json(KV_TRY(build_mapping_view(*call.gate->connection, call.args.integer("projectId"))));
}

// `EXISTS` gives one row holding 0 or 1 whether or not the bill is found, so the caller can read
// column 0 without handling an empty result. A bill that is marked deleted or belongs to another
// project gives 0.
constexpr std::string_view kLiveBillOf =
    "SELECT EXISTS(SELECT 1 FROM bills WHERE id = ?1 AND project_id = ?2 AND deleted_at IS NULL)";

// Curves written from the mapping touch the bills it names, so each must be a live bill of the project.
Result<void> require_project_bills(Connection& conn, std::int32_t project_id, const std::vector<BillMap>& map) {
  // Stops at the first bill that fails. An empty map passes, so a mapping can be saved with no
  // bills in it.
  for (const BillMap& entry : map) {
    Statement stmt = KV_TRY(single(conn, kLiveBillOf, entry.bill_id, project_id));
    if (stmt.column_int64(0) == 0) return fail(CommandError::not_found(boq::kBillNotFound));
  }
  return ok();
}

Result<Json> save_schedule_mapping_command(Call& call) {
  const std::vector<BillMap> given = read_record_list_arg<BillMap>(call.args, "map");
  KV_CHECK(save_schedule_mapping_rows(call, call.args.integer("projectId"), call.args.integer("version"),
                                      call.args.text("mapBy"), call.args.text("codeType"), given));
  return Json(nullptr);
}

constexpr AccessRule kMappingRead{"schedule_import", Level::Read, "projectId"};
constexpr AccessRule kMappingWrite{"schedule_import", Level::Write, "projectId"};

}  // namespace

// Lets other commands use the same view as the mapping screen. The access rule sits on the command
// entry, so a caller must declare its own.
Result<MappingView> schedule_mapping_view(Call& call, std::int32_t project_id) {
  return build_mapping_view(*call.gate->connection, project_id);
}

// The one path by which a mapping is saved here, for the command and for other callers alike. The
// cheap check of `map_by` comes first, then the bills are checked, and only then does the guarded
// change start, so a refused mapping writes nothing.
Result<void> save_schedule_mapping_rows(Call& call, std::int32_t project_id, std::int32_t version,
                                        const std::string& map_by, const std::string& code_type,
                                        const std::vector<BillMap>& given) {
  if (map_by != "wbs" && map_by != "code") return fail(CommandError::invalid(kMapByMessage));
  // From here on only the converted map is used: the bill check, the write and the audit count all
  // see what will be stored, not what was given.
  const std::vector<BillMap> map = map_to_store(given);
  KV_CHECK(require_project_bills(*call.gate->connection, project_id, map));
  KV_CHECK(write_project_change(call, project_id, version,
                              [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
                                KV_CHECK(write_schedule_mapping(conn, project_id, map_by, code_type, map));
                                Json after = Json::object();
                                after["by"] = map_by;
                                // The audit event keeps the number of stored entries and the kind
                                // of mapping, not the entries themselves.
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
               .body = get_schedule_mapping_command, .access = kMappingRead});
  t.push_back({.name = "save_schedule_mapping",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"mapBy", "string"},
                          {"codeType", "string"}, {"map", "list<BillMap>"}},
               .result = "unit",
               .body = save_schedule_mapping_command, .access = kMappingWrite});
}

}  // namespace kv
