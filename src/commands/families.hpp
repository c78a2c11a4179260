#pragma once
// Each command family appends its table entries; commands/table.cpp joins them.
#include "lib/command.hpp"

namespace kv {
void add_system_commands(CommandList& table);
void add_workspace_commands(CommandList& table);
}  // namespace kv
