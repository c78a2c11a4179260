// Sign-in, the lockout, the equal-cost answer for unknown names, the first
// administrator, the session lock and a user's own password change.
#include <gtest/gtest.h>

#include <regex>

#include "support/auth_fixture.hpp"

namespace kv::testing {
namespace {

using namespace std::chrono_literals;

// Drives sign-in, lock, unlock and password change through their commands, then checks the reply,
// the session slot in state, the user's row and the audit events. The count of failures and the
// lock time live in the user's row, so each call in a test builds on the ones before it, and a
// clock offset stands in for waiting. The password-change tests start from a signed-in user, the
// first-administrator tests from a workspace without users. The last test calls the hash functions
// directly and needs no workspace.
constexpr const char* kIncorrect = "Incorrect username or password.";
// Expected both from the failure that sets the lock and from attempts made within the first minute
// after it.
constexpr const char* kLocked5 = "Too many failed attempts. Try again in 5 minute(s).";

class SignInTest : public AuthTest {
 protected:
  // The session left by the base fixture is cleared after the user is added, so each test starts
  // with nobody signed in.
  void SetUp() override {
    AuthTest::SetUp();
    user = add_user_with_password("Payment.QS", {"payment"}, "right-password");
    state.clear_session();
  }
  Reply login(const std::string& username, const std::string& password) {
    return call("login", {{"username", username}, {"password", password}});
  }
  std::int32_t user = 0;
};

TEST_F(SignInTest, NameMatchesAcrossAsciiCaseAndSurroundingSpace) {
  // Leading spaces and a trailing tab are ignored, and the reply carries the name as stored, not
  // as typed. The second and third rounds also show that signing in over an existing session is
  // accepted.
  for (const char* typed : {"payment.qs", "  PAYMENT.QS\t", "Payment.QS"}) {
    Reply r = login(typed, "right-password");
    ASSERT_EQ(r.status, Reply::Status::Ok) << typed << r.value.dump();
    EXPECT_EQ(r.value["userId"], user);
    EXPECT_EQ(r.value["username"], "Payment.QS");
  }
  EXPECT_EQ(state.session_snapshot().user_id, user);
  EXPECT_NE(user_column(user, "last_login_at"), "NULL");
  EXPECT_EQ(last_audit(), std::to_string(user) + "|user|" + std::to_string(user) + "|login|NULL|NULL");
}

TEST_F(SignInTest, FiveFailuresLockForFiveMinutes) {
  // The first four failures give the plain text; the fifth sets the lock and already answers with
  // the lock text.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(login("payment.qs", "wrong").value, invalid(kIncorrect)) << i;
  EXPECT_EQ(user_column(user, "failed_attempts"), "4");
  EXPECT_EQ(login("payment.qs", "wrong").value, invalid(kLocked5));
  // Setting the lock also puts the count back to 0, which is why a full run of failures is needed
  // again once the lock has passed.
  EXPECT_EQ(user_column(user, "failed_attempts"), "0");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events WHERE action = 'login_failed'"), "5");

  // Locked: even the right password is refused, uncounted, with the minutes rounded up.
  int audits = audit_count();
  struct Case {
    std::chrono::seconds later;
    const char* message;
  };
  // The lock lasts 300 seconds. After 59 s there are 241 s left, which rounds up to 5 minutes;
  // after 61 s there are 239 s, giving 4; after 299 s the last second still counts as 1.
  for (const Case& c : {Case{0s, kLocked5}, Case{59s, kLocked5},
                        Case{61s, "Too many failed attempts. Try again in 4 minute(s)."},
                        Case{299s, "Too many failed attempts. Try again in 1 minute(s)."}}) {
    set_sign_in_clock_offset_for_testing(c.later);
    EXPECT_EQ(login("payment.qs", "right-password").value, invalid(c.message)) << c.later.count();
  }
  // Attempts during the lock write no audit event, unlike the five failures that led to it.
  EXPECT_EQ(audit_count(), audits);
  EXPECT_EQ(state.session_snapshot().user_id, std::nullopt);

  // Once the lock has passed, four more failures are allowed before the next lock.
  set_sign_in_clock_offset_for_testing(301s);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(login("payment.qs", "wrong").value, invalid(kIncorrect)) << i;
  // The new lock is measured from the shifted clock, so it again shows the full 5 minutes.
  EXPECT_EQ(login("payment.qs", "wrong").value, invalid(kLocked5));
}

TEST_F(SignInTest, SuccessResetsTheCount) {
  for (int i = 0; i < 3; ++i) login("payment.qs", "wrong");
  ASSERT_EQ(login("payment.qs", "right-password").status, Reply::Status::Ok);
  EXPECT_EQ(user_column(user, "failed_attempts"), "0");
  // Three failures before the success and four after it make seven. Without the reset, the lock
  // would come within this loop.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(login("payment.qs", "wrong").value, invalid(kIncorrect));
}

TEST_F(SignInTest, UnknownNameCostsOneVerificationLikeAWrongPassword) {
  int audits = audit_count();
  // The counter keeps running across calls, so only the difference between two readings is
  // compared.
  auto before = password_verification_count();
  EXPECT_EQ(login("nobody", "whatever-password").value, invalid(kIncorrect));
  // An unknown name has no stored hash to check. Doing one verification anyway keeps the time of
  // the answer from telling which names exist.
  EXPECT_EQ(password_verification_count() - before, 1u) << "the guard hash was verified";
  EXPECT_EQ(audit_count(), audits) << "nothing is written for an unknown name";

  before = password_verification_count();
  EXPECT_EQ(login("payment.qs", "whatever-password").value, invalid(kIncorrect));
  EXPECT_EQ(password_verification_count() - before, 1u);

  // A deleted user's name is unknown.
  sql("UPDATE users SET deleted_at = 'x' WHERE id = " + std::to_string(user));
  // The password is the right one, but the answer is the same as for a name that was never there.
  EXPECT_EQ(login("payment.qs", "right-password").value, invalid(kIncorrect));
}

TEST_F(SignInTest, DisabledAccountCountsWrongPasswordsAndRefusesTheRightOne) {
  sql("UPDATE users SET active = 0 WHERE id = " + std::to_string(user));
  // The password is checked before the active flag, so only someone who knows it learns that the
  // account is disabled. A wrong one gets the usual text and is counted.
  EXPECT_EQ(login("payment.qs", "wrong").value, invalid(kIncorrect));
  EXPECT_EQ(user_column(user, "failed_attempts"), "1");
  int audits = audit_count();
  EXPECT_EQ(login("payment.qs", "right-password").value, invalid("This account is disabled."));
  // Refusing the right password on a disabled account writes no audit event and sets no login
  // time.
  EXPECT_EQ(audit_count(), audits);
  EXPECT_EQ(user_column(user, "last_login_at"), "NULL");
}

TEST_F(SignInTest, UnreadableStoredValuesAreHandled) {
  sql("UPDATE users SET locked_until = 'soon' WHERE id = " + std::to_string(user));
  EXPECT_EQ(login("payment.qs", "right-password").status, Reply::Status::Ok) << "an unreadable lock time is ignored";

  // A stored value that is not a hash never matches, even when the same text is typed as the
  // password. The attempt counts as an ordinary failure, and the count is 1 because none came
  // before it.
  sql("UPDATE users SET password_hash = 'plain-text' WHERE id = " + std::to_string(user));
  EXPECT_EQ(login("payment.qs", "plain-text").value, invalid(kIncorrect));
  EXPECT_EQ(user_column(user, "failed_attempts"), "1");
}

TEST_F(SignInTest, LoginNeedsAnOpenWorkspace) {
  close_workspace_file(state);
  // Without a workspace there are no users to look up, so login names that as the reason instead
  // of asking for a sign-in.
  EXPECT_EQ(login("payment.qs", "right-password").value, error_of("noWorkspace", "No workspace is open."));
}

TEST_F(SignInTest, LockAndUnlock) {
  // Nobody signed in: lock and logout answer null and change nothing.
  EXPECT_EQ(ok("lock_session"), Json(nullptr));
  EXPECT_EQ(ok("logout"), Json(nullptr));
  EXPECT_EQ(state.session_snapshot().locked, false);
  // Unlocking needs a session to unlock; with an empty slot even a valid password is not looked at
  // as a sign-in.
  EXPECT_EQ(error("unlock_session", {{"password", "right-password"}}), error_of("notLoggedIn", "Please log in."));

  ASSERT_EQ(login("payment.qs", "right-password").status, Reply::Status::Ok);
  EXPECT_EQ(ok("lock_session"), Json(nullptr));
  // While locked, a command that needs a session is refused, whereas current_session answers null
  // without an error.
  EXPECT_EQ(error("get_user_settings"), error_of("notLoggedIn", "Please log in."));
  EXPECT_EQ(ok("current_session"), Json(nullptr));

  EXPECT_EQ(error("unlock_session", {{"password", "wrong"}}), invalid(kIncorrect));
  // The lock stays on after a wrong password, and the user stays in the slot, so the next attempt
  // needs only the password.
  EXPECT_TRUE(state.session_snapshot().locked);
  EXPECT_EQ(user_column(user, "failed_attempts"), "1") << "a wrong unlock counts like a failed sign-in";

  Json session = ok("unlock_session", {{"password", "right-password"}});
  EXPECT_EQ(session["userId"], user);
  EXPECT_FALSE(state.session_snapshot().locked);
  EXPECT_EQ(ok("current_session")["userId"], user);

  EXPECT_EQ(ok("logout"), Json(nullptr));
  EXPECT_EQ(ok("current_session"), Json(nullptr));
}

TEST_F(SignInTest, CurrentSessionIsNullWithoutAWorkspace) {
  ASSERT_EQ(login("payment.qs", "right-password").status, Reply::Status::Ok);
  close_workspace_file(state);
  // The user was signed in, but a session cannot be described without its database; the answer is
  // null and not the workspace error.
  EXPECT_EQ(ok("current_session"), Json(nullptr));
}

class ChangePasswordTest : public SignInTest {
 protected:
  void SetUp() override {
    SignInTest::SetUp();
    // The flag is set before the login, so the tests start with a session that asks for a new
    // password. A failed ASSERT in SetUp keeps the test body from running.
    sql("UPDATE users SET must_change_password = 1 WHERE id = " + std::to_string(user));
    ASSERT_EQ(login("payment.qs", "right-password").status, Reply::Status::Ok);
  }
  Reply change(const std::string& current, const std::string& fresh) {
    return call("change_password", {{"current", current}, {"newPassword", fresh}});
  }
};

TEST_F(ChangePasswordTest, RefusalsInTheirOrder) {
  struct Case {
    const char* current;
    const char* fresh;
    const char* message;
  };
  // The first row is wrong twice, as "short-pw!" has 9 characters, and gets the text about the
  // current password, so that is checked first. The second has 9 characters as well. The third is
  // long enough and fails only for being unchanged. One wrong password here is far from the five
  // that lock.
  const Case cases[] = {
      {"wrong", "short-pw!", "The current password is not correct."},
      {"right-password", "9chars-pw", "Passwords must be at least 10 characters."},
      {"right-password", "right-password", "Choose a password different from the current one."},
  };
  for (const Case& c : cases) EXPECT_EQ(change(c.current, c.fresh).value, invalid(c.message)) << c.fresh;
  EXPECT_EQ(ok("current_session")["mustChangePassword"], true);
}

TEST_F(ChangePasswordTest, WrongCurrentPasswordsCountTowardsTheLock) {
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(change("wrong", "a-new-password").value, invalid("The current password is not correct."));
  }
  // Failures here use the same count, lock and audit action as a failed sign-in, so switching
  // between the two commands gives no extra attempts.
  EXPECT_EQ(change("wrong", "a-new-password").value, invalid(kLocked5));
  EXPECT_EQ(change("right-password", "a-new-password").value, invalid(kLocked5)) << "not checked while locked";
  EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events WHERE action = 'login_failed'"), "5");
}

TEST_F(ChangePasswordTest, SuccessReplacesThePasswordAndClearsTheFlag) {
  EXPECT_EQ(ok("change_password", {{"current", "right-password"}, {"newPassword", "a-new-password"}}), Json(nullptr));
  // The same session shows the cleared flag at once, without signing in again.
  EXPECT_EQ(ok("current_session")["mustChangePassword"], false);
  EXPECT_EQ(last_audit(), std::to_string(user) + "|user|" + std::to_string(user) + "|change_password|NULL|NULL");
  ok("logout");
  EXPECT_EQ(login("payment.qs", "right-password").value, invalid(kIncorrect));
  EXPECT_EQ(login("payment.qs", "a-new-password").status, Reply::Status::Ok);
}

// Does not use AuthTest, because setup_first_admin is refused once an administrator exists and
// these tests need a workspace that has none.
class FirstAdminTest : public WorkspaceTest {
 protected:
  void SetUp() override {
    // Lowers the Argon2 cost to 8 KiB and one pass to keep the tests fast; 8 KiB is the least
    // Argon2 allows for one lane. It must come before the first password is hashed.
    set_password_cost_for_testing(8, 1);
    create(file("New.kvxdb"));
  }
  // The cost outlives the fixture, so it is put back to the production values for the tests that
  // follow.
  void TearDown() override { set_password_cost_for_testing(kArgon2MemoryKib, kArgon2Iterations); }
  Reply setup(const std::string& name, const std::string& username, const std::string& password) {
    return call("setup_first_admin", {{"name", name}, {"username", username}, {"password", password}});
  }
  std::string sql(std::string_view text) { return query_file(file("New.kvxdb"), text); }
};

TEST_F(FirstAdminTest, CreatesAnAdministratorWhoOwnsEveryProject) {
  std::string now = now_rfc3339();
  // One live and one deleted project: the new administrator must become owner of both.
  sql("INSERT INTO projects (uuid, eps_node_id, code, name, created_at, updated_at, deleted_at) VALUES "
      "('P1', 1, 'A', 'Live', 't', 't', NULL), ('P2', 1, 'B', 'Gone', 't', 't', 't')");
  // A deleted user does not stand in the way of the first-administrator setup.
  sql("INSERT INTO users (uuid, name, username, password_hash, created_at, updated_at, deleted_at) "
      "VALUES ('U0', 'Old', 'old', 'x', 't', 't', 't')");

  // The spaces around the name and username are removed for the account, while the audit event
  // below keeps the username as it was typed.
  Reply r = setup("  Ada Admin ", " ada ", "first-password");
  ASSERT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
  EXPECT_EQ(r.value["username"], "ada");
  EXPECT_EQ(r.value["name"], "Ada Admin");
  EXPECT_EQ(r.value["isAdmin"], true);
  EXPECT_EQ(r.value["roles"], Json({"admin"}));
  EXPECT_EQ(r.value["mustChangePassword"], false);
  EXPECT_EQ(r.value["modules"].size(), 41u);
  std::int32_t id = r.value["userId"];
  // The new administrator is signed in by the setup itself; no login call is needed.
  EXPECT_EQ(state.session_snapshot().user_id, id);

  EXPECT_EQ(sql("SELECT project_id, role FROM project_members WHERE user_id = " + std::to_string(id) +
                " ORDER BY project_id"),
            "1|owner\n2|owner");
  // The query has no limit, so it also shows that the whole setup writes exactly one event, under
  // the new user's own id.
  EXPECT_EQ(sql("SELECT user_id, entity, entity_id, action, before, after FROM audit_events"),
            std::to_string(id) + "|user|" + std::to_string(id) + "|create_first_admin|NULL|{\"username\":\" ada \"}");
  EXPECT_EQ(sql("SELECT edition, active, must_change_password, email FROM users WHERE id = " + std::to_string(id)),
            "full|1|0|NULL");

  EXPECT_EQ(setup("Bob", "bob", "second-password").value, forbidden("An Administrator already exists."));
}

TEST_F(FirstAdminTest, RefusedInputWritesNothing) {
  struct Case {
    const char* name;
    const char* username;
    const char* password;
    const char* message;
  };
  // The first row has both a username and a password that are too short and gets the username
  // text, so the username is checked before the password. The third password has 9 characters, one
  // too few.
  const Case cases[] = {
      {"Ada", "a", "short", "Username must be 2\u201340 characters: letters, digits, dot, dash or underscore."},
      {" ", "ada", "first-password", "Name is required (120 characters at most)."},
      {"Ada", "ada", "123456789", "Passwords must be at least 10 characters."},
  };
  for (const Case& c : cases) EXPECT_EQ(setup(c.name, c.username, c.password).value, invalid(c.message));
  EXPECT_EQ(sql("SELECT COUNT(*) FROM users"), "0");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events"), "0");
  EXPECT_EQ(state.session_snapshot().user_id, std::nullopt);
}

TEST(PasswordHash, ProductionFormatFreshSaltsAndTheLengthRule) {
  set_password_cost_for_testing(kArgon2MemoryKib, kArgon2Iterations);
  auto a = hash_password("correct horse");
  auto b = hash_password("correct horse");
  // Both results are dereferenced below, so the test must stop here if either hash failed.
  ASSERT_TRUE(a && b);
  // Without padding, 22 base64 characters hold a 16-byte salt and 43 hold a 32-byte hash. The cost
  // m=19456 is in KiB, which is 19 MiB.
  std::regex phc(R"(\$argon2id\$v=19\$m=19456,t=2,p=1\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43})");
  EXPECT_TRUE(std::regex_match(*a, phc)) << *a;
  // The same password gives two different texts because each hash gets its own salt, yet both
  // verify.
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(verify_password("correct horse", *a));
  EXPECT_TRUE(verify_password("correct horse", *b));
  EXPECT_FALSE(verify_password("correct horsE", *a));

  // Cost and variant come from the stored text, so older or cheaper hashes still verify.
  set_password_cost_for_testing(8, 1);
  auto cheap = hash_password("correct horse");
  // Production cost is set again before verifying, so the check passes only if the cost is read
  // from the stored text.
  set_password_cost_for_testing(kArgon2MemoryKib, kArgon2Iterations);
  EXPECT_TRUE(verify_password("correct horse", *cheap));

  struct Case {
    const char* password;
    bool accepted;
  };
  // The minimum of 10 counts characters, not bytes: nine accented letters take 18 bytes in UTF-8
  // and are still refused, while ten are accepted. Ten spaces pass as well, so the password is not
  // trimmed.
  for (const Case& c : {Case{"123456789", false}, Case{"1234567890", true}, Case{"          ", true},
                        Case{"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", true},
                        Case{"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", false}}) {
    set_password_cost_for_testing(8, 1);
    auto h = hash_password(c.password);
    EXPECT_EQ(bool(h), c.accepted) << c.password;
    if (!h) EXPECT_EQ(map_auth_error(h.error()), CommandError::invalid("Passwords must be at least 10 characters."));
  }
  set_password_cost_for_testing(kArgon2MemoryKib, kArgon2Iterations);
  // Text that cannot be read as a hash gives a plain false and not an error, which lets sign-in
  // treat it as a wrong password.
  EXPECT_FALSE(verify_password("x", "not a phc string"));
  EXPECT_FALSE(verify_password("x", ""));
}

}  // namespace
}  // namespace kv::testing
