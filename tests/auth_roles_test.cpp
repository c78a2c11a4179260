// The seven access profiles, their levels per window, and who may change them.
#include <gtest/gtest.h>

#include <map>

#include "support/auth_fixture.hpp"

namespace kv::testing {
namespace {

// Calls the profile, settings and project-version commands and checks both the replies and the
// rows they leave behind. Each test starts with the administrator signed in, and sign_in switches
// to another user when a right has to be missing. Role levels live in role_modules and are shared
// by all users of a profile, so a change made in one step decides what later steps of the same
// test may do. Settings belong to one user, and project versions depend on both level and
// membership.
class RolesTest : public AuthTest {
 protected:
  // The arguments are Json and not strings, so a test can also send a value of the wrong type,
  // such as the number 2 for access.
  Reply set_access(Json role, Json module, Json access) {
    return call("set_role_access", {{"roleId", role}, {"module", module}, {"access", access}});
  }
};

TEST_F(RolesTest, SevenSystemProfilesWithTheirLevels) {
  Json roles = ok("list_roles");
  struct Expected {
    const char* key;
    std::size_t writes;
    std::size_t reads;
  };
  // The entries stand in order of role id, so index 0 is id 1 and index 6 is id 7. Commercial has
  // one write fewer than admin, and the check below finds users missing from it.
  const Expected expected[] = {{"admin", 41, 0},    {"estimator", 12, 2}, {"commercial", 40, 0}, {"payment", 17, 3},
                               {"subcon", 3, 4},    {"cost", 7, 4},       {"site", 3, 3}};
  // An assertion, not an expectation, because the loop and the checks after it index up to entry
  // 6.
  ASSERT_EQ(roles.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    const Json& role = roles[i];
    EXPECT_EQ(role["id"], i + 1);
    EXPECT_EQ(role["key"], expected[i].key);
    std::size_t writes = 0, reads = 0;
    // The conditional picks which counter to increment. Whatever is not "write" counts as a read,
    // so an unexpected level would show up as a wrong number of reads.
    for (const auto& [window, level] : role["modules"].items()) (level == "write" ? writes : reads)++;
    EXPECT_EQ(writes, expected[i].writes) << expected[i].key;
    EXPECT_EQ(reads, expected[i].reads) << expected[i].key;
  }
  EXPECT_EQ(roles[0]["name"], "Administrator (all modules)");
  EXPECT_FALSE(roles[2]["modules"].contains("users"));
  EXPECT_EQ(roles[1]["modules"]["projects"], "write");
  EXPECT_EQ(roles[4]["modules"]["payment_applications"], "read");
  EXPECT_EQ(roles[5]["modules"]["boq"], "write");
}

TEST_F(RolesTest, SetAccessChecksInOrderAndAudits) {
  // The audit text is compared only for accepted rows; refused rows leave it null.
  struct Case {
    int role;
    const char* module;
    const char* access;
    Json expected;  // null: accepted
    const char* audit;
  };
  const char* kKeep = "The Administrator profile must keep access to Users & access profiles.";
  // The rows run in order on one database, and the last one takes boq from the administrator for
  // the checks after the loop. Profile 99 with "Boq" gets the window error and with "boq" the
  // profile error, so the window is checked first and its name is case-sensitive. Setting a level
  // that already holds, or removing one that was never there, is still accepted and audited; a
  // missing level appears as null in the before text.
  const Case cases[] = {
      {1, "users", "write", nullptr,
       "role|1|set_access|{\"access\":\"write\",\"module\":\"users\"}|{\"access\":\"write\",\"module\":\"users\"}"},
      {1, "users", "read", invalid(kKeep), nullptr},
      {1, "users", "none", invalid(kKeep), nullptr},
      {99, "Boq", "read", invalid("Unknown window."), nullptr},
      {99, "boq", "read", error_of("notFound", "Access profile not found."), nullptr},
      {7, "boq", "none", nullptr,
       "role|7|set_access|{\"access\":null,\"module\":\"boq\"}|{\"access\":\"none\",\"module\":\"boq\"}"},
      {7, "cvr", "read", nullptr,
       "role|7|set_access|{\"access\":null,\"module\":\"cvr\"}|{\"access\":\"read\",\"module\":\"cvr\"}"},
      {1, "boq", "none", nullptr,
       "role|1|set_access|{\"access\":\"write\",\"module\":\"boq\"}|{\"access\":\"none\",\"module\":\"boq\"}"},
  };
  for (const Case& c : cases) {
    int audits = audit_count();
    Reply r = set_access(c.role, c.module, c.access);
    if (c.expected.is_null()) {
      EXPECT_EQ(r.status, Reply::Status::Ok) << c.module << " " << r.value.dump();
      // The newest event is compared as one line of text, columns joined by "|", so the key order
      // inside the JSON matters too.
      EXPECT_EQ(sql("SELECT entity, entity_id, action, before, after FROM audit_events ORDER BY id DESC LIMIT 1"),
                c.audit);
    } else {
      EXPECT_EQ(r.value, c.expected) << c.role << " " << c.module << " " << c.access;
      // A refused change must leave no audit event.
      EXPECT_EQ(audit_count(), audits);
    }
  }
  EXPECT_EQ(sql("SELECT access FROM role_modules WHERE role_id = 7 AND module = 'cvr'"), "read");
  // The level "none" is kept as the absence of a row, not as a stored value.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM role_modules WHERE role_id = 1 AND module = 'boq'"), "0");
  EXPECT_EQ(sql("SELECT access FROM role_modules WHERE role_id = 1 AND module = 'users'"), "write");

  // The administrator stays an administrator without boq access.
  Json session = ok("current_session");
  EXPECT_EQ(session["isAdmin"], true);
  EXPECT_FALSE(session["modules"].contains("boq"));
}

TEST_F(RolesTest, AccessTextIsCheckedWithTheArguments) {
  state.clear_session();
  // The session is gone, yet the reply is about the argument, so the level text is checked before
  // the sign-in. The match is exact: "Read" is not "read".
  EXPECT_EQ(set_access(1, "boq", "Read").value,
            "invalid args `access` for command `set_role_access`: unknown variant `Read`, expected one of "
            "`none`, `read`, `write`");
  EXPECT_EQ(set_access(1, "boq", 2).status, Reply::Status::Rejected);
}

TEST_F(RolesTest, OnlyWriteOnUsersWithTheFullEditionMayChangeLevels) {
  std::int32_t reader = add_user("reader", {"estimator"});
  // Role 2 is the estimator profile. Read on users is enough to list the profiles but not to
  // change them.
  sql("INSERT INTO role_modules (role_id, module, access) VALUES (2, 'users', 'read')");
  sign_in(reader);
  EXPECT_EQ(ok("list_roles").size(), 7u);
  EXPECT_EQ(set_access(7, "boq", "read").value, forbidden("You do not have permission to do this."));

  // This user has write on users through the admin profile, so only the edition can be the reason
  // for the refusal.
  sign_in(add_user("viewer.admin", {"admin"}, "viewer"));
  EXPECT_EQ(ok("list_roles").size(), 7u);
  EXPECT_EQ(set_access(7, "boq", "read").value, forbidden("This edition is read-only."));

  sign_in(add_user("no.users", {"site"}));
  EXPECT_EQ(error("list_roles"), forbidden("You do not have permission to do this."));

  // Commercial given write on users may change levels without being an administrator.
  sign_in(admin_id);
  // Signing in as the administrator again is needed for this step, since the site user before
  // could not even list the profiles. Role 3 is the commercial profile.
  ok("set_role_access", {{"roleId", 3}, {"module", "users"}, {"access", "write"}});
  sign_in(add_user("manager", {"commercial"}));
  EXPECT_EQ(set_access(7, "boq", "read").status, Reply::Status::Ok);
}

TEST_F(RolesTest, AProfileWithoutLevelsListsAnEmptyObject) {
  sql("DELETE FROM role_modules WHERE role_id = 7");
  // Index 6 is role 7. A profile whose last level row is gone must stay in the list, with an empty
  // object and not null.
  EXPECT_EQ(ok("list_roles")[6]["modules"], Json::object());
}

class SettingsTest : public AuthTest {};

TEST_F(SettingsTest, KeysAndValuesAreCheckedAndStoredAsSent) {
  std::string wide_key;
  // 40 characters of 3 bytes make 120 bytes. The key is refused although it has fewer than 100
  // characters, so the limit of 100 counts bytes.
  for (int i = 0; i < 40; ++i) wide_key += "\u20ac";  // 3 bytes each
  // With its two quotes this text is 100,000 bytes long, the longest value accepted; the next one
  // is 100,001.
  std::string at_limit = "\"" + std::string(99'998, 'v') + "\"";
  std::string over_limit = "\"" + std::string(99'999, 'v') + "\"";
  struct Case {
    std::string key;
    std::string value;
    const char* message;  // null: stored
  };
  std::string deep_object;
  // 3000 levels take only 18,001 bytes, far below the size limit, so a refusal must come from the
  // nesting.
  for (int i = 0; i < 3000; ++i) deep_object += "{\"a\":";
  deep_object += "1" + std::string(3000, '}');
  // Nesting of 100 levels is stored, while 5000 arrays or 3000 objects are refused. The 500
  // brackets inside a quoted string are plain text and do not count as nesting. The value " 12 "
  // must keep its spaces.
  const Case cases[] = {
      {std::string(100, 'k'), "1", nullptr},
      {std::string(101, 'k'), "1", "Invalid setting name."},
      {"", "1", "Invalid setting name."},
      {wide_key, "1", "Invalid setting name."},
      {"null", "null", nullptr},
      {"text", "\"quoted\"", nullptr},
      {"number", " 12 ", nullptr},
      {"empty", "", "Invalid setting value."},
      {"two", "1 2", "Invalid setting value."},
      {"trailing", "{} x", "Invalid setting value."},
      {"at.limit", at_limit, nullptr},
      {"over.limit", over_limit, "Invalid setting value."},
      {"deep", std::string(5000, '[') + std::string(5000, ']'), "Invalid setting value."},
      {"deep.object", deep_object, "Invalid setting value."},
      {"nested", std::string(100, '[') + std::string(100, ']'), nullptr},
      {"brackets.in.text", "\"" + std::string(500, '[') + "\"", nullptr},
  };
  Json expected = Json::object();
  for (const Case& c : cases) {
    Reply r = call("set_user_setting", {{"key", c.key}, {"valueJson", c.value}});
    if (c.message) {
      EXPECT_EQ(r.value, invalid(c.message)) << c.key.substr(0, 20) << " " << c.value.substr(0, 20);
    } else {
      EXPECT_EQ(r.status, Reply::Status::Ok) << c.key.substr(0, 20) << r.value.dump();
      expected[c.key] = c.value;
    }
  }
  Json stored = ok("get_user_settings");
  // Comparing the sizes as well shows that no refused key was stored; seven of the rows are
  // accepted.
  EXPECT_EQ(stored.size(), expected.size());
  for (const auto& [key, value] : expected.items()) EXPECT_EQ(stored[key], value) << key.substr(0, 20);
}

TEST_F(SettingsTest, OneValuePerKeyAndUser) {
  ok("set_user_setting", {{"key", "ui.prefs"}, {"valueJson", "{\"iconsOnly\":false}"}});
  ok("set_user_setting", {{"key", "ui.prefs"}, {"valueJson", "{\"iconsOnly\":true}"}});
  // The value comes back as the text that was sent, not as parsed JSON. The extra parentheses keep
  // the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(ok("get_user_settings"), (Json{{"ui.prefs", "{\"iconsOnly\":true}"}}));
  EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events"), "0") << "settings are not audited";

  sign_in(add_user("other", {"site"}));
  EXPECT_EQ(ok("get_user_settings"), Json::object());
  // The same key under another user must neither show nor replace the administrator's value, which
  // is read again below.
  ok("set_user_setting", {{"key", "ui.prefs"}, {"valueJson", "[]"}});
  sign_in(admin_id);
  EXPECT_EQ(ok("get_user_settings")["ui.prefs"], "{\"iconsOnly\":true}");

  state.clear_session();
  EXPECT_EQ(error("set_user_setting", {{"key", "k"}, {"valueJson", "1"}}), error_of("notLoggedIn", "Please log in."));
}

class ProjectVersionTest : public AuthTest {};

TEST_F(ProjectVersionTest, ReadOnProjectsAndMembership) {
  // The calls below use the ids 1 and 2 directly, so these must be the first two projects
  // inserted, in this order.
  sql("INSERT INTO projects (uuid, eps_node_id, code, name, version, created_at, updated_at) "
      "VALUES ('P1', 1, 'A', 'Tower', 7, 't', 't')");
  sql("INSERT INTO projects (uuid, eps_node_id, code, name, created_at, updated_at, deleted_at) "
      "VALUES ('P2', 1, 'B', 'Gone', 't', 't', 't')");
  EXPECT_EQ(ok("project_version_of", {{"projectId", 1}}), 7) << "administrators need no membership";
  // A deleted project answers like one that does not exist, even to an administrator.
  EXPECT_EQ(error("project_version_of", {{"projectId", 2}}), error_of("notFound", "Project not found."));

  std::int32_t site = add_user("site", {"site"});
  sign_in(site);
  EXPECT_EQ(error("project_version_of", {{"projectId", 1}}), forbidden("You are not a member of this project."));
  sql("INSERT INTO project_members (project_id, user_id) VALUES (1, " + std::to_string(site) + ")");
  EXPECT_EQ(ok("project_version_of", {{"projectId", 1}}), 7);

  // This user has neither a role nor a membership and gets the permission text, so the level is
  // checked before membership.
  sign_in(add_user("nothing", {}));
  EXPECT_EQ(error("project_version_of", {{"projectId", 1}}), forbidden("You do not have permission to do this."));
}

}  // namespace
}  // namespace kv::testing
