// Projects through the dispatcher: creation with its rows and owner, the input
// checks, the version guard, soft delete, visibility by membership, members and
// the project defaults.
#include <gtest/gtest.h>

#include "support/project_fixture.hpp"

namespace kv::testing {
namespace {

using ProjectsTest = ProjectTest;

// The input carries stray spaces, a lower-case currency and a completion equal to the start. The
// reply must hold the trimmed values, USD in capitals and both dates, so normalising happens
// before the rows are written and one-day projects are allowed.
TEST_F(ProjectsTest, CreationWritesTheRowsWithSchemaTermsAndTheCreatorAsOwner) {
  // An estimator creates the project here, so the owner row checked below can only match the
  // creator's own id and not a fixed administrator id.
  std::int32_t estimator = add_user("est", {"estimator"});
  sign_in(estimator);
  Json p = create_project("P1", {{"code", "  P1 "}, {"currency", " usd "}, {"client", " Acme "},
                                  {"start", "2024-01-01"}, {"completion", " 2024-01-01 "}});
  EXPECT_EQ(p["code"], "P1");
  EXPECT_EQ(p["currency"], "USD");
  EXPECT_EQ(p["client"], "Acme");
  EXPECT_EQ(p["start"], "2024-01-01");
  EXPECT_EQ(p["completion"], "2024-01-01");
  EXPECT_EQ(p["dataDate"], nullptr);
  EXPECT_EQ(p["version"], 1);
  EXPECT_EQ(p["uuid"].get<std::string>().size(), 26u);
  std::string id = std::to_string(p["id"].get<int>());
  // The helper returns columns joined by | and rows by line breaks, so this equality also proves
  // that there is no second member row.
  EXPECT_EQ(sql("SELECT user_id, role FROM project_members WHERE project_id = " + id),
            std::to_string(estimator) + "|owner");
  EXPECT_EQ(visible_codes(), "P1");
  // The whole object is compared, so a term that is added, dropped or given another default fails
  // here. Start and completion come from the input above; percentages are text, day counts are
  // numbers, and unset dates are null.
  EXPECT_EQ(ok("get_terms", {{"projectId", p["id"]}}),
            Json::parse(R"({"contractType":"remeasured","form":"","methodOfMeasurement":"","start":"2024-01-01",
              "completion":"2024-01-01","signed":null,"dlpDays":365,"retentionPct":"10","retentionLimitPct":"10",
              "advancePct":"15","recoveryPct":"15","vatPct":"0","mosPct":"60","ipaDays":7,"ipcDays":28,"payDays":121,
              "cutoffRule":"month-end","cutoffDay":null,"cutoffExceptions":[]})"));
  // One audit row: no before state, the summary with its keys sorted.
  EXPECT_EQ(sql("SELECT entity, action, entity_id = project_id, before IS NULL, "
                "json_extract(after, '$.version') FROM audit_events WHERE project_id = " + id),
            "project|create|1|1|1");
  // The 40 characters stop just before the closing quote of completion. That is enough to pin the
  // key order client, code, completion in the stored text, which a json_extract check could not
  // see.
  EXPECT_EQ(sql("SELECT substr(after, 1, 40) FROM audit_events WHERE project_id = " + id),
            R"({"client":"Acme","code":"P1","completion)");
}

TEST_F(ProjectsTest, InputChecksTable) {
  ok("add_eps_node", {{"name", "Gone"}});
  // The id is taken while the node exists; after the deletion below it stands for a node that was
  // once valid, which creation must refuse like an unknown one.
  std::int32_t gone = std::stoi(sql("SELECT id FROM eps_nodes WHERE name = 'Gone'"));
  ok("delete_eps_node", {{"id", gone}});
  // Each row lists just the fields that differ from a valid input, so a refusal can be put down to
  // those fields.
  struct Case {
    Json changes;
    const char* kind;  // nullptr: accepted
    std::string message;
  };
  // Several rows sit on a limit: 41 characters break the code's limit of 40, while 250 report the
  // limit of 200, so that wider check runs first. 2024-02-30 does not exist, but 2024-02-29 does.
  // The unpadded dates show that dates are not compared as text: "2024-9-30" sorts after
  // "2024-10-01" as text yet is refused as earlier, and "2024-12-1" sorts before "2024-2-1" yet is
  // accepted as later.
  const Case cases[] = {
      {{{"epsNodeId", gone}}, "notFound", "EPS node not found."},
      {{{"code", "   "}}, "invalid", "Project code is required."},
      {{{"code", std::string(41, 'C')}}, "invalid", "Project code is too long (40 characters at most)."},
      {{{"code", std::string(250, 'C')}}, "invalid", "Project code is too long (200 characters at most)."},
      {{{"currency", "US"}}, "invalid", "Currency must be a three-letter code, e.g. SAR."},
      {{{"currency", "US1"}}, "invalid", "Currency must be a three-letter code, e.g. SAR."},
      {{{"status", "Active"}}, "invalid", "Unknown project status."},
      {{{"contractType", "fixed"}}, "invalid", "Unknown contract type."},
      {{{"start", "2024-02-30"}}, "invalid", "Start must be a date (YYYY-MM-DD)."},
      {{{"completion", "soon"}}, "invalid", "Completion must be a date (YYYY-MM-DD)."},
      {{{"start", "2024-03-02"}, {"completion", "2024-03-01"}}, "invalid",
       "Completion must be on or after the start date."},
      {{{"start", "2024-10-01"}, {"completion", "2024-9-30"}}, "invalid",
       "Completion must be on or after the start date."},
      {{{"name", ""}}, "invalid", "Project name is required."},
      {{{"name", std::string(201, 'n')}}, "invalid", "Project name is too long (200 characters at most)."},
      {{{"client", std::string(32768, 'c')}}, "invalid", "Client is too long (32,767 characters at most)."},
      // The first failure wins: the code is checked before the name.
      {{{"code", ""}, {"name", ""}}, "invalid", "Project code is required."},
      {{{"start", "   "}, {"completion", "2024-02-29"}}, nullptr, ""},
      {{{"start", "2024-02-29"}, {"completion", "2024-02-29"}, {"status", "on-hold"}}, nullptr, ""},
      {{{"start", "2024-2-1"}, {"completion", "2024-12-1"}}, nullptr, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The counter gives each case its own code unless the row overrides it. The three accepted
    // rows therefore become C17, C18 and C19 and cannot fail as duplicates of one another.
    Json args = {{"input", input("C" + std::to_string(++n), c.changes)}};
    if (c.kind) {
      EXPECT_EQ(error("create_project", args), error_of(c.kind, c.message)) << c.changes.dump();
    } else {
      Json p = ok("create_project", args);
      // A blank start is stored as null, and other dates come back as typed, so "2024-2-1" is not
      // padded. The case is const and the lookup cannot add a missing key, so an accepted row has
      // to contain start.
      EXPECT_EQ(p["start"], c.changes["start"] == "   " ? Json(nullptr) : c.changes["start"]);
    }
  }
  // Three accepted rows make three projects; a refused input that still left a project row behind
  // would raise the count.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM projects"), "3");
}

// Input of the wrong shape fails while the arguments are read. The answer is then a plain sentence
// naming argument and command, not the object with kind and message that the checks on values
// return.
TEST_F(ProjectsTest, MalformedInputIsRefusedLikeAnyArgument) {
  Json missing = input("P1");
  missing.erase("code");
  EXPECT_EQ(call("create_project", {{"input", missing}}).value,
            "invalid args `input` for command `create_project`: missing field `code`");
  EXPECT_EQ(call("create_project", {{"input", "P1"}}).value,
            "invalid args `input` for command `create_project`: invalid type: string \"P1\", expected struct "
            "ProjectInput");
  // Unlike the code, the dates may be left out altogether; a missing start reads as null.
  Json no_dates = input("P1");
  no_dates.erase("start");
  no_dates.erase("completion");
  EXPECT_EQ(ok("create_project", {{"input", no_dates}})["start"], nullptr);
}

// An update must name the version it was based on. Creation gives 1 and each successful update
// adds one, so a second update that still says 1 is refused.
TEST_F(ProjectsTest, StaleVersionIsAConflictCarryingTheStoredVersion) {
  Json p = create_project("P1");
  Json id = p["id"];
  Json second = ok("update_project", {{"id", id}, {"version", 1}, {"input", input("P1", {{"name", "Renamed"}})}});
  EXPECT_EQ(second["version"], 2);
  EXPECT_EQ(second["name"], "Renamed");

  Json conflict = {{"kind", "conflict"}, {"message", "Someone saved a newer copy of this project."},
                   {"currentVersion", 2}};
  EXPECT_EQ(error("update_project", {{"id", id}, {"version", 1}, {"input", input("P1")}}), conflict);
  // The version is checked before the input.
  EXPECT_EQ(error("update_project", {{"id", id}, {"version", 1}, {"input", input("")}}), conflict);
  // Version 2 is still the current one after two refused updates, which shows that a conflict does
  // not raise the version.
  EXPECT_EQ(ok("update_project", {{"id", id}, {"version", 2}, {"input", input("P1")}})["version"], 3);
  // Two of the four updates succeeded, and they alone leave an audit row.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events WHERE entity = 'project' AND action = 'update'"), "2");
}

TEST_F(ProjectsTest, UpdateWritesEveryParticularAndAuditsBeforeAndAfter) {
  Json node = ok("add_eps_node", {{"name", "Region"}});
  Json p = create_project("P1");
  Json changed = input("P2", {{"epsNodeId", node["id"]}, {"status", "completed"}, {"contractType", "lumpsum"},
                              {"currency", "eur"}, {"start", "2024-01-01"}, {"completion", "2025-01-01"}});
  Json after = ok("update_project", {{"id", p["id"]}, {"version", 1}, {"input", changed}});
  // These fields must come back exactly as sent. Currency is checked apart because it is changed
  // on the way in, from eur to EUR.
  for (const char* key : {"code", "status", "contractType", "start", "completion"}) EXPECT_EQ(after[key], changed[key]);
  EXPECT_EQ(after["epsNodeId"], node["id"]);
  EXPECT_EQ(after["currency"], "EUR");
  std::string id = std::to_string(p["id"].get<int>());
  // The before state holds the old code and the after state the new one together with the raised
  // version, so the audit row is written from both sides of the change.
  EXPECT_EQ(sql("SELECT json_extract(before, '$.code'), json_extract(after, '$.code'), "
                "json_extract(after, '$.version') FROM audit_events WHERE action = 'update' AND project_id = " + id),
            "P1|P2|2");

  // Unchanged values still bump the version; before and after differ only there.
  Json same = ok("update_project", {{"id", p["id"]}, {"version", 2}, {"input", changed}});
  EXPECT_EQ(same["version"], 3);
  // Version and update time differ on each save, so they are removed from both texts before the
  // comparison; what remains must be identical.
  EXPECT_EQ(sql("SELECT json_remove(before, '$.version', '$.updatedAt') = json_remove(after, '$.version', "
                "'$.updatedAt') FROM audit_events WHERE action = 'update' ORDER BY id DESC LIMIT 1"),
            "1");

  // A move to a deleted node changes nothing.
  ok("delete_eps_node", {{"id", ok("add_eps_node", {{"name", "Gone"}})["id"]}});
  // The id is read after the deletion, so the node's row must still be in the table. With no row
  // the text would be empty and stoi would throw.
  std::int32_t gone = std::stoi(sql("SELECT id FROM eps_nodes WHERE name = 'Gone'"));
  EXPECT_EQ(error("update_project", {{"id", p["id"]}, {"version", 3}, {"input", input("P1", {{"epsNodeId", gone}})}}),
            error_of("notFound", "EPS node not found."));
  // The refused input also asked for code P1. Finding P2 and version 3 shows that no part of it
  // was written before the node check failed.
  EXPECT_EQ(sql("SELECT version, code FROM projects WHERE id = " + id), "3|P2");

  // Without a contracts row the update succeeds and shows the fallbacks.
  sql("DELETE FROM contracts WHERE project_id = " + id);
  // The input still says lumpsum and 2024-01-01, but the reply shows remeasured and null: these
  // two fields are read from the contracts row and not echoed from the input.
  Json bare = ok("update_project", {{"id", p["id"]}, {"version", 3}, {"input", changed}});
  EXPECT_EQ(bare["contractType"], "remeasured");
  EXPECT_EQ(bare["start"], nullptr);
}

// A code is unique among live projects only. While P1 exists a second P1 is refused; once it is
// deleted the code can be used again, and the new project gets its own id.
TEST_F(ProjectsTest, SoftDeleteFreesTheCode) {
  Json p = create_project("P1");
  EXPECT_EQ(error("create_project", {{"input", input("P1")}}),
            error_of("invalid", "Another project already uses this code."));
  EXPECT_EQ(ok("delete_project", {{"id", p["id"]}}), nullptr);
  std::string id = std::to_string(p["id"].get<int>());
  // Deleting counts as a change: the version goes from 1 to 2, and the deletion time is the same
  // value as the update time.
  EXPECT_EQ(sql("SELECT version, deleted_at = updated_at FROM projects WHERE id = " + id), "2|1");
  // This mirrors the audit row of a creation: the before state is kept and there is no after
  // state.
  EXPECT_EQ(sql("SELECT action, before IS NOT NULL, after IS NULL FROM audit_events WHERE project_id = " + id +
                " ORDER BY id DESC LIMIT 1"),
            "delete|1|1");
  Json gone = error_of("notFound", "Project not found.");
  EXPECT_EQ(error("delete_project", {{"id", p["id"]}}), gone);
  EXPECT_EQ(error("get_project", {{"id", p["id"]}}), gone);
  // Version 2 is the one stored, so the answer is not found because of the deletion and not
  // because of a conflict.
  EXPECT_EQ(error("update_project", {{"id", p["id"]}, {"version", 2}, {"input", input("P1")}}), gone);
  EXPECT_EQ(visible_codes(), "");
  Json again = create_project("P1");
  EXPECT_NE(again["id"], p["id"]);
  EXPECT_EQ(visible_codes(), "P1");
}

TEST_F(ProjectsTest, NonMembersNeitherSeeNorOpenProjects) {
  Json p1 = create_project("P1");
  Json p2 = create_project("P2");
  std::int32_t est = add_user("est", {"estimator"});
  sign_in(est);
  // The tree still shows its one EPS node to a user without memberships; just the projects are
  // held back.
  EXPECT_EQ(tree()["nodes"].size(), 1u);
  EXPECT_EQ(visible_codes(), "");
  Json not_member = error_of("forbidden", "You are not a member of this project.");
  EXPECT_EQ(error("get_project", {{"id", p1["id"]}}), not_member);
  EXPECT_EQ(error("update_project", {{"id", p1["id"]}, {"version", 1}, {"input", input("P1")}}), not_member);
  EXPECT_EQ(error("delete_project", {{"id", p1["id"]}}), not_member);
  EXPECT_EQ(error("get_terms", {{"projectId", p1["id"]}}), not_member);
  // Project 999 does not exist, yet a non-member gets the same refusal as for a real project, so
  // the answer does not reveal which ids are in use. The administrator below gets an empty list
  // for the same id.
  EXPECT_EQ(error("list_project_members", {{"id", 999}}), not_member);

  sign_in(admin_id);
  EXPECT_EQ(ok("list_project_members", {{"id", 999}}), Json::array());
  ok("set_project_members", {{"id", p1["id"]}, {"userIds", {est}}});
  EXPECT_EQ(visible_codes(), "P1,P2");  // administrators see every project
  sign_in(est);
  // Membership is granted per project: being added to P1 brings that one into view, while P2 stays
  // hidden and refused.
  EXPECT_EQ(visible_codes(), "P1");
  EXPECT_EQ(ok("get_project", {{"id", p1["id"]}})["code"], "P1");
  EXPECT_EQ(error("get_project", {{"id", p2["id"]}}), not_member);
}

// Three users are stopped for different reasons: payment has no write access to projects, the
// viewer edition is read-only whatever the role, and site may not delete.
TEST_F(ProjectsTest, WriteAccessAndEditionAreChecked) {
  Json p = create_project("P1");
  sign_in(add_user("pay", {"payment"}));  // read access to projects
  EXPECT_EQ(error("create_project", {{"input", input("P2")}}),
            error_of("forbidden", "You do not have permission to do this."));
  // The estimator role is enough to create projects elsewhere in these tests, so the refusal here
  // comes from the edition given as the third argument.
  sign_in(add_user("viewer", {"estimator"}, "viewer"));
  EXPECT_EQ(error("create_project", {{"input", input("P2")}}), error_of("forbidden", "This edition is read-only."));
  sign_in(add_user("site", {"site"}));
  // This user is not a member of the project either, but the message is about permission, so write
  // access is checked before membership.
  EXPECT_EQ(error("delete_project", {{"id", p["id"]}}), error_of("forbidden", "You do not have permission to do this."));
  EXPECT_EQ(sql("SELECT COUNT(*) FROM projects"), "1");
}

TEST_F(ProjectsTest, SettingMembers) {
  Json p = create_project("P1");
  std::string id = std::to_string(p["id"].get<int>());
  std::int32_t owner = add_user("owner", {"estimator"});
  std::int32_t ann = add_user("ann", {"estimator"});
  std::int32_t bob = add_user("bob", {"estimator"});
  // The second owner is inserted directly, because the command under test gives the users it adds
  // the role member.
  sql("INSERT INTO project_members (project_id, user_id, role) VALUES (" + id + ", " + std::to_string(owner) +
      ", 'owner')");
  // Sorting by user id makes the text predictable. The expected values below rely on the users
  // having been created in the order admin, owner, ann.
  auto members = [&] { return sql("SELECT user_id || ':' || role FROM project_members WHERE project_id = " + id +
                                  " ORDER BY user_id"); };
  auto member = [&](std::int32_t u, const char* role) { return std::to_string(u) + ":" + role; };

  // Another owner who stays listed comes back as a member; the caller keeps their row; repeats are one row.
  ok("set_project_members", {{"id", p["id"]}, {"userIds", {owner, ann, ann, admin_id}}});
  EXPECT_EQ(members(), member(admin_id, "owner") + "\n" + member(owner, "member") + "\n" + member(ann, "member"));
  // The after value records the list as it was sent, with ann twice and in the order given,
  // although the table holds one row for her. The before value lists the members who were there.
  EXPECT_EQ(sql("SELECT before, after FROM audit_events WHERE entity = 'project_members' ORDER BY id DESC LIMIT 1"),
            "[" + std::to_string(admin_id) + "," + std::to_string(owner) + "]|[" + std::to_string(owner) + "," +
                std::to_string(ann) + "," + std::to_string(ann) + "," + std::to_string(admin_id) + "]");

  // An unknown user after valid ones changes nothing at all.
  EXPECT_EQ(error("set_project_members", {{"id", p["id"]}, {"userIds", {bob, 9999}}}),
            error_of("notFound", "User not found."));
  // Bob is a valid user and came first in the list, yet he was not added and nobody was removed,
  // so the change is applied as a whole or not at all.
  EXPECT_EQ(members(), member(admin_id, "owner") + "\n" + member(owner, "member") + "\n" + member(ann, "member"));

  // Listed by display name; a deleted user is neither listed nor accepted, a disabled one is both.
  sql("UPDATE users SET name = 'zed user' WHERE id = " + std::to_string(ann));
  // The new name moves ann behind the owner in the list. By username she would come second, so her
  // last place shows that the display name decides.
  sql("UPDATE users SET active = 0 WHERE id = " + std::to_string(owner));
  // Ann is a plain member, which is enough to read the member list.
  sign_in(ann);
  Json listed = ok("list_project_members", {{"id", p["id"]}});
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0], Json({{"userId", admin_id}, {"name", "admin user"}, {"username", "admin"}, {"role", "owner"}}));
  EXPECT_EQ(listed[1]["userId"], owner);
  EXPECT_EQ(listed[2]["name"], "zed user");
  sign_in(admin_id);
  // The text need not be a date: a value in deleted_at is enough for the user to be refused as
  // unknown.
  sql("UPDATE users SET deleted_at = 'x' WHERE id = " + std::to_string(bob));
  EXPECT_EQ(error("set_project_members", {{"id", p["id"]}, {"userIds", {bob}}}), error_of("notFound", "User not found."));

  // Empty: everyone but the caller goes.
  ok("set_project_members", {{"id", p["id"]}, {"userIds", Json::array()}});
  EXPECT_EQ(members(), member(admin_id, "owner"));
  EXPECT_EQ(call("set_project_members", {{"id", p["id"]}, {"userIds", {"x"}}}).value,
            "invalid args `userIds` for command `set_project_members`: invalid type: string \"x\", expected i32");
}

// The caller keeps a row they already have but does not gain one by listing themselves. Here the
// estimator is the owner and is not listed, so that row goes, the administrator's is not added,
// and the project ends with no members.
TEST_F(ProjectsTest, AnAdministratorWhoIsNoMemberIsNotAddedByTheirOwnId) {
  std::int32_t est = add_user("est", {"estimator"});
  sign_in(est);
  Json p = create_project("P1");
  sign_in(admin_id);
  ok("set_project_members", {{"id", p["id"]}, {"userIds", {admin_id}}});
  EXPECT_EQ(sql("SELECT user_id FROM project_members WHERE project_id = " + std::to_string(p["id"].get<int>())), "");
}

// --- Project defaults --------------------------------------------------------

Json builtin_defaults() {
  // These are the values returned before anything is saved. Each call builds a new object, so a
  // test can alter its copy without affecting another one.
  return Json::parse(R"({"contractType":"remeasured","form":"","methodOfMeasurement":"","dlpDays":365,
    "retentionPct":"10","retentionLimitPct":"10","advancePct":"15","recoveryPct":"15","vatPct":"0","mosPct":"60",
    "ipaDays":7,"ipcDays":28,"payDays":121,"cutoffRule":"month-end","cutoffDay":null,
    "precedence":["contract","boq","certificates","cutoff","baseline","updates"]})");
}

TEST_F(ProjectsTest, DefaultsChecksTable) {
  sign_in(add_user("est", {"estimator"}));
  // The bad percentage is sent on purpose by someone who is not an administrator: the answer must
  // be forbidden and not invalid, so the role is checked before the values.
  Json bad = builtin_defaults();
  bad["retentionPct"] = "abc";
  EXPECT_EQ(error("save_project_defaults", {{"defaults", bad}}),
            error_of("forbidden", "Only an administrator can change the admin preferences."));
  sign_in(admin_id);
  EXPECT_EQ(ok("get_project_defaults"), builtin_defaults());

  struct Case {
    Json changes;
    const char* message;  // nullptr: accepted
  };
  const char* cutoff = "Choose month-end or a cut-off day (1–31).";
  const char* sources = "The precedence order must list every source once.";
  // The limits are inclusive: 100 passes and 100.5 does not, and 3651 days is one too many. An
  // empty percentage is accepted where x is not. The precedence list must be an exact
  // rearrangement of the six sources: six entries with boq twice leave out updates, a seventh
  // entry is too many, and Contract with a capital is not recognised. The reversed order is
  // accepted.
  const Case cases[] = {
      {{{"retentionPct", "100.5"}}, "Retention must be between 0 and 100 %."},
      {{{"recoveryPct", "x"}}, "Recovery must be a number."},
      {{{"mosPct", "-1"}}, "Materials on site must be between 0 and 100 %."},
      {{{"dlpDays", 3651}}, "Defects period must be between 0 and 3650 days."},
      {{{"payDays", -1}}, "Payment days must be between 0 and 3650 days."},
      {{{"cutoffRule", "day-n"}}, cutoff},
      {{{"cutoffRule", "day-n"}, {"cutoffDay", 0}}, cutoff},
      {{{"cutoffRule", "weekly"}}, cutoff},
      // A day outside 1–31 is refused under month-end too, so a new project's terms always save.
      {{{"cutoffDay", 45}}, cutoff},
      {{{"precedence", {"contract", "boq", "boq", "cutoff", "baseline", "certificates"}}}, sources},
      {{{"precedence", {"contract", "boq", "certificates", "cutoff", "baseline", "updates", "x"}}}, sources},
      {{{"precedence", {"Contract", "boq", "certificates", "cutoff", "baseline", "updates"}}}, sources},
      {{{"retentionPct", "100"}, {"recoveryPct", ""}}, nullptr},
      {{{"cutoffRule", "day-n"}, {"cutoffDay", 31}}, nullptr},
      {{{"cutoffDay", 5}, {"precedence", {"updates", "baseline", "cutoff", "certificates", "boq", "contract"}}},
       nullptr},
  };
  for (const auto& c : cases) {
    Json d = builtin_defaults();
    // The changes are laid over a fresh copy of the built-in values, so one row's settings do not
    // leak into the next and a refusal comes from the listed fields.
    for (const auto& [key, value] : c.changes.items()) d[key] = value;
    if (c.message) {
      EXPECT_EQ(error("save_project_defaults", {{"defaults", d}}), error_of("invalid", c.message)) << c.changes.dump();
    } else {
      EXPECT_EQ(ok("save_project_defaults", {{"defaults", d}}), nullptr);
      // What is read back equals what was sent, down to an empty recovery percentage and a cut-off
      // day kept under month-end.
      EXPECT_EQ(ok("get_project_defaults"), d);
    }
  }
  EXPECT_EQ(sql("SELECT COUNT(*) FROM workspace_settings WHERE key = 'projectDefaults'"), "1");
  // The expression is 1 for a row where the three columns are null and 0 otherwise, so a minimum
  // of 1 means that it holds for each row. The second and third save also record no before state.
  EXPECT_EQ(sql("SELECT COUNT(*), MIN(project_id IS NULL AND entity_id IS NULL AND before IS NULL) FROM audit_events "
                "WHERE entity = 'workspace_settings' AND action = 'update'"),
            "3|1");
}

TEST_F(ProjectsTest, NewProjectsStartFromTheSavedDefaults) {
  // This project exists before the defaults are saved, so that the last check can show that saving
  // them does not touch existing projects.
  Json earlier = create_project("P0");
  Json d = builtin_defaults();
  d["contractType"] = "lumpsum";
  d["retentionPct"] = "5";
  d["form"] = "FIDIC";
  d["cutoffRule"] = "day-n";
  d["cutoffDay"] = 25;
  d["precedence"] = {"boq", "contract", "certificates", "cutoff", "baseline", "updates"};
  ok("save_project_defaults", {{"defaults", d}});

  Json p = create_project("P1", {{"contractType", "sor"}, {"start", "2024-01-01"}});
  // Creation writes version 1, and applying the saved defaults is a second change to the project,
  // hence version 2 and the update_terms audit row below.
  EXPECT_EQ(p["version"], 2);
  // Where both name a contract type, the input wins over the saved default: sor and not lumpsum.
  // Fields the input does not carry, such as retention, follow the defaults.
  EXPECT_EQ(p["contractType"], "sor");
  Json terms = ok("get_terms", {{"projectId", p["id"]}});
  EXPECT_EQ(terms["retentionPct"], "5");
  EXPECT_EQ(terms["form"], "FIDIC");
  EXPECT_EQ(terms["cutoffDay"], 25);
  EXPECT_EQ(terms["start"], "2024-01-01");
  std::string id = std::to_string(p["id"].get<int>());
  // Percentages are stored as whole numbers scaled by 10,000, so 5 becomes 50000 and the built-in
  // 10 becomes 100000.
  EXPECT_EQ(sql("SELECT retention_pct_s, precedence FROM project_settings WHERE project_id = " + id),
            R"(50000|["boq","contract","certificates","cutoff","baseline","updates"])");
  // The inner query sorts by id before the actions are joined, so the text lists them in the order
  // they were written.
  EXPECT_EQ(sql("SELECT group_concat(action) FROM (SELECT action FROM audit_events WHERE project_id = " + id +
                " ORDER BY id)"),
            "create,update_terms");
  EXPECT_EQ(sql("SELECT retention_pct_s, precedence FROM project_settings WHERE project_id = " +
                std::to_string(earlier["id"].get<int>())),
            R"(100000|["contract","boq","certificates","cutoff","baseline","updates"])");
}

// If the stored value cannot be read as complete defaults, it is ignored as a whole and the
// built-in values apply. The retention of 7 marks the stored copy, so using part of it would show.
TEST_F(ProjectsTest, UnreadableStoredDefaultsCountAsNone) {
  Json full = builtin_defaults();
  full["retentionPct"] = "7";
  std::string text = full.dump();
  // The text is cut just before precedence and closed again, so that key and whatever follows it
  // in the dump are missing, while the result is still valid JSON.
  std::string without_precedence = text.substr(0, text.find(",\"precedence\"")) + "}";
  std::string dlp_as_text = text;
  dlp_as_text.replace(dlp_as_text.find("365"), 3, "\"365\"");
  // The third variant repeats a key: the opening brace is dropped from the text and a new one with
  // its own vatPct is put in front. A doubled key counts as unreadable even though each value
  // alone would be fine.
  const std::string unreadable[] = {without_precedence, dlp_as_text, "{\"vatPct\":\"1\"," + text.substr(1)};
  int n = 0;
  for (const auto& value : unreadable) {
    // The first pass creates the row and later passes leave it alone; the update below then puts
    // the broken text in place.
    sql("INSERT INTO workspace_settings (key, value) VALUES ('projectDefaults', json_quote(0)) "
        "ON CONFLICT (key) DO NOTHING");
    // The value is bound as a parameter, so its text reaches the table exactly as built, with no
    // quoting to get right.
    auto conn = workspace_connection(state);
    auto stmt = (*conn)->prepare_uncached("UPDATE workspace_settings SET value = ?1 WHERE key = 'projectDefaults'");
    stmt->bind(1, value);
    ASSERT_TRUE(stmt->run()) << value;
    EXPECT_EQ(ok("get_project_defaults"), builtin_defaults()) << value;
    // Version 1 shows that no defaults were applied; readable ones would have raised it to 2, as
    // in the test before.
    EXPECT_EQ(create_project("U" + std::to_string(++n))["version"], 1) << value;
  }
  // An extra key and no cutoffDay read normally.
  Json extra = full;
  extra.erase("cutoffDay");
  extra["note"] = "x";
  sql("UPDATE workspace_settings SET value = '" + extra.dump() + "' WHERE key = 'projectDefaults'");
  Json read = ok("get_project_defaults");
  EXPECT_EQ(read["retentionPct"], "7");
  EXPECT_EQ(read["cutoffDay"], nullptr);
  // The unknown key is ignored on reading and is not passed on to the caller.
  EXPECT_FALSE(read.contains("note"));
}

}  // namespace
}  // namespace kv::testing
