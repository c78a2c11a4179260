/*
 * Does exact decimal arithmetic, with its text and integer conversions, on a signed 96-bit
 * coefficient and a scale of 0 to 28 places. Addition, subtraction and multiplication form the
 * exact result first, in 128 bits or in the 192-bit Wide, and finish rounds it once when it is out
 * of range. Division draws quotient digits from a running remainder and rounds from what is left.
 * from_raw checks nothing, so its callers must establish the range beforehand. The operators turn
 * an empty result of the checked members into DecimalOverflow. Parsing builds coefficient and
 * scale digit by digit and ends in from_parts.
 */
#include "base/decimal.hpp"

#include <array>
#include <limits>
#include <ostream>

namespace kv {

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;
using i128 = __int128;

// About 7.9 × 10^28, so a coefficient of 28 digits fits whatever its digits are, and one of 29
// digits only up to this value.
constexpr u128 kMax96 = (static_cast<u128>(1) << 96) - 1;

// Ends at 10^19, the highest power of ten below 2^64; one more entry would wrap. The steps of at
// most 19 digits in mul_pow10 and finish follow from this limit.
constexpr std::array<u64, 20> kPow10 = [] {
  std::array<u64, 20> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();

// 10^k for k in 0..38.
constexpr u128 pow10_128(int k) {
  // 10^39 would pass 2^128 and wrap, hence the limit on k. k = 0 skips the loop and gives 1, so
  // equal scales need no special case.
  u128 v = 1;
  for (int i = 0; i < k; ++i) v *= 10;
  return v;
}

// Rounding and division work on the unsigned size and put the sign back at the end, which is why
// "away from zero" is simply "up" in the helpers below.
constexpr u128 magnitude(i128 v) { return v < 0 ? static_cast<u128>(-v) : static_cast<u128>(v); }

// Decides the last digit of a cut given the first removed digit and whether any
// later removed digit is non-zero.
bool rounds_up(int first_removed, bool rest_nonzero, bool odd, Rounding mode) {
  // odd refers to the last kept digit. Cutting 0.125 to two places with HalfEven keeps 12, which
  // is even, and removes a lone 5, so it stays 0.12; 0.1251 has a non-zero rest and becomes 0.13.
  switch (mode) {
    case Rounding::HalfAwayFromZero: return first_removed >= 5;
    case Rounding::HalfEven:
      return first_removed > 5 || (first_removed == 5 && (rest_nonzero || odd));
    case Rounding::TowardZero: return false;
  }
  return false;
}

// The same decision from a remainder r of a division by d (0 <= r < d).
bool rounds_up_rem(u128 r, u128 d, bool odd, Rounding mode) {
  // With d = 8 and r = 4, other is also 4, a tie: HalfAwayFromZero goes up, HalfEven only when the
  // quotient is odd.
  if (r == 0) return false;
  const u128 other = d - r;  // r > other <=> 2r > d, without overflow
  switch (mode) {
    case Rounding::HalfAwayFromZero: return r >= other;
    case Rounding::HalfEven: return r > other || (r == other && odd);
    case Rounding::TowardZero: return false;
  }
  return false;
}

// An unsigned 192-bit magnitude, little-endian limbs: wide enough for a product of
// two 96-bit coefficients and for a coefficient raised by 10^28.
struct Wide {
  std::array<u64, 3> w{};

  static Wide of(u128 v) { return Wide{{static_cast<u64>(v), static_cast<u64>(v >> 64), 0}}; }
  // Bits 96 and up must be clear: the whole top limb and the upper half of the middle one.
  bool fits96() const { return w[2] == 0 && (w[1] >> 32) == 0; }
  // Leaves out w[2], so the value must be below 2^128; finish calls this only after fits96 holds.
  u128 low128() const { return (static_cast<u128>(w[1]) << 64) | w[0]; }
  bool is_zero() const { return (w[0] | w[1] | w[2]) == 0; }

  // Callers keep the product below 2^192.
  void mul_small(u64 m) {
    u128 carry = 0;
    for (auto& limb : w) {
      // The largest limb times the largest m, plus a carry below 2^64, still stays under 2^128, so
      // t cannot wrap. The carry out of the last limb is lost, hence the bound on the product.
      const u128 t = static_cast<u128>(limb) * m + carry;
      limb = static_cast<u64>(t);
      carry = t >> 64;
    }
  }
  void mul_pow10(int k) {
    while (k > 0) {
      // 10^28 is applied as 10^19 and then 10^9, since the factor must fit in one limb.
      const int step = k > 19 ? 19 : k;
      mul_small(kPow10[step]);
      k -= step;
    }
  }
  // Long division in base 2^64 from the top limb down, leaving the quotient in place and returning
  // the remainder. rem is below d before each step, so each partial quotient fits in one limb. d
  // must not be zero.
  u64 div_small(u64 d) {
    u128 rem = 0;
    for (int i = 2; i >= 0; --i) {
      const u128 cur = (rem << 64) | w[i];
      w[i] = static_cast<u64>(cur / d);
      rem = cur % d;
    }
    return static_cast<u64>(rem);
  }
  void add(const Wide& o) {
    u128 carry = 0;
    for (int i = 0; i < 3; ++i) {
      const u128 t = static_cast<u128>(w[i]) + o.w[i] + carry;
      w[i] = static_cast<u64>(t);
      carry = t >> 64;
    }
  }
  void sub(const Wide& o) {  // requires *this >= o
    u64 borrow = 0;
    for (int i = 0; i < 3; ++i) {
      // A negative difference wraps modulo 2^128 and fills the upper half with ones, so the lowest
      // bit of that half is the borrow for the next limb.
      const u128 t = static_cast<u128>(w[i]) - o.w[i] - borrow;
      w[i] = static_cast<u64>(t);
      borrow = static_cast<u64>(t >> 64) & 1;
    }
  }
  void increment() { add(Wide::of(1)); }
  friend std::strong_ordering operator<=>(const Wide& a, const Wide& b) {
    for (int i = 2; i >= 0; --i)
      if (a.w[i] != b.w[i]) return a.w[i] <=> b.w[i];
    return std::strong_ordering::equal;
  }
  // A hand-written <=> does not supply ==, which compare uses for its tie test.
  friend bool operator==(const Wide&, const Wide&) = default;
};

// Splits b into its low 64 bits and its high 32 bits. The high partial product stays below 2^128,
// so its top limb is zero and nothing is lost when the limbs move up by one.
Wide mul96(u128 a, u128 b) {
  Wide lo = Wide::of(a);
  lo.mul_small(static_cast<u64>(b));
  Wide hi = Wide::of(a);
  hi.mul_small(static_cast<u64>(b >> 64));
  hi.w = {0, hi.w[0], hi.w[1]};  // ×2^64; a < 2^96 and b < 2^96 keep this in range
  lo.add(hi);
  return lo;
}

}  // namespace

// Brings a wide magnitude into range: first to at most 28 places, then to 96 bits,
// dropping digits and rounding once at the end.
static std::optional<Decimal> finish(bool negative, Wide mag, int scale, Rounding mode) {
  // These describe the digits cut so far: the one just below the last kept digit, and whether
  // anything lower was non-zero. Rounding waits until the cutting ends, because rounding at each
  // step would count twice: 0.449 would go to 0.45 and then 0.5 instead of 0.4.
  int first_removed = 0;
  bool rest_nonzero = false;
  bool dropped = false;
  auto drop = [&](int digits) {  // digits in 1..19
    const u64 rem = mag.div_small(kPow10[digits]);
    // Digits leave from the low end, so the digit that was first_removed now lies below the new
    // one and joins the rest.
    if (dropped) rest_nonzero = rest_nonzero || first_removed != 0;
    // 125 at scale 30 is cut by two digits: the magnitude becomes 1, rem is 25, first_removed is 2
    // and the 5 makes the rest non-zero. The result is 1 at scale 28.
    first_removed = static_cast<int>(rem / kPow10[digits - 1]);
    rest_nonzero = rest_nonzero || (rem % kPow10[digits - 1]) != 0;
    dropped = true;
    scale -= digits;
  };
  for (int pass = 0; pass < 2; ++pass) {
    while (scale > Decimal::kMaxScale) drop(std::min(scale - Decimal::kMaxScale, 19));
    while (!mag.fits96() && scale > 0) drop(1);
    // With nothing dropped the value is exact and must not be rounded.
    if (!dropped || !rounds_up(first_removed, rest_nonzero, (mag.w[0] & 1) != 0, mode)) break;
    mag.increment();
    // first_removed needs no reset, as it is read only while dropped is true.
    dropped = false;
    rest_nonzero = false;
    if (mag.fits96()) break;
    // Rounding up reached 2^96: one more place goes (2^96 ends in 6, so it rounds up).
  }
  // Still too wide here means scale 0 was reached, so no decimal place is left to give up.
  if (!mag.fits96()) return std::nullopt;
  const i128 coef = static_cast<i128>(mag.low128());
  return Decimal::from_parts(negative ? -coef : coef, scale);
}

std::string_view decimal_parse_error_text(DecimalParseError error) {
  switch (error) {
    case DecimalParseError::Empty: return "no digits";
    case DecimalParseError::InvalidDigit: return "invalid character";
    case DecimalParseError::Overflow: return "number too large";
    case DecimalParseError::ScaleTooLarge: return "more than 28 decimal places";
    case DecimalParseError::InvalidExponent: return "invalid exponent";
  }
  return "invalid decimal";
}

std::optional<Decimal> Decimal::from_parts(__int128 coefficient, int scale) {
  // Both checks must precede from_raw, which narrows the scale to 8 bits without testing it.
  if (scale < 0 || scale > kMaxScale) return std::nullopt;
  if (magnitude(coefficient) > kMax96) return std::nullopt;
  return from_raw(coefficient, scale);
}

// A 64-bit integer is far below 2^96, so neither this nor from_s needs the range check of
// from_parts.
Decimal Decimal::from_c(std::int64_t hundredths) { return from_raw(hundredths, 2); }
Decimal Decimal::from_s(std::int64_t ten_thousandths) { return from_raw(ten_thousandths, 4); }

int Decimal::compare(const Decimal& a, const Decimal& b) {
  // Past this line both values are negative, both zero or both positive, so the wide path can
  // compare magnitudes alone.
  if (a.sign() != b.sign()) return a.sign() < b.sign() ? -1 : 1;
  if (a.scale_ == b.scale_) return (a.coef_ > b.coef_) - (a.coef_ < b.coef_);
  const int diff = a.scale_ > b.scale_ ? a.scale_ - b.scale_ : b.scale_ - a.scale_;
  if (diff <= 9) {  // 2^96 × 10^9 stays inside 128 bits
    const i128 f = static_cast<i128>(kPow10[diff]);
    // Only the value with fewer places is raised: 1.5 against 1.50 becomes 15 × 10 = 150 against
    // 150.
    const i128 x = a.scale_ < b.scale_ ? a.coef_ * f : a.coef_;
    const i128 y = b.scale_ < a.scale_ ? b.coef_ * f : b.coef_;
    return (x > y) - (x < y);
  }
  Wide x = Wide::of(magnitude(a.coef_));
  Wide y = Wide::of(magnitude(b.coef_));
  if (a.scale_ < b.scale_) x.mul_pow10(diff);
  else y.mul_pow10(diff);
  const int by_magnitude = x == y ? 0 : (x < y ? -1 : 1);
  // Of two negative values, the one with the larger magnitude is the smaller.
  return a.coef_ < 0 ? -by_magnitude : by_magnitude;
}

std::optional<Decimal> Decimal::checked_add(const Decimal& other) const {
  const int scale = std::max(scale_, other.scale_);
  const int diff = scale_ > other.scale_ ? scale_ - other.scale_ : other.scale_ - scale_;
  if (diff <= 9) {
    const i128 f = static_cast<i128>(kPow10[diff]);
    // Brings both coefficients to the larger scale: 1.5 + 0.25 becomes 150 + 25 = 175 at scale 2,
    // which is 1.75.
    const i128 x = scale_ < scale ? coef_ * f : coef_;
    const i128 y = other.scale_ < scale ? other.coef_ * f : other.coef_;
    const i128 sum = x + y;  // each below 2^126
    if (magnitude(sum) <= kMax96) return from_raw(sum, scale);
    return finish(sum < 0, Wide::of(magnitude(sum)), scale, Rounding::HalfEven);
  }
  // Scales 10 to 28 places apart can need up to 190 bits once raised, and the sum of two such
  // magnitudes still fits in 192.
  Wide x = Wide::of(magnitude(coef_));
  Wide y = Wide::of(magnitude(other.coef_));
  if (scale_ < scale) x.mul_pow10(diff);
  else y.mul_pow10(diff);
  const bool xneg = coef_ < 0;
  const bool yneg = other.coef_ < 0;
  if (xneg == yneg) {
    x.add(y);
    return finish(xneg, x, scale, Rounding::HalfEven);
  }
  // Opposite signs: the smaller magnitude is taken from the larger, as sub cannot go below zero,
  // and the result takes the sign of the larger. Equal magnitudes give 0, which has no sign in an
  // integer coefficient.
  if (x >= y) {
    x.sub(y);
    return finish(xneg, x, scale, Rounding::HalfEven);
  }
  y.sub(x);
  return finish(yneg, y, scale, Rounding::HalfEven);
}

std::optional<Decimal> Decimal::checked_sub(const Decimal& other) const {
  // The coefficient range is symmetric, so negating other cannot leave it.
  return checked_add(-other);
}

std::optional<Decimal> Decimal::checked_mul(const Decimal& other) const {
  // 1.5 × 0.25 is 15 × 25 = 375 at scale 1 + 2, so 0.375. The sum of scales can reach 56, which
  // finish brings down to 28.
  const int scale = scale_ + other.scale_;
  const bool negative = (coef_ < 0) != (other.coef_ < 0);
  const u128 a = magnitude(coef_);
  const u128 b = magnitude(other.coef_);
  // Two factors below 2^63 give a product below 2^126, which 128 bits hold even when signed;
  // larger ones go through mul96.
  if ((a >> 63) == 0 && (b >> 63) == 0) {
    const u128 p = a * b;
    if (p <= kMax96 && scale <= kMaxScale) {
      const i128 c = static_cast<i128>(p);
      return from_raw(negative ? -c : c, scale);
    }
    return finish(negative && p != 0, Wide::of(p), scale, Rounding::HalfEven);
  }
  return finish(negative, mul96(a, b), scale, Rounding::HalfEven);
}

std::optional<Decimal> Decimal::checked_div(const Decimal& divisor) const {
  if (divisor.is_zero()) return std::nullopt;
  const bool negative = (coef_ < 0) != (divisor.coef_ < 0);
  const u128 b = magnitude(divisor.coef_);
  u128 q = magnitude(coef_) / b;
  u128 r = magnitude(coef_) % b;
  // Negative when the divisor has more places. The first loop then adds digits until the scale is
  // 0: 1 / 0.04 starts as 1 / 4 at scale -2, q goes 0, 2, 25, and the answer is 25.
  int scale = scale_ - divisor.scale_;
  // r < b < 2^96 and q <= 2^96, so r × 10 and q × 10 + digit stay inside 128 bits.
  for (; scale < 0; ++scale) {
    q = q * 10 + (r * 10) / b;
    r = (r * 10) % b;
    if (q > kMax96) return std::nullopt;
  }
  // Goes on digit by digit until the remainder is gone, 28 places are reached or another digit
  // would not fit. 1 / 4 yields 2, then 25 with r = 0, and stops at 0.25; 6.00 / 2 never enters
  // the loop and keeps its two places.
  while (r != 0 && scale < kMaxScale) {
    const u128 next = q * 10 + (r * 10) / b;
    if (next > kMax96) break;
    q = next;
    r = (r * 10) % b;
    ++scale;
  }
  // r still holds everything below the last digit, so this one decision covers the whole tail: 2 /
  // 3 ends with r = 2 of b = 3 and rounds its last 6 up to 7.
  if (rounds_up_rem(r, b, (q & 1) != 0, Rounding::HalfEven)) ++q;
  if (q > kMax96) {
    if (scale == 0) return std::nullopt;
    q = q / 10 + 1;  // q is 2^96, whose last digit 6 rounds up
    --scale;
  }
  const i128 c = static_cast<i128>(q);
  return from_raw(negative ? -c : c, scale);
}

std::optional<Decimal> Decimal::checked_div(const Decimal& divisor, int places,
                                            Rounding mode) const {
  if (divisor.is_zero() || places < 0 || places > kMaxScale) return std::nullopt;
  const bool negative = (coef_ < 0) != (divisor.coef_ < 0);
  const u128 a = magnitude(coef_);
  const u128 b = magnitude(divisor.coef_);
  // Lies between -28 and 56. For 2 / 3 at 2 places it is 2: q = 200 / 3 = 66 with r = 2, which
  // rounds up to 67, so 0.67.
  const int raise = places - (scale_ - divisor.scale_);  // quotient = a × 10^raise / b
  u128 q = 0;
  u128 r = 0;
  u128 d = b;
  if (raise >= 0) {
    q = a / b;
    r = a % b;
    for (int left = raise; left > 0;) {
      const int step = left > 9 ? 9 : left;  // r × 10^9 < 2^126
      const u128 f = kPow10[step];
      q = q * f + (r * f) / b;
      r = (r * f) % b;
      // Checked after each step, so q is back within 96 bits before it is multiplied by up to 10^9
      // again.
      if (q > kMax96) return std::nullopt;
      left -= step;
    }
  } else {
    const u128 f = pow10_128(-raise);  // -raise <= 28
    if (b > std::numeric_limits<u128>::max() / f) {
      // The divisor exceeds 2^128 > 2a: the quotient is below half a unit.
      return from_raw(0, places);
    }
    // With fewer places wanted than the coefficients carry, the divisor grows instead of digits
    // being cut from a finished quotient, so rounding sees the true remainder. 1.2345 / 1 at 2
    // places divides 12345 by 100: q = 123, r = 45, hence 1.23.
    d = b * f;
    q = a / d;
    r = a % d;
  }
  if (rounds_up_rem(r, d, (q & 1) != 0, mode)) ++q;
  if (q > kMax96) return std::nullopt;
  const i128 c = static_cast<i128>(q);
  return from_raw(negative ? -c : c, places);
}

Decimal Decimal::round_dp(int places, Rounding mode) const {
  if (places < 0) places = 0;
  if (scale_ <= places) return *this;
  // Here the scale exceeds places, so f is at least 10 and the quotient, even rounded up, stays
  // well within 96 bits. 1.005 at 2 places is 1005 / 10: q = 100 and r = 5, a tie, which gives
  // 1.01 in the default mode.
  const u128 f = pow10_128(scale_ - places);
  const u128 m = magnitude(coef_);
  u128 q = m / f;
  if (rounds_up_rem(m % f, f, (q & 1) != 0, mode)) ++q;
  const i128 c = static_cast<i128>(q);
  return from_raw(coef_ < 0 ? -c : c, places);
}

std::optional<Decimal> Decimal::rescale(int scale, Rounding mode) const {
  if (scale < 0 || scale > kMaxScale) return std::nullopt;
  // round_dp returns exactly scale places here, because the value has at least that many already.
  if (scale <= scale_) return round_dp(scale, mode);
  // |coef| < 2^96 and 10^28 < 2^94: the product fits in 128 bits before the range check.
  return from_parts(coef_ * static_cast<i128>(pow10_128(scale - scale_)), scale);
}

Decimal Decimal::normalized() const {
  i128 c = coef_;
  int s = scale_;
  if (c == 0) return Decimal();
  // The s > 0 test keeps zeros of the whole part: 100 stays 100, while 12.500 becomes 12.5.
  while (s > 0 && c % 10 == 0) {
    c /= 10;
    --s;
  }
  return from_raw(c, s);
}

std::optional<std::int64_t> Decimal::to_int64() const {
  // The range is tested on the 128-bit value, before narrowing could change it. -1.99 gives -1.
  const i128 whole = coef_ / static_cast<i128>(pow10_128(scale_));  // truncates toward zero
  if (whole < std::numeric_limits<std::int64_t>::min() ||
      whole > std::numeric_limits<std::int64_t>::max())
    return std::nullopt;
  return static_cast<std::int64_t>(whole);
}

double Decimal::to_double() const {
  return static_cast<double>(coef_) / static_cast<double>(pow10_128(scale_));
}

std::string Decimal::to_plain_string() const {
  // At most 29 digits; split once into two 64-bit halves to keep 128-bit division rare.
  char digits[40];
  int n = 0;
  u128 m = magnitude(coef_);
  // Digits are written lowest first and reversed on output. Each half fits in 64 bits: lo is below
  // 10^19, and hi is below 10^10 as the coefficient is under 2^96.
  u64 lo = static_cast<u64>(m % kPow10[19]);
  u64 hi = static_cast<u64>(m / kPow10[19]);
  if (hi == 0) {
    // The body runs once even for 0, so zero still prints a digit.
    do {
      digits[n++] = static_cast<char>('0' + lo % 10);
      lo /= 10;
    } while (lo != 0);
  } else {
    // All 19 low digits are written, zeros included; stopping when lo reaches 0 would lose the
    // zeros between the halves.
    for (int i = 0; i < 19; ++i) {
      digits[n++] = static_cast<char>('0' + lo % 10);
      lo /= 10;
    }
    while (hi != 0) {
      digits[n++] = static_cast<char>('0' + hi % 10);
      hi /= 10;
    }
  }
  while (n <= scale_) digits[n++] = '0';  // at least one digit before the point
  std::string out;
  out.reserve(static_cast<std::size_t>(n) + 2);
  if (coef_ < 0) out.push_back('-');
  // digits[scale_] is the units digit, so the point follows it, and scale 0 gets none. A
  // coefficient of 5 at scale 3 was padded to four digits and prints 0.005.
  for (int i = n - 1; i >= 0; --i) {
    out.push_back(digits[i]);
    if (i == scale_ && i != 0) out.push_back('.');
  }
  return out;
}

static Decimal checked_or_throw(std::optional<Decimal> result, const char* what) {
  // Division by zero also arrives here as an empty result, so it throws the same type and differs
  // only in its message.
  if (!result) throw DecimalOverflow(what);
  return *result;
}

Decimal operator+(const Decimal& a, const Decimal& b) {
  return checked_or_throw(a.checked_add(b), "decimal addition overflowed");
}
Decimal operator-(const Decimal& a, const Decimal& b) {
  return checked_or_throw(a.checked_sub(b), "decimal subtraction overflowed");
}
Decimal operator*(const Decimal& a, const Decimal& b) {
  return checked_or_throw(a.checked_mul(b), "decimal multiplication overflowed");
}
Decimal operator/(const Decimal& a, const Decimal& b) {
  return checked_or_throw(a.checked_div(b),
                          b.is_zero() ? "decimal division by zero" : "decimal division overflowed");
}

std::ostream& operator<<(std::ostream& out, const Decimal& value) {
  return out << value.to_plain_string();
}

// --- Storage and text helpers -------------------------------------------------

static tl::expected<std::int64_t, Decimal> to_scaled(const Decimal& value, int places) {
  // Leaves a scale of at most places, so the exponent below cannot be negative. For places = 2, 7
  // is 7 × 10^2 = 700 and 1.005 becomes 1.01, already 101. The error carries the value as given,
  // not the rounded one.
  const Decimal rounded = value.round_dp(places, Rounding::HalfAwayFromZero);
  // |coefficient| < 2^96 and at most ×10^4: well inside 128 bits.
  const i128 n = rounded.coefficient() *
                 static_cast<i128>(pow10_128(places - rounded.scale()));
  if (n < std::numeric_limits<std::int64_t>::min() || n > std::numeric_limits<std::int64_t>::max())
    return tl::unexpected(value);
  return static_cast<std::int64_t>(n);
}

tl::expected<std::int64_t, Decimal> decimal_to_c(const Decimal& value) {
  return to_scaled(value, 2);
}
tl::expected<std::int64_t, Decimal> decimal_to_s(const Decimal& value) {
  return to_scaled(value, 4);
}

CommandError scale_overflow_error(const Decimal& value) {
  return CommandError::invalid("value " + value.to_plain_string() +
                               " does not fit in a 64-bit scaled integer");
}

Result<std::int64_t> store_c(const Decimal& value) {
  return decimal_to_c(value).map_error([](const Decimal& v) { return scale_overflow_error(v); });
}
Result<std::int64_t> store_s(const Decimal& value) {
  return decimal_to_s(value).map_error([](const Decimal& v) { return scale_overflow_error(v); });
}

namespace {

// Compares with ASCII digits directly, so the locale has no influence.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Plain notation: [+-] digits [. digits], "_" skipped once a digit has been read.
// Places beyond 28, or beyond what 96 bits hold, are cut at the first removed
// digit (5 or more rounds up); the digits after it are checked but ignored.
tl::expected<Decimal, DecimalParseError> parse_plain(std::string_view text) {
  if (text.empty()) return tl::unexpected(DecimalParseError::Empty);
  std::size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  u128 coef = 0;
  int scale = 0;
  bool any_digit = false;
  bool point = false;
  // Set once a digit after the point no longer fits. That digit alone decides the rounding; later
  // characters are still checked, so trailing garbage fails even after the cut.
  bool cut = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (is_digit(c)) {
      any_digit = true;
      if (cut) continue;
      const unsigned d = static_cast<unsigned>(c - '0');
      const u128 next = coef * 10 + d;  // coef <= 2^96, no 128-bit overflow
      if ((point && scale == Decimal::kMaxScale) || next > kMax96) {
        // A digit of the whole part cannot be left out without changing the size of the number, so
        // only decimal places are cut.
        if (!point) return tl::unexpected(DecimalParseError::Overflow);
        if (d >= 5) ++coef;
        cut = true;
        continue;
      }
      coef = next;
      if (point) ++scale;
    } else if (c == '_' && any_digit) {
      continue;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return tl::unexpected(DecimalParseError::InvalidDigit);
    }
  }
  // Catches a sign or a point with no digit, while "5." and ".5" both pass.
  if (!any_digit) return tl::unexpected(DecimalParseError::Empty);
  // Rounding up at the cut can bring coef to exactly 2^96.
  if (coef > kMax96) return tl::unexpected(DecimalParseError::Overflow);
  const i128 c = static_cast<i128>(coef);
  return *Decimal::from_parts(negative ? -c : c, scale);
}

// Mantissa in plain notation, "e" or "E", then a whole exponent with an optional sign.
tl::expected<Decimal, DecimalParseError> parse_scientific(std::string_view text) {
  // The caller must have found an e or E in the text. The exponent only moves the scale or appends
  // zeros, since the mantissa is already a coefficient with its own scale.
  const std::size_t at = text.find_first_of("eE");
  auto mantissa = parse_plain(text.substr(0, at));
  if (!mantissa) return mantissa;
  std::string_view exp = text.substr(at + 1);
  bool negative = false;
  if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
    negative = exp[0] == '-';
    exp.remove_prefix(1);
  }
  if (exp.empty()) return tl::unexpected(DecimalParseError::InvalidExponent);
  u64 e = 0;
  for (char c : exp) {
    if (!is_digit(c)) return tl::unexpected(DecimalParseError::InvalidExponent);
    e = e * 10 + static_cast<u64>(c - '0');
    // The cap keeps e × 10 and the later sum with the scale far from the 64-bit limit, however
    // many digits are typed.
    if (e > std::numeric_limits<std::uint32_t>::max())
      return tl::unexpected(DecimalParseError::InvalidExponent);
  }
  i128 coef = mantissa->coefficient();
  const int scale = mantissa->scale();
  if (negative) {
    // 1.5e-3 is 15 at scale 1 and needs 1 + 3 = 4 places: 0.0015.
    const u64 places = e + static_cast<u64>(scale);
    if (places <= static_cast<u64>(Decimal::kMaxScale)) return *Decimal::from_parts(coef, static_cast<int>(places));
    // Places beyond 28 are cut at the first removed digit, as in plain
    // notation, so 1e-29 reads as 0.00000000000000000000000000001 does.
    u128 digits = magnitude(coef);
    // Holds the digit removed last, the first one after the cut. 5e-29 removes the 5 and rounds up
    // to one unit at place 28; 5e-30 removes the 5 and then a leading 0, so it reads as 0.
    unsigned removed = 0;
    for (u64 left = places - static_cast<u64>(Decimal::kMaxScale); left > 0; --left) {
      if (digits == 0) {  // every digit still to be removed is a 0
        removed = 0;
        break;
      }
      removed = static_cast<unsigned>(digits % 10);
      digits /= 10;
    }
    if (removed >= 5) ++digits;
    const i128 cut = static_cast<i128>(digits);
    return *Decimal::from_parts(coef < 0 ? -cut : cut, Decimal::kMaxScale);
  }
  // The decimal places absorb the exponent: 1.25e1 is 125 at scale 2 - 1, so 12.5.
  if (e <= static_cast<u64>(scale)) return *Decimal::from_parts(coef, scale - static_cast<int>(e));
  // What is left of the exponent appends zeros: 1.5e3 is 15 × 10^2 = 1500. The coef != 0 test ends
  // 0e4000000000 at once, and a non-zero value soon overflows, so a huge exponent does not mean a
  // long loop.
  for (u64 left = e - static_cast<u64>(scale); left > 0 && coef != 0; --left) {
    coef *= 10;
    if (magnitude(coef) > kMax96) return tl::unexpected(DecimalParseError::Overflow);
  }
  return *Decimal::from_parts(coef, 0);
}

// Unicode White_Space code points, for trimming typed text.
bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Decodes the UTF-8 sequence starting at text[i]; sets len to its length.
// Malformed bytes decode as a non-space so they are left in place.
char32_t decode_at(std::string_view text, std::size_t i, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  len = 1;
  if (b0 < 0x80) return b0;
  // The leading bits give the number of continuation bytes: 110 means one, 1110 two, 11110 three.
  // A stray or cut-off byte is reported as U+FFFD with length 1.
  const std::size_t extra = (b0 >> 5) == 0x6 ? 1 : (b0 >> 4) == 0xE ? 2 : (b0 >> 3) == 0x1E ? 3 : 0;
  if (extra == 0 || i + extra >= text.size()) return 0xFFFD;
  char32_t cp = b0 & (0x3F >> extra);
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (b & 0x3F);
  }
  len = extra + 1;
  return cp;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t len = 0;
  while (!text.empty() && is_unicode_space(decode_at(text, 0, len))) text.remove_prefix(len);
  while (!text.empty()) {
    // Steps back over at most three continuation bytes to find where the last character starts.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
           text.size() - start < 4)
      --start;
    const char32_t cp = decode_at(text, start, len);
    // The decoded sequence must end exactly at the end of the text. In "5" followed by a lone byte
    // A0, the search lands on the 5 with length 1, the ends differ, and trimming stops.
    if (start + len != text.size() || !is_unicode_space(cp)) break;
    text.remove_suffix(len);
  }
  return text;
}

}  // namespace

tl::expected<Decimal, DecimalParseError> parse_decimal(std::string_view text) {
  // Plain notation is tried first. Its error is the one returned when there is no e or E;
  // otherwise the scientific reading decides the result.
  auto plain = parse_plain(text);
  if (plain) return plain;
  if (text.find_first_of("eE") != std::string_view::npos) return parse_scientific(text);
  return plain;
}

Result<Decimal> parse_number_field(std::string_view text, std::string_view field) {
  const std::string_view trimmed = trim_unicode_space(text);
  std::string cleaned;
  cleaned.reserve(trimmed.size());
  for (char c : trimmed)
    if (c != ',') cleaned.push_back(c);
  // Blank after the separators are gone (", ," included) reads as 0.
  if (trim_unicode_space(cleaned).empty()) return Decimal();
  // Only commas group digits in a form; "1_5" is no number there.
  if (cleaned.find('_') != std::string::npos) return fail(CommandError::invalid(std::string(field) + " must be a number."));
  // "1,234.5" arrives here as 1234.5. Which parse error occurred is dropped, as the message names
  // only the field.
  auto value = parse_decimal(cleaned);
  if (!value) return fail(CommandError::invalid(std::string(field) + " must be a number."));
  return *value;
}

Decimal parse_decimal_or_zero(std::string_view text) {
  // The empty field name never shows, since the error text is discarded.
  return parse_number_field(text, "").value_or(Decimal());
}

std::string decimal_text(const Decimal& value) { return value.normalized().to_plain_string(); }

std::string decimal_text_2dp(const Decimal& value) {
  // Padded as text: extending the coefficient could leave the 96-bit range.
  // There is no negative zero, so -0.004 prints 0.00.
  const Decimal rounded = value.round_dp(2, Rounding::HalfAwayFromZero);
  std::string out = rounded.to_plain_string();
  // round_dp leaves 0, 1 or 2 places, so these two cases complete the padding: 12.5 gains one zero
  // and 12 gains ".00".
  if (rounded.scale() == 0) out += ".00";
  else if (rounded.scale() == 1) out += "0";
  return out;
}

std::string money_text_from_c(std::int64_t hundredths) {
  return decimal_text_2dp(Decimal::from_c(hundredths));
}

std::string scaled_text_from_s(std::int64_t ten_thousandths) {
  return decimal_text(Decimal::from_s(ten_thousandths));
}

}  // namespace kv
