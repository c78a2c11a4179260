#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kv {

// A ULID: 48 bits of Unix milliseconds then 80 random bits from the system's
// entropy source, as 26 upper-case Crockford base-32 characters.
std::string new_ulid();
// ULIDs for a long run of new rows: each as new_ulid() makes it (its own
// time, fresh random bits), with the random bits drawn from the entropy
// source a block at a time rather than one system call per id.
class UlidMaker {
 public:
  std::string next();

 private:
  unsigned char pool_[2560];
  std::size_t used_ = sizeof pool_;
};
// The same for a given time and random part (for tests).
std::string format_ulid(std::uint64_t unix_millis, const unsigned char random[10]);

}  // namespace kv
