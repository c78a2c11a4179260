#pragma once
// Row 1 of the workspace table, and the count of live users.
#include <cstdint>
#include <string>

#include "base/result.hpp"
#include "repo/db.hpp"

namespace kv {

struct WorkspaceRow {
  std::string name;
  std::string country;
  std::string default_currency;
};

// name, country and default_currency of row 1; failures through map_db_error
// (a missing row is "Not found.").
Result<WorkspaceRow> read_workspace_row(Connection& conn);

// Sets the three columns of row 1 and updated_at = now; the raw database error.
DbResult<void> update_workspace_row(Connection& conn, const WorkspaceRow& row);

// The number of users rows with deleted_at NULL; failures through map_db_error.
Result<std::int64_t> count_users(Connection& conn);

}  // namespace kv
