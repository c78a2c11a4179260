/*
 * Joins code and name into the title within the query, so one projects row supplies the whole
 * heading.
 */
#include "repo/projects/project_heading.hpp"

#include "repo/sql.hpp"

namespace kv {

Result<ProjectHeading> project_title_and_currency(Connection& conn, std::int32_t project_id) {
  Statement stmt =
      KV_TRY(single(conn, "SELECT code || ' — ' || name, currency FROM projects WHERE id = ?1", project_id));
  return ProjectHeading{stmt.column_text(0), stmt.column_text(1)};
}

}  // namespace kv
