#pragma once
// The time distribution: each bill (and each BOQ item with a curve of its own)
// spread over calendar months by percentages of its amount. Planned value is
// amount × monthly % / 100, summed unrounded and rounded once per month.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/decimal.hpp"
#include "base/describe.hpp"

namespace kv {

// (month key, value) pairs.
using MonthValues = std::vector<std::pair<std::string, Decimal>>;

// One bill's or item's curve: exactly one of the ids is set.
struct DistCurve {
  std::optional<std::int32_t> bill_id, item_id;
  std::string label;
  Decimal amount;       // what the curve spreads
  MonthValues months;   // ascending month keys, percentages with 4 places
  std::string source;   // of the earliest row; empty without rows
};

struct DistRow {
  std::optional<std::int32_t> bill_id, item_id;
  std::string label;
  std::string amount;            // two decimals
  std::vector<std::string> pct;  // aligned with the view's months; "" where none
  std::string total;             // sum of every percentage of the curve
  std::optional<std::string> source;
  bool ok = true;                // no percentages, or exactly 100
};

struct DistView {
  std::vector<std::string> months;
  std::vector<DistRow> rows;
  std::vector<std::string> planned, planned_cum;  // two decimals, aligned with months
  std::string total;
};

// Planned value per month over (curve months, amount): exact sums, each month
// rounded once to 2 places; ascending, months without percentages left out.
MonthValues planned_by_month(const std::vector<const DistCurve*>& curves);
MonthValues planned_by_month(const std::vector<DistCurve>& curves);

// The grid: consecutive months from the first to the last of any curve (at
// most 600), one row per curve in order, planned and cumulative per month.
DistView build_dist_view(const std::vector<DistCurve>& curves);

// A bill's cost per month over its activities (each counted once), ascending.
MonthValues bill_cost_by_month(const std::unordered_map<std::string, MonthValues>& cost_by_activity,
                               const std::unordered_set<std::string>& activities);

// Monthly percentages of the cost: cumulative shares rounded to 4 places, each
// month the difference, so that they total exactly 100. Empty when the total is 0.
MonthValues percentages_from_cost(const MonthValues& costs);

enum class CurveShape { S, Linear, Front, Back };

// "s", "linear", "front" or "back" exactly; none otherwise.
std::optional<CurveShape> read_curve_shape(std::string_view text);

// The shape over month_range(first, last): cumulative 100 × F(j / n) rounded to
// 4 places, the last month closing at exactly 100.
MonthValues apply_curve_shape(CurveShape shape, std::string_view first, std::string_view last);

// `pct`: per month of the view, the curve's percentage ("" where none).
template <>
struct Describe<DistRow> {
  static constexpr std::string_view path = "repo::schedule::DistRow";
  static constexpr auto fields = std::tuple{
      Field{"billId", &DistRow::bill_id},
      Field{"itemId", &DistRow::item_id},
      Field{"label", &DistRow::label},
      Field{"amount", &DistRow::amount},
      Field{"pct", &DistRow::pct, {.doc = " Aligned with `months`; the empty text where there is no value."}},
      Field{"total", &DistRow::total},
      Field{"source", &DistRow::source},
      Field{"ok", &DistRow::ok}};
};

template <>
struct Describe<DistView> {
  static constexpr std::string_view path = "repo::schedule::DistView";
  static constexpr auto fields = std::tuple{
      Field{"months", &DistView::months},
      Field{"rows", &DistView::rows},
      Field{"planned", &DistView::planned,
            {.doc = " Planned value by month (not cumulative) and cumulative, aligned with `months`."}},
      Field{"plannedCum", &DistView::planned_cum},
      Field{"total", &DistView::total}};
};

}  // namespace kv
