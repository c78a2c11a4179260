// The session gate and the access check through the dispatcher: the order of
// the gate's refusals, access as the highest level over a user's roles, the
// viewer edition, and project membership.
#include <gtest/gtest.h>

#include "auth/gate.hpp"
#include "support/auth_fixture.hpp"

namespace kv::testing {
namespace {

// Sends small probe commands through a real Dispatcher and compares each reply with the exact JSON
// expected. The probes share one body, which returns the session held by the call's gate, so an
// accepted reply shows what the gate built and a refused one shows which check stopped it. The
// tests steer the outcome from outside, by changing the session slot in the shared state or rows
// in the database between calls. SetUp leaves the administrator signed in and one project in
// place, so a test that needs someone else must sign in first.
Result<Json> session_body(Call& call) { return record_json(call.gate->session); }


// The entries differ in their access rule, and open_gate has none, so a signed-in session is
// enough for it. The list is a local static, so the reference stays valid for as long as the tests
// run.
const CommandList& probes() {
  static const CommandList t = {
      {.name = "open_gate", .params = {}, .body = session_body},
      {.name = "read_boq", .params = {{"projectId", ParamType::Int}}, .body = session_body,
       .access = AccessRule{"boq", Level::Read, "projectId"}},
      {.name = "write_boq", .params = {{"projectId", ParamType::Int}}, .body = session_body,
       .access = AccessRule{"boq", Level::Write, "projectId"}},
      {.name = "write_projects", .params = {}, .body = session_body,
       .access = AccessRule{"projects", Level::Write, ""}},
      {.name = "write_payments", .params = {}, .body = session_body,
       .access = AccessRule{"payment_applications", Level::Write, ""}},
      // What a body once checked for itself is the entry's rule.
      {.name = "body_check", .params = {{"projectId", ParamType::Int}}, .body = session_body,
       .access = AccessRule{"boq", Level::Write, "projectId"}},
  };
  return t;
}

class GateTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    std::string now = now_rfc3339();
    sql("INSERT INTO projects (uuid, eps_node_id, code, name, created_at, updated_at) "
        "VALUES ('01J00000000000000000000001', 1, 'P1', 'Tower', '" + now + "', '" + now + "')");
    // The id is read back by the project's code instead of being assumed; std::stoi throws if the
    // query gives no number.
    project_id = std::stoi(sql("SELECT id FROM projects WHERE code = 'P1'"));
  }

  // Builds a new Dispatcher for each call, so only state and the database carry over from one
  // probe to the next.
  Reply probe(std::string_view name, const Json& args = Json::object()) {
    return Dispatcher(state, probes()).call(name, args);
  }
  void add_member(std::int32_t user) {
    sql("INSERT INTO project_members (project_id, user_id) VALUES (" + std::to_string(project_id) + ", " +
        std::to_string(user) + ")");
  }

  std::int32_t project_id = 0;
};

TEST_F(GateTest, RefusalsComeInTheGateOrder) {
  // Locked or signed out: refused before the workspace is looked at.
  close_workspace_file(state);
  EXPECT_EQ(probe("open_gate").value, error_of("notLoggedIn", "Please log in."));
  state.set_session({admin_id, true});
  EXPECT_EQ(probe("open_gate").value, error_of("notLoggedIn", "Please log in."));
  // The workspace has been closed since the first step, but only a signed-in, unlocked session
  // gets far enough to be told so.
  state.set_session({admin_id, false});
  EXPECT_EQ(probe("open_gate").value, error_of("noWorkspace", "No workspace is open."));
}

TEST_F(GateTest, ArgumentErrorsComeBeforeTheGate) {
  state.clear_session();
  // The text "seven" is no Int. Rejected, and not the log-in error, shows that the arguments are
  // read before the session is looked at.
  Reply r = probe("read_boq", {{"projectId", "seven"}});
  EXPECT_EQ(r.status, Reply::Status::Rejected);
}

TEST_F(GateTest, LockedSessionIsRefusedUntilUnlocked) {
  state.set_session({admin_id, true});
  EXPECT_EQ(probe("open_gate").value, error_of("notLoggedIn", "Please log in."));
  state.set_session({admin_id, false});
  EXPECT_EQ(probe("open_gate").status, Reply::Status::Ok);
}

TEST_F(GateTest, DisabledOrDeletedUserIsSignedOutAtTheNextCommand) {
  struct Case {
    const char* username;
    const char* change;
  };
  for (auto [username, change] : {Case{"gone_inactive", "UPDATE users SET active = 0 WHERE id = "},
                                  Case{"gone_deleted", "UPDATE users SET deleted_at = 'x' WHERE id = "}}) {
    std::int32_t user = add_user(username, {"estimator"});
    sign_in(user);
    ASSERT_EQ(probe("open_gate").status, Reply::Status::Ok);
    // The change text ends in "id = ", so the user's id completes it. The session slot itself is
    // not touched here; the next probe has to find the change in the users row.
    sql(change + std::to_string(user));
    EXPECT_EQ(probe("open_gate").value, error_of("notLoggedIn", "Please log in.")) << change;
    EXPECT_FALSE(state.session_snapshot().user_id) << "the slot is cleared";
  }
}

TEST_F(GateTest, SessionIsBuiltFromTheDatabase) {
  // The roles are given as subcon, estimator and come back as estimator, subcon, so the order of
  // assignment does not matter. A window that neither role opens is left out of modules.
  std::int32_t user = add_user("mixed", {"subcon", "estimator"}, "viewer");
  sign_in(user);
  Json s = probe("open_gate").value;
  EXPECT_EQ(s["userId"], user);
  EXPECT_EQ(s["username"], "mixed");
  EXPECT_EQ(s["edition"], "viewer");
  EXPECT_EQ(s["isAdmin"], false);
  EXPECT_EQ(s["roles"], Json({"estimator", "subcon"})) << "ordered by the roles' sort";
  EXPECT_EQ(s["modules"]["projects"], "write") << "estimator write beats subcon read";
  EXPECT_EQ(s["modules"]["payment_applications"], "read");
  EXPECT_FALSE(s["modules"].contains("users"));

  sign_in(admin_id);
  EXPECT_EQ(probe("open_gate").value["isAdmin"], true);
}

TEST_F(GateTest, AccessTable) {
  struct Case {
    const char* username;
    std::vector<std::string> roles;
    const char* edition;
    bool member;
    const char* command;
    const char* expected;  // "ok" or the forbidden text
  };
  // The row view_r fails twice, on its level and on its edition, and expects the permission text,
  // so the level is checked before the edition. In pay_sub, read from subcon and write from
  // payment add up to write.
  const Case cases[] = {
      {"est", {"estimator"}, "full", true, "write_boq", "ok"},
      {"est_out", {"estimator"}, "full", false, "read_boq", "You are not a member of this project."},
      {"site", {"site"}, "full", true, "read_boq", "You do not have permission to do this."},
      {"none", {}, "full", true, "read_boq", "You do not have permission to do this."},
      {"view", {"estimator"}, "viewer", true, "read_boq", "ok"},
      {"view_w", {"estimator"}, "viewer", true, "write_boq", "This edition is read-only."},
      {"view_r", {"subcon"}, "viewer", true, "write_projects", "You do not have permission to do this."},
      {"pay_sub", {"subcon", "payment"}, "full", true, "write_payments", "ok"},
      {"sub", {"subcon"}, "full", true, "write_payments", "You do not have permission to do this."},
      {"body_out", {"estimator"}, "full", false, "body_check", "You are not a member of this project."},
      {"body_in", {"estimator"}, "full", true, "body_check", "ok"},
  };
  for (const Case& c : cases) {
    std::int32_t user = add_user(c.username, c.roles, c.edition);
    if (c.member) add_member(user);
    sign_in(user);
    // Two of the commands declare no parameters but get projectId as well; the pay_sub row passes
    // only because an undeclared argument is not refused.
    Reply r = probe(c.command, {{"projectId", project_id}});
    if (std::string_view(c.expected) == "ok") {
      EXPECT_EQ(r.status, Reply::Status::Ok) << c.username << ": " << r.value.dump();
    } else {
      EXPECT_EQ(r.value, error_of("forbidden", c.expected)) << c.username;
    }
  }
}

// The administrator gets in without being added to project_members. Once the boq row of role 1 is
// gone the same call is refused, so being an administrator does not stand in for a level.
TEST_F(GateTest, AdministratorsPassMembershipButNotMissingAccess) {
  EXPECT_EQ(probe("write_boq", {{"projectId", project_id}}).status, Reply::Status::Ok);
  sql("DELETE FROM role_modules WHERE role_id = 1 AND module = 'boq'");
  EXPECT_EQ(probe("write_boq", {{"projectId", project_id}}).value,
            error_of("forbidden", "You do not have permission to do this."));
}

TEST_F(GateTest, ChangedAccessAppliesFromTheNextCommand) {
  std::int32_t user = add_user("site2", {"site"});
  // Membership is added first, so that the missing boq level is the only thing left to refuse.
  // Role 7 is the site profile, and the new row works without another sign-in.
  add_member(user);
  sign_in(user);
  EXPECT_EQ(probe("read_boq", {{"projectId", project_id}}).status, Reply::Status::Error);
  sql("INSERT INTO role_modules (role_id, module, access) VALUES (7, 'boq', 'read')");
  EXPECT_EQ(probe("read_boq", {{"projectId", project_id}}).status, Reply::Status::Ok);
}

}  // namespace
}  // namespace kv::testing
