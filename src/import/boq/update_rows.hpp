#pragma once
// The keyed rows of an edited copy of the BOQ workbook (exported for editing):
// every sheet whose header has an item-key column gives one row per non-blank
// key, with the texts of the columns the sheet has.
#include <filesystem>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "domain/boq/import.hpp"
#include "import/cell_links.hpp"
#include "import/workbook.hpp"

namespace kv::import {

// Fails with "Cannot read the workbook: {reason}" when the file does not open.
// A remarks cell that carries a link comes back joined with it. An empty list
// means the workbook has no item keys.
tl::expected<std::vector<boq::UpdateRow>, std::string> read_update_rows(const std::filesystem::path& path);

std::vector<boq::UpdateRow> update_rows(const WorkbookData& workbook, const CellLinks& links);

inline constexpr std::string_view kNoItemKeys =
    "This workbook has no Korvata item keys. Use File → Export to Excel for editing first.";

}  // namespace kv::import
