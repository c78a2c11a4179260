#include "commands/families.hpp"

namespace kv {

const CommandList& command_table() {
  static const CommandList table = [] {
    CommandList t;
    add_system_commands(t);
    add_workspace_commands(t);
    return t;
  }();
  return table;
}

}  // namespace kv
