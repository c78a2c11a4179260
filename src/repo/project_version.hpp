#pragma once
// The optimistic version guard of a project: every saved change bumps
// projects.version, and a change prepared on an older version is refused.
#include <cstdint>

#include "base/result.hpp"
#include "repo/db.hpp"

namespace kv {

inline constexpr std::string_view kProjectNotFound = "Project not found.";

// The stored version of a live project; a missing or soft-deleted project is
// notFound "Project not found.", other failures go through map_db_error.
Result<std::int32_t> project_version(Connection& conn, std::int32_t project_id);

// Checks `expected` against the stored version and bumps it (updated_at = now).
// A different stored version is conflict "Someone saved a newer copy of this
// project." carrying that version, and nothing is written. Returns expected + 1.
// Runs inside the caller's transaction, before the change and its audit event.
Result<std::int32_t> bump_project_version(Connection& conn, std::int32_t project_id, std::int32_t expected);

}  // namespace kv
