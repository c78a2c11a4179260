#include "base/wire_text.hpp"

#include <nlohmann/json.hpp>

#include "base/ready_json.hpp"

namespace kv {

namespace {

std::string dumped(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

std::string wire_text(const Json& value) {
  if (!holds_ready_json(value)) return dumped(value);
  if (is_ready_json(value)) {
    std::string out;
    append_ready_text(out, value);
    return out;
  }
  // An object or array with ready members: written member by member, as dump would.
  std::string out;
  const bool object = value.is_object();
  out += object ? '{' : '[';
  bool first = true;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!first) out += ',';
    first = false;
    if (object) {
      out += dumped(Json(it.key()));
      out += ':';
    }
    if (is_ready_json(*it)) append_ready_text(out, *it);
    else out += dumped(*it);
  }
  out += object ? '}' : ']';
  return out;
}

}  // namespace kv
