/*
 * Works out the money lines of a payment application, both to date and for the certificate itself.
 * Figures come from one of three sources, tried in order: the issued lines, the texts of a stored
 * historical record, or quantities priced at their rates. The priced route takes ready-made
 * ValueSums when the application carries them and otherwise adds up its items; value_sums builds
 * those sums and move_value_sums keeps them current. certificate_lines builds on lines_to_date,
 * calling it again for the preceding certified or paid application. Amounts are rounded to two
 * places line by line, so later lines are computed from rounded ones.
 */
#include "domain/valuation/certificate.hpp"

#include <algorithm>

namespace kv {

namespace {

const Decimal kCertHundred(100);

Decimal pct_of(const Decimal& value, const Decimal& percent) { return value * percent / kCertHundred; }

// The gross is taken as stored and not added up again from the lines above it. The net is worked
// out only when the record has none.
LineAmounts hist_lines(const Hist& h) {
  LineAmounts out;
  out.a = parse_decimal_or_zero(h.wd);
  out.b = round2(parse_decimal_or_zero(h.vo) + parse_decimal_or_zero(h.claims));
  out.c = parse_decimal_or_zero(h.mos);
  out.d = parse_decimal_or_zero(h.gross);
  out.e = parse_decimal_or_zero(h.ret);
  out.f = parse_decimal_or_zero(h.adv);
  out.k = parse_decimal_or_zero(h.ded);
  out.hc = h.net ? parse_decimal_or_zero(*h.net) : round2(out.d - out.e - out.f - out.k);
  return out;
}

// The deductions to date: the nearest application, from `position` back, that
// has stored values or entered deductions decides; none decides: 0.
Decimal carried_deductions(const std::vector<PeriodInput>& applications, std::size_t position) {
  // Counts down on an unsigned index: the test reads i before lowering it, so the body runs from
  // `position` to 0 and stops without wrapping.
  for (std::size_t i = position + 1; i-- > 0;) {
    const PeriodInput& app = applications[i];
    // A historical record ends the search even when its deductions are 0; an entered figure on the
    // same application goes first.
    if (app.hist) return app.ded ? *app.ded : parse_decimal_or_zero(app.hist->ded);
    if (app.ded) return *app.ded;
  }
  return Decimal();
}

// 10^20 in units of 10^-8: well inside the 96 bits of a coefficient.
constexpr __int128 kExactSize = static_cast<__int128>(1'000'000'000'000'000'000) * 100'000'000 * 100;

// Indexed by 8 minus the scale, to bring a coefficient to units of 10^-8: 12.34 has coefficient
// 1234 and scale 2, so 1234 * 10^6 = 1'234'000'000.
constexpr std::int64_t kPow10[] = {1, 10, 100, 1'000, 10'000, 100'000, 1'000'000, 10'000'000, 100'000'000};

// Adds `sign` times the item's values on both bases to the sums; false when a
// value or the size leaves the range where the sums stay exact.
constexpr __int128 k63 = static_cast<__int128>(1) << 63;
constexpr __int128 k96 = static_cast<__int128>(1) << 96;

__int128 magnitude(__int128 v) { return v < 0 ? -v : v; }

// The item's value on one basis (as item_value gives it) in units of 10^-8,
// worked out on the coefficients; none unless it is exact at two to eight places.
std::optional<__int128> value_units(const ItemQuantities& quantities, const Decimal& rate, Which basis) {
  // A kept value replaces quantity times rate here just as in item_value; the two must choose
  // alike or the sums would differ from the item loop.
  const std::optional<Decimal>& kept = basis == Which::Sub ? quantities.sub_value : quantities.appr_value;
  if (kept) {
    if (kept->scale() < 2 || kept->scale() > 8) return std::nullopt;
    return kept->coefficient() * kPow10[8 - kept->scale()];
  }
  const Decimal& qty = basis == Which::Sub ? quantities.sub : quantities.appr;
  const int scale = qty.scale() + rate.scale();
  if (scale < 2 || scale > 8) return std::nullopt;
  // Two factors below 2^63 give a product below 2^126, so the signed 128-bit multiplication cannot
  // overflow.
  if (magnitude(qty.coefficient()) >= k63 || magnitude(rate.coefficient()) >= k63) return std::nullopt;
  const __int128 product = qty.coefficient() * rate.coefficient();
  if (magnitude(product) >= k96) return std::nullopt;  // the product would be rounded
  // The scale is at least 2, so the factor is at most 10^6 and the result stays under 2^116.
  return product * kPow10[8 - scale];
}

// On false the sums may already hold part of the item, so the caller must discard them.
bool add_values(ValueSums& sums, const PricedItem& item, const ItemQuantities& quantities, int sign) {
  for (Which basis : {Which::Sub, Which::Appr}) {
    const std::optional<__int128> value = value_units(quantities, item.rate, basis);
    if (!value) return false;
    const __int128 units = *value;
    const std::size_t b = basis == Which::Sub ? 0 : 1;
    __int128& sum = item.is_vo ? sums.variations[b] : sums.work[b];
    sum += sign * units;
    // `size` adds up magnitudes over both bases, so positive and negative values cannot cancel in
    // it. It therefore bounds every single sum, and keeping it under kExactSize keeps each sum
    // within a coefficient. Taking an item out lowers it again.
    sums.size += sign * (units < 0 ? -units : units);
    if (sums.size >= kExactSize) return false;
  }
  (item.is_vo ? sums.variation_items : sums.work_items) += sign;
  return true;
}

}  // namespace

// None means the values cannot be held exactly, not that there are none: without items the result
// is a set of zero sums. Summary rows and items without quantities are left out, as in the loop of
// lines_to_date.
std::optional<ValueSums> value_sums(const std::vector<PricedItem>& items, const QuantityMap& quantities) {
  ValueSums sums;
  try {
    for (std::size_t i = 0; i < items.size(); ++i) {
      const PricedItem& item = items[i];
      if (item.is_summary) continue;
      const std::optional<ItemQuantities> found = quantities.find_at(i, item.id);
      if (!found) continue;
      if (!add_values(sums, item, *found, 1)) return std::nullopt;
    }
  } catch (const DecimalOverflow&) {
    return std::nullopt;
  }
  return sums;
}

// Takes the old quantities out and puts the new ones in; a null pointer stands for no quantities
// on that side. `before` must be what was added earlier, under the same rate and is_vo, or the
// sums drift from the items.
bool move_value_sums(ValueSums& sums, const PricedItem& item, const ItemQuantities* before,
                     const ItemQuantities* after) {
  if (item.is_summary) return true;
  try {
    if (before && !add_values(sums, item, *before, -1)) return false;
    return !after || add_values(sums, item, *after, 1);
  } catch (const DecimalOverflow&) {
    return false;
  }
}

Decimal item_value(const ItemQuantities& quantities, const Decimal& rate, Which basis) {
  const std::optional<Decimal>& kept = basis == Which::Sub ? quantities.sub_value : quantities.appr_value;
  if (kept) return *kept;
  return (basis == Which::Sub ? quantities.sub : quantities.appr) * rate;
}

LineAmounts lines_to_date(const std::vector<PricedItem>& items, const std::vector<PeriodInput>& applications,
                          std::size_t position, Which basis, const TermsPercentages& pct, const Decimal& original_sum) {
  const PeriodInput& p = applications[position];
  if (p.issued) {
    LineAmounts out = basis == Which::Sub ? p.issued->applied : p.issued->certified;
    // These lines belong to a single certificate and not to the figures to date, so they are
    // cleared; certificate_lines returns them intact.
    out.g = out.h = out.i = out.j = Decimal();
    return out;
  }
  if (p.hist) return hist_lines(*p.hist);
  Decimal work;
  Decimal variations;
  if (p.sums) {
    // Exact sums equal those of the loop below; an empty one keeps its zero places.
    const std::size_t b = basis == Which::Sub ? 0 : 1;
    // The dereference relies on the size limit kept by add_values.
    if (p.sums->work_items > 0) work = *Decimal::from_parts(p.sums->work[b], 8);
    if (p.sums->variation_items > 0) variations = *Decimal::from_parts(p.sums->variations[b], 8);
  } else {
    for (std::size_t i = 0; i < items.size(); ++i) {
      const PricedItem& item = items[i];
      if (item.is_summary) continue;
      const std::optional<ItemQuantities> found = p.quantities.find_at(i, item.id);
      if (!found) continue;
      (item.is_vo ? variations : work) += item_value(*found, item.rate, basis);
    }
  }
  LineAmounts out;
  out.a = round2(work);
  out.b = round2(variations);
  // The approved figure is used on the Appr basis when there is one; otherwise both bases share
  // p.mos.
  out.c = round2(basis == Which::Appr && p.mos_appr ? *p.mos_appr : p.mos);
  out.d = round2(out.a + out.b + out.c);
  // Retention grows with the gross until it meets its limit. With an original sum of 1,000,000,
  // 10% retention and a 5% limit, a gross of 300,000 holds back 30,000, and one of 800,000 holds
  // back 50,000 instead of 80,000.
  out.e = round2(std::min(pct_of(out.d, pct.retention), pct_of(original_sum, pct.retention_limit)));
  // Recovery stops once the whole advance is recovered. With a 10% advance on 1,000,000 and 20%
  // recovery, a gross of 300,000 recovers 60,000, and one of 800,000 recovers 100,000 instead of
  // 160,000.
  out.f = round2(std::min(pct_of(original_sum, pct.advance), pct_of(out.d, pct.recovery)));
  out.k = carried_deductions(applications, position);
  out.hc = round2(out.d - out.e - out.f - out.k);
  return out;
}

LineAmounts certificate_lines(const std::vector<PricedItem>& items, const std::vector<PeriodInput>& applications,
                              std::size_t position, Which basis, const TermsPercentages& pct,
                              const Decimal& original_sum) {
  if (const PeriodInput& p = applications[position]; p.issued) {
    return basis == Which::Sub ? p.issued->applied : p.issued->certified;
  }
  LineAmounts out = lines_to_date(items, applications, position, basis, pct, original_sum);
  // Looks back for the nearest application that is certified or paid, skipping other statuses. Its
  // net is taken on the Appr basis even when this certificate is on Sub. With none found, g stays
  // zero and the whole net to date falls due.
  for (std::size_t i = position; i-- > 0;) {
    const std::string& status = applications[i].status;
    if (status == "certified" || status == "paid") {
      out.g = lines_to_date(items, applications, i, Which::Appr, pct, original_sum).hc;
      break;
    }
  }
  out.h = round2(out.hc - out.g);
  const PeriodInput& p = applications[position];
  // VAT stored with a historical record is used unchanged. Otherwise a net to date of 210,000
  // after 150,000 gives h = 60,000, and at 5% i = 3,000 and j = 63,000.
  out.i = p.hist && p.hist->vat ? parse_decimal_or_zero(*p.hist->vat) : round2(pct_of(out.h, pct.vat));
  out.j = round2(out.h + out.i);
  return out;
}

Lines lines_text(const LineAmounts& l) {
  auto t = [](const Decimal& v) { return decimal_text_2dp(v); };
  // The values are matched to the members of Lines by position, so this order must follow the
  // struct: hc comes before h, and k is last.
  return Lines{t(l.a), t(l.b), t(l.c), t(l.d), t(l.e), t(l.f), t(l.g), t(l.hc), t(l.h), t(l.i), t(l.j), t(l.k)};
}

Decimal outside_bills(const Decimal& certificate_total, const Decimal& bill_rows) {
  return round2(certificate_total - bill_rows);
}

std::string_view outside_bills_label(std::initializer_list<Decimal> amounts, std::size_t items) {
  // |amount| <= items × 0.005, compared doubled to stay in cents.
  const Decimal most = Decimal::from_c(static_cast<std::int64_t>(items));
  for (const Decimal& amount : amounts) {
    if (amount.abs() * Decimal(2) > most) return kOutsideBillsLabel;
  }
  return kRoundingLabel;
}

TermsPercentages terms_percentages(const Terms& terms) {
  return TermsPercentages{parse_decimal_or_zero(terms.retention_pct), parse_decimal_or_zero(terms.retention_limit_pct),
                          parse_decimal_or_zero(terms.advance_pct), parse_decimal_or_zero(terms.recovery_pct),
                          parse_decimal_or_zero(terms.vat_pct)};
}

// Percentages and days are replaced independently, so an issue that recorded just one of them
// takes the other from the live terms. Fields outside these two groups stay live.
Terms certificate_terms(const Terms& live, const std::optional<IssuedLines>& issued) {
  Terms out = live;
  if (!issued) return out;
  if (issued->terms) {
    const TermsPercentages& t = *issued->terms;
    out.retention_pct = decimal_text(t.retention);
    out.retention_limit_pct = decimal_text(t.retention_limit);
    out.advance_pct = decimal_text(t.advance);
    out.recovery_pct = decimal_text(t.recovery);
    out.vat_pct = decimal_text(t.vat);
  }
  if (issued->days) {
    out.ipa_days = issued->days->ipa;
    out.ipc_days = issued->days->ipc;
    out.pay_days = issued->days->pay;
  }
  return out;
}

}  // namespace kv
