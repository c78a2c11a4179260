#pragma once
// The comparison of supplier quotations: plugs for unpriced lines, discounts,
// the lowest rate of each line and the lowest supplier of a package; the view
// and list row built from a package's stored data; the rates a supplier's
// adoption writes into the BOQ; and the prices of demo packages. Every step
// that could leave the decimal range answers invalid, never a crash.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.hpp"
#include "base/result.hpp"
#include "domain/pricing/quote_records.hpp"

namespace kv::pricing {

struct SupplierTotals {
  Decimal quoted;
  Decimal plugged;
  Decimal normalised;
  std::int32_t plugs = 0;
};

struct QuoteTotals {
  std::optional<std::size_t> lowest;               // index of the lowest supplier
  std::vector<SupplierTotals> suppliers;           // one per discount, in supplier order
  std::vector<std::optional<std::size_t>> line_lowest;  // one per quantity
};

// The comparison: each q × r rounded to 2 places before it is added; a line a
// supplier did not price adds q × (the line's highest rate) to its plugs;
// normalised = round2((quoted + plugged) × (1 − discount ÷ 100)). A line's
// lowest is the least raw rate (the earlier supplier on a tie); the lowest
// supplier has the least normalised total among those with quoted > 0.
// Missing rate entries count as not priced. A result beyond the decimal
// range is invalid "The quotation totals are too large to compute.".
Result<QuoteTotals> quote_totals(const std::vector<Decimal>& quantities,
                                 const std::vector<std::vector<std::optional<Decimal>>>& rates,
                                 const std::vector<Decimal>& discounts);

// The view of a package: texts of quantities and rates without trailing zeros,
// totals with two places, lowest marks from quote_totals.
Result<PackageView> package_view(const PackageData& data);

// The list row of a view: counts, the first lowest supplier with its
// normalised text, the name of the recommended supplier when it is current.
PackageRow package_row(const PackageView& view);

// One BOQ rate an adoption writes.
struct AdoptedRate {
  std::int32_t item_id = 0;
  std::string rate;
};

// The rates of the supplier at `position` over the view's lines in order:
// rate × (1 + markup ÷ 100) to 4 places, as decimal_text. Free lines, unpriced
// cells and rate texts that do not read are skipped. A product beyond the
// decimal range is invalid "The adopted rates are too large to compute.".
Result<std::vector<AdoptedRate>> adopted_rates(const PackageView& view, std::size_t position, const Decimal& markup);

// The prices of a demo package: for each line of the view (in order) and each
// supplier id given, the rate (line id × 31 + supplier id × 17) mod 900 + 50.
std::vector<PriceEdit> demo_price_edits(const PackageView& view, const std::vector<std::int32_t>& supplier_ids);

}  // namespace kv::pricing
