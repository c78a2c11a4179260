// The quotation comparison: plugs, discounts, lowest marks, the view and list
// row of a package, the rates an adoption writes, and demo prices.
#include <gtest/gtest.h>

#include <sstream>

#include "domain/pricing/quotes.hpp"

namespace kv::pricing {
namespace {


// Rates of one line as "5 4.5 -": a "-" is an unpriced cell.
std::vector<std::optional<Decimal>> row(std::string_view text) {
  // Reading cell by cell through a stream means an empty text gives an empty row. The "no
  // suppliers" case relies on that, since its rate lists must have no cells at all rather than
  // unpriced ones.
  std::vector<std::optional<Decimal>> out;
  std::istringstream in{std::string(text)};
  for (std::string cell; in >> cell;) out.push_back(cell == "-" ? std::nullopt : std::optional(d(cell)));
  return out;
}

std::vector<Decimal> decimals(std::initializer_list<const char*> texts) {
  std::vector<Decimal> out;
  for (const char* t : texts) out.push_back(d(t));
  return out;
}

// Each supplier as "quoted/plugged/normalised/plugs", joined by spaces.
std::string supplier_texts(const QuoteTotals& t) {
  // The fourth figure is the number of plugged lines, so a zero plugged amount can still be told
  // from a line that was not plugged.
  std::string out;
  for (const SupplierTotals& s : t.suppliers) {
    if (!out.empty()) out += " ";
    out += decimal_text_2dp(s.quoted) + "/" + decimal_text_2dp(s.plugged) + "/" + decimal_text_2dp(s.normalised) +
           "/" + std::to_string(s.plugs);
  }
  return out;
}

// One mark per line with no separator: the index of the cheapest supplier, or "n" where nobody
// priced the line. "11n" reads as supplier 1, supplier 1, none, which is clear only while the
// indexes have one digit.
std::string lows(const QuoteTotals& t) {
  std::string out;
  for (const auto& low : t.line_lowest) out += low ? std::to_string(*low) : std::string("n");
  return out;
}

// A gap is plugged with the highest rate quoted on that line. In the worked example the first
// supplier lacks line two, so it gets 3.333 x 2.6 = 8.6658, rounded to 8.67. The second quotes
// 45.00 + 8.33 = 53.33, and 10 % off leaves 48.00, the lowest total. The third line has no rate
// from anybody, so it is not plugged and adds nothing.
TEST(QuoteTotals, PlugsDiscountsAndLowestMarks) {
  struct Case {
    const char* name;
    std::vector<Decimal> qty;
    std::vector<std::vector<std::optional<Decimal>>> rates;
    std::vector<Decimal> discounts;
    const char* suppliers;
    const char* line_lowest;
    std::optional<std::size_t> lowest;
  };
  // The cases together fix who may be lowest: a supplier whose quoted amount is above zero,
  // compared by the discounted total including plugs. A quoted amount of zero or less rules a
  // supplier out, yet a discount of 150 % may take the total to -5.00 and still win. Ties go to
  // the earlier supplier.
  const Case cases[] = {
      {"worked example",
       decimals({"10", "3.333", "2"}),
       {row("5 4.5 -"), row("- 2.5 2.6"), row("- - -")},
       decimals({"0", "10", "0"}),
       "50.00/8.67/58.67/1 53.33/0.00/48.00/0 8.67/50.00/58.67/1",
       "11n",
       1},
      {"nobody priced: no plug, no lowest", decimals({"4"}), {row("- -")}, decimals({"0", "0"}),
       "0.00/0.00/0.00/0 0.00/0.00/0.00/0", "n", std::nullopt},
      {"no suppliers", decimals({"1", "2"}), {row(""), row("")}, {}, "", "nn", std::nullopt},
      {"a supplier of plugs only is never lowest", decimals({"1", "1"}), {row("10 -"), row("10 -")},
       decimals({"0", "0"}), "20.00/0.00/20.00/0 0.00/20.00/20.00/2", "00", 0},
      {"plug-only supplier cheapest after discount still not lowest", decimals({"1"}), {row("10 -")},
       decimals({"0", "50"}), "10.00/0.00/10.00/0 0.00/10.00/5.00/1", "0", 0},
      {"equal rates and totals: the earlier supplier", decimals({"2"}), {row("3 3")}, decimals({"0", "0"}),
       "6.00/0.00/6.00/0 6.00/0.00/6.00/0", "0", 0},
      {"1.5 equals 1.50", decimals({"1"}), {row("1.50 1.5")}, decimals({"0", "0"}),
       "1.50/0.00/1.50/0 1.50/0.00/1.50/0", "0", 0},
      {"zero is a price and competes", decimals({"1", "1"}), {row("0 5"), row("2 1")}, decimals({"0", "0"}),
       "2.00/0.00/2.00/0 6.00/0.00/6.00/0", "01", 0},
      {"each product rounded before adding", decimals({"1"}), {row("0.005")}, decimals({"0"}), "0.01/0.00/0.01/0",
       "0", 0},
      {"three products of 0.004 add nothing", decimals({"1", "1", "1"}), {row("0.004"), row("0.004"), row("0.004")},
       decimals({"0"}), "0.00/0.00/0.00/0", "000", std::nullopt},
      {"discount 100 and above", decimals({"1"}), {row("10 10")}, decimals({"100", "150"}),
       "10.00/0.00/0.00/0 10.00/0.00/-5.00/0", "0", 1},
      {"single supplier", decimals({"2", "1"}), {row("4"), row("-")}, decimals({"0"}), "8.00/0.00/8.00/0", "0n", 0},
      {"short rate lists and missing lines are unpriced", decimals({"1", "1"}), {row("7")}, decimals({"0", "0"}),
       "7.00/0.00/7.00/0 0.00/7.00/7.00/1", "0n", 0},
      {"negative amounts never lowest", decimals({"-1"}), {row("5")}, decimals({"0"}), "-5.00/0.00/-5.00/0", "0",
       std::nullopt},
  };
  for (const Case& c : cases) {
    auto totals = quote_totals(c.qty, c.rates, c.discounts);
    ASSERT_TRUE(totals) << c.name;
    EXPECT_EQ(supplier_texts(*totals), c.suppliers) << c.name;
    EXPECT_EQ(lows(*totals), c.line_lowest) << c.name;
    EXPECT_EQ(totals->lowest, c.lowest) << c.name;
  }
}

TEST(QuoteTotals, BeyondTheDecimalRangeIsInvalidNotACrash) {
  // The value 7e28 itself can be held but twice that cannot, so each set fails at a different
  // step: multiplying, adding two products that fit alone, and a discount of -900 %, which makes
  // the total ten times as large.
  const Decimal huge = d("70000000000000000000000000000");
  for (const auto& [qty, rates, discounts] :
       std::vector<std::tuple<std::vector<Decimal>, std::vector<std::vector<std::optional<Decimal>>>,
                              std::vector<Decimal>>>{
           {{huge}, {{huge}}, {d("0")}},               // the product
           {{huge, huge}, {{d("1")}, {d("1")}}, {d("0")}},  // the sum
           {{d("1")}, {{huge}}, {d("-900")}},          // the discounted total
       }) {
    auto totals = quote_totals(qty, rates, discounts);
    ASSERT_FALSE(totals);
    EXPECT_EQ(totals.error().message, "The quotation totals are too large to compute.");
  }
}

// Stored figures are ten-thousandths: a quantity of 100000 is 10, a rate of 125000 is 12.5 and a
// discount of 100000 is 10 %. Supplier ids 7 and 3 are deliberately not in ascending order, so a
// mix-up of id, index and sorted order shows in the tests.
PackageData example_data() {
  PackageData data;
  data.header = PackageInput{9, "Tiling", "", "open", 12};
  data.suppliers = {{7, "A", std::nullopt, 0, ""}, {3, "B", 5, 100000, "incl. VAT"}};
  data.lines = {{21, 101, std::string("1.1"), "Floor tiles", "m2", 100000, 125000},
                {22, std::nullopt, std::nullopt, "Skirting", "m", 25000, std::nullopt}};
  data.prices = {{price_key(21, 7), 50000}, {price_key(21, 3), 45000}, {price_key(22, 7), std::nullopt},
                 {price_key(22, 99), 10000}};
  return data;
}

TEST(PackageView, TextsIndexesAndRows) {
  PackageView view = *package_view(example_data());
  ASSERT_EQ(view.lines.size(), 2u);
  const QuoteLine& tiles = view.lines[0];
  EXPECT_EQ(tiles.qty, "10");
  EXPECT_EQ(tiles.boq_rate, "12.5");
  EXPECT_EQ(tiles.item_ref, "1.1");
  // Rates stand in the order of the supplier list, not of the ids: supplier 7 first, then supplier
  // 3.
  EXPECT_EQ(tiles.rates, (std::vector<std::optional<std::string>>{"5", "4.5"}));
  EXPECT_EQ(tiles.lowest, 1);  // an index into the rates, not the supplier id 3
  const QuoteLine& skirting = view.lines[1];
  EXPECT_EQ(skirting.item_ref, std::nullopt);
  EXPECT_EQ(skirting.boq_rate, std::nullopt);
  EXPECT_EQ(skirting.rates, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
  EXPECT_EQ(skirting.lowest, std::nullopt);
  EXPECT_EQ(view.suppliers[1].input.discount_pct, "10");
  // 10 x 4.5 = 45.00, less 10 %, against 50.00 from the other supplier. The unpriced skirting line
  // adds nothing to either.
  EXPECT_EQ(view.suppliers[1].normalised, "40.50");
  EXPECT_TRUE(view.suppliers[1].lowest);
  EXPECT_FALSE(view.suppliers[0].lowest);

  PackageRow r = package_row(view);
  EXPECT_EQ(r.lowest, "B");
  EXPECT_EQ(r.lowest_total, "40.50");
  EXPECT_EQ(r.recommended, std::nullopt);  // 12 is no current supplier
  EXPECT_EQ(r.suppliers, 2);
  EXPECT_EQ(r.lines, 2);
  // The row takes the recommended name by looking the id up among the view's suppliers, so
  // changing the id on the view is enough to change the row.
  view.package.recommended = 7;
  EXPECT_EQ(package_row(view).recommended, "A");

  // A supplier without any lines totals 0.00, and a zero total must not be shown as the lowest
  // offer.
  PackageData empty;
  empty.header = PackageInput{4, "Empty", "", "open", std::nullopt};
  empty.suppliers = {{1, "A", std::nullopt, 0, ""}};
  PackageView none = *package_view(empty);
  EXPECT_EQ(none.suppliers[0].quoted, "0.00");
  EXPECT_FALSE(none.suppliers[0].lowest);
  EXPECT_EQ(package_row(none).lowest, std::nullopt);
}

TEST(AdoptedRates, MarkupToFourPlacesSkippingWhatCannotBeAdopted) {
  auto line = [](std::optional<std::int32_t> item, std::vector<std::optional<std::string>> rates) {
    QuoteLine l;
    l.item_id = item;
    l.rates = std::move(rates);
    return l;
  };
  PackageView view;
  // Each line tries one obstacle: the second has no BOQ item, the third no rate from the first
  // supplier, the fourth a rate that is not a number, and the fifth no cell for the second
  // supplier. The last repeats item 1 to show that both rates are kept, in line order.
  view.lines = {line(1, {"33.3333", "1"}), line(std::nullopt, {"5", "5"}), line(2, {std::nullopt, "2"}),
                line(3, {"abc", "3"}), line(4, {"100"}), line(1, {"12", "4"})};
  struct Case {
    const char* markup;
    std::size_t position;
    const char* expected;
  };
  // The markup is a percentage on top of the rate, rounded to four places with trailing zeros
  // dropped: 33.3333 x 1.125 = 37.4999625 becomes 37.5, and 33.3333 x 1.1 = 36.66663 becomes
  // 36.6666. At -100 the rate is a written 0, not a skipped line.
  const Case cases[] = {
      {"12.5", 0, "1=37.5 4=112.5 1=13.5"},
      {"0", 0, "1=33.3333 4=100 1=12"},
      {"-100", 0, "1=0 4=0 1=0"},
      {"10", 0, "1=36.6666 4=110 1=13.2"},
      {"0", 1, "1=1 2=2 3=3 1=4"},
  };
  for (const Case& c : cases) {
    auto rates = adopted_rates(view, c.position, d(c.markup));
    ASSERT_TRUE(rates) << c.markup;
    std::string out;
    for (const AdoptedRate& r : *rates) out += (out.empty() ? "" : " ") + std::to_string(r.item_id) + "=" + r.rate;
    EXPECT_EQ(out, c.expected) << c.markup << " at " << c.position;
  }
  // One rate out of range fails the whole adoption with an error, unlike the unusable lines above,
  // which are left out quietly.
  PackageView dear;
  dear.lines = {line(1, {"1000"})};
  auto huge = adopted_rates(dear, 0, d("70000000000000000000000000000"));
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message, "The adopted rates are too large to compute.");
}

TEST(DemoPrices, EveryLineAndSupplierFromTheirIds) {
  // Only ids are set, because the demo rate comes from them alone: 31 times the line id plus 17
  // times the supplier id, modulo 900, plus 50. The edits run line by line, with the suppliers in
  // the given order inside a line.
  PackageView view;
  view.lines.resize(2);
  view.lines[0].id = 1;
  view.lines[1].id = 40;
  const auto edits = demo_price_edits(view, {2, 5});
  ASSERT_EQ(edits.size(), 4u);
  EXPECT_EQ(edits[0].rate, "115");  // 31 + 34 + 50
  EXPECT_EQ(edits[1].supplier_id, 5);
  EXPECT_EQ(edits[1].rate, "166");  // 31 + 85 + 50
  EXPECT_EQ(edits[2].line_id, 40);
  EXPECT_EQ(edits[3].rate, "475");  // (1240 + 85) mod 900 + 50
}

}  // namespace
}  // namespace kv::pricing
