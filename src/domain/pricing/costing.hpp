#pragma once
// The arithmetic of pricing: the cost of a rate-analysis line, the totals of
// an analysis, the percentage input of every pricing form, and the tender
// cascade of overheads, risk and profit over a bill's direct cost. Every
// step that could leave the decimal range answers invalid, never a crash.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/decimal.hpp"
#include "base/result.hpp"

namespace kv::pricing {

inline constexpr std::array<std::string_view, 4> kLineKinds = {"labour", "plant", "material", "subcontract"};

// The costing inputs of one line, at scale 4 as stored.
struct LineCostInput {
  std::string_view kind;  // one of kLineKinds
  Decimal qty;
  Decimal rate;
  std::optional<Decimal> productivity;
  std::optional<Decimal> waste_pct;
};

struct AnalysisTotals {
  Decimal labour, plant, material, subcontract, direct, markup, rate;
};

// qty ÷ productivity to 4 places (half away from zero); qty itself without a
// productivity; 0 for a zero productivity.
Result<Decimal> analysis_line_per_unit(const LineCostInput& line);

// round2(per unit × rate × (1 + waste ÷ 100)).
Result<Decimal> analysis_line_cost(const LineCostInput& line);

// Kind totals of the rounded line costs, direct, markup = round2(direct × % ÷ 100), rate.
Result<AnalysisTotals> analysis_totals(const std::vector<LineCostInput>& lines, const Decimal& markup_pct);

// A typed percentage: parse_number_field with `label`, refused outside 0..1000
// before rounding ("{label} must be a percentage."), stored ×10,000.
Result<std::int64_t> parse_pct(std::string_view text, std::string_view label);

// a ÷ b, or 0 when b rounded to 2 places is zero.
Result<Decimal> div_or_zero(const Decimal& a, const Decimal& b);

// One row of the tender: the cascade on direct cost D.
struct TenderFigures {
  Decimal direct, overheads, risk, profit, total, margin_pct, factor;
};

// O = round2(D × oh ÷ 100), R = round2((D + O) × risk ÷ 100),
// P = round2((D + O + R) × profit ÷ 100), T = D + O + R + P,
// margin = round2(P ÷ T × 100), factor = round4(T ÷ D).
Result<TenderFigures> tender_figures(const Decimal& direct, const Decimal& overheads_pct, const Decimal& risk_pct,
                                     const Decimal& profit_pct);

// The Total row from the sums of the bill rows' rounded figures.
Result<TenderFigures> tender_total(const std::vector<TenderFigures>& bills);

}  // namespace kv::pricing
