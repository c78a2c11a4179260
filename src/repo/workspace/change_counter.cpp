/*
 * Adds three aggregates in one query, each reading 0 for an empty table, so an empty workspace and
 * a failed read look alike.
 */
#include "repo/workspace/change_counter.hpp"

namespace kv {

namespace {
constexpr std::string_view kSelectCounter =
    "SELECT (SELECT COALESCE(MAX(id), 0) FROM audit_events) + (SELECT COALESCE(MAX(id), 0) FROM edit_log) + "
    "(SELECT COALESCE(SUM(version), 0) FROM projects)";
}  // namespace

std::int64_t workspace_change_counter(Connection& conn) {
  auto stmt = conn.prepare(kSelectCounter);
  if (!stmt || !stmt->single_row()) return 0;
  return stmt->column_int64(0);
}

}  // namespace kv
