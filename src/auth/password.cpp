#include "auth/password.hpp"

#include <argon2.h>
#include <sodium.h>

#include <atomic>
#include <charconv>
#include <cstring>
#include <optional>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/pool.hpp"

namespace kv {

namespace {

constexpr std::uint32_t kLanes = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
// Fixed text behind the guard hash (20 characters).
constexpr std::string_view kGuardText = "kv-timing-guard-2024";

std::atomic<std::uint32_t> g_memory_kib{kArgon2MemoryKib};
std::atomic<std::uint32_t> g_iterations{kArgon2Iterations};
std::atomic<std::uint64_t> g_verifications{0};

std::once_flag g_guard_once;
std::string g_guard_hash;  // empty when it could not be made: every check fails

// The guard hash made ahead of the first sign-in, on the pool. Declared
// after the hash, so that at exit it is joined before the hash goes.
struct GuardMaker {
  std::once_flag started;
  Ahead<void> ahead;
};
GuardMaker g_guard_maker;

// The variant of a stored hash whose parameters lie within the bounds of our
// own hashing; none for any other text. The salt and hash are left to the
// library's decoder.
std::optional<argon2_type> bounded_variant(std::string_view stored) {
  argon2_type type = Argon2_id;
  std::string_view rest;
  for (auto [prefix, variant] : {std::pair{std::string_view("$argon2id$"), Argon2_id},
                                 std::pair{std::string_view("$argon2i$"), Argon2_i},
                                 std::pair{std::string_view("$argon2d$"), Argon2_d}}) {
    if (stored.starts_with(prefix)) {
      type = variant;
      rest = stored.substr(prefix.size());
      break;
    }
  }
  if (rest.empty()) return std::nullopt;
  // One "name=number" field, the number in plain decimal digits.
  auto field = [&rest](std::string_view name, char end) -> std::optional<std::uint32_t> {
    if (!rest.starts_with(name) || rest.size() <= name.size() || rest[name.size()] != '=') return std::nullopt;
    rest.remove_prefix(name.size() + 1);
    if (rest.empty() || rest.front() < '0' || rest.front() > '9') return std::nullopt;
    std::uint32_t value = 0;
    auto [at, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (ec != std::errc() || at == rest.data() + rest.size() || *at != end) return std::nullopt;
    rest.remove_prefix(static_cast<std::size_t>(at - rest.data()) + 1);
    return value;
  };
  auto version = field("v", '$');
  auto memory = field("m", ',');
  auto passes = memory ? field("t", ',') : std::nullopt;
  auto lanes = passes ? field("p", '$') : std::nullopt;
  if (!version || *version != ARGON2_VERSION_13 || !lanes || *lanes != kLanes) return std::nullopt;
  if (*memory < ARGON2_MIN_MEMORY * kLanes || *memory > kArgon2MemoryKib) return std::nullopt;
  if (*passes < 1 || *passes > kArgon2Iterations) return std::nullopt;
  return type;
}

}  // namespace

std::size_t utf8_length(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

AuthResult<std::string> hash_password(std::string_view password) {
  if (utf8_length(password) < static_cast<std::size_t>(kMinPasswordLength)) {
    return auth_fail(AuthError::of(AuthError::Kind::WeakPassword));
  }
  if (sodium_init() < 0) return auth_fail(AuthError::db("the system's entropy source could not be initialised"));
  unsigned char salt[kSaltBytes];
  randombytes_buf(salt, sizeof salt);

  std::uint32_t memory = g_memory_kib.load();
  std::uint32_t iterations = g_iterations.load();
  std::size_t length = argon2_encodedlen(iterations, memory, kLanes, kSaltBytes, kHashBytes, Argon2_id);
  std::string encoded(length, '\0');
  int rc = argon2id_hash_encoded(iterations, memory, kLanes, password.data(), password.size(), salt, sizeof salt,
                                 kHashBytes, encoded.data(), encoded.size());
  sodium_memzero(salt, sizeof salt);
  if (rc != ARGON2_OK) return auth_fail(AuthError::db(argon2_error_message(rc)));
  encoded.resize(std::strlen(encoded.c_str()));
  return encoded;
}

bool verify_password(std::string_view password, std::string_view stored) {
  auto type = bounded_variant(stored);
  if (!type) return false;
  ++g_verifications;
  std::string encoded(stored);  // argon2_verify wants a terminated string
  return argon2_verify(encoded.c_str(), password.data(), password.size(), *type) == ARGON2_OK;
}

bool password_hash_usable(std::string_view stored) {
  auto type = bounded_variant(stored);
  if (!type) return false;
  std::string encoded(stored);
  int rc = argon2_verify(encoded.c_str(), "", 0, *type);
  return rc == ARGON2_OK || rc == ARGON2_VERIFY_MISMATCH;
}

void prepare_timing_guard() {
  std::call_once(g_guard_once, [] {
    if (auto made = hash_password(kGuardText)) g_guard_hash = std::move(*made);
  });
}

void prepare_timing_guard_ahead() {
  // When no pool thread is free it is made here, still ahead of the first check.
  std::call_once(g_guard_maker.started, [] {
    g_guard_maker.ahead = start_ahead([] { prepare_timing_guard(); });
    g_guard_maker.ahead.run_unless_taken();
  });
}

void verify_against_timing_guard(std::string_view password) {
  prepare_timing_guard();
  (void)verify_password(password, g_guard_hash);
}

void set_password_cost_for_testing(std::uint32_t memory_kib, std::uint32_t iterations) {
  g_memory_kib = memory_kib;
  g_iterations = iterations;
}

std::uint64_t password_verification_count() { return g_verifications.load(); }

}  // namespace kv
