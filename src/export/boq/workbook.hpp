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

#include "base/result.hpp"
#include "domain/boq/records.hpp"
#include "export/workbook_writer.hpp"
#include "repo/boq/workbook_read.hpp"
#include "repo/db.hpp"

namespace kv {

// Item id → item key (uuid), for the editing variant.
using ItemKeys = std::unordered_map<std::int32_t, std::string>;

// Writes the workbook of the view to `path` under the project title ("{code}
// — {name}"); with `keys`, the editing variant (an item missing from the map
// gets an empty key cell). The first writer error ends the export and no file
// is saved.
xlsx::WriteResult<> export_boq_workbook(const boq::BoqView& view, std::string_view project_title,
                                        const std::filesystem::path& path, const ItemKeys* keys = nullptr);

// The same workbook of the project read straight from the database (bills,
// items and figures as load_boq_workbook_view reads them, in one snapshot);
// for editing, with each item's uuid as its key. Each bill's items are written
// as they are read, so no list of full item rows is held. A database failure
// comes back as it is, a writer failure as CommandError::workbook; either way
// no file is saved.
Result<void> export_project_boq_workbook(Connection& conn, std::int32_t project_id, std::string_view project_title,
                                         const std::filesystem::path& path, bool for_editing);

// The SUM formula of a summary item over its children's amount cells in
// column F ("SUM(F4,F5,F9)", "0" without children). Runs of consecutive rows
// become ranges and arguments are grouped in nested SUMs only where Excel's
// limits (255 arguments, 8,192 characters) would otherwise be passed.
std::string children_sum_formula(const std::vector<std::uint32_t>& child_rows);

}  // namespace kv
