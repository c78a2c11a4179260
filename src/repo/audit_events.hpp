#pragma once
// The audit trail: one audit_events row per saved change.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/json.hpp"
#include "repo/db.hpp"

namespace kv {

struct AuditEvent {
  std::int32_t user_id = 0;
  std::optional<std::int32_t> project_id;
  std::string entity;
  std::optional<std::int32_t> entity_id;
  std::string action;
  std::optional<Json> before;
  std::optional<Json> after;
};

// An audit image: the object with its keys in ascending byte order (nested
// values as they are), so that images read the same whatever built them.
Json audit_image(const Json& object);

// Inserts the event with at = now_rfc3339(); before and after are written as
// compact JSON text (no added white space), NULL when absent. The raw database
// error is returned for the caller to pass through map_db_error.
DbResult<void> record_audit_event(Connection& conn, const AuditEvent& event);

}  // namespace kv
