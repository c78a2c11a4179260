/*
 * Turns plain application lines and bill figures into the two comparison views. forensic_view
 * pairs lines by item id, keeps those that changed and ranks them, while consolidated_view writes
 * bill rows and gathers sums per currency as it goes. Both compute in Decimal and make texts only
 * when a row or total is written. Both also compare a certificate's own total with the sum of the
 * items or bills and show the remainder as an extra row, which keeps the columns in step with the
 * totals.
 */
#include "domain/audit/comparisons.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "domain/valuation/certificate.hpp"

namespace kv::tasks {

namespace {

// One side of a compared item. The default, zero figures and an empty rate, stands for an item the
// application does not have.
struct Figures {
  Decimal qty;
  Decimal value;
  std::string rate;
};

Figures figures_of(const ForensicLine* line, bool certified) {
  if (!line) return {};
  return {parse_decimal_or_zero(certified ? line->appr : line->sub),
          parse_decimal_or_zero(certified ? line->appr_value : line->sub_value), line->rate};
}

// The exact sum of stored figures; beyond the decimal range it keeps the last sum it could make.
void add_to(Decimal& sum, const Decimal& x) {
  if (auto s = sum.checked_add(x)) sum = *s;
}

// Unlike add_to, a result beyond the decimal range becomes 0 here.
Decimal difference(const Decimal& b, const Decimal& a) { return b.checked_sub(a).value_or(Decimal()); }

}  // namespace

ForensicView forensic_view(std::string label_a, std::string label_b, const std::vector<ForensicLine>& a,
                           const std::vector<ForensicLine>& b, bool certified,
                           const std::optional<Decimal>& certificate_a, const std::optional<Decimal>& certificate_b) {
  // The maps point into a and b, which stay unchanged during the call. emplace keeps the first
  // line when an item id occurs twice.
  std::unordered_map<std::int32_t, const ForensicLine*> in_a, in_b;
  for (const ForensicLine& l : a) in_a.emplace(l.item_id, &l);
  for (const ForensicLine& l : b) in_b.emplace(l.item_id, &l);
  std::vector<std::int32_t> ids;
  std::unordered_set<std::int32_t> seen;
  // Walking A before B fixes the comparison order, and the set lets an item found in both enter
  // once, at its place in A.
  for (const auto* list : {&a, &b}) {
    for (const ForensicLine& l : *list) {
      if (!l.is_summary && seen.insert(l.item_id).second) ids.push_back(l.item_id);
    }
  }
  struct Ranked {
    Decimal size;  // |value change| rounded to cents
    ForensicRow row;
  };
  std::vector<Ranked> changed;
  Decimal total_a, total_b;
  Decimal rounded_a, rounded_b;  // the items' values as their rows show them
  for (std::int32_t id : ids) {
    auto fa = in_a.find(id), fb = in_b.find(id);
    const ForensicLine* la = fa == in_a.end() ? nullptr : fa->second;
    const ForensicLine* lb = fb == in_b.end() ? nullptr : fb->second;
    const Figures x = figures_of(la, certified), y = figures_of(lb, certified);
    add_to(total_a, x.value);
    add_to(total_b, y.value);
    // Summed apart from the exact totals because the two drift: three items of 0.004 give 0.012 in
    // total_a but 0.00 here, as each row shows 0.00.
    add_to(rounded_a, x.value.round_dp(2));
    add_to(rounded_b, y.value.round_dp(2));
    // Rates are compared as texts, so "1.5" against "1.50" counts as a change even when quantity
    // and value agree.
    if (x.qty == y.qty && x.value == y.value && x.rate == y.rate) continue;
    // B's wording wins when both have the item. One pointer is always set, since each id came from
    // one of the two lists.
    const ForensicLine& named = lb ? *lb : *la;
    // Rounded once from the exact values, so it can differ by a cent from the two values shown:
    // 10.004 and 20.006 appear as 10.00 and 20.01, but the change is 10.00.
    const Decimal change = difference(y.value, x.value).round_dp(2);
    changed.push_back({change.abs(), ForensicRow{id, named.reference, named.description, decimal_text(x.qty),
                                                 decimal_text(y.qty), decimal_text(difference(y.qty, x.qty)), x.rate,
                                                 y.rate, decimal_text_2dp(x.value), decimal_text_2dp(y.value),
                                                 decimal_text_2dp(change)}});
  }
  // Replaced only after the loop, so the certificate's figure is not added to the items' sums.
  if (certificate_a) total_a = *certificate_a;
  if (certificate_b) total_b = *certificate_b;
  std::stable_sort(changed.begin(), changed.end(), [](const Ranked& l, const Ranked& r) { return l.size > r.size; });
  ForensicView view{std::move(label_a), std::move(label_b), {}, decimal_text_2dp(total_a), decimal_text_2dp(total_b),
                    decimal_text_2dp(difference(total_b, total_a))};
  for (Ranked& r : changed) view.rows.push_back(std::move(r.row));
  // What a certificate's total holds beyond its items' rounded values (the
  // cents of its one rounding of the whole) stands in a row of its own, so the
  // rows add up to the totals.
  const Decimal rest_a = certificate_a ? outside_bills(total_a, rounded_a) : Decimal();
  const Decimal rest_b = certificate_b ? outside_bills(total_b, rounded_b) : Decimal();
  // A remainder on one side is enough for the row; a side without a certificate shows 0.00 in it.
  if (!rest_a.is_zero() || !rest_b.is_zero()) {
    view.rows.push_back(ForensicRow{0, "", std::string(outside_bills_label({rest_a, rest_b}, ids.size())), "", "", "", "", "",
                                    decimal_text_2dp(rest_a), decimal_text_2dp(rest_b),
                                    decimal_text_2dp(difference(rest_b, rest_a))});
  }
  return view;
}

std::string certified_share_text(const Decimal& certified, const Decimal& revised) {
  // Also keeps a zero divisor away from the division below.
  if (revised.round_dp(2).is_zero()) return "0";
  // Multiplied before dividing so that the one rounding falls on the percentage: 453 of 1000 gives
  // 45300 / 1000 = 45.3. An overflow in either step gives "0".
  auto hundred = certified.checked_mul(Decimal(100));
  auto share = hundred ? hundred->checked_div(revised, 1) : std::nullopt;
  return share ? decimal_text(*share) : "0";
}

ConsolidatedView consolidated_view(const std::vector<ConsolidatedProject>& projects) {
  struct Sums {
    Decimal original, variations, revised, certified;
  };
  auto row = [](std::string project, std::string currency, std::string bill, const Sums& s) {
    return ConsolidatedRow{std::move(project),           std::move(currency),          std::move(bill),
                           decimal_text_2dp(s.original), decimal_text_2dp(s.variations), decimal_text_2dp(s.revised),
                           decimal_text_2dp(s.certified), certified_share_text(s.certified, s.revised)};
  };
  ConsolidatedView view;
  std::map<std::string, Sums> by_currency;  // byte order of the currency text
  for (const ConsolidatedProject& p : projects) {
    Decimal bills_certified;
    for (const ConsolidatedBill& b : p.bills) {
      // The currency's entry is made by its first bill, so a project with no bills and no
      // remainder adds no total line.
      Sums& total = by_currency[p.currency];
      const Sums s{difference(b.revised, b.variations), b.variations, b.revised, b.certified};
      add_to(total.original, s.original);
      add_to(total.variations, s.variations);
      add_to(total.revised, s.revised);
      add_to(total.certified, s.certified);
      add_to(bills_certified, s.certified);
      view.rows.push_back(row(p.code, p.currency, b.label, s));
    }
    if (!p.certified_total) continue;
    if (const Decimal rest = outside_bills(*p.certified_total, bills_certified); !rest.is_zero()) {
      // The remainder joins the currency's certified sum as well as the rows, so the certified
      // column still adds up. Its row has no revised amount, hence a share of "0".
      add_to(by_currency[p.currency].certified, rest);
      view.rows.push_back(row(p.code, p.currency, std::string(outside_bills_label({rest}, p.items)), Sums{{}, {}, {}, rest}));
    }
  }
  // The share is worked out anew from the sums, not averaged: 50 of 100 and 0 of 300 give 12.5,
  // not 25.
  for (const auto& [currency, sums] : by_currency) view.totals.push_back(row("Total", currency, "", sums));
  return view;
}

}  // namespace kv::tasks
