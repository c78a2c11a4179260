#pragma once
// What the site records (inspection requests, measurement sheets, positions,
// staff, expenses) share: the check that a BOQ item is a live item of the
// project and the check of a record edited by id. The lookup of a record's
// project is row_project (repo/row_project.hpp).
#include <cstdint>

#include "base/result.hpp"
#include "repo/db.hpp"
#include "repo/row_project.hpp"

namespace kv {

inline constexpr std::string_view kBoqItemNotFound = "BOQ item not found.";

// Passes when `item` is a live BOQ item of the project (summary items too),
// else notFound "BOQ item not found.".
Result<void> item_in_project(Connection& conn, std::int32_t project_id, std::int32_t item_id);

// The one check of a record edited by id, inside the write: the record is live
// ("Record not found.") and of `project_id`, else notFound `foreign_message`.
Result<void> record_of_project(Connection& conn, ProjectTable table, std::int32_t id, std::int32_t project_id,
                               std::string_view foreign_message);

}  // namespace kv
