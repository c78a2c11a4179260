/*
 * Reads one message of the page into a `BridgeMessage`, putting defaults in place of members that
 * are absent or of the wrong type.
 */
#include "shell/bridge_message.hpp"

#include <nlohmann/json.hpp>

#include "lib/dispatcher.hpp"

namespace kv {

namespace {

std::string text_member(const Json& msg, const char* key, const char* otherwise) {
  auto it = msg.find(key);
  return it != msg.end() && it->is_string() ? it->get<std::string>() : otherwise;
}

}  // namespace

std::optional<BridgeMessage> read_bridge_message(std::string_view text) {
  ParsedArgs parsed = parse_args_json(text, 2);
  Json& msg = parsed.value;
  if (!msg.is_object() || !msg.contains("id")) return std::nullopt;
  BridgeMessage out;
  out.id = std::move(msg["id"]);
  out.kind = text_member(msg, "kind", "invoke");
  out.cmd = text_member(msg, "cmd", "");
  // A refused parse still gives a message as long as it has an id, so that the page gets the
  // refusal as the answer to its call.
  out.refusal = parse_refusal_text(out.cmd, parsed);
  if (auto args = msg.find("args"); args != msg.end() && args->is_object()) {
    out.args = std::move(*args);
  } else {
    out.args = Json::object();
  }
  return out;
}

}  // namespace kv
