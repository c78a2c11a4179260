#pragma once
// Turns a bill-of-quantities workbook into an import preview: one bill per
// sheet, the header row found among the first 40 rows by its captions, rows
// read below it, headings and sub-items told by their references, the amount
// column reconciled against quantity × rate. The workbook this system exports
// is recognised by its summary sheet and read back as it was written.
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "domain/boq/import.hpp"
#include "import/cell_links.hpp"
#include "import/workbook.hpp"

namespace kv::import {

enum class ColumnKind : std::size_t { Bill, Ref, Description, Unit, Qty, Rate, Amount, Remarks, Key };
inline constexpr std::size_t kColumnKinds = 9;

// The header row (index within the used range) and, per kind, the leftmost
// column (index within the used range) classified as that kind. A row that
// holds a second table's header to the right of the first (its captions
// repeat a kind already seen, and both parts are headers on their own) is
// read only up to that second header.
struct HeaderRow {
  std::size_t row = 0;
  std::array<std::optional<std::size_t>, kColumnKinds> columns;
  // Every column of the table captioned with an amount word, left to right.
  std::vector<std::size_t> amount_columns;
  std::optional<std::size_t> column(ColumnKind kind) const { return columns[static_cast<std::size_t>(kind)]; }
};

// The kind of one header caption, normalised first (trimmed, lower-cased,
// trailing full stops removed): "Item No." is ref, "Rate (SAR)" rate, a text
// beginning "korvata item key" the item key.
std::optional<ColumnKind> classify_caption(std::string_view caption);

// The first of the range's first 40 rows with a description column and at
// least three kinds; nothing when none qualifies. A second header further
// right on the row ends the table (see HeaderRow).
std::optional<HeaderRow> classify_header(const SheetCells& cells);

// A cell as text: strings trimmed, integers in decimal, other numbers rounded
// to 6 places (ties to even) without trailing zeros, booleans "true"/"false",
// date serials as the shortest text of the number, ISO texts unchanged,
// errors "#Div0", "#NA", ...
std::string cell_text(const CellValue& value);

// With every comma removed and white space trimmed: not empty and reads as a
// floating-point number (signs, "1e3", ".5", inf and nan included).
bool is_numeric_text(std::string_view text);

// The first text trimmed joined with the second by " — ", unless the first is
// empty or equal to the second (the second) or contains it (the first).
std::string join_description(std::string_view first, std::string_view second);

// The remarks of a cell with the link it carries: the link joined on, except
// when it is the address the remarks' own text names (the BOQ export links
// remarks that way, so the text already says it all).
std::string remarks_with_link(const std::string& text, const std::string& link);

// The text, then the first argument of a HYPERLINK formula: the remarks of a
// cell whose formula is HYPERLINK(location, friendly name). Nothing when the
// formula is no HYPERLINK or has no argument.
std::optional<std::string> remarks_from_hyperlink_formula(const std::string& text, std::string_view formula);

// The bill number of a sheet: the first word after every leading "Bill", or
// the whole name when no word remains ("Bill 3 - Concrete" → "3").
std::string sheet_bill_number(std::string_view sheet_name);

// Reads the workbook at `path` (format by extension, else every format in
// turn). Fails with "Cannot read the workbook: {reason}" or, when no sheet
// yields a row, "No BOQ rows were found. ...".
tl::expected<boq::ImportPreview, std::string> read_boq_workbook(const std::filesystem::path& path);

// The same over a workbook already read and its links.
tl::expected<boq::ImportPreview, std::string> read_boq_workbook(const WorkbookData& workbook, const CellLinks& links);

inline constexpr std::string_view kNoBoqRows =
    "No BOQ rows were found. The workbook needs a header row with at least Description and two of Item, Unit, "
    "Qty, Rate, Amount.";

}  // namespace kv::import
