#pragma once
// The IPA / IPC calendar of a project: one row per payment application with
// its due dates, the dates each step happened, the applied, certified and paid
// amounts, what is outstanding and what is overdue, and a total row.
#include <filesystem>
#include <string_view>

#include "export/workbook_writer.hpp"
#include "repo/valuation/periods_view.hpp"

namespace kv {

// Writes the calendar sheet "IPA-IPC calendar" of the view to `path` under the
// project title. Outstanding is a formula only for a certified or paid
// application (0 otherwise); the total row is left out without applications.
xlsx::WriteResult<> export_calendar_workbook(const PeriodsView& view, std::string_view project_title,
                                             const std::filesystem::path& path);

}  // namespace kv
