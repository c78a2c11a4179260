#include "repo/audit_events.hpp"

#include "base/clock.hpp"

namespace kv {

namespace {
constexpr std::string_view kInsertEvent =
    "INSERT INTO audit_events (user_id, at, project_id, entity, entity_id, action, before, after) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

std::optional<std::string> compact(const std::optional<Json>& value) {
  if (!value) return std::nullopt;
  return value->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
}  // namespace

DbResult<void> record_audit_event(Connection& conn, const AuditEvent& event) {
  auto stmt = conn.prepare(kInsertEvent);
  if (!stmt) return tl::unexpected(std::move(stmt).error());
  return stmt
      ->bind_all(event.user_id, now_rfc3339(), event.project_id, event.entity, event.entity_id, event.action,
                 compact(event.before), compact(event.after))
      .run();
}

}  // namespace kv
