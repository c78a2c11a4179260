#pragma once
// The figures of cost control: the cost-value reconciliation line by line
// (value, cost, margin and the forecast at completion), the cost report line
// (budget, commitments, actual, forecast final) and the matching of
// commitments to report lines by cost code. Exact decimals throughout; every
// money amount and percentage is rounded to 2 places, ties away from zero.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/decimal.hpp"
#include "base/describe.hpp"
#include "base/result.hpp"

namespace kv::control {


// 0 when the divisor rounds to 0.00; else (n ÷ d) at full precision × 100,
// rounded once to 2 places.
Decimal percent_of(const Decimal& n, const Decimal& d);

// Money: exactly 2 places, no grouping ("1000.00", "-2500.00", "0.00").
std::string money_text(const Decimal& x);
// A percentage: rounded to 2 places, without trailing zeros ("20", "12.5", "0").
std::string percent_text(const Decimal& x);

// The cut-off of a cost-control view: absent or blank is `today`; otherwise
// exactly YYYY-MM-DD naming a real day (2026-02-30 and 2026-3-1 refused),
// else invalid "The cut-off must be a date (YYYY-MM-DD).".
Result<std::chrono::sys_days> cutoff_or_today(const std::optional<std::string>& text, std::chrono::sys_days today);

// A text that is exactly YYYY-MM-DD naming a real day; none otherwise.
std::optional<std::chrono::sys_days> read_strict_date(std::string_view text);

// --- Cost-value reconciliation -------------------------------------------

struct CvrFigures {
  std::optional<Decimal> budget;
  Decimal value;
  Decimal cost;
  Decimal margin;
  Decimal margin_pct;
  Decimal final_value;
  Decimal cost_to_complete;
  Decimal forecast_cost;
  Decimal forecast_margin;
  Decimal forecast_margin_pct;
};

struct CvrRow {
  std::optional<std::int32_t> bill_id;
  std::string label;
  std::string applied;
  std::string value;
  std::string cost;
  std::string margin;
  std::string margin_pct;
  std::optional<std::string> budget;
  std::string final_value;
  std::string cost_to_complete;
  std::string forecast_cost;
  std::string forecast_margin;
  std::string forecast_margin_pct;
};

// One line: cost to complete is budget − cost (never below 0) with a budget;
// without one, the cost extrapolated at the cost/value ratio over the value
// still to earn (0 when the value rounds to 0 or the result is negative).
CvrFigures cvr_figures(const Decimal& value, const Decimal& cost, const std::optional<Decimal>& budget,
                       const Decimal& final_value);

// The total of the lines: sums, with the margins and percentages worked out
// again from the sums; a budget only when some line has one.
CvrFigures sum_cvr_rows(const std::vector<CvrFigures>& rows);

CvrRow make_cvr_row(std::optional<std::int32_t> bill_id, std::string label, const Decimal& applied,
                    const CvrFigures& figures);

struct CvrView {
  std::string cutoff;
  std::optional<std::string> value_source;  // "IPC 3, cut-off 2026-03-31"; none without a certificate
  std::vector<CvrRow> rows;
  CvrRow total;
};

// --- Cost report ---------------------------------------------------------

struct CostFigures {
  Decimal budget;
  Decimal committed;
  Decimal actual;
  Decimal forecast;  // the largest of budget, committed and actual
  Decimal variance;  // budget − forecast, exact
  Decimal spent_pct;
};

struct CostRow {
  std::string label;
  std::optional<std::string> budget;
  std::string committed;
  std::string actual;
  std::string forecast;
  std::optional<std::string> variance;
  std::optional<std::string> spent_pct;
};

CostFigures cost_row_figures(const Decimal& budget, const Decimal& committed, const Decimal& actual);

// Without a budget (the category grouping), budget, variance and spent % are null.
CostRow make_cost_row(std::string label, const CostFigures& figures, bool with_budget);

struct CostReportView {
  std::string cutoff;
  std::string group;  // "bill" or "category"
  std::vector<CostRow> rows;
  CostRow total;
};

// The total line: budget, committed, actual, forecast and variance summed
// line by line; spent % of the summed actual to the summed budget.
CostFigures sum_cost_rows(const std::vector<CostFigures>& rows);

// One order of the commitments register as the report matches it.
struct Commitment {
  std::string code;  // trimmed and lower-cased; empty when the order has none
  Decimal amount;
  bool used = false;
};

// The sum of the unused commitments whose non-empty code is key1 or key2
// (byte for byte); each one taken is marked used, so that a later line
// cannot count it again.
Decimal take_matching_commitments(std::vector<Commitment>& commitments, std::string_view key1, std::string_view key2);

// The sum of the commitments no line took, those without a code included.
Decimal sum_unmatched_commitments(const std::vector<Commitment>& commitments);

}  // namespace kv::control

namespace kv {

// The rows and the Total row; a row of no bill has no bill id.
template <>
struct Describe<control::CvrRow> {
  using T = control::CvrRow;
  static constexpr std::string_view path = "repo::control::CvrRow";
  static constexpr auto fields = std::tuple{Field{"billId", &T::bill_id},
                                            Field{"label", &T::label},
                                            Field{"applied", &T::applied},
                                            Field{"value", &T::value},
                                            Field{"cost", &T::cost},
                                            Field{"margin", &T::margin},
                                            Field{"marginPct", &T::margin_pct},
                                            Field{"budget", &T::budget},
                                            Field{"finalValue", &T::final_value},
                                            Field{"costToComplete", &T::cost_to_complete},
                                            Field{"forecastCost", &T::forecast_cost},
                                            Field{"forecastMargin", &T::forecast_margin},
                                            Field{"forecastMarginPct", &T::forecast_margin_pct}};
};

template <>
struct Describe<control::CvrView> {
  using T = control::CvrView;
  static constexpr std::string_view path = "repo::control::CvrView";
  static constexpr auto fields = std::tuple{
      Field{"cutoff", &T::cutoff},
      Field{"valueSource", &T::value_source,
            {.doc = " The certificate the value comes from (\"IPC 3, cut-off 2026-03-31\")."}},
      Field{"rows", &T::rows},
      Field{"total", &T::total}};
};

template <>
struct Describe<control::CostRow> {
  using T = control::CostRow;
  static constexpr std::string_view path = "repo::control::CostRow";
  static constexpr auto fields = std::tuple{Field{"label", &T::label},       Field{"budget", &T::budget},
                                            Field{"committed", &T::committed}, Field{"actual", &T::actual},
                                            Field{"forecast", &T::forecast}, Field{"variance", &T::variance},
                                            Field{"spentPct", &T::spent_pct}};
};

template <>
struct Describe<control::CostReportView> {
  using T = control::CostReportView;
  static constexpr std::string_view path = "repo::control::CostReportView";
  static constexpr auto fields = std::tuple{Field{"cutoff", &T::cutoff}, Field{"group", &T::group},
                                            Field{"rows", &T::rows}, Field{"total", &T::total}};
};

}  // namespace kv
