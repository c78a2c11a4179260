#pragma once
// The mapping of a project's bills to its schedule: per bill, WBS ids or values
// of one activity-code type that select activities. One stored row per project;
// the view lists the choices of the schedule in use with their cost and the
// cost the stored mapping gives each bill.
#include <cstdint>
#include <map>
#include <unordered_set>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

namespace kv {

inline constexpr std::string_view kMapByMessage = "Map by WBS or by activity code.";

struct BillMap {
  std::int32_t bill_id = 0;
  std::vector<std::string> keys;
};

struct SavedMapping {
  std::string map_by = "wbs";
  std::string code_type;
  std::vector<BillMap> map;  // ascending by bill id
};

struct MapOption {
  std::string key, label;
  std::int32_t depth = 0;
  std::string cost;  // two decimals
};

struct ScheduleCodeType {
  std::string name;
  std::vector<MapOption> values;
};

struct MappingView {
  std::optional<std::int32_t> schedule_id;
  SavedMapping saved;
  std::vector<MapOption> wbs;
  std::vector<ScheduleCodeType> code_types;
  std::vector<std::pair<std::int32_t, std::string>> mapped_cost;  // ascending by bill id
};

// The project's stored mapping; "wbs", "" and no bills without a row. A map
// text that does not read as an object of text lists is empty; members whose
// names are not 32-bit integers are dropped.
Result<SavedMapping> load_schedule_mapping(Connection& conn, std::int32_t project_id);

// The live schedule the mapping works on: the baseline, else the highest version.
Result<std::optional<std::int32_t>> mapping_schedule_id(Connection& conn, std::int32_t project_id);

// Per bill of the saved map, the set of activities its keys select (WBS ids
// with every branch below them, or values of the code type); every bill of the
// map gets a set, possibly empty. An activity may be in several bills' sets.
Result<std::map<std::int32_t, std::unordered_set<std::string>>> bill_activities(Connection& conn,
                                                                               std::int32_t schedule_id,
                                                                               const SavedMapping& saved);

// The view for the project (no access check here).
Result<MappingView> build_mapping_view(Connection& conn, std::int32_t project_id);

// The map as stored: entries with keys, a later entry of a bill replacing an earlier one.
std::vector<BillMap> map_to_store(const std::vector<BillMap>& given);

// Writes (or replaces) the project's row; inside the caller's transaction.
Result<void> write_schedule_mapping(Connection& conn, std::int32_t project_id, const std::string& map_by,
                                    const std::string& code_type, const std::vector<BillMap>& map);

// A bill's entry may also come as [billId, keys].
template <>
struct Describe<BillMap> {
  static constexpr std::string_view path = "repo::schedule::BillMap";
  static constexpr bool positional = true;
  static constexpr auto fields = std::tuple{Field{"billId", &BillMap::bill_id}, Field{"keys", &BillMap::keys}};
};
template <>
struct Describe<MapOption> {
  static constexpr std::string_view path = "repo::schedule::MapOption";
  static constexpr auto fields = std::tuple{Field{"key", &MapOption::key}, Field{"label", &MapOption::label},
                                            Field{"depth", &MapOption::depth}, Field{"cost", &MapOption::cost}};
};
template <>
struct Describe<ScheduleCodeType> {
  static constexpr std::string_view path = "repo::schedule::ScheduleCodeType";
  static constexpr auto fields =
      std::tuple{Field{"name", &ScheduleCodeType::name}, Field{"values", &ScheduleCodeType::values}};
};
// `mappedCost`: per mapped bill, its id and its planned cost.
template <>
struct Describe<MappingView> {
  static constexpr std::string_view path = "repo::schedule::MappingView";
  static constexpr auto fields = std::tuple{
      Field{"scheduleId", &MappingView::schedule_id},
      Field{"mapBy", &MappingView::saved, {}, Within<&SavedMapping::map_by>{}},
      Field{"codeType", &MappingView::saved, {}, Within<&SavedMapping::code_type>{}},
      Field{"map", &MappingView::saved, {}, Within<&SavedMapping::map>{}},
      Field{"wbs", &MappingView::wbs},
      Field{"codeTypes", &MappingView::code_types},
      Field{"mappedCost", &MappingView::mapped_cost, {.doc = " Per bill: mapped planned cost from the schedule."}}};
};

}  // namespace kv
