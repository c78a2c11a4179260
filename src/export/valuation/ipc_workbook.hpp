#pragma once
// The payment certificate workbook of one application: an items sheet with
// each item's previous and to-date quantities on both sides, and a summary
// sheet with the lettered certificate lines and the contract terms they use.
// Every derived figure is a formula over those cells whose cached result is
// the figure the valuation computed, so the file shows the certificate before
// any recalculation and follows when a quantity, rate or term is edited. An
// item valued at an amount rather than its quantity at the rate (a sum valued
// at its instructions) has that amount in the basis's amount column (O
// applied, P certified), which its value and the lines take.
#include <filesystem>
#include <string>
#include <string_view>

#include "export/workbook_writer.hpp"
#include "repo/valuation/period_detail.hpp"

namespace kv {

// Writes the application to `path` under the project title ("{code} —
// {name}") and currency. Sheets: "IPC {no} items" first, "IPC {no} summary"
// second and active. The first writer error ends the export; no file is saved.
xlsx::WriteResult<> export_ipc_workbook(const PeriodDetail& detail, std::string_view project_title,
                                        std::string_view currency, const std::filesystem::path& path);

// The sheet name inside a formula: in single quotes, apostrophes doubled.
std::string quoted_sheet_name(std::string_view name);

}  // namespace kv
