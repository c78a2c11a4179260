#pragma once
// The quantity of a measurement sheet, computed from its dimension lines.
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "base/decimal.hpp"
#include "base/describe.hpp"

namespace kv {

// One dimension line of a measurement sheet: n × l × w × h × factor (blank = 1,
// except n). The texts are kept exactly as typed. A line counts only when n, l,
// w or h holds something other than white space; in a counting line every
// blank field, n included, is 1.
struct DimLine {
  std::string desc, n, l, w, h, factor;
  bool operator==(const DimLine&) const = default;
};

// One field: trimmed, every comma dropped (never a decimal mark), blank = 1,
// else plain or scientific notation. Failure: "\"{text as sent}\" is not a
// number" (no full stop), also for a number beyond the decimal range.
tl::expected<Decimal, std::string> parse_dim_field(std::string_view text);

// Σ of the counting lines, each rounded half away from zero to 4 places before
// the sum, the sum rounded the same way; no lines give 0, negatives are kept.
// Every field of every line is read, so a bad field fails even in a line that
// does not count: "Line {n}: {field message}". A product or sum beyond the
// decimal range fails with "Line {n}: the quantity is too large." or "The
// sheet quantity is too large.".
tl::expected<Decimal, std::string> sheet_quantity(const std::vector<DimLine>& lines);

template <>
struct Describe<DimLine> {
  static constexpr std::string_view path = "domain::measure::DimLine";
  static constexpr std::string_view doc =
      " One dimension line of a measurement sheet: n × l × w × h × factor (blank = 1, except n).";
  static constexpr auto fields = std::tuple{Field{"desc", &DimLine::desc, {.label = "Description"}},
                                            Field{"n", &DimLine::n},
                                            Field{"l", &DimLine::l},
                                            Field{"w", &DimLine::w},
                                            Field{"h", &DimLine::h},
                                            Field{"factor", &DimLine::factor}};
};

}  // namespace kv
