/*
 * Replaces the placeholder hash that the base fixture gives a user with a real hash of a known
 * password. Hashing cost and clock offset are set through free functions, outside the fixture
 * object, so SetUp sets them before the first hash and TearDown puts them back. The query helpers
 * read stored users and audit rows as text, and the free functions build expected error objects.
 */
#pragma once
// Command tests with real password hashes (at a cheap Argon2 cost) and a
// movable sign-in clock.
#include <chrono>
#include <string>
#include <vector>

#include "auth/password.hpp"
#include "auth/sign_in.hpp"
#include "command_fixture.hpp"

namespace kv::testing {

inline constexpr const char* kAdminPassword = "admin-password-1";

class AuthTest : public CommandTest {
 protected:
  void SetUp() override {
    set_password_cost_for_testing(8, 1);
    set_sign_in_clock_offset_for_testing(std::chrono::seconds(0));
    // Creates the workspace and fills admin_id, which set_password needs next.
    CommandTest::SetUp();
    set_password(admin_id, kAdminPassword);
  }
  void TearDown() override {
    set_sign_in_clock_offset_for_testing(std::chrono::seconds(0));
    set_password_cost_for_testing(kArgon2MemoryKib, kArgon2Iterations);
  }

  // The ASSERT macros require a void return and leave only this helper, so the caller carries on
  // after a failure.
  void set_password(std::int32_t user, const std::string& password) {
    auto hash = hash_password(password);
    ASSERT_TRUE(hash);
    auto conn = workspace_connection(state);
    ASSERT_TRUE(conn);
    auto stmt = (*conn)->prepare_uncached("UPDATE users SET password_hash = ?1 WHERE id = ?2");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->bind_all(*hash, user).run());
  }

  std::int32_t add_user_with_password(const std::string& username, const std::vector<std::string>& roles,
                                      const std::string& password, const std::string& edition = "full") {
    std::int32_t id = add_user(username, roles, edition);
    set_password(id, password);
    return id;
  }

  // The column text enters the SELECT unquoted, so an SQL expression works too.
  std::string user_column(std::int32_t user, const std::string& column) {
    return sql("SELECT " + column + " FROM users WHERE id = " + std::to_string(user));
  }

  // Every audit row as "entity|entity_id|action|before|after", oldest first.
  std::string audit_rows() { return sql("SELECT entity, entity_id, action, before, after FROM audit_events ORDER BY id"); }
  // Unlike audit_rows, this puts user_id first.
  std::string last_audit() {
    return sql("SELECT user_id, entity, entity_id, action, before, after FROM audit_events ORDER BY id DESC LIMIT 1");
  }
  int audit_count() { return std::stoi(sql("SELECT COUNT(*) FROM audit_events")); }
};

inline Json error_of(std::string_view kind, std::string_view message) {
  return Json{{"kind", kind}, {"message", message}};
}
inline Json invalid(std::string_view message) { return error_of("invalid", message); }
inline Json forbidden(std::string_view message) { return error_of("forbidden", message); }

}  // namespace kv::testing
