#pragma once
// The one range of every stored figure, by its kind. A figure is stored as a
// scaled integer in a column whose name tells its kind and scale: `_c` money
// (×100), `_s` other figures (×10,000), a percentage when the name holds
// "pct", a rate when it names one, else a quantity. The ranges are chosen so
// that no product or sum the application forms over its largest project can
// leave the decimal's range (the argument is in ARCHITECTURE.md). The
// connection applies the rule to every row written (repo/db.cpp) and the row
// copier to every row of a project file before any is written.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/decimal.hpp"
#include "base/result.hpp"

namespace kv {

enum class FigureKind { Quantity, Rate, Percentage, Amount };

// The largest magnitude of each kind, in whole units.
inline constexpr std::int64_t kMaxQuantity = 10'000'000'000;           // 10^10
inline constexpr std::int64_t kMaxRate = 1'000'000'000;                // 10^9
inline constexpr std::int64_t kMaxPercentage = 1'000;                  // 10^3
inline constexpr std::int64_t kMaxAmount = 1'000'000'000'000'000;      // 10^15

// A stored figure column: its kind and the scale of its integers.
struct FigureColumn {
  FigureKind kind;
  std::int64_t scale;  // 100 for `_c`, 10,000 for `_s`
  // The largest stored integer in magnitude.
  std::int64_t limit() const;
  bool holds(std::int64_t stored) const { return stored <= limit() && stored >= -limit(); }
};

// The figure kind of a stored column by its name, nullopt for a column that
// holds no figure.
std::optional<FigureColumn> figure_column(std::string_view column);

// The field's name in words: "retention_pct_s" -> "Retention percentage",
// "qty_s" -> "Quantity", "sub_value_c" -> "Submitted value".
std::string figure_label(std::string_view column);

// The largest magnitude of a kind, grouped ("10,000,000,000").
std::string figure_limit_text(FigureKind kind);

// invalid "{label} beyond ±{limit} is too large to compute."
CommandError figure_range_error(std::string_view label, FigureKind kind);

// The range of a figure held in another form than its column (a past
// certificate's letters, a claim read from a workbook): ok when |value| is at
// most the kind's largest, else figure_range_error under the label.
Result<void> check_figure(const Decimal& value, FigureKind kind, std::string_view label);

// A refusal met at a row of a workbook's sheet, named there: invalid
// "Sheet {sheet}, row {row}: {message}" (the message names the field); a
// refusal of another kind as it is.
CommandError refusal_at_row(std::string_view sheet, std::uint32_t row, const CommandError& error);

// A whole number with its digits grouped in threes ("20,000", "-1,000").
std::string grouped_integer(std::int64_t value);

}  // namespace kv
