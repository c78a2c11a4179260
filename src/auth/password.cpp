#include "auth/password.hpp"

#include <argon2.h>
#include <sodium.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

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

// The thread that makes the guard hash ahead of the first sign-in. Declared
// after the hash, so that at exit it is joined before the hash goes.
struct GuardMaker {
  std::once_flag started;
  std::thread thread;
  ~GuardMaker() {
    if (thread.joinable()) thread.join();
  }
};
GuardMaker g_guard_maker;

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
  argon2_type type;
  if (stored.starts_with("$argon2id$")) {
    type = Argon2_id;
  } else if (stored.starts_with("$argon2i$")) {
    type = Argon2_i;
  } else if (stored.starts_with("$argon2d$")) {
    type = Argon2_d;
  } else {
    return false;
  }
  ++g_verifications;
  std::string encoded(stored);  // argon2_verify wants a terminated string
  return argon2_verify(encoded.c_str(), password.data(), password.size(), type) == ARGON2_OK;
}

void prepare_timing_guard() {
  std::call_once(g_guard_once, [] {
    if (auto made = hash_password(kGuardText)) g_guard_hash = std::move(*made);
  });
}

void prepare_timing_guard_ahead() {
  std::call_once(g_guard_maker.started, [] {
    try {
      g_guard_maker.thread = std::thread([] { prepare_timing_guard(); });
    } catch (const std::system_error&) {
      prepare_timing_guard();
    }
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
