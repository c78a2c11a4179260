#pragma once
// Password hashing: Argon2id (version 19, 19456 KiB, 2 passes, 1 lane, 32-byte
// hash, 16-byte salt from the system's entropy source) stored as a PHC string.
// Neither a password nor its hash is ever logged or returned.
#include <cstdint>
#include <string>
#include <string_view>

#include "auth/auth_error.hpp"

namespace kv {

inline constexpr std::uint32_t kArgon2MemoryKib = 19456;
inline constexpr std::uint32_t kArgon2Iterations = 2;

// Unicode characters of UTF-8 text (bytes that do not continue a sequence).
std::size_t utf8_length(std::string_view text);

// Fewer than 10 characters: WeakPassword. A failure of the entropy source or
// of the hash: Db with the library's text. Otherwise the PHC string
// "$argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>" with a fresh salt.
AuthResult<std::string> hash_password(std::string_view password);

// Whether the password matches the stored PHC string; the variant, version
// and cost come from the string itself. A text that is no PHC string, or one
// whose cost lies outside password_hash_usable's bounds, fails without a hash.
bool verify_password(std::string_view password, std::string_view stored);

// Whether a stored text is a hash verify_password can check a password
// against: "$argon2id$" (or argon2i, argon2d), "v=19", a memory from Argon2's
// least (8 KiB) to kArgon2MemoryKib, passes from 1 to kArgon2Iterations, one
// lane, and a salt and hash the Argon2 library decodes. Runs one verification
// of an empty password when the form passes (so it costs what a sign-in does).
bool password_hash_usable(std::string_view stored);

// Makes the in-memory guard hash once per process (later calls return at once;
// a call while it is being made waits for it).
void prepare_timing_guard();

// The same on a thread of its own, started once per process. Called when a
// workspace opens, so that the first unknown user name at sign-in costs what
// every later one costs, without the opening waiting for the hash (an Argon2
// run over 19 MB of memory).
void prepare_timing_guard_ahead();

// Verifies the password against the guard hash; only the time it takes counts.
void verify_against_timing_guard(std::string_view password);

// Test hooks: a cheaper cost for new hashes, and the number of Argon2
// verifications run by this process so far.
void set_password_cost_for_testing(std::uint32_t memory_kib, std::uint32_t iterations);
std::uint64_t password_verification_count();

}  // namespace kv
