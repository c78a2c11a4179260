#pragma once
// Item amounts, bill amounts and contract totals of a bill of quantities, in
// exact decimal arithmetic. Every amount is rounded to 2 places, ties away
// from zero, where it is formed; sums of rounded amounts are rounded again.
#include <cstdint>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "domain/boq/records.hpp"
#include "base/result.hpp"

namespace kv::boq {

// What an amount needs of one item.
struct AmountInput {
  std::int32_t id = 0;
  std::int32_t bill_id = 0;
  std::optional<std::int32_t> parent_id;
  std::optional<std::int32_t> variation_id;
  std::int64_t qty_s = 0;
  std::int64_t rate_s = 0;
  bool is_summary = false;
};

using AmountTable = std::unordered_map<std::int32_t, Decimal>;

// The deepest level at which a summary item is still valued through its
// sub-items; below it an item is valued as quantity × rate, which also ends
// any loop in the parent links.
inline constexpr int kMaxOutlineDepth = 32;

// Quantity × rate of stored scaled values, rounded to 2 places. Fails with
// invalid "The amount of {qty} × {rate} is too large to compute." when the
// product leaves the decimal range (only for absurd stored values).
Result<Decimal> line_amount(std::int64_t qty_s, std::int64_t rate_s);
// The same of a quantity and a rate as read: the rule every command applies,
// on entry, to a figure that is later multiplied, so that no stored value
// leaves an amount that cannot be formed.
Result<Decimal> line_amount(const Decimal& qty, const Decimal& rate);

// invalid "A sum of amounts is too large to compute."
CommandError sum_too_large_error();

// Runs `compute`, a calculation on values whose operators throw DecimalOverflow
// when a result leaves the decimal range, and answers such an overflow as
// sum_too_large_error. A change runs the calculations its reads will make
// through this before its commit, so that what it stores can still be shown.
template <class Compute>
auto within_decimal_range(Compute&& compute) -> Result<decltype(compute())> {
  try {
    if constexpr (std::is_void_v<decltype(compute())>) {
      compute();
      return {};
    } else {
      return compute();
    }
  } catch (const DecimalOverflow&) {
    return fail(sum_too_large_error());
  }
}

// The amount of every input, computed once each: a non-summary item (or a
// summary item 32 levels down) is quantity × rate; a summary item is the sum
// of its sub-items' amounts in input order (0 without sub-items). Sub-items are
// the inputs naming it as parent; parents missing from the inputs are ignored.
Result<AmountTable> item_amounts(const std::vector<AmountInput>& inputs);

// Per bill: the rounded sum of its non-summary items' amounts and its item count.
struct BillTally {
  Decimal amount;
  std::int32_t items = 0;
};
Result<std::unordered_map<std::int32_t, BillTally>> bill_tallies(const std::vector<AmountInput>& inputs,
                                                                   const AmountTable& amounts);

// The amount input of a loaded item.
AmountInput amount_input(const ItemRow& item);

// The contract totals from the live items: `original` over non-summary items
// without a variation, `variations` over those with one, each a sum of
// rounded quantity × rate; a contract baseline's sum, when given, replaces
// `original` and sets from_baseline. `revised` = original + variations.
Result<BoqTotals> boq_totals(const std::vector<AmountInput>& inputs, const std::optional<Decimal>& baseline_sum);

// What the totals are made of: Σ rounded quantity × rate of the non-summary
// items without a variation (contract) and with one (variations), unrounded.
struct LineSums {
  Decimal contract;
  Decimal variations;
};
Result<LineSums> line_sums(const std::vector<AmountInput>& inputs);
// The totals of boq_totals from the sums.
Result<BoqTotals> totals_from_sums(const LineSums& sums, const std::optional<Decimal>& baseline_sum);
// Adds (sign +1) or takes away (-1) the item's share of the sums.
Result<void> add_to_sums(LineSums& sums, const AmountInput& item, int sign);

}  // namespace kv::boq
