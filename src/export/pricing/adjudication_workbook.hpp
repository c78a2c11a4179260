#pragma once
// The tender adjudication workbook: one row per bill with its direct cost, the
// effective percentages as numbers and the cascade as live formulas over them,
// then a Total row, so a meeting can change a percentage and see the tender
// move. Each formula carries the system's figure as its cached result.
#include <filesystem>
#include <string_view>

#include "domain/pricing/records.hpp"
#include "export/workbook_writer.hpp"

namespace kv {

// Writes the view to `path` under "{project title} — tender adjudication".
// The first writer error ends the export and no file is saved.
xlsx::WriteResult<> export_adjudication_workbook(const pricing::TenderView& view, std::string_view project_title,
                                                 const std::filesystem::path& path);

}  // namespace kv
