#pragma once
// A fresh workspace with users made straight in the database, for tests that
// drive commands through the dispatcher as a signed-in user.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/ulid.hpp"
#include "lib/dispatcher.hpp"
#include "repo/db_helpers.hpp"
#include "../workspace_fixture.hpp"

namespace kv::testing {

class CommandTest : public WorkspaceTest {
 protected:
  void SetUp() override {
    Json made = create(file("Test.kvxdb"));
    ASSERT_TRUE(is_open()) << made.dump();
    admin_id = add_user("admin", {"admin"});
    sign_in(admin_id);
  }

  // A user with the given system roles ("admin", "estimator", ...); its password
  // hash is a placeholder, so it can only be signed in through sign_in().
  std::int32_t add_user(const std::string& username, const std::vector<std::string>& roles,
                        const std::string& edition = "full") {
    auto conn = workspace_connection(state);
    EXPECT_TRUE(conn);
    std::string now = now_rfc3339();
    auto ins = (*conn)->prepare_uncached(
        "INSERT INTO users (uuid, name, username, password_hash, edition, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, '$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2g', ?4, ?5, ?5)");
    EXPECT_TRUE(ins);
    ins->bind(1, new_ulid());
    ins->bind(2, username + " user");
    ins->bind(3, username);
    ins->bind(4, edition);
    ins->bind(5, now);
    EXPECT_TRUE(ins->step());
    auto id = std::int32_t(sqlite3_last_insert_rowid((*conn)->handle()));
    for (const auto& role : roles) {
      auto r = (*conn)->prepare_uncached("INSERT INTO user_roles (user_id, role_id) SELECT ?1, id FROM roles WHERE key = ?2");
      r->bind(1, id);
      r->bind(2, role);
      EXPECT_TRUE(r->step());
    }
    return id;
  }

  void sign_in(std::int32_t user_id) { state.set_session(SessionSlot{user_id, false}); }

  // Runs SQL on a connection of the open workspace; the rows as query() prints them.
  std::string sql(std::string_view text) {
    auto conn = workspace_connection(state);
    EXPECT_TRUE(conn);
    return query(**conn, text);
  }

  // The reply's value when it succeeded; fails the test otherwise.
  Json ok(std::string_view name, const Json& args = Json::object()) {
    Reply r = call(name, args);
    EXPECT_EQ(r.status, Reply::Status::Ok) << name << ": " << r.value.dump();
    return r.value;
  }

  // The error object of a command that must fail.
  Json error(std::string_view name, const Json& args = Json::object()) {
    Reply r = call(name, args);
    EXPECT_EQ(r.status, Reply::Status::Error) << name << ": " << r.value.dump();
    return r.value;
  }

  std::int32_t admin_id = 0;
};

// One cell of an `edit_boq_cells` call.
inline Json cell(std::int32_t item, const std::string& field, Json value) {
  return {{"itemId", item}, {"field", field}, {"value", std::move(value)}};
}

}  // namespace kv::testing
