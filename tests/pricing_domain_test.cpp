// The costing of rate-analysis lines, analysis totals, the percentage input
// and the tender cascade, on exact decimals.
#include <gtest/gtest.h>

#include "domain/pricing/costing.hpp"

namespace kv::pricing {
namespace {


// Productivity and waste stay nullopt unless a case passes them, so a line given "0" and a line
// given nothing reach the costing as two different inputs.
LineCostInput line(std::string_view kind, std::string_view qty, std::string_view rate,
                   std::optional<std::string_view> productivity = {}, std::optional<std::string_view> waste = {}) {
  LineCostInput in{kind, d(qty), d(rate), std::nullopt, std::nullopt};
  if (productivity) in.productivity = d(*productivity);
  if (waste) in.waste_pct = d(*waste);
  return in;
}

// The quantity is divided by the productivity and rounded to four places, then multiplied by the
// rate and rounded to two: 4 / 20 = 0.2, times 150 = 30.00. Waste raises the cost and leaves the
// per-unit quantity alone: 2.5 * 10 * 1.05 = 26.25 while the per-unit figure stays 2.5.
TEST(PricingCosting, LineCostsRoundThePerUnitQuantityFirst) {
  struct Case {
    LineCostInput in;
    const char* per_unit;
    const char* cost;
  } cases[] = {
      {line("labour", "4", "150", "20"), "0.2", "30.00"},
      {line("labour", "1", "100", "32"), "0.0313", "3.13"},   // 0.03125 -> 0.0313 before the product
      {line("material", "2.5", "10", {}, "5"), "2.5", "26.25"},
      {line("plant", "1", "1", "8"), "0.125", "0.13"},       // 0.125 -> 0.13, away from zero
      {line("subcontract", "1", "500", "0"), "0", "0.00"},  // zero productivity costs nothing
      {line("labour", "1", "100", "3"), "0.3333", "33.33"},
      {line("labour", "-1", "100", "32"), "-0.0313", "-3.13"},
      {line("material", "2", "10", {}, "0"), "2", "20.00"},  // waste 0 is waste none
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decimal_text(*analysis_line_per_unit(c.in)), c.per_unit) << c.cost;
    EXPECT_EQ(decimal_text_2dp(*analysis_line_cost(c.in)), c.cost);
  }
}

// Line costs are summed as already rounded: labour is 30.00 + 3.13 = 33.13, and direct is 33.13 +
// 0.13 + 26.25 + 0.00 = 59.51. The markup is 12.5 % of that, 7.43875, rounded to 7.44 before it is
// added to give 66.95.
TEST(PricingCosting, TotalsAddRoundedLineCostsThenTheMarkup) {
  std::vector<LineCostInput> lines = {line("labour", "4", "150", "20"), line("labour", "1", "100", "32"),
                                      line("material", "2.5", "10", {}, "5"), line("plant", "1", "1", "8"),
                                      line("subcontract", "1", "500", "0")};
  AnalysisTotals t = *analysis_totals(lines, d("12.5"));
  EXPECT_EQ(decimal_text_2dp(t.labour), "33.13");
  EXPECT_EQ(decimal_text_2dp(t.plant), "0.13");
  EXPECT_EQ(decimal_text_2dp(t.material), "26.25");
  EXPECT_EQ(decimal_text_2dp(t.subcontract), "0.00");
  EXPECT_EQ(decimal_text_2dp(t.direct), "59.51");
  EXPECT_EQ(decimal_text_2dp(t.markup), "7.44");
  EXPECT_EQ(decimal_text_2dp(t.rate), "66.95");

  AnalysisTotals small = *analysis_totals({line("labour", "0.04", "1")}, d("12.5"));
  EXPECT_EQ(decimal_text_2dp(small.markup), "0.01");  // 0.005 away from zero
  EXPECT_EQ(decimal_text_2dp(small.rate), "0.05");
  EXPECT_EQ(decimal_text_2dp(analysis_totals({}, d("50"))->rate), "0.00");

  // Beyond the decimal range: refused, never a crash.
  auto huge = analysis_totals({line("labour", "79228162514264337593543950", "79228162514264337593543950")}, d("0"));
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message, "The cost of a rate analysis is too large to compute.");
}

// The stored value is the percentage times 10,000, so 12.34565 becomes 123,456.5 and rounds to
// 123,457. Rounding first would turn 1000.00004 into 1000 and -0.00001 into 0, and both would
// wrongly pass the range check.
TEST(PricingCosting, PercentagesAreCheckedBeforeRounding) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> stored;
    const char* message;
  } cases[] = {
      {"", 0, nullptr},
      {"   ", 0, nullptr},
      {"1000", 10'000'000, nullptr},
      {"1,000", 10'000'000, nullptr},
      {"12.34565", 123'457, nullptr},
      {"1e2", 1'000'000, nullptr},
      {"1000.00004", {}, "Markup must be a percentage."},
      {"-0.00001", {}, "Markup must be a percentage."},
      {"ten", {}, "Markup must be a number."},
  };
  for (const Case& c : cases) {
    auto got = parse_pct(c.text, "Markup");
    // A case without a stored value is one that must be refused, and its message is compared
    // instead.
    if (c.stored) {
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(*got, *c.stored) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error().message, c.message) << c.text;
    }
  }
}

// Each percentage applies to the running sum with the earlier rounded steps in it: 2500.00 +
// 312.50 = 2812.50, 3 % of it is 84.38, 7.25 % of 2896.88 is 210.02, total 3106.90. The margin is
// profit over total, 210.02 / 3106.90 = 6.76 %, and the factor is total over the starting sum,
// 3106.90 / 2500.
TEST(PricingTender, TheCascadeRoundsEachStepAndTheTotalSumsTheRows) {
  TenderFigures a = *tender_figures(d("2500.00"), d("12.5"), d("3"), d("7.25"));
  EXPECT_EQ(decimal_text_2dp(a.overheads), "312.50");
  EXPECT_EQ(decimal_text_2dp(a.risk), "84.38");  // 84.375
  EXPECT_EQ(decimal_text_2dp(a.profit), "210.02");
  EXPECT_EQ(decimal_text_2dp(a.total), "3106.90");
  EXPECT_EQ(decimal_text(a.margin_pct), "6.76");
  EXPECT_EQ(decimal_text(a.factor), "1.2428");
  TenderFigures b = *tender_figures(d("1000.00"), d("10"), d("5"), d("8"));
  EXPECT_EQ(decimal_text_2dp(b.total), "1247.40");
  // The combined ratios come from the summed amounts, not from averaging the rows: 302.42 /
  // 4354.30 = 6.95 % and 4354.30 / 3500.00 = 1.2441.
  TenderFigures total = *tender_total({a, b});
  EXPECT_EQ(decimal_text_2dp(total.total), "4354.30");
  EXPECT_EQ(decimal_text(total.margin_pct), "6.95");
  EXPECT_EQ(decimal_text(total.factor), "1.2441");

  // A negative sum also rounds away from zero: 3 % of -2812.50 is -84.375, which becomes -84.38.
  TenderFigures credit = *tender_figures(d("-2500.00"), d("12.5"), d("3"), d("0"));
  EXPECT_EQ(decimal_text_2dp(credit.risk), "-84.38");
  TenderFigures empty = *tender_figures(d("0"), d("10"), d("5"), d("8"));
  EXPECT_EQ(decimal_text(empty.margin_pct), "0");
  EXPECT_EQ(decimal_text(empty.factor), "0");
  EXPECT_EQ(decimal_text(tender_total({})->factor), "0");
  // The divisor is only tested rounded: 0.004 counts as zero.
  EXPECT_EQ(decimal_text(*div_or_zero(d("1"), d("0.004"))), "0");
  // 0.005 rounds to 0.01 and so passes the zero test, but the division uses the unrounded divisor:
  // 1 / 0.005 = 200, where 0.01 would give 100.
  EXPECT_EQ(decimal_text(*div_or_zero(d("1"), d("0.005"))), "200");
}

}  // namespace
}  // namespace kv::pricing
