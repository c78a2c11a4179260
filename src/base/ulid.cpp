#include "base/ulid.hpp"

#include <sodium.h>

#include <chrono>

namespace kv {

std::string format_ulid(std::uint64_t unix_millis, const unsigned char random[10]) {
  static constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  unsigned __int128 value = (unsigned __int128)(unix_millis & 0xFFFFFFFFFFFFull) << 80;
  for (int i = 0; i < 10; ++i) value |= (unsigned __int128)random[i] << (8 * (9 - i));
  std::string out(26, '0');
  for (int i = 25; i >= 0; --i) {
    out[i] = kAlphabet[unsigned(value & 31)];
    value >>= 5;
  }
  return out;
}

std::string new_ulid() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  static const bool sodium_ready = sodium_init() >= 0;
  (void)sodium_ready;
  unsigned char random[10];
  randombytes_buf(random, sizeof random);  // libsodium: the OS entropy source
  return format_ulid(ms < 0 ? 0 : std::uint64_t(ms), random);
}

}  // namespace kv
