#pragma once
// The dashboard as a workbook: one sheet per visible section in the layout's
// order (Executive summary, Key figures with its formulas, and block sheets
// for the others), or one "No sections are visible." sheet.
#include <filesystem>
#include <string>
#include <vector>

#include "export/workbook_writer.hpp"
#include "repo/dashboard/view.hpp"

namespace kv::dash {

xlsx::WriteResult<> write_dashboard_workbook(const DashboardView& view, const std::vector<std::string>& visible,
                                             const std::filesystem::path& path);

// The value of the tile with exactly that key, read as a decimal; 0 when there
// is none or it is not a plain number.
Decimal tile_amount(const DashboardView& view, std::string_view key);

}  // namespace kv::dash
