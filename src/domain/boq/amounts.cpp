/*
 * Works out bill of quantities amounts from quantity times rate, with overflow returned as an
 * error instead of a wrong figure. item_amounts gives a value to each item, summaries from their
 * children, and bill_tallies groups that table by bill. line_sums takes a separate path over the
 * lines alone, split into contract and variations, which totals_from_sums turns into the rounded
 * totals.
 */
#include "domain/boq/amounts.hpp"

#include <string>

namespace kv::boq {

namespace {

CommandError too_large(const Decimal& qty, const Decimal& rate) {
  return CommandError::invalid("The amount of " + decimal_text(qty) + " × " + decimal_text(rate) +
                               " is too large to compute.");
}

CommandError sum_too_large() { return sum_too_large_error(); }

Result<Decimal> add(const Decimal& a, const Decimal& b) {
  auto sum = a.checked_add(b);
  if (!sum) return fail(sum_too_large());
  return *sum;
}

// Computes amounts depth first and keeps each in a table, so an item reached both through its
// parent and from the outer loop is worked out once. It holds a reference to the inputs, which
// must outlive it.
class AmountWalk {
 public:
  explicit AmountWalk(const std::vector<AmountInput>& inputs) : inputs_(inputs) {
    children_.reserve(inputs.size() / 4 + 1);
    table_.reserve(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      // Indexes are stored, not ids, so a summary reaches its children without searching the list.
      if (inputs[i].parent_id) children_[*inputs[i].parent_id].push_back(i);
    }
  }

  Result<Decimal> amount(std::size_t index, int depth) {
    const AmountInput& item = inputs_[index];
    if (auto known = table_.find(item.id); known != table_.end()) return known->second;
    Decimal value;
    // At the depth limit a summary is priced like a line, from its own quantity and rate. The
    // limit also ends the recursion should parent links form a circle.
    if (depth < kMaxOutlineDepth && item.is_summary) {
      if (auto kids = children_.find(item.id); kids != children_.end()) {
        for (std::size_t child : kids->second) {
          Decimal part = KV_TRY(amount(child, depth + 1));
          value = KV_TRY(add(value, part));
        }
      }
      // The children are already rounded, so a summary equals the sum of the amounts shown beneath
      // it. One without children is 0.
      value = round2(value);
    } else {
      value = KV_TRY(line_amount(item.qty_s, item.rate_s));
    }
    table_[item.id] = value;
    return value;
  }

  // Moves the table out, so it is called once, after the last amount.
  AmountTable take() { return std::move(table_); }

 private:
  const std::vector<AmountInput>& inputs_;
  std::unordered_map<std::int32_t, std::vector<std::size_t>> children_;
  AmountTable table_;
};

}  // namespace

Result<Decimal> line_amount(std::int64_t qty_s, std::int64_t rate_s) {
  return line_amount(Decimal::from_s(qty_s), Decimal::from_s(rate_s));
}

Result<Decimal> line_amount(const Decimal& qty, const Decimal& rate) {
  auto product = qty.checked_mul(rate);
  if (!product) return fail(too_large(qty, rate));
  return round2(*product);
}

CommandError sum_too_large_error() { return CommandError::invalid("A sum of amounts is too large to compute."); }

Result<AmountTable> item_amounts(const std::vector<AmountInput>& inputs) {
  AmountWalk walk(inputs);
  // Items may come in any order, as a summary pulls in its children itself. The first error ends
  // the whole run.
  for (std::size_t i = 0; i < inputs.size(); ++i) KV_TRY(walk.amount(i, 0));
  return walk.take();
}

AmountInput amount_input(const ItemRow& item) {
  return AmountInput{item.id, item.bill_id, item.parent_id, item.variation_id, item.qty_s, item.rate_s, item.is_summary};
}

Result<std::unordered_map<std::int32_t, BillTally>> bill_tallies(const std::vector<AmountInput>& inputs,
                                                                   const AmountTable& amounts) {
  std::unordered_map<std::int32_t, BillTally> tallies;
  for (const AmountInput& item : inputs) {
    BillTally& tally = tallies[item.bill_id];
    ++tally.items;
    // A summary counts as an item, but its amount already holds its children's, so adding it would
    // count them twice.
    if (item.is_summary) continue;
    if (auto found = amounts.find(item.id); found != amounts.end()) {
      tally.amount = KV_TRY(add(tally.amount, found->second));
    }
  }
  for (auto& [bill, tally] : tallies) tally.amount = round2(tally.amount);
  return tallies;
}

Result<LineSums> line_sums(const std::vector<AmountInput>& inputs) {
  LineSums sums;
  for (const AmountInput& item : inputs) KV_CHECK(add_to_sums(sums, item, 1));
  return sums;
}

// A negative sign takes the line out again, so sums can follow a change without a full pass. On an
// error the sums stay as they were.
Result<void> add_to_sums(LineSums& sums, const AmountInput& item, int sign) {
  if (item.is_summary) return ok();
  Decimal amount = KV_TRY(line_amount(item.qty_s, item.rate_s));
  Decimal& sum = item.variation_id ? sums.variations : sums.contract;
  if (sign < 0) {
    auto less = sum.checked_sub(amount);
    if (!less) return fail(sum_too_large());
    sum = *less;
    return ok();
  }
  sum = KV_TRY(add(sum, amount));
  return ok();
}

Result<BoqTotals> totals_from_sums(const LineSums& sums, const std::optional<Decimal>& baseline_sum) {
  BoqTotals totals;
  totals.from_baseline = baseline_sum.has_value();
  // A baseline replaces the contract lines' sum; the variations still come from the lines.
  totals.original = round2(baseline_sum ? *baseline_sum : sums.contract);
  totals.variations = round2(sums.variations);
  // Adds the rounded parts, so the three figures agree: a baseline of 100.006 shows as 100.01, and
  // with variations of 5.00 revised is 105.01.
  totals.revised = round2(KV_TRY(add(totals.original, totals.variations)));
  return totals;
}

Result<BoqTotals> boq_totals(const std::vector<AmountInput>& inputs, const std::optional<Decimal>& baseline_sum) {
  return totals_from_sums(KV_TRY(line_sums(inputs)), baseline_sum);
}

}  // namespace kv::boq
