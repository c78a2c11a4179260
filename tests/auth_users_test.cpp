// Users administration: creating users with their field checks, updating them
// with the last-administrator rule, password resets, the lists, and access.
#include <gtest/gtest.h>

#include "support/auth_fixture.hpp"

namespace kv::testing {
namespace {

// Builds a complete, valid input, so a test can overwrite or erase one key and know that any
// refusal comes from it. The name follows from the user name: "Worker2" gives "Worker2 Name",
// which the audit expectations below rely on.
Json input(const std::string& username, std::vector<std::string> roles = {"estimator"},
           const std::string& edition = "full", bool active = true) {
  return Json{{"name", username + " Name"}, {"username", username}, {"email", nullptr},
              {"edition", edition},     {"active", active},       {"roles", roles}};
}

class UsersTest : public AuthTest {
 protected:
  // Hands back the reply whatever its status, so refusals can be compared too. The default
  // password has 12 characters, past the minimum of ten.
  Reply create_user(const Json& in, const std::string& password = "temporary-pw") {
    return call("create_user", {{"input", in}, {"tempPassword", password}});
  }
  Reply update_user(std::int32_t id, const Json& in) { return call("update_user", {{"id", id}, {"input", in}}); }
  // Reads through the list_users command rather than the table, so it needs a session that may
  // list users. An id that is not listed gives JSON null.
  Json user_row(std::int32_t id) {
    for (const Json& row : ok("list_users")) {
      if (row["id"] == id) return row;
    }
    return nullptr;
  }
  // Counts the rows of the table itself, deleted users included, so a row left by a refused call
  // would show.
  int user_count() { return std::stoi(sql("SELECT COUNT(*) FROM users")); }
};

TEST_F(UsersTest, CreateStoresTheCheckedFieldsAndMustChange) {
  // The blanks around the name, user name and email are there to be trimmed: the row read back
  // below has none of them.
  Json in = input("  Site.Eng ", {"site", "cost"});
  in["name"] = "  Sam Site  ";
  in["email"] = " sam@example.com ";
  Json id = ok("create_user", {{"input", in}, {"tempPassword", "temporary-pw"}});
  ASSERT_TRUE(id.is_number_integer());
  Json row = user_row(id);
  EXPECT_EQ(row["name"], "Sam Site");
  EXPECT_EQ(row["username"], "Site.Eng");
  EXPECT_EQ(row["email"], "sam@example.com");
  EXPECT_EQ(row["mustChangePassword"], true);
  EXPECT_EQ(row["lastLoginAt"], nullptr);
  EXPECT_EQ(row["roles"].size(), 2u);
  // The audit event keeps the user name as it was sent, "  Site.Eng " with its blanks, while the
  // user row holds the trimmed "Site.Eng".
  EXPECT_EQ(last_audit(), std::to_string(admin_id) + "|user|" + id.dump() +
                              "|create|NULL|{\"username\":\"  Site.Eng \",\"roles\":[\"site\",\"cost\"],"
                              "\"edition\":\"full\"}");

  ok("logout");
  // Logging in as "site.eng" finds "Site.Eng": the case of a user name is kept for display but
  // ignored when matching.
  EXPECT_EQ(call("login", {{"username", "site.eng"}, {"password", "temporary-pw"}}).value["mustChangePassword"], true);
}

TEST_F(UsersTest, FieldChecksRefuseAndLeaveNothingBehind) {
  add_user("taken", {"site"});
  // Counted after "taken" was added, so only the create_user calls below could change the number.
  int before = user_count();
  struct Case {
    const char* field;
    Json value;
    const char* message;
  };
  // The table keeps pointers into this string through c_str(), so it must live as long as the
  // cases and stay unchanged.
  const std::string bad_username = "Username must be 2\u201340 characters: letters, digits, dot, dash or underscore.";
  const Case cases[] = {
      {"name", std::string(121, 'n'), "Name is required (120 characters at most)."},
      {"name", "   ", "Name is required (120 characters at most)."},
      {"username", "a", bad_username.c_str()},
      {"username", std::string(41, 'u'), bad_username.c_str()},
      {"username", "two words", bad_username.c_str()},
      {"username", "jos\u00e9", bad_username.c_str()},
      {"email", "nobody.example.com", "Email address is not valid."},
      {"email", "a b@example.com", "Email address is not valid."},
      {"edition", "Full", "Edition must be full or viewer."},
      {"roles", Json::array(), "Choose at least one access profile."},
      {"roles", Json({"admin", "nope"}), "Unknown access profile: nope"},
      {"roles", Json({"site", "site"}), "This value is already in use."},
      {"username", "TAKEN", "Another user already has this username."},
  };
  for (const Case& c : cases) {
    // Each case starts from a valid input and spoils one field, so the message can only be about
    // that field.
    Json in = input("fresh.user");
    in[c.field] = c.value;
    EXPECT_EQ(create_user(in).value, invalid(c.message)) << c.field << " " << c.value.dump();
  }
  EXPECT_EQ(create_user(input("fresh.user"), "short").value, invalid("Passwords must be at least 10 characters."));
  // Both values are wrong, the one-character user name and the five-character password, so the
  // message received shows which check runs first.
  Json both = input("x");
  EXPECT_EQ(create_user(both, "short").value, invalid(bad_username)) << "the user name is checked first";
  EXPECT_EQ(user_count(), before);
  // Together with the unchanged user count, this shows that none of the refused calls left a user
  // or a creation event.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events WHERE action = 'create'"), "0");
}

TEST_F(UsersTest, FieldChecksAcceptTheirEdges) {
  // The deleted user's row stays in the table under the name "gone". One of the cases creates that
  // name again, so a deleted user must not hold on to it.
  sql("UPDATE users SET deleted_at = 't', username = 'gone' WHERE id = " + std::to_string(add_user("gone", {"site"})));
  struct Case {
    const char* field;
    Json value;
    Json stored;  // what list_users shows for the field
  };
  std::string long_name;
  // Each é takes two bytes in UTF-8, so 120 of them are 240 bytes. The case passes only if the
  // limit counts characters.
  for (int i = 0; i < 120; ++i) long_name += "\u00e9";
  const Case cases[] = {
      {"name", long_name, long_name},
      {"username", "ab", "ab"},
      {"username", std::string(40, 'u'), std::string(40, 'u')},
      {"username", "gone", "gone"},
      {"email", "   ", nullptr},
      {"email", "a@b", "a@b"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Accepted users stay in the database, so each case needs a user name of its own: edge0, edge1
    // and so on, unless the case sets the user name itself.
    Json in = input("edge" + std::to_string(n++));
    in[c.field] = c.value;
    Reply r = create_user(in);
    // Stops the test on a refusal, because the next line uses the value as the new user's id.
    ASSERT_EQ(r.status, Reply::Status::Ok) << c.field << " " << r.value.dump();
    EXPECT_EQ(user_row(r.value)[c.field], c.stored) << c.field;
  }
}

TEST_F(UsersTest, MalformedInputIsRejectedWithTheArguments) {
  Json in = input("someone");
  in.erase("roles");
  // A missing key is refused while the arguments are read: the answer is a plain string naming the
  // argument, the command and the field.
  EXPECT_EQ(create_user(in).value, "invalid args `input` for command `create_user`: missing field `roles`");
  in = input("someone");
  in["active"] = "yes";
  EXPECT_EQ(create_user(in).value,
            "invalid args `input` for command `create_user`: invalid type: string \"yes\", expected a boolean");
  in = input("someone");
  in.erase("email");
  EXPECT_EQ(create_user(in).status, Reply::Status::Ok) << "a missing email reads as null";
}

TEST_F(UsersTest, UpdateChangesFieldsAndRolesAndAudits) {
  std::int32_t id = ok("create_user", {{"input", input("worker", {"site"})}, {"tempPassword", "temporary-pw"}});
  // Kept as list_users shows it, because the first half of the audit event is expected to be this
  // same JSON, character for character.
  Json before = user_row(id);
  Json in = input("Worker2", {"cost", "subcon"}, "viewer", false);
  in["email"] = "w@x";
  EXPECT_EQ(ok("update_user", {{"id", id}, {"input", in}}), Json(nullptr));
  Json row = user_row(id);
  EXPECT_EQ(row["username"], "Worker2");
  EXPECT_EQ(row["edition"], "viewer");
  EXPECT_EQ(row["active"], false);
  EXPECT_EQ(row["mustChangePassword"], true) << "update never touches the password flag";
  EXPECT_EQ(row["roles"].size(), 2u);
  // The second half holds name, username, edition, active and roles. The email also changed, to
  // w@x, but is not part of it.
  EXPECT_EQ(last_audit(), std::to_string(admin_id) + "|user|" + std::to_string(id) + "|update|" + before.dump() +
                              "|{\"name\":\"Worker2 Name\",\"username\":\"Worker2\",\"edition\":\"viewer\","
                              "\"active\":false,\"roles\":[\"cost\",\"subcon\"]}");
  // The input is valid in itself, so only the unknown id can cause the refusal.
  EXPECT_EQ(update_user(4242, input("nobody", {"admin"})).value, error_of("notFound", "User not found."));
}

TEST_F(UsersTest, TheLastActiveFullAdministratorStays) {
  const char* kLast = "At least one active Administrator with the full edition is required.";
  Json as_viewer = input("admin", {"admin"}, "viewer");
  Json without_admin = input("admin", {"commercial"});
  Json disabled = input("admin", {"admin"}, "full", false);
  // Each input takes away one of the three conditions and keeps the other two: the full edition,
  // the admin role, the active flag.
  for (const Json& in : {as_viewer, without_admin, disabled}) {
    EXPECT_EQ(update_user(admin_id, in).value, invalid(kLast)) << in.dump();
  }

  // A second administrator who is a viewer or disabled does not count.
  add_user("viewer.admin", {"admin"}, "viewer");
  EXPECT_EQ(update_user(admin_id, without_admin).value, invalid(kLast));

  std::int32_t second = add_user("second.admin", {"admin"});
  // The same input was refused above. It passes now because second.admin is active, has the full
  // edition and holds the admin role.
  EXPECT_EQ(update_user(admin_id, disabled).status, Reply::Status::Ok);
  EXPECT_EQ(error("list_users"), error_of("notLoggedIn", "Please log in.")) << "disabled themselves";
  // Disabling the account one is signed in with also ends the session, so the next command already
  // finds nobody logged in.
  EXPECT_EQ(state.session_snapshot().user_id, std::nullopt);

  // The first administrator is now disabled, which makes the second the last one, and the rule
  // protects that account in turn.
  sign_in(second);
  EXPECT_EQ(update_user(second, input("second.admin", {"commercial"})).value, invalid(kLast));
}

TEST_F(UsersTest, ResetClearsTheLockoutOfThatUserOnly) {
  std::int32_t locked = add_user_with_password("locked.out", {"site"}, "old-password");
  std::int32_t other = add_user_with_password("bystander", {"site"}, "other-password");
  // The lock ends far in the future, so the login further down can succeed only if the reset
  // removed it.
  sql("UPDATE users SET failed_attempts = 3, locked_until = '2999-01-01T00:00:00+00:00' WHERE id = " +
      std::to_string(locked));
  std::string other_hash = user_column(other, "password_hash");

  EXPECT_EQ(ok("reset_user_password", {{"id", locked}, {"tempPassword", "temporary-pw"}}), Json(nullptr));
  EXPECT_EQ(sql("SELECT failed_attempts, locked_until, must_change_password, active FROM users WHERE id = " +
                std::to_string(locked)),
            "0|NULL|1|1");
  EXPECT_EQ(user_row(locked)["mustChangePassword"], true);
  EXPECT_EQ(user_column(other, "password_hash"), other_hash);
  EXPECT_EQ(last_audit(), std::to_string(admin_id) + "|user|" + std::to_string(locked) + "|reset_password|NULL|NULL");

  ok("logout");
  EXPECT_EQ(call("login", {{"username", "locked.out"}, {"password", "temporary-pw"}}).status, Reply::Status::Ok);
  // The login above replaced the administrator's session, and the resets that follow need it back.
  sign_in(admin_id);

  std::int32_t deleted = add_user("deleted.one", {"site"});
  sql("UPDATE users SET deleted_at = 't' WHERE id = " + std::to_string(deleted));
  // Counted after the logins and the set-up, so any difference at the end would come from the
  // refused resets.
  int audits = audit_count();
  // A deleted user and an id that never existed get the same answer, so the caller cannot tell
  // them apart.
  for (std::int32_t id : {deleted, 4242}) {
    EXPECT_EQ(error("reset_user_password", {{"id", id}, {"tempPassword", "temporary-pw"}}),
              error_of("notFound", "User not found."));
  }
  // The flag is still 0, so the refused reset did not touch the deleted user's row.
  EXPECT_EQ(user_column(deleted, "must_change_password"), "0");
  EXPECT_EQ(audit_count(), audits);
  EXPECT_EQ(error("reset_user_password", {{"id", other}, {"tempPassword", "short"}}),
            invalid("Passwords must be at least 10 characters."));
}

TEST_F(UsersTest, ListsAndDirectory) {
  // Names are set by SQL to make the order telling: by id it would be Zed, adam, Off and ignoring
  // case adam, Off, Zed, but the list must give Off, Zed, adam.
  sql("UPDATE users SET name = 'Zed' WHERE id = " + std::to_string(admin_id));
  std::int32_t adam = add_user("adam", {"site"});
  sql("UPDATE users SET name = 'adam' WHERE id = " + std::to_string(adam));
  std::int32_t off = add_user("off", {"site"});
  sql("UPDATE users SET name = 'Off', active = 0 WHERE id = " + std::to_string(off));

  Json users = ok("list_users");
  ASSERT_EQ(users.size(), 3u);
  EXPECT_EQ(users[0]["name"], "Off") << "byte order: capitals first";
  EXPECT_EQ(users[1]["name"], "Zed");
  EXPECT_EQ(users[2]["name"], "adam");
  EXPECT_EQ(users[1]["roles"], Json({"admin"}));
  // Stored password hashes contain "argon2", so this shows that the row does not carry the hash
  // under any key.
  EXPECT_EQ(users[1].dump().find("argon2"), std::string::npos);

  Json directory = ok("user_directory");
  ASSERT_EQ(directory.size(), 2u) << "disabled users are left out";
  // The directory rows have the same keys as list_users, but edition and roles come back blank.
  // The list above showed the admin role for this same user.
  EXPECT_EQ(directory[0], (Json{{"id", admin_id}, {"name", "Zed"}, {"username", "admin"}, {"email", nullptr},
                                {"edition", ""}, {"active", true}, {"mustChangePassword", false},
                                {"roles", Json::array()}, {"lastLoginAt", nullptr}}));
}

TEST_F(UsersTest, AccessToTheCommands) {
  struct Case {
    std::vector<std::string> roles;
    const char* edition;
    const char* command;
    Json args;
    Json expected;  // null: allowed
  };
  const Json create_args = {{"input", input("made.here")}, {"tempPassword", "temporary-pw"}};
  const Json no_permission = forbidden("You do not have permission to do this.");
  const Json read_only = forbidden("This edition is read-only.");
  // An administrator with the viewer edition may list users but not change them. The viewer
  // edition also refuses user_directory to the estimator, although it only reads.
  const Case cases[] = {
      {{"admin"}, "viewer", "list_users", Json::object(), nullptr},
      {{"admin"}, "viewer", "create_user", create_args, read_only},
      {{"admin"}, "viewer", "reset_user_password", {{"id", 1}, {"tempPassword", "temporary-pw"}}, read_only},
      {{"commercial"}, "full", "list_users", Json::object(), no_permission},
      {{"commercial"}, "full", "user_directory", Json::object(), nullptr},
      {{"payment"}, "full", "user_directory", Json::object(), no_permission},
      {{"estimator"}, "viewer", "user_directory", Json::object(), read_only},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The number keeps the user names apart (access0, access1 and so on), as users of earlier
    // cases stay in the database.
    sign_in(add_user("access" + std::to_string(n++), c.roles, c.edition));
    Reply r = call(c.command, c.args);
    if (c.expected.is_null()) {
      EXPECT_EQ(r.status, Reply::Status::Ok) << c.command << " " << r.value.dump();
    } else {
      EXPECT_EQ(r.value, c.expected) << c.command;
    }
  }
}

TEST_F(UsersTest, NoPasswordOrHashInAuditRows) {
  std::int32_t id = ok("create_user", {{"input", input("secretive")}, {"tempPassword", "temporary-pw"}});
  ok("reset_user_password", {{"id", id}, {"tempPassword", "another-temp"}});
  ok("logout");
  // A failed login comes first so that the guessed password, too, has had a chance to reach the
  // audit rows.
  call("login", {{"username", "secretive"}, {"password", "wrong-guess"}});
  call("login", {{"username", "secretive"}, {"password", "another-temp"}});
  call("change_password", {{"current", "another-temp"}, {"newPassword", "final-password"}});
  std::string all = audit_rows();
  // The first four are the passwords typed above; "argon2" stands for the hash of any of them,
  // since each stored hash carries that word.
  for (const char* secret : {"temporary-pw", "another-temp", "wrong-guess", "final-password", "argon2"}) {
    EXPECT_EQ(all.find(secret), std::string::npos) << secret;
  }
}

}  // namespace
}  // namespace kv::testing
