#pragma once
// The parts of the `boq` command family, each in its own file; joined by
// add_boq_commands (commands/boq/boq.cpp).
#include <cstdint>
#include <vector>

#include "base/command.hpp"
#include "base/result.hpp"
#include "commands/boq/wire.hpp"

namespace kv::boq {
// apply_cell_edits for edits of items the caller read as live items of the
// project while it stood at `version`: the item check is left out, since the
// version guard then refuses the change if anything moved the project since.
// `read`: the values of their rows as read then, for their before states.
// Answers whether the project's kept view texts were mended to the change
// and kept at its version.
Result<bool> apply_cell_edits_to_read_items(Call& call, std::int32_t project_id, std::int32_t version,
                                            std::vector<CellEdit> edits, ItemStateValues* read = nullptr);

void add_bill_commands(CommandList& table);       // commands/boq/bills.cpp
void add_structure_commands(CommandList& table);  // commands/boq/items.cpp
void add_cell_commands(CommandList& table);       // commands/boq/cells.cpp
}  // namespace kv::boq
