// The change-management calculations: line amounts and the PS/PC wording.
#include <gtest/gtest.h>

#include "domain/change/sum_patterns.hpp"
#include "domain/change/variation_records.hpp"
#include "domain/text_fields.hpp"

namespace kv::change {
namespace {

// Checks calculations that need no database, using tables of literal inputs and expected results.
// Line amounts pass through vo_line_calc, which turns the row's text fields into numbers, then
// through vo_line_amount, and are compared as two-decimal text. The date helpers and wording
// matchers are called directly, and the last test checks how an item's basis, kind and wording
// together decide what it is.
TEST(VoLineAmount, SignedQuantityTimesEffectiveRateRoundedHalfAway) {
  struct Case {
    const char* mode;
    const char* qty;
    const char* rate;
    std::optional<std::string> original;
    const char* amount;
  };
  // An omit deducts the size of the quantity at the original rate, so 4 and -4 at 12.5 both give
  // -50.00. A rate change counts only the difference: 10 x (15 - 12.5) = 25.00. Without an
  // original rate both fall back to the line's own rate. A quantity that doesn't parse counts as
  // zero, and modes match by exact case, so "Omit" is priced like an add.
  const Case cases[] = {
      {"omit", "4", "99", "12.5", "-50.00"},     {"omit", "-4", "0", "12.5", "-50.00"},
      {"omit", "2", "3", std::nullopt, "-6.00"}, {"rate", "10", "15", "12.5", "25.00"},
      {"rate", "10", "10", "12.5", "-25.00"},    {"rate", "10", "15", std::nullopt, "150.00"},
      {"add", "-2", "1.5", "9", "-3.00"},        {"add", "1", "0.005", std::nullopt, "0.01"},
      {"add", "1", "-0.005", std::nullopt, "-0.01"}, {"add", "x", "5", std::nullopt, "0.00"},
      {"Omit", "4", "3", "12.5", "12.00"},
  };
  for (const Case& c : cases) {
    VoLineRow row{.qty = c.qty, .rate = c.rate, .mode = c.mode, .original_rate = c.original};
    auto amount = vo_line_amount(vo_line_calc(row));
    ASSERT_TRUE(amount);
    EXPECT_EQ(decimal_text_2dp(*amount), c.amount) << c.mode << " " << c.qty << " " << c.rate;
  }
  // Lines are rounded before they are summed: 0.005 becomes 0.01 twice, giving 0.02, where
  // rounding only the sum would give 0.01.
  std::vector<VoLineCalc> two(2, VoLineCalc{"add", Decimal(1), *parse_decimal("0.005"), std::nullopt});
  EXPECT_EQ(decimal_text_2dp(*vo_lines_total(two)), "0.02");
}

TEST(DaysPending, WholeDaysNeverNegative) {
  EXPECT_EQ(days_pending("2025-01-01", "2025-01-31"), 30);
  // 2024 is a leap year, so 29 February falls between these dates.
  EXPECT_EQ(days_pending("2024-02-28", "2024-03-01"), 2);
  EXPECT_EQ(days_pending("2025-02-01", "2025-01-31"), 0);
  EXPECT_EQ(days_pending("01/01/2025", "2025-01-31"), 0);
  EXPECT_EQ(canonical_date("2025-3-5"), "2025-03-05");
  EXPECT_EQ(canonical_date("2024-02-30"), std::nullopt);
}

TEST(SumPatterns, UnicodeWordsCaselessAnywhere) {
  struct Case {
    const char* text;
    bool provisional;
    bool prime;
  };
  // The no-break space entry is split into two literals because a hex escape takes every hex digit
  // after it, and the "c" of "cost" would be read as one.
  const Case cases[] = {
      {"Provisional Sum for landscaping", true, false},
      {"provisional sums", true, false},
      {"provisional  sum", false, false},
      {"P.S. for signage", true, false},
      {"Allow ps", true, false},
      {"P.S", true, false},
      {"PS1 pump", false, false},
      {"PSA testing", false, false},
      {"Pumps", false, false},
      {"PS\xD8\xA8", false, false},          // PS then an Arabic letter: no word boundary
      {"\xD8\xA8 PS", true, false},          // PS after an Arabic word and a space
      {"PC Sum: ironmongery", false, true},
      {"P.C. Sums", false, true},
      {"PCsum", false, true},
      {"PRIMECOST", false, true},
      {"prime\xC2\xA0" "cost items", false, true},  // a no-break space is white space
      {"PC1 sum", false, false},
      {"\xFF\xFE PS", false, false},         // not UTF-8: no match
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matches_provisional_sum(c.text), c.provisional) << c.text;
    EXPECT_EQ(matches_prime_cost(c.text), c.prime) << c.text;
  }
}

TEST(SumPatterns, ItemsByBasisKindOrWording) {
  EXPECT_TRUE(is_ps_item("ps", "measured", "Pumps", "General"));
  EXPECT_TRUE(is_ps_item("remeasure", "ps", "Pumps", "General"));
  // Prime cost wording in the last argument is enough to make a PS item, though
  // matches_provisional_sum alone would refuse that text.
  EXPECT_TRUE(is_ps_item("remeasure", "measured", "Pumps", "Prime Cost Sums"));
  EXPECT_FALSE(is_ps_item("remeasure", "measured", "PSA testing", "General"));
  EXPECT_TRUE(is_pc_item("P.C. sum for lifts", "General"));
  EXPECT_FALSE(is_pc_item("Provisional sum", "General"));
}

}  // namespace
}  // namespace kv::change
