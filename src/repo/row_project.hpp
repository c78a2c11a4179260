#pragma once
// The lookup of the project a row belongs to, for the tables whose rows name
// their project: the one check before a command edits a row by its id.
#include <cstdint>
#include <string_view>

#include "base/result.hpp"
#include "repo/db.hpp"

namespace kv {

// The tables a lookup may read: a fixed set, never a name from a call.
enum class ProjectTable {
  InspectionRequests,
  MeasurementSheets,
  Positions,
  Staff,
  Expenses,
  Variations,
  Bills,
  BoqItems,
  PsInstructions,
  Milestones,
  EngStages,
};

inline constexpr std::string_view kRecordNotFound = "Record not found.";

// The project of the live row `id` of `table`. A missing or soft-deleted row
// is notFound "Record not found."; other failures through map_db_error.
Result<std::int32_t> row_project(Connection& conn, ProjectTable table, std::int32_t id);

}  // namespace kv
