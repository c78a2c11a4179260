#pragma once
// The cells of a BOQ item that cell edits may change: the fixed table from a
// cell key to its column and value rule, and the conversion of a typed value
// into the value stored. Column names only ever come from this table.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace kv::boq {

// The eleven valuation bases, exact and lower case (items' `basis`, bills' `pay`).
inline constexpr std::array<std::string_view, 11> kValuationBases = {
    "remeasure", "lumpsum", "milestone", "stage", "activity", "time", "ps", "cost", "sor", "pmc", "eng"};
bool is_valuation_basis(std::string_view key);

enum class CellRule {
  TrimmedText,     // trimmed, limit counted before trimming
  Text,            // as sent
  Number,          // parse_number_field, blank = 0, stored ×10,000
  OptionalNumber,  // blank after trimming = NULL, else as Number (×100 or ×10,000)
  Basis,           // trimmed; blank = NULL; else one of kValuationBases
  Resource,        // trimmed; not a 32-bit integer = NULL; else an id to check
  Summary,         // "1" or "true" exactly = 1, else 0
};

enum class CellColumn {
  Ref, Description, Unit, Qty, Rate, Budget, FeePct, Basis, ResourceId, ActivityCode, Section, Remarks, IsSummary,
};

struct CellColumnDef {
  std::string_view key;     // the cell key of CellEdit.field
  CellColumn column;
  std::string_view name;    // the boq_items column it writes
  CellRule rule;
  std::size_t limit = 0;    // characters, for text rules
  std::string_view label;   // for messages
  bool money = false;       // stored ×100 (budget) rather than ×10,000
};

// A text as the BOQ stores it: without control characters (the line feed
// kept), as a workbook exported for editing gives it back, so that importing
// an unedited export changes nothing. The text itself when it is clean, else
// its cleaned copy in `buffer`.
std::string_view stored_item_text(std::string_view text, std::string& buffer);

// The column a cell key writes; nullopt for any other key (exact, case-sensitive).
const CellColumnDef* find_cell_column(std::string_view key);
// The same by the boq_items column it writes ("qty_s"); nullptr for another.
const CellColumnDef* find_item_column(std::string_view name);

// What a `field` names: a column of the item, a user-defined field or a code type.
struct CellKey {
  enum class Kind { Column, Udf, Code } kind = Kind::Column;
  const CellColumnDef* column = nullptr;  // Kind::Column
  std::int32_t id = 0;                    // UDF id or code type id
};

// "udf:<id>" and "code:<id>" with a 32-bit id (sign allowed), else invalid
// "Unknown field."; any other key must be a column key, else invalid "The
// field {key} cannot be edited here.".
Result<CellKey> parse_cell_key(std::string_view key);

// A value to bind: NULL, an integer or a text.
using CellValue = std::variant<std::monostate, std::int64_t, std::string>;

struct ConvertedCell {
  CellValue value;
  bool check_resource = false;  // value is a resource id that must exist
  bool clears_summary = false;  // is_summary set to 0: needs an item without live sub-items
};

// The length limit of a text column (by its key: "ref", "description", "unit",
// "remarks", ...) on a text: invalid "{label} is too long ({limit} characters
// at most).", the refusal of a cell edit; `prefix` goes before it ("Row 3: ").
Result<void> check_column_chars(std::string_view key, std::string_view text, std::string_view prefix = "");

// The stored value of a typed cell by the column's rule. Refusals: "{label} is
// too long ({limit} characters at most).", "{label} must be a number.", "value
// {} does not fit in a 64-bit scaled integer", "Unknown valuation basis.".
Result<ConvertedCell> convert_cell_value(const CellColumnDef& column, std::string_view text);
// The same for a text the caller gives up: a text cell stored as it stands keeps its bytes.
Result<ConvertedCell> take_cell_value(const CellColumnDef& column, std::string&& text);

// A user-defined field value (already trimmed, not empty) checked by the
// field's type: date "Dates are YYYY-MM-DD.", list "Choose a value from the
// list." (`options` already read), number "Value must be a number.", text any.
Result<void> check_udf_value(std::string_view type, const std::vector<std::string>& options, std::string_view value);

// A calendar date written YYYY-MM-DD (month and day of one or two digits).
bool is_calendar_date(std::string_view text);

}  // namespace kv::boq
