/*
 * Keeps the list of recently opened workspaces in a JSON file. Reading yields either a fully
 * well-formed list or an empty one. Remembering reads the list, moves one path to the front and
 * rewrites the whole file, so a malformed file is replaced by a fresh list and unknown keys are
 * not carried over.
 */
#include "workspace/recent_workspaces.hpp"

#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/json.hpp"

namespace kv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "workspaces.json";

// Parses the text, refusing an object that names one of its keys twice (the
// parser alone would keep the last one).
std::optional<Json> parse_strict(const std::string& text) {
  // Works as a stack, so a key may recur at another depth: {"a":1,"b":{"a":2}} passes,
  // {"a":1,"a":2} does not.
  std::vector<std::set<std::string>> keys;  // one set per open object
  bool duplicate = false;
  auto check = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: keys.emplace_back(); break;
      case Json::parse_event_t::object_end: keys.pop_back(); break;
      case Json::parse_event_t::key:
        if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) duplicate = true;
        break;
      default: break;
    }
    // Returning false would merely drop the value from the result; the flag refuses the whole text
    // after parsing.
    return true;
  };
  Json parsed = Json::parse(text, check, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || duplicate) return std::nullopt;
  return parsed;
}

}  // namespace

RecentWorkspaces read_recent_workspaces(const fs::path& config_dir) {
  std::ifstream in(config_dir / kFileName, std::ios::binary);
  if (!in) return {};
  std::ostringstream bytes;
  bytes << in.rdbuf();
  auto parsed = parse_strict(bytes.str());
  if (!parsed || !parsed->is_object()) return {};
  auto recent = parsed->find("recent");
  if (recent == parsed->end() || !recent->is_array()) return {};
  RecentWorkspaces out;
  for (const auto& entry : *recent) {
    // One entry of the wrong type voids the whole list, including the strings already collected.
    if (!entry.is_string()) return {};
    out.recent.push_back(entry.get<std::string>());
  }
  if (auto last = parsed->find("last"); last != parsed->end() && !last->is_null()) {
    if (!last->is_string()) return {};
    out.last = last->get<std::string>();
  }
  return out;
}

void remember_workspace(const fs::path& config_dir, const std::string& path) {
  RecentWorkspaces list = read_recent_workspaces(config_dir);
  std::erase(list.recent, path);
  list.recent.insert(list.recent.begin(), path);
  // A new path on a full list makes 11 entries and the oldest falls off; reopening a listed one
  // leaves 10.
  if (list.recent.size() > kRecentWorkspacesKept) list.recent.resize(kRecentWorkspacesKept);

  Json out;
  out["recent"] = list.recent;
  out["last"] = path;
  std::error_code ec;
  fs::create_directories(config_dir, ec);
  std::ofstream file(config_dir / kFileName, std::ios::binary | std::ios::trunc);
  // By default dump throws on text that is not valid UTF-8, which a path may hold; the replace
  // handler writes a substitute character instead.
  if (file) file << out.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kv
