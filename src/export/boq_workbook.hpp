#pragma once
// The BOQ workbook: one sheet per bill with its items and a summary sheet that
// draws each bill's total from its sheet. Every amount is a live formula
// (quantity × rate, a summary item's children, the bill total, the grand
// total, each bill's share) whose cached result is the amount the system
// holds, so the file shows the system's figures before any recalculation.
// The editing variant adds a hidden last column with each item's key (its
// uuid), by which an edited copy is matched back on re-import.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "domain/boq_records.hpp"
#include "export/workbook_writer.hpp"

namespace kv {

// Item id → item key (uuid), for the editing variant.
using ItemKeys = std::unordered_map<std::int32_t, std::string>;

// Writes the workbook of the view to `path` under the project title ("{code}
// — {name}"); with `keys`, the editing variant (an item missing from the map
// gets an empty key cell). The first writer error ends the export and no file
// is saved.
xlsx::WriteResult<> export_boq_workbook(const boq::BoqView& view, std::string_view project_title,
                                        const std::filesystem::path& path, const ItemKeys* keys = nullptr);

// The SUM formula of a summary item over its children's amount cells in
// column F ("SUM(F4,F5,F9)", "0" without children). Runs of consecutive rows
// become ranges and arguments are grouped in nested SUMs only where Excel's
// limits (255 arguments, 8,192 characters) would otherwise be passed.
std::string children_sum_formula(const std::vector<std::uint32_t>& child_rows);

}  // namespace kv
