// Times reading, scaling and printing a million typed numbers, the work every
// BOQ import and every grid load does per cell.
#include "base/decimal.hpp"

#include "bench_support.hpp"

namespace {

}  // namespace

// Each stage feeds the next: texts become Decimals, those become scaled integers, and the integers
// are then printed and multiplied. Inputs and result vectors are built outside the timed spans.
int main() {
  const int kCount = kv::bench::sized(1'000'000, 20'000);
  std::mt19937_64 rng(42);
  std::vector<std::string> texts;
  texts.reserve(kCount);
  for (int i = 0; i < kCount; ++i) {
    const auto whole = static_cast<std::int64_t>(rng() % 10'000'000);
    const auto frac = static_cast<int>(rng() % 1'000'000);
    // The fraction is not zero-padded, so 42 gives ".42" and its length varies from one to six
    // digits.
    std::string t = (i % 7 == 0 ? "-" : "") + std::to_string(whole) + "." + std::to_string(frac);
    // Every fifth text gains outer spaces and a comma, not placed by thousands: "1234567.89"
    // becomes "12,34567.89", and the short "12.5" becomes ",12.5".
    if (i % 5 == 0) t = " " + t.insert(t.size() > 8 ? 2 : 0, ",") + " ";
    texts.push_back(std::move(t));
  }

  std::vector<kv::Decimal> values(kCount);
  auto start = Clock::now();
  for (int i = 0; i < kCount; ++i) values[i] = kv::parse_decimal_or_zero(texts[i]);
  const double parse_ms = ms_since(start);

  std::vector<std::int64_t> cents(kCount), scaled(kCount);
  start = Clock::now();
  for (int i = 0; i < kCount; ++i) {
    // A value that cannot be scaled counts as 0, so the later stages still have kCount entries.
    cents[i] = kv::decimal_to_c(values[i]).value_or(0);
    scaled[i] = kv::decimal_to_s(values[i]).value_or(0);
  }
  const double scale_ms = ms_since(start);

  // Printed at the end, so the formatted texts have a visible use.
  std::size_t chars = 0;
  start = Clock::now();
  for (int i = 0; i < kCount; ++i) {
    chars += kv::money_text_from_c(cents[i]).size();
    chars += kv::scaled_text_from_s(scaled[i]).size();
  }
  const double print_ms = ms_since(start);

  kv::Decimal total;
  start = Clock::now();
  for (int i = 0; i < kCount; ++i) total += kv::Decimal::from_c(cents[i]) * kv::Decimal::from_s(scaled[i]);
  const double arith_ms = ms_since(start);

  std::printf("values:             %d\n", kCount);
  // Milliseconds times 1e6 are nanoseconds: 250 ms over 1,000,000 values is 250 ns each.
  std::printf("parse_number_field: %8.1f ms  (%6.1f ns/value)\n", parse_ms, parse_ms * 1e6 / kCount);
  std::printf("decimal_to_c + _s:  %8.1f ms  (%6.1f ns/value)\n", scale_ms, scale_ms * 1e6 / kCount);
  std::printf("money + scaled text:%8.1f ms  (%6.1f ns/value)\n", print_ms, print_ms * 1e6 / kCount);
  std::printf("multiply + add:     %8.1f ms  (%6.1f ns/value)\n", arith_ms, arith_ms * 1e6 / kCount);
  std::printf("(checksum %zu chars, total %s)\n", chars, kv::decimal_text_2dp(total).c_str());
  return 0;
}
