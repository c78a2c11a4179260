#pragma once
// A subcontractor's application workbook read as claimed lines: the first
// sheet, its header row found among the first 30 rows (an item / reference
// column and a quantity column, preferably the one "to date"), then every
// usable row below it.
#include <filesystem>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "domain/sheet_text.hpp"
#include "domain/subcontracts/verify.hpp"
#include "import/workbook.hpp"

namespace kv {

// The texts of a row's cells: integers as digits, floats to 4 places (ties to
// even, trailing zeros dropped; not finite: empty), texts trimmed, anything
// else empty (a float beyond the decimal's range keeps its digits, "1e+29",
// and so reads as no number); cells whose text is empty are left out.
TextRow row_cell_texts(const import::SheetRow& row);

// The claimed lines of the file in row order, a row whose quantity or rate is
// beyond its range (base/figure_range.hpp) named by its refusal ("Row 7
// cannot be computed: …"); or the whole message of the refusal ("No row of
// the application can be computed. …" when no row is left,
// "Save the application as an Excel workbook to verify it.",
// "Cannot read the workbook: …", "The workbook is empty.", the sheet reader's
// text, "No header row with an item / reference and a quantity column was found.").
tl::expected<std::vector<ClaimedLine>, std::string> read_sc_application(const std::filesystem::path& path);

}  // namespace kv
