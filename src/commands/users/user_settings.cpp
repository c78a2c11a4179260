// get_user_settings, set_user_setting: the signed-in user's own settings, JSON
// texts by key, kept and returned exactly as the screens sent them.
#include <sqlite3.h>

#include <algorithm>

#include "auth/gate.hpp"
#include "commands/families.hpp"
#include "repo/db_helpers.hpp"
#include "repo/users/user_settings.hpp"

namespace kv {

namespace {

constexpr std::string_view kBadKey = "Invalid setting name.";
constexpr std::string_view kBadValue = "Invalid setting value.";
constexpr std::size_t kLongestKey = 100;
constexpr std::size_t kLongestValue = 100'000;
// Deeper than the database's JSON check goes; no screen nests settings so far.
constexpr int kDeepestValue = 100;

// The deepest nesting of arrays and objects in a JSON text (strings skipped).
int json_depth(std::string_view text) {
  int depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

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
  if (value.size() > kLongestValue || json_depth(value) > kDeepestValue || !Json::accept(value)) {
    return fail(CommandError::invalid(kBadValue));
  }
  if (auto done = put_user_setting(*call.gate->connection, call.gate->user_id, key, value); !done) {
    // What the database's own JSON check refuses is no setting value either.
    if (done.error().extended_code == SQLITE_CONSTRAINT_CHECK) return fail(CommandError::invalid(kBadValue));
    return fail(map_db_error(done.error()));
  }
  return Json(nullptr);
}

}  // namespace

void add_user_settings_commands(CommandList& t) {
  t.push_back({.name = "get_user_settings", .params = {}, .result = "map<string, string>", .body = get_user_settings});
  t.push_back({.name = "set_user_setting", .params = {{"key", "string"}, {"valueJson", "string", kOwnLengthRule}},
               .result = "unit",
               .body = set_user_setting});
}

}  // namespace kv
