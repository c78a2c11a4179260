#pragma once
// The heading of a project's workbooks: its title ("{code} — {name}") and its
// currency code, read whether or not the project is deleted.
#include <cstdint>
#include <string>

#include "base/result.hpp"
#include "repo/db.hpp"

namespace kv {

struct ProjectHeading {
  std::string title;
  std::string currency;
};

// notFound "Not found." without the project row; other failures through map_db_error.
Result<ProjectHeading> project_title_and_currency(Connection& conn, std::int32_t project_id);

}  // namespace kv
