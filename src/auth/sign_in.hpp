#pragma once
// Sign-in by user name and password, with the lockout after repeated failures
// and an answer for unknown names that costs one Argon2 verification like a
// wrong password does.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth_error.hpp"
#include "auth/session.hpp"
#include "repo/db.hpp"
#include "repo/users/users.hpp"

namespace kv {

inline constexpr std::int64_t kFailuresThatLock = 5;
inline constexpr std::chrono::seconds kLockoutLength{300};

// The time the lockout is measured against: the system clock plus the offset
// set by tests (zero otherwise).
std::chrono::system_clock::time_point sign_in_now();
void set_sign_in_clock_offset_for_testing(std::chrono::seconds offset);

// An RFC 3339 time ("2026-03-01T08:15:00.250+00:00", "Z" or an offset); empty
// when the text is not one.
std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text);

// Locked with the minutes left, rounded up (never 0), while the row's
// locked_until lies ahead; nothing otherwise (an unreadable time is ignored).
std::optional<AuthError> lockout_of(const SignInRow& row);

// Counts one failed attempt of the user, the count and its audit row
// ("login_failed") in one transaction: the fifth in a row locks the account
// for 300 s and restarts the count. Answers Locked(5) when this failure locked
// it, else InvalidCredentials; Db when the write failed.
AuthError record_failed_attempt(Connection& conn, const SignInRow& row);

// The trimmed name's live user: an unknown name is verified against the guard
// hash and answered InvalidCredentials with nothing written; a locked account
// is answered Locked without a check; a right password on a disabled account
// Disabled; a right password otherwise clears the counters, stamps
// last_login_at, audits "login" and answers the Session. A wrong password
// counts (record_failed_attempt).
AuthResult<Session> authenticate(Connection& conn, std::string_view username, std::string_view password);

}  // namespace kv
