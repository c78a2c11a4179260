#pragma once
// One message of the page through the desktop window's script handler, the
// text {"id", "kind", "cmd", "args"} read by the argument parse of the shells.
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace kv {

struct BridgeMessage {
  Json id;           // sent back with the answer
  std::string kind;  // "invoke" when absent or not a text
  std::string cmd;   // empty when absent or not a text
  Json args;         // the arguments object; {} when absent or not an object
  // The shell's text for arguments the parse refused (a value nested or
  // listed past the limits, a key given twice): the answer, nothing is run.
  std::optional<std::string> refusal;
};

// None when the text is no object with an id: no answer can reach the page.
std::optional<BridgeMessage> read_bridge_message(std::string_view text);

}  // namespace kv
