#pragma once
#include <cstdint>
#include <string>

namespace kv {

// A ULID: 48 bits of Unix milliseconds then 80 random bits from the system's
// entropy source, as 26 upper-case Crockford base-32 characters.
std::string new_ulid();
// The same for a given time and random part (for tests).
std::string format_ulid(std::uint64_t unix_millis, const unsigned char random[10]);

}  // namespace kv
