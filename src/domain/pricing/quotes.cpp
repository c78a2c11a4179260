/*
 * Compares the quotations of a package's suppliers and derives what is shown or adopted from the
 * result. package_view turns the stored integers into Decimals, lets quote_totals do the
 * arithmetic, then writes texts and lowest marks into the view. The list row, the adopted rates
 * and the demo prices are read from such a finished view, not from stored data. Supplier order
 * ties it together: one index selects a supplier's discount, totals and entry in each line's
 * rates.
 */
#include "domain/pricing/quotes.hpp"

#include <utility>

namespace kv::pricing {

namespace {

constexpr std::string_view kTotalsTooLarge = "The quotation totals are too large to compute.";
constexpr std::string_view kRatesTooLarge = "The adopted rates are too large to compute.";

// round2(a × b) added to `sum`; none when a step leaves the range.
std::optional<Decimal> add_product(const Decimal& sum, const Decimal& a, const Decimal& b) {
  // Each product is rounded before it is added, so 1.2 × 2.33 = 2.796 enters the sum as 2.80.
  auto product = a.checked_mul(b);
  if (!product) return std::nullopt;
  return sum.checked_add(product->round_dp(2));
}

std::optional<std::string> scaled_text(const std::optional<std::int64_t>& value) {
  if (!value) return std::nullopt;
  return scaled_text_from_s(*value);
}

}  // namespace

Result<QuoteTotals> quote_totals(const std::vector<Decimal>& quantities,
                                 const std::vector<std::vector<std::optional<Decimal>>>& rates,
                                 const std::vector<Decimal>& discounts) {
  const std::size_t n = discounts.size();
  QuoteTotals out;
  out.suppliers.resize(n);
  out.line_lowest.reserve(quantities.size());
  // Static, like kNone below, because references to them are handed out: a short or absent row
  // reads as not priced without a copy.
  static const std::vector<std::optional<Decimal>> kUnpriced;
  for (std::size_t line = 0; line < quantities.size(); ++line) {
    const auto& row = line < rates.size() ? rates[line] : kUnpriced;
    auto rate_of = [&](std::size_t i) -> const std::optional<Decimal>& {
      static const std::optional<Decimal> kNone;
      return i < row.size() ? row[i] : kNone;
    };
    // The first pass finds the line's highest and lowest rate, which the second needs before it
    // can fill gaps. With quantity 10 and rates 5, none, 7 the plug is 7 and the lowest index 0;
    // the second supplier gets 70.00 plugged and one plug.
    std::optional<Decimal> plug;
    std::optional<std::size_t> lowest;
    for (std::size_t i = 0; i < n; ++i) {
      const auto& r = rate_of(i);
      if (!r) continue;
      if (!plug || *r > *plug) plug = *r;
      // The strict comparison keeps the earlier supplier on a tie.
      if (!lowest || *r < *rate_of(*lowest)) lowest = i;
    }
    // Pushed before the skip below, so that a line nobody priced still has its entry and later
    // indexes stay aligned with the lines.
    out.line_lowest.push_back(lowest);
    if (!plug) continue;
    const Decimal& q = quantities[line];
    for (std::size_t i = 0; i < n; ++i) {
      SupplierTotals& s = out.suppliers[i];
      const auto& r = rate_of(i);
      auto sum = r ? add_product(s.quoted, q, *r) : add_product(s.plugged, q, *plug);
      if (!sum) return fail(CommandError::invalid(kTotalsTooLarge));
      if (r) {
        s.quoted = *sum;
      } else {
        s.plugged = *sum;
        ++s.plugs;
      }
    }
  }
  const Decimal hundred(100);
  for (std::size_t i = 0; i < n; ++i) {
    SupplierTotals& s = out.suppliers[i];
    // A failed step leaves an empty optional that passes down to the one test of `net`. With 100
    // quoted, 70 plugged and a discount of 2.5, the factor is 0.975 and the normalised total
    // 165.75.
    auto share = discounts[i].checked_div(hundred);
    auto factor = share ? Decimal(1).checked_sub(*share) : std::nullopt;
    auto gross = s.quoted.checked_add(s.plugged);
    auto net = factor && gross ? gross->checked_mul(*factor) : std::nullopt;
    if (!net) return fail(CommandError::invalid(kTotalsTooLarge));
    s.normalised = net->round_dp(2);
    // Without the test on `quoted`, a supplier whose total is made only of plugs could win through
    // its discount.
    if (s.quoted > Decimal() && (!out.lowest || s.normalised < out.suppliers[*out.lowest].normalised)) out.lowest = i;
  }
  return out;
}

Result<PackageView> package_view(const PackageData& data) {
  PackageView view;
  view.package = data.header;
  std::vector<Decimal> quantities;
  std::vector<std::vector<std::optional<Decimal>>> rates;
  std::vector<Decimal> discounts;
  quantities.reserve(data.lines.size());
  rates.reserve(data.lines.size());
  discounts.reserve(data.suppliers.size());
  for (const StoredSupplier& s : data.suppliers) discounts.push_back(Decimal::from_s(s.discount_pct_s));
  view.lines.reserve(data.lines.size());
  for (const StoredLine& stored : data.lines) {
    QuoteLine line;
    line.id = stored.id;
    line.item_id = stored.item_id;
    line.item_ref = stored.item_ref;
    line.description = stored.description;
    line.unit = stored.unit;
    line.qty = scaled_text_from_s(stored.qty_s);
    line.boq_rate = scaled_text(stored.item_rate_s);
    quantities.push_back(Decimal::from_s(stored.qty_s));
    // The Decimal row and the line's texts are filled in the same supplier loop, so the lowest
    // index found on the one is valid for the other.
    auto& row = rates.emplace_back();
    row.reserve(data.suppliers.size());
    line.rates.reserve(data.suppliers.size());
    for (const StoredSupplier& s : data.suppliers) {
      auto found = data.prices.find(price_key(stored.id, s.id));
      // A cell without a price row and one stored with a NULL rate both become not priced.
      std::optional<std::int64_t> rate_s = found == data.prices.end() ? std::nullopt : found->second;
      row.push_back(rate_s ? std::optional<Decimal>(Decimal::from_s(*rate_s)) : std::nullopt);
      line.rates.push_back(scaled_text(rate_s));
    }
    view.lines.push_back(std::move(line));
  }
  const QuoteTotals totals = KV_TRY(quote_totals(quantities, rates, discounts));
  for (std::size_t i = 0; i < view.lines.size(); ++i) {
    if (auto low = totals.line_lowest[i]) view.lines[i].lowest = static_cast<std::int32_t>(*low);
  }
  view.suppliers.reserve(data.suppliers.size());
  for (std::size_t i = 0; i < data.suppliers.size(); ++i) {
    const StoredSupplier& s = data.suppliers[i];
    const SupplierTotals& t = totals.suppliers[i];
    // An empty `totals.lowest` equals no index, so no supplier is marked when none has a quoted
    // sum above zero.
    view.suppliers.push_back(SupplierView{
        SupplierInput{s.id, s.name, s.subcontractor_id, scaled_text_from_s(s.discount_pct_s), s.notes},
        decimal_text_2dp(t.quoted), decimal_text_2dp(t.plugged), decimal_text_2dp(t.normalised), t.plugs,
        totals.lowest == i});
  }
  return view;
}

PackageRow package_row(const PackageView& view) {
  PackageRow row;
  row.id = view.package.id.value_or(0);
  row.name = view.package.name;
  row.status = view.package.status;
  row.suppliers = static_cast<std::int32_t>(view.suppliers.size());
  row.lines = static_cast<std::int32_t>(view.lines.size());
  for (const SupplierView& s : view.suppliers) {
    if (s.lowest && !row.lowest) {
      row.lowest = s.input.name;
      row.lowest_total = s.normalised;
    }
    // The recommendation must be present before ids are compared: two empty optionals are equal,
    // and a supplier without an id would otherwise match.
    if (view.package.recommended && s.input.id == view.package.recommended && !row.recommended) {
      row.recommended = s.input.name;
    }
  }
  return row;
}

Result<std::vector<AdoptedRate>> adopted_rates(const PackageView& view, std::size_t position, const Decimal& markup) {
  // The factor is the same for each line, so it is worked out once: a markup of 10 gives 1.1, and
  // a rate of 12.5 becomes 13.75.
  auto share = markup.checked_div(Decimal(100));
  auto factor = share ? Decimal(1).checked_add(*share) : std::nullopt;
  if (!factor) return fail(CommandError::invalid(kRatesTooLarge));
  std::vector<AdoptedRate> out;
  for (const QuoteLine& line : view.lines) {
    if (!line.item_id || position >= line.rates.size() || !line.rates[position]) continue;
    auto rate = parse_decimal(*line.rates[position]);
    if (!rate) continue;
    auto value = rate->checked_mul(*factor);
    if (!value) return fail(CommandError::invalid(kRatesTooLarge));
    out.push_back(AdoptedRate{*line.item_id, decimal_text(value->round_dp(4))});
  }
  return out;
}

std::vector<PriceEdit> demo_price_edits(const PackageView& view, const std::vector<std::int32_t>& supplier_ids) {
  std::vector<PriceEdit> out;
  out.reserve(view.lines.size() * supplier_ids.size());
  for (const QuoteLine& line : view.lines) {
    // Widened to 64 bits so that the products below cannot overflow.
    const std::int64_t line_id = line.id.value_or(0);
    for (std::int32_t supplier : supplier_ids) {
      const std::int64_t rate = (line_id * 31 + std::int64_t{supplier} * 17) % 900 + 50;
      out.push_back(PriceEdit{static_cast<std::int32_t>(line_id), supplier, std::to_string(rate)});
    }
  }
  return out;
}

}  // namespace kv::pricing
