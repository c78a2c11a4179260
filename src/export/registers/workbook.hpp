#pragma once
// One commercial register as a one-sheet workbook: a row per register row with
// its reference, every column and its status, the derived columns as formulas
// over the row's own cells, and a total row over the money columns.
#include <filesystem>
#include <string_view>

#include "domain/registers/register_rows.hpp"
#include "export/workbook_writer.hpp"

namespace kv {

xlsx::WriteResult<> export_register_workbook(const RegisterView& view, std::string_view project_title,
                                             const std::filesystem::path& path);

}  // namespace kv
