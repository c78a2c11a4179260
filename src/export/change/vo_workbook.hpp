#pragma once
// The variation register workbook: "VO lines", every line of every variation
// with its signed quantity, effective rate and a live amount formula, and
// "VO register", one row per variation whose amount sums its own block of
// line rows, followed by totals by status. Cached results are the figures
// the system holds, so the file reads right before any recalculation.
#include <filesystem>
#include <string_view>
#include <vector>

#include "domain/change/variation_records.hpp"
#include "export/workbook_writer.hpp"

namespace kv {

// Writes the variations (in the order given) to `path` under the project
// title ("{code} — {name}"). The first writer error ends the export and no
// file is saved.
xlsx::WriteResult<> export_vo_workbook(const std::vector<change::VariationDetail>& variations,
                                       std::string_view project_title, const std::filesystem::path& path);

}  // namespace kv
