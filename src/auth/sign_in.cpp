/*
 * Checks a user name and password against the stored user row and answers a session or the reason
 * for refusal. The lockout is tested before the password; a wrong password is counted and may
 * start a lockout, and a right one is recorded before the session is loaded. Lock times are stored
 * as RFC 3339 text, which the parser here turns back into clock time. Writing and testing a lock
 * share one clock, so a test offset moves both.
 */
#include "auth/sign_in.hpp"

#include <atomic>
#include <charconv>

#include "auth/password.hpp"
#include "base/clock.hpp"
#include "base/utf8_text.hpp"
#include "repo/audit_events.hpp"

namespace kv {

namespace {

std::atomic<std::int64_t> g_clock_offset_seconds{0};

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last. January and February therefore
  // belong to the year before.
  y -= m <= 2;
  // The 399 makes the division round down for negative years: January of year 0 becomes year -1
  // and era -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 1970-01-01 gives era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Takes exactly `count` digits and refuses signs and blanks. The length test comes first, so
// callers may pass a position near or past the end.
bool read_digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  if (at + count > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

AuthError db_error(const DbError& e) { return AuthError::db(e.message); }

DbResult<void> audit_sign_in(Connection& conn, std::int32_t user_id, std::string_view action) {
  return record_audit_event(
      conn, AuditEvent{.user_id = user_id, .entity = "user", .entity_id = user_id, .action = std::string(action)});
}

}  // namespace

std::chrono::system_clock::time_point sign_in_now() {
  return std::chrono::system_clock::now() + std::chrono::seconds(g_clock_offset_seconds.load());
}

void set_sign_in_clock_offset_for_testing(std::chrono::seconds offset) { g_clock_offset_seconds = offset.count(); }

std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view t) {
  int year, month, day, hour, minute, second;
  // Twenty characters are the 19 of date and time plus at least one for the zone, so the fixed
  // indexes here and t[19] below are in range.
  if (t.size() < 20 || !read_digits(t, 0, 4, year) || t[4] != '-' || !read_digits(t, 5, 2, month) || t[7] != '-' ||
      !read_digits(t, 8, 2, day) || (t[10] != 'T' && t[10] != 't') || !read_digits(t, 11, 2, hour) ||
      t[13] != ':' || !read_digits(t, 14, 2, minute) || t[16] != ':' || !read_digits(t, 17, 2, second)) {
    return std::nullopt;
  }
  // Second 60 is let through for leap seconds and counts as the first second of the next minute.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  std::size_t at = 19;
  std::int64_t nanos = 0;
  if (t[at] == '.') {
    std::size_t digits = 0;
    for (++at; at < t.size() && t[at] >= '0' && t[at] <= '9'; ++at, ++digits) {
      // Digits after the ninth are consumed but dropped, since nanoseconds are the finest unit
      // kept.
      if (digits < 9) nanos = nanos * 10 + (t[at] - '0');
    }
    if (digits == 0) return std::nullopt;
    // Scales a short fraction up to nanoseconds: ".25" reads as 25 and becomes 250000000.
    for (std::size_t i = digits; i < 9; ++i) nanos *= 10;
  }
  std::int64_t offset_seconds = 0;
  if (at < t.size() && (t[at] == 'Z' || t[at] == 'z')) {
    ++at;
  } else if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
    int oh, om;
    if (!read_digits(t, at + 1, 2, oh) || at + 3 >= t.size() || t[at + 3] != ':' || !read_digits(t, at + 4, 2, om) ||
        oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset_seconds = (oh * 3600 + om * 60) * (t[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != t.size()) return std::nullopt;
  // Subtracting the offset gives UTC: 10:15 at +02:00 is 08:15.
  std::int64_t secs = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                      hour * 3600 + minute * 60 + second - offset_seconds;
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(secs) + std::chrono::nanoseconds(nanos)));
}

std::optional<AuthError> lockout_of(const SignInRow& row) {
  if (!row.locked_until) return std::nullopt;
  auto until = parse_rfc3339(*row.locked_until);
  if (!until) return std::nullopt;
  auto left = *until - sign_in_now();
  // At the exact end time the lock is already over.
  if (left <= decltype(left)::zero()) return std::nullopt;
  // Rounded up, so that the last seconds still read "1 minute(s)".
  auto minute = std::chrono::duration_cast<decltype(left)>(std::chrono::minutes(1));
  // Adding a minute less one tick before dividing rounds up: 60 s left gives 1, 61 s gives 2.
  std::int64_t minutes = (left + minute - decltype(left)(1)) / minute;
  return AuthError::locked(minutes);
}

AuthError record_failed_attempt(Connection& conn, const SignInRow& row) {
  std::int64_t count = row.failed_attempts + 1;
  // With four failures stored, this one makes five: the lock is set and 0 is stored, so after it
  // ends another five failures are needed to lock again.
  bool locks = count >= kFailuresThatLock;
  std::optional<std::string> locked_until;
  if (locks) locked_until = format_rfc3339(sign_in_now() + kLockoutLength);

  // The count and its audit row are committed together; an error on either returns before the
  // commit.
  auto tx = Transaction::begin(conn);
  if (!tx) return db_error(tx.error());
  if (auto stored = store_failed_attempts(conn, row.id, locks ? 0 : count, locked_until); !stored) {
    return db_error(stored.error());
  }
  if (auto audited = audit_sign_in(conn, row.id, "login_failed"); !audited) return db_error(audited.error());
  if (auto committed = tx->commit(); !committed) return db_error(committed.error());
  if (locks) return AuthError::locked(std::chrono::duration_cast<std::chrono::minutes>(kLockoutLength).count());
  return AuthError::of(AuthError::Kind::InvalidCredentials);
}

AuthResult<Session> authenticate(Connection& conn, std::string_view username, std::string_view password) {
  auto found = find_sign_in_row(conn, trim_unicode(username));
  if (!found) return auth_fail(db_error(found.error()));
  if (!*found) {
    // The result is dropped; the call is there so that an unknown name takes about as long as a
    // wrong password.
    verify_against_timing_guard(password);
    return auth_fail(AuthError::of(AuthError::Kind::InvalidCredentials));
  }
  const SignInRow& row = **found;
  // Tested before the password, so attempts during a lock run no hash and are not counted.
  if (auto locked = lockout_of(row)) return auth_fail(*locked);

  if (!verify_password(password, row.password_hash)) return auth_fail(record_failed_attempt(conn, row));
  // Comes after the password check, so a wrong password on a disabled account is counted and does
  // not reveal that it is disabled.
  if (!row.active) return auth_fail(AuthError::of(AuthError::Kind::Disabled));

  {
    auto tx = Transaction::begin(conn);
    if (!tx) return auth_fail(db_error(tx.error()));
    if (auto done = record_sign_in_success(conn, row.id, format_rfc3339(sign_in_now())); !done) {
      return auth_fail(db_error(done.error()));
    }
    if (auto audited = audit_sign_in(conn, row.id, "login"); !audited) return auth_fail(db_error(audited.error()));
    if (auto committed = tx->commit(); !committed) return auth_fail(db_error(committed.error()));
  }
  // Runs after the commit, so a failure here is answered as Db although the sign-in is already
  // recorded. The session slot is left to the caller.
  return load_session(conn, row.id);
}

}  // namespace kv
