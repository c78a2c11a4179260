/*
 * Keeps one JSON record in a key and value table. Reading takes the text through a strict parse
 * and then the record decoder; a failure in either comes back as none, just like a missing row, so
 * callers cannot tell these cases apart.
 */
#include "repo/projects/project_defaults.hpp"

#include "base/type_desc.hpp"

#include <set>

#include <nlohmann/json.hpp>

#include "repo/sql.hpp"

namespace kv {

namespace {
const TypeRegistration kProjectDefaultsType{described_type<ProjectDefaults>()};
}  // namespace

namespace {

// Parses the stored text strictly: nothing after the value, no key of the
// record object given twice.
std::optional<Json> parse_stored(const std::string& text) {
  std::set<std::string> keys;
  bool repeated = false;
  auto watch = [&](int depth, nlohmann::ordered_json::parse_event_t event, Json& parsed) {
    // Depth 1 holds the outermost object's own keys. Repeats must be caught during the parse,
    // because the finished object keeps one entry per key.
    if (event == nlohmann::ordered_json::parse_event_t::key && depth == 1) {
      repeated |= !keys.insert(parsed.get<std::string>()).second;
    }
    return true;
  };
  // With false as the last argument, malformed text yields a discarded value instead of an
  // exception.
  Json value = Json::parse(text, watch, false);
  if (value.is_discarded() || repeated) return std::nullopt;
  return value;
}

}  // namespace

constexpr std::string_view kReadDefaults = "SELECT value FROM workspace_settings WHERE key = ?1";

Result<std::optional<ProjectDefaults>> read_project_defaults(Connection& conn) {
  Statement stmt = KV_TRY(bound(conn, kReadDefaults, kProjectDefaultsKey));
  if (!KV_TRY(next_row(stmt))) return std::optional<ProjectDefaults>();
  auto value = parse_stored(stmt.column_text(0));
  if (!value) return std::optional<ProjectDefaults>();
  return decode_record<ProjectDefaults>(*value);
}

constexpr std::string_view kStoreDefaults =
    "INSERT INTO workspace_settings (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = "
    "excluded.value";

Result<void> store_project_defaults(Connection& conn, const ProjectDefaults& defaults) {
  // Invalid UTF-8 is replaced, where the default handler would throw.
  std::string text = record_json(defaults).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return execute(conn, kStoreDefaults, kProjectDefaultsKey, text);
}

}  // namespace kv
