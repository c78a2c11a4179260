#pragma once
// The month view of the attendance grid, for the command and for callers that
// have already checked access.
#include <cstdint>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "repo/db.hpp"

namespace kv {

// `month` YYYY-MM (else invalid "Month must be a date (YYYY-MM-DD)."): the
// project's live positions by title, live staff by name, the month's units
// per member and day, and per position the exact sum of units × its present
// rate, rounded once to 2 places. One joined query reads the month's rows.
Result<Json> attendance_month_json(Connection& conn, std::int32_t project_id, std::string_view month);

}  // namespace kv
