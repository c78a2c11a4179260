/*
 * Builds 26-character ids from the system clock and libsodium's random bytes, both paths ending in
 * format_ulid. UlidMaker hands out its pool ten bytes at a time and refills it when it is used up.
 */
#include "base/ulid.hpp"

#include <sodium.h>

#include <chrono>

namespace kv {

std::string format_ulid(std::uint64_t unix_millis, const unsigned char random[10]) {
  static constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  unsigned __int128 value = (unsigned __int128)(unix_millis & 0xFFFFFFFFFFFFull) << 80;
  // random[0] lands at bits 72 to 79 and random[9] at bits 0 to 7, just under the time.
  for (int i = 0; i < 10; ++i) value |= (unsigned __int128)random[i] << (8 * (9 - i));
  std::string out(26, '0');
  // Filled from the end, lowest five bits first; 26 digits hold 130 bits, so the first digit is at
  // most 7.
  for (int i = 25; i >= 0; --i) {
    out[i] = kAlphabet[unsigned(value & 31)];
    value >>= 5;
  }
  return out;
}

namespace {

std::uint64_t now_millis() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : std::uint64_t(ms);
}

// libsodium: the OS entropy source.
void random_bytes(unsigned char* out, std::size_t size) {
  static const bool sodium_ready = sodium_init() >= 0;
  (void)sodium_ready;
  randombytes_buf(out, size);
}

constexpr std::size_t kRandomBytes = 10;

}  // namespace

std::string new_ulid() {
  unsigned char random[kRandomBytes];
  random_bytes(random, sizeof random);
  return format_ulid(now_millis(), random);
}

std::string UlidMaker::next() {
  static_assert(sizeof pool_ % kRandomBytes == 0);
  // used_ starts at the pool's size, so the first call fills it.
  if (used_ == sizeof pool_) {
    random_bytes(pool_, sizeof pool_);
    used_ = 0;
  }
  const unsigned char* random = pool_ + used_;
  used_ += kRandomBytes;
  return format_ulid(now_millis(), random);
}

}  // namespace kv
