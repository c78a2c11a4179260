#pragma once
// Exact decimal numbers: money, quantities, rates and percentages are computed
// with these and stored as scaled integers (money ×100 in `_c` columns, other
// scaled values ×10,000 in `_s` columns).
#include <compare>
#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "base/result.hpp"

namespace kv {

// How a value is cut to fewer decimal places.
enum class Rounding {
  HalfAwayFromZero,  // 1.005 -> 1.01, -1.005 -> -1.01 (the storage rule)
  HalfEven,          // banker's: 0.125 -> 0.12, 0.135 -> 0.14
  TowardZero,        // truncation: 1.999 -> 1.99, -1.999 -> -1.99
};

// Why a text did not read as a decimal.
enum class DecimalParseError { Empty, InvalidDigit, Overflow, ScaleTooLarge, InvalidExponent };

// A short English description of the parse error, for logs.
std::string_view decimal_parse_error_text(DecimalParseError error);

// Thrown only by the arithmetic operators (+, -, *, /) when a result leaves the
// decimal range or on division by zero. Code that can meet unbounded inputs
// uses the checked_* members, which answer std::nullopt instead.
struct DecimalOverflow : std::overflow_error {
  using std::overflow_error::overflow_error;
};

// An exact decimal: a signed coefficient with |coefficient| < 2^96 and a scale of
// 0 to 28 places; the value is coefficient / 10^scale. The scale is kept
// (1.50 and 1.5 are equal but print differently). There is no negative zero.
class Decimal {
 public:
  static constexpr int kMaxScale = 28;
  static constexpr __int128 kMaxCoefficient = (static_cast<__int128>(1) << 96) - 1;

  constexpr Decimal() = default;
  // Any integer up to 64 bits fits, so this conversion never fails.
  template <std::integral I>
    requires(!std::same_as<I, bool> && sizeof(I) <= 8)
  constexpr Decimal(I value) : coef_(static_cast<__int128>(value)) {}  // NOLINT: implicit by design

  // coefficient / 10^scale; nullopt when |coefficient| >= 2^96 or scale is outside 0..28.
  static std::optional<Decimal> from_parts(__int128 coefficient, int scale);
  // A stored `_c` integer: n / 100 with exactly 2 places (700 -> 7.00).
  static Decimal from_c(std::int64_t hundredths);
  // A stored `_s` integer: n / 10,000 with exactly 4 places (12346 -> 1.2346).
  static Decimal from_s(std::int64_t ten_thousandths);

  constexpr __int128 coefficient() const { return coef_; }
  constexpr int scale() const { return scale_; }
  constexpr bool is_zero() const { return coef_ == 0; }
  constexpr bool is_negative() const { return coef_ < 0; }
  // -1, 0 or 1.
  constexpr int sign() const { return (coef_ > 0) - (coef_ < 0); }

  // Exact sum and difference at the larger scale. A result beyond 96 bits is
  // rounded (ties to even) to fewer places; nullopt when even the whole part is too big.
  std::optional<Decimal> checked_add(const Decimal& other) const;
  std::optional<Decimal> checked_sub(const Decimal& other) const;
  // Exact product at the sum of the scales; above 28 places, or beyond 96 bits,
  // rounded to fewer places (ties to even). nullopt when the whole part is too big.
  std::optional<Decimal> checked_mul(const Decimal& other) const;
  // The quotient as precisely as the type allows: exact when it terminates within
  // 28 places (1 / 4 = 0.25, 6.00 / 2 = 3.00), else rounded (ties to even) at the
  // last place that fits. nullopt on division by zero or overflow.
  std::optional<Decimal> checked_div(const Decimal& divisor) const;
  // The exact quotient rounded once to exactly `places` places (0..28).
  // nullopt on division by zero, places outside 0..28 or overflow.
  std::optional<Decimal> checked_div(const Decimal& divisor, int places,
                                     Rounding mode = Rounding::HalfAwayFromZero) const;

  Decimal operator-() const { return from_raw(-coef_, scale_); }
  Decimal abs() const { return coef_ < 0 ? -*this : *this; }

  // Cut to at most `places` places; a value with `places` or fewer is returned
  // unchanged (not extended). Never overflows.
  Decimal round_dp(int places, Rounding mode = Rounding::HalfAwayFromZero) const;
  // Exactly `scale` places: extended with zeros or rounded. nullopt when the
  // extended coefficient leaves 96 bits or scale is outside 0..28.
  std::optional<Decimal> rescale(int scale, Rounding mode = Rounding::HalfAwayFromZero) const;
  // The same value without trailing zeros after the point (12.500 -> 12.5, 0.00 -> 0).
  Decimal normalized() const;
  // The whole part, cut toward zero; nullopt outside the signed 64-bit range.
  std::optional<std::int64_t> to_int64() const;
  // The nearest double (for charts and ratios only, never for stored values).
  double to_double() const;

  // The digits at the value's own scale: "1.50", "-0.005", "700"; no exponent, no grouping.
  std::string to_plain_string() const;

  // By value: 1.50 == 1.5.
  friend bool operator==(const Decimal& a, const Decimal& b) { return compare(a, b) == 0; }
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
    return compare(a, b) <=> 0;
  }

 private:
  static constexpr Decimal from_raw(__int128 coef, int scale) {
    Decimal d;
    d.coef_ = coef;
    d.scale_ = static_cast<std::uint8_t>(scale);
    return d;
  }
  static int compare(const Decimal& a, const Decimal& b);

  __int128 coef_ = 0;
  std::uint8_t scale_ = 0;
};

// Operators for the paths whose operands are known to be in range (stored
// column values and their products); they throw DecimalOverflow otherwise.
Decimal operator+(const Decimal& a, const Decimal& b);
Decimal operator-(const Decimal& a, const Decimal& b);
Decimal operator*(const Decimal& a, const Decimal& b);
// Full-precision quotient as checked_div(divisor); throws on zero or overflow.
Decimal operator/(const Decimal& a, const Decimal& b);
inline Decimal& operator+=(Decimal& a, const Decimal& b) { return a = a + b; }
inline Decimal& operator-=(Decimal& a, const Decimal& b) { return a = a - b; }
inline Decimal& operator*=(Decimal& a, const Decimal& b) { return a = a * b; }

// Prints to_plain_string() (also lets test frameworks show values).
std::ostream& operator<<(std::ostream& out, const Decimal& value);

// --- Storage and text helpers -------------------------------------------------

// The integer for a `_c` column: rounded to 2 places, ties away from zero, ×100
// (1.005 -> 101, 7 -> 700). Fails with the unchanged value when outside int64.
tl::expected<std::int64_t, Decimal> decimal_to_c(const Decimal& value);
// The integer for a `_s` column: rounded to 4 places, ties away from zero, ×10,000
// (0.00005 -> 1, 0.000049 -> 0). Fails with the unchanged value when outside int64.
tl::expected<std::int64_t, Decimal> decimal_to_s(const Decimal& value);

// invalid "value {value} does not fit in a 64-bit scaled integer", the value in
// its plain text at its own scale (92233720368547758.08), not rounded.
CommandError scale_overflow_error(const Decimal& value);

// decimal_to_c / decimal_to_s with the failure turned into scale_overflow_error:
// what every save calls before binding a decimal.
Result<std::int64_t> store_c(const Decimal& value);
Result<std::int64_t> store_s(const Decimal& value);

// Plain notation (optional sign, digits, at most one point), else scientific
// notation when the text holds an e or E (1.5e-3, 2.5E3). No trimming: a space or
// a comma fails; "_" after the first digit is skipped (1_000 = 1000); "" fails.
// More than 28 places is rounded at the first removed digit (5 or more rounds up).
tl::expected<Decimal, DecimalParseError> parse_decimal(std::string_view text);

// The reader of numbers typed into forms: trims Unicode white space at both ends,
// drops every ",", a blank remainder reads as 0, else parse_decimal without
// its "_" separators (1_000 fails); a failure is invalid "{field} must be a number.".
Result<Decimal> parse_number_field(std::string_view text, std::string_view field);

// parse_number_field with any failure read as 0 (abc -> 0, "1,5" -> 15).
Decimal parse_decimal_or_zero(std::string_view text);

// Quantities, rates and percentages: no trailing zeros ("12.5", "100"), any zero as "0".
std::string decimal_text(const Decimal& value);
// Money: exactly 2 places, ties away from zero (1.235 -> "1.24", 12.5 -> "12.50").
// A negative value that rounds to zero prints "0.00", never "-0.00".
std::string decimal_text_2dp(const Decimal& value);

// decimal_text_2dp of a stored `_c` integer (-5 -> "-0.05").
std::string money_text_from_c(std::int64_t hundredths);
// decimal_text of a stored `_s` integer (12500 -> "1.25").
std::string scaled_text_from_s(std::int64_t ten_thousandths);

// Two places, half away from zero (1.005 -> 1.01, -1.005 -> -1.01); a value
// with two places or fewer is unchanged.
inline Decimal round2(const Decimal& value) { return value.round_dp(2); }

}  // namespace kv
