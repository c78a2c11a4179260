/*
 * Exercises decimal numbers from text to storage and back: parsing, rounding, scaling into 64-bit
 * integers, form fields, printing, arithmetic, ordering and range limits. Tables of cases feed
 * loops, and outside the parsing tests a case's text becomes a Decimal through D, so a parsing
 * fault shows up in the later tests too. Results are mostly compared as plain text, because
 * decimal equality ignores trailing zeros and would let 1.50 pass for 1.5. text_of flattens a
 * failed operation to the word "fails", so one expected column can hold both outcomes.
 */
#include "base/decimal.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace kv {
namespace {

// The two limits are not symmetric: at two places 92233720368547758.08 is one unit too large,
// while its negative is exactly kMin64.
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
// This is 2^96 - 1, the largest coefficient. It is kept as text because it exceeds 64 bits and
// because the tables build neighbours from it by adding a sign or a suffix such as ".5".
const std::string kMax96 = "79228162514264337593543950335";
const std::string kTiny = "0.0000000000000000000000000001";  // one unit at 28 places

// Reads a literal that is expected to parse. A bad one fails the test but still yields a default
// Decimal, so the remaining cases of the table run.
Decimal D(const std::string& text) {
  auto d = parse_decimal(text);
  EXPECT_TRUE(d.has_value()) << "bad test literal " << text;
  return d.value_or(Decimal());
}

// An empty optional becomes "fails", which no printed number can equal, so a lost result cannot
// pass for a value.
std::string text_of(const std::optional<Decimal>& d) {
  return d ? d->to_plain_string() : "fails";
}

TEST(DecimalParse, ReadsPlainAndScientificNotationAtTheirOwnScale) {
  struct Case { std::string text, plain; };
  // The scale written is the scale kept: 1.50 keeps two places. A positive exponent uses up places
  // first and then appends zeros, so 12.345e2 gives 1234.5 and 1.5e3 gives 1500. Underscores are
  // skipped once a digit has been read, even doubled or next to the point.
  const Case cases[] = {
      {"0", "0"}, {"-0", "0"}, {"1.50", "1.50"}, {"+2", "2"}, {"-1.5", "-1.5"},
      {".5", "0.5"}, {"1.", "1"}, {"007.10", "7.10"},
      {"1_000", "1000"}, {"1_000.5_0", "1000.50"}, {"-1__2", "-12"}, {"1_.5", "1.5"},
      {"1.5e-3", "0.0015"}, {"1.5e3", "1500"}, {"12.345e2", "1234.5"}, {"2.5E3", "2500"},
      {"1e+2", "100"}, {"1e0", "1"}, {"-4E-2", "-0.04"}, {"1_0e1", "100"},
      {"1.5e-27", "0.0000000000000000000000000015"},
      {"7.9228162514264337593543950335e28", kMax96},
      {kMax96, kMax96}, {"-" + kMax96, "-" + kMax96}, {kTiny, kTiny},
      // Places beyond what the type holds are cut at the first removed digit.
      {"0.00000000000000000000000000015", "0.0000000000000000000000000002"},
      {"0.00000000000000000000000000014999", "0.0000000000000000000000000001"},
      {"7922816251426433759354395033.54", "7922816251426433759354395033.5"},
      // The same with an exponent: read as the written-out number is.
      {"1e-29", "0.0000000000000000000000000000"}, {"-1.5e-28", "-0.0000000000000000000000000002"},
      {"14999e-32", "0.0000000000000000000000000001"}, {"7e-31", "0.0000000000000000000000000000"},
      {kMax96 + ".4", kMax96},
  };
  for (const auto& c : cases) {
    auto d = parse_decimal(c.text);
    // Stops here on failure, since the next line dereferences the result.
    ASSERT_TRUE(d.has_value()) << c.text;
    EXPECT_EQ(d->to_plain_string(), c.plain) << c.text;
  }
}

TEST(DecimalParse, RejectsWhatIsNotADecimal) {
  using E = DecimalParseError;
  struct Case { std::string text; E error; };
  // Input with no digit before the exponent counts as Empty, even when a sign, a point or an
  // exponent is there. A value that rounds past 96 bits is an Overflow: kMax96 followed by .5
  // would round up to one more than the maximum.
  const Case cases[] = {
      {"", E::Empty}, {"-", E::Empty}, {".", E::Empty}, {"e5", E::Empty},
      {" 1", E::InvalidDigit}, {"1 ", E::InvalidDigit}, {"1,000", E::InvalidDigit},
      {"_1", E::InvalidDigit}, {"._1", E::InvalidDigit}, {"1.2.3", E::InvalidDigit},
      {"--1", E::InvalidDigit}, {"abc", E::InvalidDigit}, {"0x10", E::InvalidDigit},
      {"1e", E::InvalidExponent}, {"1e-", E::InvalidExponent}, {"1e5.0", E::InvalidExponent},
      {"1e_5", E::InvalidExponent}, {"1e3e4", E::InvalidExponent}, {"1e 3", E::InvalidExponent},
      {"1e99999999999", E::InvalidExponent},
      {"79228162514264337593543950336", E::Overflow}, {kMax96 + ".5", E::Overflow},
      {"1e29", E::Overflow},
      {"7922816251426433759354395033.55", E::Overflow},  // rounding up leaves 96 bits {"8e28", E::Overflow},
  };
  for (const auto& c : cases) {
    auto d = parse_decimal(c.text);
    // The message dereferences d, which is valid because the streamed part is evaluated only when
    // the assertion fails, that is, when a value was read.
    ASSERT_FALSE(d.has_value()) << c.text << " read as " << *d;
    EXPECT_EQ(d.error(), c.error) << c.text;
  }
}

TEST(DecimalRounding, RoundsToPlacesInEachMode) {
  using R = Rounding;
  struct Case { std::string text; int places; R mode; std::string expected; };
  // The modes differ mainly on exact ties. At two places 0.125 becomes 0.13 away from zero but
  // 0.12 with HalfEven, since 12 is even, while 0.1251 is past the tie and gives 0.13 there too.
  // Negative numbers mirror positive ones, and a carry may lengthen the whole part, as 99.995
  // becoming 100.00 does.
  const Case cases[] = {
      {"1.005", 2, R::HalfAwayFromZero, "1.01"}, {"-1.005", 2, R::HalfAwayFromZero, "-1.01"},
      {"0.125", 2, R::HalfAwayFromZero, "0.13"}, {"0.124999", 2, R::HalfAwayFromZero, "0.12"},
      {"2.5", 0, R::HalfAwayFromZero, "3"}, {"-2.5", 0, R::HalfAwayFromZero, "-3"},
      {"99.995", 2, R::HalfAwayFromZero, "100.00"},
      {"0.125", 2, R::HalfEven, "0.12"}, {"0.135", 2, R::HalfEven, "0.14"},
      {"-0.125", 2, R::HalfEven, "-0.12"}, {"0.1251", 2, R::HalfEven, "0.13"},
      {"1.5", 0, R::HalfEven, "2"}, {"2.5", 0, R::HalfEven, "2"},
      {"1.999", 2, R::TowardZero, "1.99"}, {"-1.999", 2, R::TowardZero, "-1.99"},
      {"1.2", 4, R::HalfAwayFromZero, "1.2"},  // fewer places: unchanged, not extended
      {kMax96, 0, R::HalfAwayFromZero, kMax96},
      {"7922816251426433759354395033.5", 0, R::HalfAwayFromZero, "7922816251426433759354395034"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(D(c.text).round_dp(c.places, c.mode).to_plain_string(), c.expected)
        << c.text << " to " << c.places;
}

TEST(DecimalRounding, RescaleExtendsOrRounds) {
  // Unlike round_dp, rescale also adds zeros to reach the requested places.
  EXPECT_EQ(text_of(D("1.5").rescale(3)), "1.500");
  EXPECT_EQ(text_of(D("1.565").rescale(2)), "1.57");
  EXPECT_EQ(text_of(D("1.565").rescale(2, Rounding::HalfEven)), "1.56");
  // One place would need a coefficient ten times the maximum, so extending fails even though the
  // value itself is unchanged.
  EXPECT_EQ(text_of(D(kMax96).rescale(1)), "fails");
  // The scale stops at 28, so 29 places fail however small the coefficient is.
  EXPECT_EQ(text_of(D("1").rescale(29)), "fails");
}

TEST(DecimalStorage, ScalesToHundredthsAndTenThousandths) {
  struct Case { std::string text; int places; std::optional<std::int64_t> stored; };
  // Rounding happens before the range check. 92233720368547758.074 drops to .07 and fits as
  // kMax64, whereas .075 rounds up to .08 and does not. Halves go away from zero on both sides:
  // 0.005 is stored as 1 and -0.005 as -1.
  const Case cases[] = {
      {"1.005", 2, 101}, {"-1.005", 2, -101}, {"0.125", 2, 13}, {"0.124999", 2, 12},
      {"1.01", 2, 101}, {"7", 2, 700}, {"0.005", 2, 1}, {"-0.005", 2, -1}, {"-0.004", 2, 0},
      {"92233720368547758.07", 2, kMax64}, {"92233720368547758.074", 2, kMax64},
      {"-92233720368547758.08", 2, kMin64},
      {"92233720368547758.08", 2, std::nullopt}, {"92233720368547758.075", 2, std::nullopt},
      {"-92233720368547758.09", 2, std::nullopt}, {kMax96, 2, std::nullopt},
      {"1.23456", 4, 12346}, {"0.00005", 4, 1}, {"-0.00005", 4, -1}, {"0.000049", 4, 0},
      {"3", 4, 30000}, {"922337203685477.5807", 4, kMax64}, {"-922337203685477.5808", 4, kMin64},
      {"922337203685477.5808", 4, std::nullopt},
  };
  for (const auto& c : cases) {
    const Decimal value = D(c.text);
    // The table uses just two scales: 2 selects decimal_to_c, and its other value, 4, selects
    // decimal_to_s.
    const auto got = c.places == 2 ? decimal_to_c(value) : decimal_to_s(value);
    if (c.stored) {
      // No row expects -42, so an unexpected failure shows as a mismatch instead of being read as
      // a stored value.
      EXPECT_EQ(got.value_or(-42), *c.stored) << c.text;
    } else {
      ASSERT_FALSE(got.has_value()) << c.text;
      // The error carries the original Decimal with its scale, so the failing rows must be written
      // exactly as to_plain_string prints them.
      EXPECT_EQ(got.error().to_plain_string(), c.text) << "failure hands back the value unchanged";
    }
  }
}

TEST(DecimalStorage, OverflowErrorShowsTheValueAsGiven) {
  const CommandError e = scale_overflow_error(D("92233720368547758.08"));
  EXPECT_EQ(e.kind, CommandError::Kind::Invalid);
  EXPECT_EQ(e.message, "value 92233720368547758.08 does not fit in a 64-bit scaled integer");

  // The trailing zeros in .0900 must survive into the message: the text comes from the value
  // given, not from one already rounded to two places.
  auto stored = store_c(D("-92233720368547758.0900"));
  ASSERT_FALSE(stored.has_value());
  EXPECT_EQ(stored.error().message,
            "value -92233720368547758.0900 does not fit in a 64-bit scaled integer");
  // Four places with halves away from zero: 1.23456 becomes 1.2346, stored as 12346.
  EXPECT_EQ(store_s(D("1.23456")).value_or(0), 12346);
}

TEST(DecimalStorage, StoredIntegersReadBackAtTheirScale) {
  EXPECT_EQ(Decimal::from_c(700).to_plain_string(), "7.00");
  // The lowest integer has no positive 64-bit counterpart, so printing must not negate it within
  // 64 bits.
  EXPECT_EQ(Decimal::from_c(kMin64).to_plain_string(), "-92233720368547758.08");
  EXPECT_EQ(Decimal::from_s(12346).to_plain_string(), "1.2346");
  EXPECT_EQ(Decimal::from_s(-1).to_plain_string(), "-0.0001");
  // The minus sign has to survive a whole part of zero.
  EXPECT_EQ(money_text_from_c(-5), "-0.05");
  EXPECT_EQ(money_text_from_c(0), "0.00");
  EXPECT_EQ(money_text_from_c(123456), "1234.56");
  // The money text keeps both places, while this one drops trailing zeros: 12500 is 1.2500 and
  // prints as 1.25.
  EXPECT_EQ(scaled_text_from_s(12500), "1.25");
  EXPECT_EQ(scaled_text_from_s(-10000), "-1");
  EXPECT_EQ(scaled_text_from_s(0), "0");
}

TEST(DecimalFormField, TrimsDropsCommasAndReadsBlankAsZero) {
  struct Case { std::string text; std::string expected; };  // "error": the field error
  // Commas are dropped wherever they stand, so "1,5" reads as 15. Blankness is judged with the
  // commas gone, which makes " , , " zero. Inner spaces are an error, and so are underscores,
  // although parse_decimal accepts them between digits.
  const Case cases[] = {
      {" 1,234.50 ", "1234.50"}, {"", "0"}, {"   ", "0"}, {" , , ", "0"}, {",,,", "0"},
      {"1 234", "error"}, {"2.5E3", "2500"}, {"1e", "error"}, {"1,5", "15"},
      {"\t-3\n", "-3"}, {"\u00a012\u3000", "12"}, {"\u2003 7.5 \u2029", "7.5"},
      {"\u200b1", "error"},  // zero-width space is not white space
      {"abc", "error"}, {"1.2.3", "error"}, {"1_000", "error"}, {"1_5", "error"}, {"1,000_0", "error"},
  };
  for (const auto& c : cases) {
    auto got = parse_number_field(c.text, "Rate");
    if (c.expected == "error") {
      ASSERT_FALSE(got.has_value()) << c.text;
      // The field's label opens the message, and the same message serves for each kind of bad
      // input.
      EXPECT_EQ(got.error(), CommandError::invalid("Rate must be a number.")) << c.text;
    } else {
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_EQ(got->to_plain_string(), c.expected) << c.text;
    }
  }
}

TEST(DecimalFormField, LenientReadingGivesZeroOnFailure) {
  struct Case { std::string text, expected; };
  // Follows the same comma and trimming rules as the strict reading, but bad text such as "1e"
  // becomes zero, so a caller cannot tell it from a real zero.
  const Case cases[] = {{"abc", "0"}, {"1,5", "15"}, {"", "0"}, {" 7.25 ", "7.25"}, {"1e", "0"}};
  for (const auto& c : cases)
    EXPECT_EQ(parse_decimal_or_zero(c.text).to_plain_string(), c.expected) << c.text;
}

TEST(DecimalText, PrintsQuantitiesWithoutTrailingZerosAndMoneyWithTwoPlaces) {
  struct Case { std::string text, plain, money; };
  // A value that rounds to zero loses its sign, so -0.004 prints as 0.00, while -0.005 rounds to
  // -0.01. kMax96 with two places would not fit the coefficient, yet its money text still has to
  // end in .00.
  const Case cases[] = {
      {"12.500", "12.5", "12.50"}, {"100", "100", "100.00"}, {"0.0000001", "0.0000001", "0.00"},
      {"-0.000", "0", "0.00"}, {"0.000", "0", "0.00"}, {"-0.0", "0", "0.00"}, {"0", "0", "0.00"},
      {"1.235", "1.235", "1.24"}, {"-1.235", "-1.235", "-1.24"}, {"-0.004", "-0.004", "0.00"},
      {"-0.005", "-0.005", "-0.01"}, {"0.125", "0.125", "0.13"}, {"99.995", "99.995", "100.00"},
      {"-2.000", "-2", "-2.00"}, {"-0.10", "-0.1", "-0.10"}, {"1000.000", "1000", "1000.00"},
      {kMax96, kMax96, kMax96 + ".00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decimal_text(D(c.text)), c.plain) << c.text;
    EXPECT_EQ(decimal_text_2dp(D(c.text)), c.money) << c.text;
  }
}

TEST(DecimalArithmetic, AddSubtractMultiplyDivideExactly) {
  struct Case { std::string a; char op; std::string b, expected; };  // "fails": out of range
  // Addition keeps the larger scale and multiplication adds the scales, as long as the result
  // fits. Past the limits, places are dropped with ties to even: half of kMax96 ends in 167.5 and
  // becomes 168. kMax96 plus 0.5 ends in 335.5, whose even neighbour 336 is past the maximum, so
  // it fails.
  const Case cases[] = {
      {"1.5", '+', "2.25", "3.75"}, {"0.1", '+', "0.2", "0.3"}, {"1", '-', "0.001", "0.999"},
      {"-1.50", '+', "1.5", "0.00"}, {"1", '+', kTiny, "1.0000000000000000000000000001"},
      {"1.50", '*', "2", "3.00"}, {"1.5", '*', "1.5", "2.25"}, {"-2.5", '*', "4", "-10.0"},
      {"0.1", '*', "0.1", "0.01"}, {"1000000000000", '*', "1000000000000", "1000000000000000000000000"},
      {"123456.78", '*', "0.0375", "4629.629250"},
      {"1", '/', "4", "0.25"}, {"6.00", '/', "2", "3.00"}, {"1", '/', "0.001", "1000"},
      {"-7", '/', "2", "-3.5"}, {"1", '/', "3", "0.3333333333333333333333333333"},
      {"2", '/', "3", "0.6666666666666666666666666667"}, {kMax96, '/', "3", "26409387504754779197847983445"},
      {"1", '/', "0", "fails"}, {kMax96, '/', "0.1", "fails"},
      // Beyond 28 places or 96 bits, the result loses places, ties to even.
      {kTiny, '*', "0.5", "0.0000000000000000000000000000"},
      {"0.0000000000000000000000000003", '*', "0.5", "0.0000000000000000000000000002"},
      {kMax96, '*', "0.5", "39614081257132168796771975168"},
      {"7922816251426433759354395033.5", '*', "10", kMax96},
      {kMax96, '+', kTiny, kMax96}, {"79228162514264337593543950334", '+', "0.5", "79228162514264337593543950334"},
      // Whole parts beyond 96 bits fail.
      {kMax96, '+', "1", "fails"}, {"-" + kMax96, '-', "1", "fails"}, {kMax96, '+', "0.5", "fails"},
      {kMax96, '*', "2", "fails"}, {"-" + kMax96, '*', "1.1", "fails"},
  };
  for (const auto& c : cases) {
    const Decimal a = D(c.a), b = D(c.b);
    const auto got = c.op == '+' ? a.checked_add(b)
                     : c.op == '-' ? a.checked_sub(b)
                     : c.op == '*' ? a.checked_mul(b)
                                   : a.checked_div(b);
    EXPECT_EQ(text_of(got), c.expected) << c.a << ' ' << c.op << ' ' << c.b;
  }
  // The operators throw where the checked methods return an empty optional, and division by zero
  // throws the same type.
  EXPECT_THROW(D(kMax96) + Decimal(1), DecimalOverflow);
  EXPECT_THROW(Decimal(1) / Decimal(0), DecimalOverflow);
  // 10.50 times 2.5000 has 2 + 4 places, 26.250000, and subtracting 3 keeps all six.
  EXPECT_EQ((Decimal::from_c(1050) * Decimal::from_s(25000) - 3).to_plain_string(), "23.250000");
}

TEST(DecimalArithmetic, DividesToGivenPlacesWithOneRounding) {
  using R = Rounding;
  struct Case { std::string a, b; int places; R mode; std::string expected; };
  // Rounding in two steps would go wrong on 0.00499...9: a first step to three places gives 0.005
  // and a second gives 0.01, while a single rounding gives 0.00. Two places turn 1/8 into 0.13,
  // 0.12 or, for -1/8 toward zero, -0.12. A zero divisor, more than 28 places or a quotient past
  // 96 bits fails.
  const Case cases[] = {
      {"10", "3", 2, R::HalfAwayFromZero, "3.33"}, {"2", "3", 2, R::HalfAwayFromZero, "0.67"},
      {"-2", "3", 2, R::HalfAwayFromZero, "-0.67"}, {"1", "8", 2, R::HalfAwayFromZero, "0.13"},
      {"1", "8", 2, R::HalfEven, "0.12"}, {"-1", "8", 2, R::TowardZero, "-0.12"},
      {"100.00", "0.5", 0, R::HalfAwayFromZero, "200"}, {"1", "0.0001", 0, R::HalfAwayFromZero, "10000"},
      {"123.456", "1", 1, R::HalfAwayFromZero, "123.5"}, {"1", "3", 28, R::HalfAwayFromZero, "0.3333333333333333333333333333"},
      {"0.0049999999999999999999999999", "1", 2, R::HalfAwayFromZero, "0.00"},
      {"1.0000000000000000000000000000", kMax96, 0, R::HalfAwayFromZero, "0"},
      {kTiny, kMax96, 28, R::HalfAwayFromZero, "0.0000000000000000000000000000"},
      {kMax96, "0.1", 0, R::HalfAwayFromZero, "fails"}, {"1", "0", 2, R::HalfAwayFromZero, "fails"},
      {"1", "3", 29, R::HalfAwayFromZero, "fails"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text_of(D(c.a).checked_div(D(c.b), c.places, c.mode)), c.expected)
        << c.a << " / " << c.b << " to " << c.places;
}

TEST(DecimalCompare, ComparesByValueAcrossScales) {
  struct Case { std::string a, b; int order; };
  // Coefficients cannot be compared directly. kMax96 and 7922816251426433759354395033.5 share one
  // coefficient, yet the first is ten times the second.
  const Case cases[] = {
      {"1.50", "1.5", 0}, {"0", "-0.000", 0}, {"1", "1.0000000000000000000000000000", 0},
      {"1.5", "1.51", -1}, {"-1", "0.5", -1}, {"-2", "-1.5", -1},
      {kMax96, "7922816251426433759354395033.5", 1}, {kTiny, "0", 1},
      {"-1", "-1.0000000000000000000000000001", 1}, {"1", "1.0000000000000000000000000001", -1},
  };
  for (const auto& c : cases) {
    const auto order = D(c.a) <=> D(c.b);
    EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.order) << c.a << " vs " << c.b;
    // Equality is checked beside the ordering so that the two operators cannot disagree on numbers
    // that differ only in scale.
    EXPECT_EQ(D(c.a) == D(c.b), c.order == 0) << c.a << " vs " << c.b;
  }
  EXPECT_EQ(D("-0.5").sign(), -1);
  EXPECT_EQ(D("0.000").sign(), 0);
  EXPECT_TRUE(D("-0.00").is_zero());
}

TEST(DecimalRange, KeepsTheCoefficientWithin96BitsAndTheScaleWithin28) {
  EXPECT_EQ(text_of(Decimal::from_parts(Decimal::kMaxCoefficient, 0)), kMax96);
  EXPECT_EQ(text_of(Decimal::from_parts(-Decimal::kMaxCoefficient, 28)), "-7.9228162514264337593543950335");
  // from_parts reports a bad coefficient or scale through an empty result and does not round the
  // value to make it fit.
  EXPECT_EQ(text_of(Decimal::from_parts(Decimal::kMaxCoefficient + 1, 0)), "fails");
  EXPECT_EQ(text_of(Decimal::from_parts(1, 29)), "fails");
  EXPECT_EQ(text_of(Decimal::from_parts(1, -1)), "fails");
  EXPECT_EQ(Decimal(kMin64).to_plain_string(), "-9223372036854775808");
  // Conversion cuts toward zero, so -12.9 gives -12, not -13.
  EXPECT_EQ(D("-12.9").to_int64(), -12);
  // The fraction goes before the range check, so .9 above the largest integer still fits, while
  // the next whole number gives an empty result.
  EXPECT_EQ(D("9223372036854775807.9").to_int64(), kMax64);
  EXPECT_EQ(D("9223372036854775808").to_int64(), std::nullopt);
}

}  // namespace
}  // namespace kv
