/*
 * Stores audit events with their before and after JSON. A caller that wants a fixed key order
 * passes the object through audit_image first; record_audit_event writes what it is given and
 * sorts nothing.
 */
#include "repo/audit_events.hpp"

#include "base/clock.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace kv {

namespace {
constexpr std::string_view kInsertEvent =
    "INSERT INTO audit_events (user_id, at, project_id, entity, entity_id, action, before, after) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

std::optional<std::string> compact(const std::optional<Json>& value) {
  if (!value) return std::nullopt;
  // Bytes that are not valid UTF-8 become U+FFFD; the default handler would throw on them.
  return value->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
}  // namespace

Json audit_image(const Json& object) {
  // Sorting pointers leaves the nested values in place; each is copied once, into out.
  std::vector<std::pair<std::string, const Json*>> members;
  for (const auto& [key, value] : object.items()) members.emplace_back(key, &value);
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json out = Json::object();
  for (const auto& [key, value] : members) out[key] = *value;
  return out;
}

DbResult<void> record_audit_event(Connection& conn, const AuditEvent& event) {
  auto stmt = conn.prepare(kInsertEvent);
  if (!stmt) return tl::unexpected(std::move(stmt).error());
  return stmt
      ->bind_all(event.user_id, now_rfc3339(), event.project_id, event.entity, event.entity_id, event.action,
                 compact(event.before), compact(event.after))
      .run();
}

}  // namespace kv
