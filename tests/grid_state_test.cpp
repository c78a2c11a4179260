// Saved layouts and saved filters through the dispatcher: who reaches which
// row, the outline checks of the JSON texts and their order, and the write
// access that shared layouts need.
#include "support/boq_fixture.hpp"

namespace kv::testing {
namespace {

// Runs the layout and filter commands as different signed-in users and checks the replies and the
// rows left in the tables. Every test starts with alice signed in, a member of both A and B. A
// sign-in holds until the next one, so the order of sign-ins decides who each later call acts for.
// The sql helper looks at rows directly, which shows what a command left untouched even where its
// reply says nothing.
class GridStateTest : public BoqTest {
 protected:
  void SetUp() override {
    BoqTest::SetUp();
    a = add_project("A");
    b = add_project("B");
    user = add_member("alice", a);
    // add_member joins one project only, so the membership of B is inserted by hand. Without it
    // the calls on B would stop at the membership check and never reach the layout rules.
    sql(fmt::format("INSERT INTO project_members (project_id, user_id) VALUES ({}, {})", b, user));
    sign_in(user);
  }
  // A null id asks for a new layout and a number overwrites that one. The columns, sort and
  // filters are JSON carried as strings, so a test can put malformed text in them.
  static Json layout(const std::string& name, bool shared = false, Json id = nullptr) {
    return {{"id", id},         {"name", name},   {"window", "boq"}, {"shared", shared}, {"columns", "{}"},
            {"group1", "bill"}, {"group2", nullptr}, {"sort", "[]"},    {"filters", "{}"}};
  }
  Reply save(std::int32_t project, const Json& l) { return call("save_layout", {{"projectId", project}, {"layout", l}}); }
  // A refusal is recorded with its whole reply, and reading its object as a number then throws, so
  // a test does not go on with a made-up id.
  std::int32_t saved(std::int32_t project, const Json& l) {
    Reply r = save(project, l);
    EXPECT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
    return r.value.get<std::int32_t>();
  }
  // Keeps the order of the reply, so comparing the joined names checks the sorting as well as the
  // contents.
  std::string names(std::int32_t project) {
    std::string out;
    for (const Json& l : ok("list_layouts", {{"projectId", project}, {"window", "boq"}}))
      out += (out.empty() ? "" : ",") + l["name"].get<std::string>();
    return out;
  }
  // A member of project A whose only access is read on `boq`.
  std::int32_t boq_reader() {
    sql("INSERT INTO roles (key, name, is_system, sort) VALUES ('boq_reader', 'BOQ reader', 0, 9)");
    // The role's id is looked up by key, so the role row has to be inserted first; add_user then
    // names the role by the same key.
    sql("INSERT INTO role_modules (role_id, module, access) SELECT id, 'boq', 'read' FROM roles WHERE key = 'boq_reader'");
    std::int32_t id = add_user("reader", {"boq_reader"});
    sql(fmt::format("INSERT INTO project_members (project_id, user_id) VALUES ({}, {})", a, id));
    return id;
  }
  std::int32_t a = 0, b = 0, user = 0;
};

TEST_F(GridStateTest, PersonalLayoutsFollowTheUserSharedOnesStayOnTheirProject) {
  std::int32_t personal = saved(a, layout("  mine  "));
  std::int32_t shared = saved(a, layout("Team", true));
  // Leaves out id, group1 and group2, which may be absent, and belongs to another window, so it
  // must not turn up in the lists for boq.
  saved(a, {{"name", "other window"}, {"window", "bills"}, {"shared", false}, {"columns", "[]"}, {"sort", "[]"},
            {"filters", "{}"}});
  // The whole text is compared, so key order counts too. The shared layout comes first although it
  // was saved second, and the padded name comes back trimmed.
  EXPECT_EQ(ok("list_layouts", {{"projectId", a}, {"window", "boq"}}).dump(),
            fmt::format(R"([{{"id":{},"name":"Team","window":"boq","shared":true,"columns":"{{}}","group1":"bill",)"
                        R"("group2":null,"sort":"[]","filters":"{{}}"}},{{"id":{},"name":"mine","window":"boq",)"
                        R"("shared":false,"columns":"{{}}","group1":"bill","group2":null,"sort":"[]","filters":"{{}}"}}])",
                        shared, personal));
  EXPECT_EQ(names(b), "mine");
  // Claims to be personal and for another window while naming the shared row, to show that an
  // overwrite changes neither of these.
  Json over = layout("Team 2", false, shared);
  over["window"] = "bills";
  EXPECT_EQ(save(b, over).value["message"], "Layout not found.");
  // Deleting a layout that is out of reach answers Ok and does nothing; the save from A that
  // follows would fail if the row had gone.
  ok("delete_layout", {{"projectId", b}, {"id", shared}});
  EXPECT_EQ(saved(a, over), shared);  // keeps its window and stays shared
  // quote() turns a missing owner into the visible text NULL, which is how a shared row is stored.
  EXPECT_EQ(sql(fmt::format("SELECT name, window, quote(user_id) FROM layouts WHERE id = {}", shared)),
            "Team 2|boq|NULL");
  // Saved from A but deleted from B: a personal layout can be reached from whichever project its
  // owner is working in.
  ok("delete_layout", {{"projectId", b}, {"id", personal}});
  EXPECT_EQ(names(a), "Team 2");

  std::int32_t bob = add_member("bob", a);
  sign_in(bob);  // another user's personal layout is out of reach
  std::int32_t bobs = saved(a, layout("bob's"));
  sign_in(user);
  EXPECT_EQ(save(a, layout("taken", false, bobs)).value["message"], "Layout not found.");
  // Answers Ok as well, so only the row read back on the next line shows that bob's layout
  // survived.
  ok("delete_layout", {{"projectId", a}, {"id", bobs}});
  EXPECT_EQ(sql(fmt::format("SELECT name FROM layouts WHERE id = {}", bobs)), "bob's");
}

// Each case replaces one of the three JSON texts in an otherwise good layout. The text must hold
// exactly one JSON value: trailing white space passes, a trailing x or an empty text does not, and
// a bare 5 or null is enough for sort. The case with both a broken text and an empty name gets the
// text's message, which fixes the order of the two checks.
TEST_F(GridStateTest, StateTextsAreCheckedBeforeTheNameAndAfterAccess) {
  struct Case {
    std::string key;
    std::string text;
    std::string name;
    std::string message;  // empty: saved
  };
  const Case cases[] = {
      {"columns", "{}  \n", "ok", ""},
      {"columns", "{} x", "ok", "Invalid layout."},
      {"columns", "", "ok", "Invalid layout."},
      {"sort", "5", "ok", ""},
      {"sort", "null", "ok", ""},
      {"filters", "{", "", "Invalid layout."},
      {"columns", "[]", " ", "Layout name is required (120 characters at most)."},
  };
  for (const Case& c : cases) {
    Json l = layout(c.name);
    l[c.key] = c.text;
    Reply r = save(a, l);
    EXPECT_EQ(r.status == Reply::Status::Ok ? "" : r.value["message"].get<std::string>(), c.message) << c.text;
  }
  // The role is a working one but there is no membership, and both name and columns are bad. The
  // membership message wins, so access is checked first.
  sign_in(add_user("outsider", {"estimator"}));
  Json bad = layout("");
  bad["columns"] = "{} x";
  EXPECT_EQ(save(a, bad).value["message"], "You are not a member of this project.");
}

TEST_F(GridStateTest, ReadAccessKeepsPersonalLayoutsButSharedOnesNeedWriteAsStored) {
  // Both shared layouts are saved while alice is still signed in, because the reader could not
  // create them.
  const std::int32_t shared = saved(a, layout("Team", true));
  const std::int32_t elsewhere = saved(b, layout("B team", true));  // out of reach from project A
  const std::int32_t reader = boq_reader();
  sign_in(reader);
  const std::int32_t mine = saved(a, layout("mine"));
  Json bad_shared = layout("bad", true);
  bad_shared["columns"] = "{} x";
  const std::string refused = R"({"kind":"forbidden","message":"You do not have permission to do this."})";
  const std::string not_found = R"({"kind":"notFound","message":"Layout not found."})";
  struct Case {
    std::string what;
    std::int32_t who;
    std::string command;
    Json layout_or_id;
    std::string error;  // empty: done
  };
  // The cases share their rows and run in order: the reader's refused attempts must leave the
  // shared layout in place for the writer's last two. The stored row decides, not the request:
  // calling a shared layout personal is still forbidden, and an unreachable one called shared is
  // not found rather than forbidden.
  const Case cases[] = {
      {"a new personal layout", reader, "save_layout", layout("new mine"), ""},
      {"over their own personal layout", reader, "save_layout", layout("mine again", false, mine), ""},
      {"a new shared layout", reader, "save_layout", layout("new team", true), refused},
      {"a new shared layout, refused before its texts", reader, "save_layout", bad_shared, refused},
      {"over a shared layout, called personal", reader, "save_layout", layout("renamed", false, shared), refused},
      {"over a layout out of reach, called shared", reader, "save_layout", layout("taken", true, elsewhere),
       not_found},
      {"deleting a shared layout", reader, "delete_layout", shared, refused},
      {"deleting a layout out of reach", reader, "delete_layout", elsewhere, ""},
      {"deleting their own personal layout", reader, "delete_layout", mine, ""},
      {"a writer over the shared layout", user, "save_layout", layout("Team 2", false, shared), ""},
      {"a writer deleting the shared layout", user, "delete_layout", shared, ""},
  };
  for (const Case& c : cases) {
    sign_in(c.who);
    const Reply r = c.command == "save_layout"
                        ? save(a, c.layout_or_id)
                        : call("delete_layout", {{"projectId", a}, {"id", c.layout_or_id}});
    EXPECT_EQ(r.status == Reply::Status::Ok ? "" : r.value.dump(), c.error) << c.what;
  }
  // B team outlived the reader's silent delete, and new mine comes from the first case; the other
  // two were deleted.
  EXPECT_EQ(sql("SELECT group_concat(name) FROM (SELECT name FROM layouts ORDER BY id)"), "B team,new mine");
}

TEST_F(GridStateTest, RulesNeedAnObjectWithARulesArray) {
  struct Case {
    std::string rules;
    bool accepted;
  };
  const Case cases[] = {
      {R"({"rules": []})", true},
      {"{\"match\":\"any\",\"rules\":[{\"field\":\"qty\",\"op\":\">\",\"value\":\"10\"}]}\n  ", true},
      {R"({"match":"all"})", false},
      {"{}", false},
      {"[]", false},
      {R"("rules")", false},
      {"", false},
      {R"({"rules":[]} x)", false},
      {R"({"rules":{}})", false},
  };
  for (const Case& c : cases) {
    Reply r = call("save_filter", {{"filter", {{"name", "F"}, {"rules", c.rules}}}});
    if (c.accepted) {
      EXPECT_EQ(r.status, Reply::Status::Ok) << c.rules;
      // The accepted text is stored exactly as sent, trailing line break and spaces included.
      EXPECT_EQ(sql(fmt::format("SELECT rules FROM filters WHERE id = {}", r.value.get<int>())), c.rules);
    } else {
      EXPECT_EQ(r.value.dump(), R"({"kind":"invalid","message":"Invalid filter."})") << c.rules;
    }
  }
  // Name and rules are both bad here, and the rules are reported first.
  EXPECT_EQ(error("save_filter", {{"filter", {{"name", ""}, {"rules", "{}"}}}})["message"], "Invalid filter.");
  EXPECT_EQ(error("save_filter", {{"filter", {{"name", " "}, {"rules", R"({"rules":[]})"}}}})["message"],
            "Filter name is required (120 characters at most).");
}

TEST_F(GridStateTest, SavedFiltersAreTheOwnersAlone) {
  const std::string rules = R"({"match":"all","rules":[]})";
  // Counted after the set-up, so the comparison at the end covers just the filter commands, none
  // of which may add an audit event.
  const std::string audits = sql("SELECT COUNT(*) FROM audit_events");
  std::int32_t small = ok("save_filter", {{"filter", {{"name", "apple"}, {"rules", rules}}}});
  std::int32_t big = ok("save_filter", {{"filter", {{"id", nullptr}, {"name", " Zebra "}, {"rules", rules}}}});
  ok("save_filter", {{"filter", {{"name", "apple"}, {"rules", rules}}}});
  Json list = ok("list_filters");
  ASSERT_EQ(list.size(), 3u);
  // Zebra precedes apple because a capital Z sorts before a small a by byte value. The rules are
  // passed in with backslashes, since dump() escapes the quotes inside a string.
  EXPECT_EQ(list[0].dump(), fmt::format(R"({{"id":{},"name":"Zebra","rules":"{}"}})", big,
                                        R"({\"match\":\"all\",\"rules\":[]})"));
  EXPECT_EQ(list[1]["id"], small);
  // Overwriting returns the same id, and two filters of one owner may share a name, as the two
  // apples did.
  EXPECT_EQ(ok("save_filter", {{"filter", {{"id", small}, {"name", "Apple"}, {"rules", rules}}}}), small);

  sign_in(add_user("nobody", {}));  // a session is all saved filters need
  EXPECT_EQ(ok("list_filters").dump(), "[]");
  EXPECT_EQ(error("save_filter", {{"filter", {{"id", small}, {"name", "Mine now"}, {"rules", rules}}}}).dump(),
            R"({"kind":"notFound","message":"Filter not found."})");
  // Another owner's filter is left alone without an error; Apple in the final list proves it.
  ok("delete_filter", {{"id", small}});
  std::int32_t own = ok("save_filter", {{"filter", {{"name", "own"}, {"rules", rules}}}});
  ok("delete_filter", {{"id", own}});
  EXPECT_EQ(sql("SELECT group_concat(name) FROM (SELECT name FROM filters ORDER BY id)"), "Apple,Zebra,apple");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events"), audits);
}

}  // namespace
}  // namespace kv::testing
