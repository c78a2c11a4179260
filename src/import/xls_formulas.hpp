#pragma once
// The cached results of the formula cells of an old binary workbook (xls),
// which FreeXL does not give: read from the workbook stream of the compound
// file directly. Best effort: a stream that cannot be followed yields fewer
// results, down to none; nothing here reads past the file it was given.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "import/workbook.hpp"

namespace kv::import {

// Sheet name → (row, column, cached result) of each formula cell.
using FormulaResults = std::map<std::string, std::vector<std::tuple<std::uint32_t, std::uint32_t, CellValue>>>;

FormulaResults read_xls_formula_results(const std::filesystem::path& path);

// Why the file's compound structure or the framing of its workbook records is
// damaged, or nothing when both are sound. Checked before the file is handed
// to FreeXL, which does not survive every damaged file.
std::optional<std::string> xls_structure_problem(const std::filesystem::path& path);

}  // namespace kv::import
