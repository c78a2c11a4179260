#pragma once
// The parts of the `boq` command family, each in its own file; joined by
// add_boq_commands (commands/boq.cpp).
#include "base/command.hpp"

namespace kv::boq {
void add_bill_commands(CommandList& table);       // commands/boq_bills.cpp
void add_structure_commands(CommandList& table);  // commands/boq_items.cpp
void add_cell_commands(CommandList& table);       // commands/boq_cells.cpp
}  // namespace kv::boq
