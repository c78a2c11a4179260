#include "base/wire_text.hpp"

#include <nlohmann/json.hpp>

#include "base/json_text.hpp"
#include "base/ready_json.hpp"

namespace kv {

std::string wire_text(const Json& value) {
  if (!holds_ready_json(value)) return compact_json(value);
  // Room for the ready parts first: a view of 50,000 items is 20 MB of text.
  std::size_t ready = 0;
  if (is_ready_json(value)) {
    ready = value.get_binary().size();
  } else {
    for (const Json& member : value) {
      if (is_ready_json(member)) ready += member.get_binary().size();
    }
  }
  // And for the rest of the reply (an application's lines, terms and bills run to a few kB).
  std::string out;
  out.reserve(ready + 64 * 1024);
  if (is_ready_json(value)) {
    append_ready_text(out, value);
    return out;
  }
  // An object or array with ready members: written member by member, as dump would.
  const bool object = value.is_object();
  out += object ? '{' : '[';
  bool first = true;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!first) out += ',';
    first = false;
    if (object) {
      put_json_string(out, it.key());
      out += ':';
    }
    if (is_ready_json(*it)) append_ready_text(out, *it);
    else put_json(out, *it);
  }
  out += object ? '}' : ']';
  return out;
}

}  // namespace kv
