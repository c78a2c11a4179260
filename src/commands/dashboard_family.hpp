#pragma once
// The dashboard's command families (commands/table.cpp joins them).
#include "base/command.hpp"

namespace kv {
void add_dashboard_commands(CommandList& table);
void add_dashboard_input_commands(CommandList& table);
}  // namespace kv
