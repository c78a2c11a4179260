#pragma once
// The payment certificate of one application: the twelve lettered lines from
// the cumulative quantities, materials on site, deductions and the terms'
// percentages, or from the stored values of an imported past certificate.
// Pure arithmetic on values the caller owns; it never fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/decimal.hpp"
#include "base/describe.hpp"
#include "domain/valuation/quantities.hpp"
#include "domain/valuation/terms.hpp"

namespace kv {

// The quantity column of an application: applied (the contractor's claim) or
// certified (the engineer's).
enum class Which { Sub, Appr };

// The stored totals of a certificate issued before the project came into the
// system, kept as the texts that were entered (read as numbers only here).
struct Hist {
  std::string wd;
  std::string vo;
  std::string claims;
  std::string mos;
  std::string gross;
  std::string ret;
  std::string adv;
  std::string ded;
  std::optional<std::string> net;
  std::optional<std::string> vat;
};

// The value to date of one item on one basis, before rounding: its kept
// amount, else the quantity at the rate.
Decimal item_value(const ItemQuantities& quantities, const Decimal& rate, Which basis);

// The values to date of an application's items summed on both bases (work
// and variations apart, summary items left out), kept beside its quantities
// so that its lines need not visit every item. Held as whole numbers of
// 10^-8, and only while exact: every value at two to eight places and the sum
// of their sizes below 10^20.
struct ValueSums {
  __int128 work[2] = {0, 0};  // by basis: applied, certified
  __int128 variations[2] = {0, 0};
  std::int64_t work_items = 0;  // the items with quantities in each sum
  std::int64_t variation_items = 0;
  __int128 size = 0;  // the sum of every value's size, both bases
};

struct PricedItem;

// The sums of `quantities` over `items`; none when they would not be exact.
std::optional<ValueSums> value_sums(const std::vector<PricedItem>& items, const QuantityMap& quantities);

// Moves the sums from an item's quantities `before` to `after` (null: no row
// of quantities); false when they would no longer be exact, and the caller
// drops them.
bool move_value_sums(ValueSums& sums, const PricedItem& item, const ItemQuantities* before,
                     const ItemQuantities* after);

struct LineAmounts {
  Decimal a, b, c, d, e, f, g, hc, h, i, j, k;
};

// The terms' percentages, 10 meaning ten per cent.
struct TermsPercentages {
  Decimal retention;
  Decimal retention_limit;
  Decimal advance;
  Decimal recovery;
  Decimal vat;
};

// The day counts of the terms a certificate's dates are worked out with.
struct TermDays {
  std::int32_t ipa = 0;
  std::int32_t ipc = 0;
  std::int32_t pay = 0;
};

// The lines of a certificate as it was issued, on both bases, with the
// original contract sum its caps used, the terms' percentages its lines
// were worked out with and the day counts its dates were (none for a
// certificate kept before they were).
// Kept from certification until the application is reopened; a past
// certificate keeps them from the day it was entered.
struct IssuedLines {
  LineAmounts applied;
  LineAmounts certified;
  Decimal original_sum;
  std::optional<TermsPercentages> terms;
  std::optional<TermDays> days;
};

// What the arithmetic needs of one application.
struct PeriodInput {
  std::string status;
  std::optional<Hist> hist;
  QuantityMap quantities;
  Decimal mos;
  std::optional<Decimal> mos_appr;
  std::optional<Decimal> ded;
  std::optional<IssuedLines> issued;  // a certificate that keeps the figures it was issued with
  // When present, value_sums of the quantities over the items the lines are
  // given: the lines take A and B from them.
  std::optional<ValueSums> sums;
};

// What the arithmetic needs of one BOQ item.
struct PricedItem {
  Decimal rate;
  std::int32_t id = 0;
  bool is_summary = false;
  bool is_vo = false;
};

// The lines as money texts (two places, "0.00" for zero, never "-0.00").
struct Lines {
  std::string a, b, c, d, e, f, g, hc, h, i, j, k;
};


// A to F, Hc and K of the application at `position` (G, H, I, J zero). A and B
// round their exact sums once; K is the deductions carried forward from the
// nearest application that decides them. An application with stored values
// takes its lines from them on either basis; an issued certificate takes its
// issued lines.
LineAmounts lines_to_date(const std::vector<PricedItem>& items, const std::vector<PeriodInput>& applications,
                          std::size_t position, Which basis, const TermsPercentages& pct, const Decimal& original_sum);

// Every line: G is Hc (certified basis) of the nearest earlier certified or paid
// application, H = Hc − G, I the VAT on H (or a history certificate's own VAT),
// J = H + I. An issued certificate answers its issued lines as they stand.
// `position` must index `applications`.
LineAmounts certificate_lines(const std::vector<PricedItem>& items, const std::vector<PeriodInput>& applications,
                              std::size_t position, Which basis, const TermsPercentages& pct,
                              const Decimal& original_sum);

Lines lines_text(const LineAmounts& lines);

// The row of every bill table that carries, beneath the bill rows, what a
// certificate's total holds beyond them (materials on site, a past
// certificate's stored totals, the cents by which the items' rounded values
// part from the certificate's one rounding of the whole), so that the table's
// total is the certificate's own figure. It is value only: no BOQ amount.
inline constexpr std::string_view kOutsideBillsLabel = "Value certified outside the BOQ bills";

// That row's amount: the certificate's figure less the bill rows' sum, to cents.
Decimal outside_bills(const Decimal& certificate_total, const Decimal& bill_rows);

// The name of that row when all it holds is the cents of rounding.
inline constexpr std::string_view kRoundingLabel = "Rounding of certified amounts";

// kRoundingLabel when every amount of the row is within what `items` values,
// each rounded to cents, can part from one rounding of their sum (half a cent
// each), else kOutsideBillsLabel.
std::string_view outside_bills_label(std::initializer_list<Decimal> amounts, std::size_t items);

// The five percentages of the terms; a text that does not read counts as 0.
TermsPercentages terms_percentages(const Terms& terms);

// The terms a certificate is read with: `live` with the percentages and day
// counts it was issued with put in, those it keeps (all of `live` when none).
Terms certificate_terms(const Terms& live, const std::optional<IssuedLines>& issued);

template <>
struct Describe<Lines> {
  static constexpr std::string_view path = "domain::valuation::Lines";
  static constexpr auto fields =
      std::tuple{Field{"a", &Lines::a}, Field{"b", &Lines::b},   Field{"c", &Lines::c}, Field{"d", &Lines::d},
                 Field{"e", &Lines::e}, Field{"f", &Lines::f},   Field{"g", &Lines::g}, Field{"hc", &Lines::hc},
                 Field{"h", &Lines::h}, Field{"i", &Lines::i},   Field{"j", &Lines::j}, Field{"k", &Lines::k}};
};

template <>
struct Describe<Hist> {
  static constexpr std::string_view path = "domain::valuation::Hist";
  static constexpr auto fields =
      std::tuple{Field{"wd", &Hist::wd},       Field{"vo", &Hist::vo},   Field{"claims", &Hist::claims},
                 Field{"mos", &Hist::mos},     Field{"gross", &Hist::gross}, Field{"ret", &Hist::ret},
                 Field{"adv", &Hist::adv},     Field{"ded", &Hist::ded},
                 Field{"net", &Hist::net, {.optional = true}}, Field{"vat", &Hist::vat, {.optional = true}}};
};

}  // namespace kv
