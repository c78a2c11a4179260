#pragma once
// The rule of stored values over rows that come from outside whole: a project
// file's rows before any is written (repo/files/row_copy.hpp) and every row of
// a workspace copy before it is restored (repo/workspace/backup_check.hpp).
// What a column must hold follows from the schema alone: its name gives a
// figure's kind (base/figure_range.hpp), a JSON column holding the figures a
// certificate was issued with (`issued`) or a past certificate's letters
// (`periods.hist`) is read and its figures checked, every other text holds at
// most 32,767 characters, a BOQ item's texts and the short names their
// commands limit further keep those limits.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/figure_range.hpp"
#include "base/result.hpp"

namespace kv {

namespace boq {
struct CellColumnDef;
}

// What is checked in one column of a workspace table.
struct StoredColumnRule {
  std::optional<FigureColumn> figure;        // within its kind's range
  bool history = false;                      // periods.hist: a past certificate's letters
  std::string_view issued;                   // a JSON `issued` column: the table of the issued record
  bool text = false;                         // the 32,767-character rule (not a JSON column)
  const boq::CellColumnDef* item = nullptr;  // a BOQ item's text with a shorter limit
  std::string_view name_label;               // a name its commands keep to kMaxShortNameChars
  bool checks_anything() const { return figure || history || !issued.empty() || text || item || !name_label.empty(); }
};

// The rule of `column` of the workspace table `table`; `json` says whether the
// table's schema reads the column as JSON.
StoredColumnRule stored_column_rule(std::string_view table, std::string_view column, bool json);

// The columns a table's CREATE text reads as JSON in its CHECKs ("json_valid(issued)").
std::set<std::string> json_columns_of(std::string_view create_sql);

// One value, as a file gives it or as a database holds it. `text` is valid
// while its source is.
struct StoredValue {
  enum class Kind { Null, Integer, Unsigned, Real, Text, Other };
  Kind kind = Kind::Null;
  std::int64_t integer = 0;    // Integer
  std::uint64_t unsigned_ = 0;  // Unsigned: beyond the signed 64-bit range
  double real = 0;             // Real
  std::string_view text;       // Text
};

// The refusal of one value of `column` under its rule, if any: a figure
// beyond its kind's range (figure_range_error), a text past its limit, a
// letter or issued figure beyond its kind's range. A value of another kind
// than the rule reads (a text in a figure column) passes.
std::optional<CommandError> stored_value_refusal(const StoredColumnRule& rule, std::string_view column,
                                                 const StoredValue& value);

// invalid "Table {table}, row {row}, field {column}: {refusal's message}".
CommandError stored_value_error(std::string_view table, std::string_view row, std::string_view column,
                                const CommandError& refusal);

}  // namespace kv
