#pragma once
// The export command of the reports family, appended by add_report_commands.
#include "base/command.hpp"

namespace kv {
void add_report_export_commands(CommandList& table);
}  // namespace kv
