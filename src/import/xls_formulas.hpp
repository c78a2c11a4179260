#pragma once
// What FreeXL does not give of an old binary workbook (xls), read from the
// workbook stream of the compound file directly: where each sheet's value
// cells are stored and the cached results of its formula cells (which FreeXL
// leaves empty). Best effort: a stream that cannot be followed yields fewer
// cells, down to none; nothing here reads past the file it was given.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "import/workbook.hpp"

namespace kv::import {

struct XlsSheetCells {
  // The sheet's records were followed to its end, so `values` lists them all.
  bool whole = false;
  // (row, column) of each number, text, boolean or error record, in stream order.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> values;
  // (row, column, cached result) of each formula cell.
  std::vector<std::tuple<std::uint32_t, std::uint32_t, CellValue>> formulas;
};

// Sheet name → its cells, for each worksheet the globals list.
using XlsStreamCells = std::map<std::string, XlsSheetCells>;

XlsStreamCells read_xls_stream_cells(const std::filesystem::path& path);

// Why the file's compound structure or the framing of its workbook records is
// damaged, or nothing when both are sound. Checked before the file is handed
// to FreeXL, which does not survive every damaged file.
std::optional<std::string> xls_structure_problem(const std::filesystem::path& path);

}  // namespace kv::import
