// get_user_settings, set_user_setting: the signed-in user's own settings, JSON
// texts by key, kept and returned exactly as the screens sent them.
#include "auth/gate.hpp"
#include "commands/families.hpp"
#include "repo/db_helpers.hpp"
#include "repo/user_settings.hpp"

namespace kv {

namespace {

constexpr std::string_view kBadKey = "Invalid setting name.";
constexpr std::string_view kBadValue = "Invalid setting value.";
constexpr std::size_t kLongestKey = 100;
constexpr std::size_t kLongestValue = 100'000;

Result<Json> get_user_settings(Call& call) {
  auto rows = list_user_settings(*call.gate->connection, call.gate->user_id);
  if (!rows) return fail(map_db_error(rows.error()));
  Json out = Json::object();
  for (auto& [key, value] : *rows) out[key] = std::move(value);
  return out;
}

// Personal settings belong to no project: no version and no audit row.
Result<Json> set_user_setting(Call& call) {
  std::string key = call.args.text("key");
  std::string value = call.args.text("valueJson");
  if (key.empty() || key.size() > kLongestKey) return fail(CommandError::invalid(kBadKey));
  if (!Json::accept(value) || value.size() > kLongestValue) return fail(CommandError::invalid(kBadValue));
  if (auto done = put_user_setting(*call.gate->connection, call.gate->user_id, key, value); !done) {
    return fail(map_db_error(done.error()));
  }
  return Json(nullptr);
}

}  // namespace

void add_user_settings_commands(CommandList& t) {
  t.push_back({.name = "get_user_settings", .params = {}, .body = get_user_settings,
               .doc = "The signed-in user's settings: each key with its value as JSON text."});
  t.push_back({.name = "set_user_setting", .params = {{"key", ParamType::Text}, {"valueJson", ParamType::Text}},
               .body = set_user_setting, .doc = "Stores one setting of the signed-in user, its value as JSON text."});
}

}  // namespace kv
