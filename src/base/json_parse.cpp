#include "base/json_parse.hpp"

#include <set>
#include <vector>

#include <nlohmann/json.hpp>

namespace kv {

ParsedArgs parse_args_json(std::string_view text, std::size_t argument_level) {
  ParsedArgs out;
  std::vector<std::set<std::string, std::less<>>> open;  // keys seen per open object
  std::string argument;  // the latest key at the arguments' level
  auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
    using E = Json::parse_event_t;
    if (event == E::object_start) {
      open.emplace_back();
    } else if (event == E::object_end) {
      if (!open.empty()) open.pop_back();
    } else if (event == E::key && !open.empty() && parsed.is_string()) {
      const std::string& key = parsed.get_ref<const std::string&>();
      if (open.size() == argument_level) argument = key;
      if (!open.back().insert(key).second && !out.repeated) {
        out.repeated = RepeatedKey{open.size() <= argument_level ? key : argument, key};
      }
    }
    return true;
  };
  out.value = Json::parse(text.begin(), text.end(), watch, false);
  return out;
}

std::string repeated_key_reason(const RepeatedKey& repeated) { return "duplicate field `" + repeated.key + "`"; }

}  // namespace kv
