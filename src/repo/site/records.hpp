#pragma once
// What the site records (inspection requests, measurement sheets, positions,
// staff, expenses) share: the lookup of a live record's project and the check
// that a BOQ item is a live item of the project.
#include <cstdint>

#include "base/result.hpp"
#include "repo/db.hpp"

namespace kv {

// The tables a record lookup may read: a fixed set, never a name from a call.
enum class SiteTable { InspectionRequests, MeasurementSheets, Positions, Staff, Expenses };

inline constexpr std::string_view kRecordNotFound = "Record not found.";
inline constexpr std::string_view kBoqItemNotFound = "BOQ item not found.";

// The project of the live record `id` of `table`. A missing or soft-deleted
// record is notFound "Record not found."; other failures through map_db_error.
Result<std::int32_t> measure_record_project(Connection& conn, SiteTable table, std::int32_t id);

// Passes when `item` is a live BOQ item of the project (summary items too),
// else notFound "BOQ item not found.".
Result<void> item_in_project(Connection& conn, std::int32_t project_id, std::int32_t item_id);

// The one check of a record edited by id, inside the write: the record is live
// ("Record not found.") and of `project_id`, else notFound `foreign_message`.
Result<void> record_of_project(Connection& conn, SiteTable table, std::int32_t id, std::int32_t project_id,
                               std::string_view foreign_message);

}  // namespace kv
