#pragma once
// The lookup of the project a row belongs to, for the tables whose rows name
// their project (directly or through the row they belong to): the one check
// before a command edits a row by its id, and the project a command entry's
// access rule checks when it names such a row (AccessRule::row_table).
#include <cstdint>
#include <optional>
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

// Whether `table` is one whose rows find_row_project can place.
bool knows_row_table(std::string_view table);

// The owner of a row found by find_row_owner: a project, or none for a row of
// the workspace (a code type, field or resource shared by every project).
struct RowOwner {
  std::optional<std::int32_t> project_id;
};

// The owner of the row `id` of `table` (one of the known tables, by its SQL
// name), found as the commands that work on that row find it: the rows they
// take as missing (soft-deleted, or under a deleted parent) give none; a row
// of the workspace, an owner without a project.
Result<std::optional<RowOwner>> find_row_owner(Connection& conn, std::string_view table, std::int32_t id);

// The project of the row `id` of `table`; none for a missing row or a row of
// the workspace.
Result<std::optional<std::int32_t>> find_row_project(Connection& conn, std::string_view table, std::int32_t id);

}  // namespace kv
