// Code types and values, user-defined fields and resources through the
// dispatcher: listing order, name checks, the check order of refusals,
// deletes that reach items of every project, and their single transaction.
#include "domain/text_fields.hpp"
#include "support/boq_fixture.hpp"

namespace kv::testing {
namespace {

// Joins n copies of a whole string. The string constructor that takes a count repeats a single
// char, which cannot build a run of a character that takes several bytes in UTF-8. A count of zero
// or less gives an empty string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Gives the tests below one project with one bill and one item, and short helpers that send
// commands and return the new ids. A test that needs a second project, or an item in it, adds them
// itself.
class CodesTest : public BoqTest {
 protected:
  void SetUp() override {
    BoqTest::SetUp();
    project = add_project("P1");
    bill = add_bill(project, "1");
    item = add_item(project, bill, {.ref = "1.001", .qty_s = 10000, .rate_s = 10000});
  }
  // The owner is passed as Json so that a test can give either a project id or nullptr. With
  // nullptr the type belongs to the whole workspace instead of one project.
  std::int32_t add_type(Json project_id, const std::string& name) {
    return ok("add_code_type", {{"projectId", project_id}, {"name", name}}).get<std::int32_t>();
  }
  // The description is sent with blanks around it on purpose: the listing test expects "d" back,
  // which shows that the command trims it. A null parent makes a top-level value.
  std::int32_t add_value(std::int32_t type, const std::string& code, Json parent = nullptr) {
    return ok("add_code_value", {{"typeId", type}, {"parentId", parent}, {"code", code}, {"description", " d "}})
        .get<std::int32_t>();
  }
  std::int32_t add_resource(Json project_id, const std::string& name, const std::string& role = "") {
    return ok("add_resource", {{"projectId", project_id}, {"name", name}, {"role", role}}).get<std::int32_t>();
  }
  std::string message(std::string_view name, const Json& args) { return error(name, args)["message"]; }
  std::int32_t project = 0, bill = 0, item = 0;
};

TEST(RequiredName, TrimsAndCountsCharacters) {
  struct Case {
    std::string text;
    std::string result;  // the stored text, or the message
  };
  const Case cases[] = {
      {"  Zone \t", "Zone"},
      {"\u00a0\u3000", "Layout name is required (120 characters at most)."},
      {"", "Layout name is required (120 characters at most)."},
      {std::string(120, 'a'), std::string(120, 'a')},
      {" " + std::string(121, 'a') + " ", "Layout name is required (120 characters at most)."},
      {repeat("\u00e9", 120), repeat("\u00e9", 120)},
      {repeat("\u00e9", 121), "Layout name is required (120 characters at most)."},
  };
  for (const Case& c : cases) {
    auto got = required_name(c.text, "Layout name");
    // Success and failure share one expected string: the trimmed text when there is a result, the
    // error's message when there is not.
    EXPECT_EQ(got ? *got : got.error().message, c.result) << c.text;
  }
}

// Three of the five types should be listed: the one of the other project and the deleted one are
// left out. "zz global" has the last name in the alphabet and was created after the other two, so
// its first place can only come from being workspace-wide.
TEST_F(CodesTest, TypesListWorkspaceWideFirstThenByNameWithTheirValues) {
  std::int32_t other = add_project("P2");
  std::int32_t zone = add_type(project, "zone");
  std::int32_t trade = add_type(project, "Trade");
  std::int32_t global = add_type(nullptr, "zz global");
  add_type(other, "Other project");
  ok("delete_code_type", {{"typeId", add_type(project, "Gone")}});
  std::int32_t b = add_value(zone, "b");
  // Created after b and placed under it, yet expected before it in the list. That shows values are
  // sorted by code, not by id or by parent, and that they come as a flat list in which parentId
  // alone carries the tree.
  std::int32_t a = add_value(zone, " A ", b);
  Json list = ok("list_code_types", {{"projectId", project}});
  ASSERT_EQ(list.size(), 3u);
  // Comparing the dumped text also fixes the order of the keys, which a comparison of Json objects
  // might not. The doubled braces are how fmt writes a single brace.
  EXPECT_EQ(list[0].dump(), fmt::format(R"({{"id":{},"projectId":null,"name":"zz global","values":[]}})", global));
  EXPECT_EQ(list[1]["id"], trade);  // capitals sort before small letters
  EXPECT_EQ(list[2].dump(), fmt::format(R"({{"id":{},"projectId":{},"name":"zone","values":[)"
                                        R"({{"id":{},"typeId":{},"parentId":{},"code":"A","description":"d"}},)"
                                        R"({{"id":{},"typeId":{},"parentId":null,"code":"b","description":"d"}}]}})",
                                        zone, project, a, zone, b, b, zone));
  // The oldest code_type event belongs to "zone", the first type this test adds. The row holds the
  // type's id, the owning project and only the name as the new state.
  EXPECT_EQ(sql("SELECT entity, entity_id, action, project_id, after FROM audit_events WHERE entity = 'code_type' "
                "ORDER BY id LIMIT 1"),
            fmt::format("code_type|{}|create|{}|{{\"name\":\"zone\"}}", zone, project));
}

// The rule is the same in the six commands and only the label at the start of the message differs.
// The rename case breaks it by length, with 121 characters; the others do so with an empty or
// blank name.
TEST_F(CodesTest, NameChecksUseEachCommandsLabel) {
  std::int32_t type = add_type(project, "T");
  std::int32_t value = add_value(type, "V");
  const std::string tail = " is required (120 characters at most).";
  struct Case {
    std::string command;
    Json args;
    std::string label;
  };
  // The other arguments in these cases are acceptable, so the name check is the one that has to
  // answer. A new command that takes a name needs its own line here with its own label.
  const Case cases[] = {
      {"add_code_type", {{"projectId", project}, {"name", "  "}}, "Code type name"},
      {"rename_code_type", {{"typeId", type}, {"name", std::string(121, 'x')}}, "Name"},
      {"add_code_value", {{"typeId", type}, {"parentId", nullptr}, {"code", ""}, {"description", ""}}, "Code"},
      {"update_code_value", {{"valueId", value}, {"code", " "}, {"description", ""}}, "Code"},
      {"add_udf", {{"projectId", project}, {"name", ""}, {"kind", "text"}, {"options", Json::array()}}, "Field name"},
      {"add_resource", {{"projectId", project}, {"name", ""}, {"role", ""}}, "Name"},
  };
  for (const Case& c : cases) EXPECT_EQ(message(c.command, c.args), c.label + tail) << c.command;
}

// Follows one code through adding, updating and deleting, because the uniqueness check applies
// only to the first of these and looks only at values that are not deleted. The steps depend on
// each other, so their order matters.
TEST_F(CodesTest, ACodeIsUniqueInItsTypeIgnoringAsciiCase) {
  std::int32_t type = add_type(project, "T");
  std::int32_t other = add_type(project, "U");
  add_value(type, "AB");
  std::int32_t e = add_value(type, "\u00c9");
  const std::string taken = "This code already exists in the code type.";
  // Uses call rather than ok, since some of these adds are meant to be refused and the caller
  // looks at either the status or the message.
  auto add = [&](std::int32_t t, const std::string& code) {
    return call("add_code_value", {{"typeId", t}, {"parentId", nullptr}, {"code", code}, {"description", ""}});
  };
  EXPECT_EQ(add(type, "ab").value["message"], taken);
  EXPECT_EQ(add(type, " AB ").value["message"], taken);
  EXPECT_EQ(add(type, "\u00e9").status, Reply::Status::Ok);  // only ASCII letters fold
  EXPECT_EQ(add(other, "ab").status, Reply::Status::Ok);
  // The type now holds both AB and ab. This is the state the next steps start from, so a check
  // added to the update command would stop the test here.
  ok("update_code_value", {{"valueId", e}, {"code", "ab"}, {"description", ""}});  // no check on update
  ok("delete_code_value", {{"valueId", e}});
  ok("delete_code_value", {{"valueId", e}});  // again: still found by id
  // The row is still there after two deletes, with its last code and a deletion time. Deleting a
  // value marks it and does not remove it.
  EXPECT_EQ(sql(fmt::format("SELECT code FROM code_values WHERE id = {} AND deleted_at IS NOT NULL", e)), "ab");
  // The id of the first value was not kept when it was added, so it is looked up here.
  std::int32_t ab = std::stoi(sql(fmt::format("SELECT id FROM code_values WHERE type_id = {} AND code = 'AB'", type)));
  ok("delete_code_value", {{"valueId", ab}});
  // By now both values that spell this code, e and the first one, are deleted. If either were
  // still live, the add would be refused.
  EXPECT_EQ(add(type, "ab").status, Reply::Status::Ok);  // deleted values do not count
}

// The Zone type is workspace-wide, so items in two projects can carry its values: the item in P1
// has the parent value and the item in P2 the child. The Kept type is there to show that a delete
// clears only its own codes from an item that has several.
TEST_F(CodesTest, DeletingATypeOrValueClearsItemsInEveryProject) {
  std::int32_t other = add_project("P2");
  std::int32_t other_item = add_item(other, add_bill(other, "1"), {.ref = "X"});
  std::int32_t type = add_type(nullptr, "Zone");
  std::int32_t parent = add_value(type, "Z1");
  std::int32_t child = add_value(type, "Z1.1", parent);
  std::int32_t kept = add_type(project, "Kept");
  std::int32_t kept_value = add_value(kept, "K");
  edit(project, Json::array({cell(item, "code:" + std::to_string(type), std::to_string(parent)),
                             cell(item, "code:" + std::to_string(kept), std::to_string(kept_value))}));
  edit(other, Json::array({cell(other_item, "code:" + std::to_string(type), std::to_string(child))}));

  ok("delete_code_value", {{"valueId", parent}});
  // Index 0 is Zone although the project also has Kept, because workspace-wide types are listed
  // first.
  Json values = ok("list_code_types", {{"projectId", project}})[0]["values"];
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0]["parentId"], parent);  // the child stays, naming its deleted parent
  // Deleting the parent value took the Zone entry off the item and left the Kept entry as it was.
  EXPECT_EQ(item_in(view(project), item)["codes"].dump(), fmt::format(R"({{"{}":{}}})", kept, kept_value));

  // The P2 item carries the child value, which was not deleted itself. Its code must go because
  // the type goes.
  ok("delete_code_type", {{"typeId", type}});
  EXPECT_EQ(item_in(view(other), other_item)["codes"].dump(), "{}");
  // Both value rows stay in the table: the parent, marked as deleted earlier, and the child. Only
  // the links from items are removed.
  EXPECT_EQ(sql(fmt::format("SELECT COUNT(*) FROM code_values WHERE type_id = {}", type)), "2");
  // Unlike a value, which can be deleted twice without complaint, a type that is already deleted
  // is reported as not found.
  EXPECT_EQ(message("delete_code_type", {{"typeId", type}}), "Code type not found.");
  EXPECT_EQ(message("add_code_value", {{"typeId", type}, {"parentId", nullptr}, {"code", "N"}, {"description", ""}}),
            "Code type not found.");
  // The child is not deleted itself, but its type is, so the refusal names the type and not the
  // value.
  EXPECT_EQ(message("update_code_value", {{"valueId", child}, {"code", "N"}, {"description", ""}}),
            "Code type not found.");
  // quote() turns a missing value into the text NULL, which would otherwise be hard to tell from
  // an empty string. The project is NULL because the type belonged to the whole workspace.
  EXPECT_EQ(sql("SELECT action, quote(project_id), quote(before), quote(after) FROM audit_events "
                "WHERE entity = 'code_type' ORDER BY id DESC LIMIT 1"),
            "delete|NULL|NULL|NULL");
}

// Fixes which refusal wins when several apply: first an unknown id, then missing permission, and
// only after that the checks on the fields. Membership is tested with a user whose role may write
// codes, so that permission cannot be what refuses.
TEST_F(CodesTest, LookupsComeBeforeAccessAndAccessFollowsTheOwner) {
  std::int32_t own = add_type(project, "Own");
  std::int32_t global = add_type(nullptr, "Global");
  std::int32_t resource = add_resource(project, "R");
  std::int32_t udf = ok("add_udf", {{"projectId", project}, {"name", "F"}, {"kind", "text"}, {"options", Json::array()}});
  std::int32_t outsider = add_user("outsider", {"estimator"});  // codes write, member of nothing
  // The reader is a member of the project, so only the role can be the reason for a refusal. The
  // next two statements swap the roles given by the helper for a single one.
  std::int32_t reader = add_member("reader", project);
  sql(fmt::format("DELETE FROM user_roles WHERE user_id = {}", reader));
  sql(fmt::format("INSERT INTO user_roles (user_id, role_id) VALUES ({}, 6)", reader));  // boq but no codes
  struct Case {
    std::int32_t user;
    std::string command;
    Json args;
    std::string message;
  };
  // The first four cases use ids that do not exist and a user without permission, and still expect
  // "not found". The add_udf case has an empty name and a wrong kind, but the permission message
  // must come before either of those complaints.
  const Case cases[] = {
      {reader, "delete_code_type", {{"typeId", 9999}}, "Code type not found."},
      {reader, "delete_code_value", {{"valueId", 9999}}, "Not found."},
      {reader, "delete_udf", {{"udfId", 9999}}, "Field not found."},
      {reader, "delete_resource", {{"id", 9999}}, "Resource not found."},
      {reader, "delete_code_type", {{"typeId", own}}, "You do not have permission to do this."},
      {reader, "add_udf", {{"projectId", project}, {"name", ""}, {"kind", "x"}, {"options", Json::array()}},
       "You do not have permission to do this."},
      {outsider, "rename_code_type", {{"typeId", own}, {"name", "N"}}, "You are not a member of this project."},
      {outsider, "delete_udf", {{"udfId", udf}}, "You are not a member of this project."},
      {outsider, "delete_resource", {{"id", resource}}, "You are not a member of this project."},
      {outsider, "add_code_type", {{"projectId", project}, {"name", "N"}}, "You are not a member of this project."},
  };
  for (const Case& c : cases) {
    sign_in(c.user);
    EXPECT_EQ(message(c.command, c.args), c.message) << c.command;
  }
  sign_in(outsider);  // workspace-wide definitions need no membership
  ok("rename_code_type", {{"typeId", global}, {"name", "Renamed"}});
  // The inner call runs first and under the same sign-in, so the outsider both creates and deletes
  // this type.
  ok("delete_code_type", {{"typeId", add_type(nullptr, "Made by outsider")}});
}

// A workspace-wide definition can normally be changed without membership, but deleting one would
// also change the items that carry it. The delete is therefore refused while such an item sits in
// a project the user does not belong to.
TEST_F(CodesTest, ANonMemberRemovesNothingFromItemsOfProjectsNotTheirs) {
  std::int32_t type = add_type(nullptr, "Zone");
  std::int32_t value = add_value(type, "Z");
  std::int32_t resource = add_resource(nullptr, "QS");
  edit(project, Json::array({cell(item, "code:" + std::to_string(type), std::to_string(value)),
                             cell(item, "resourceId", std::to_string(resource))}));
  std::int32_t own = add_project("P2");
  std::int32_t user = add_member("member", own);
  sign_in(user);
  // The same list is run twice, first to be refused and then to succeed. This works only because a
  // refused delete leaves its target in place.
  const std::pair<std::string, Json> deletes[] = {
      {"delete_code_value", {{"valueId", value}}},
      {"delete_code_type", {{"typeId", type}}},
      {"delete_resource", {{"id", resource}}},
  };
  for (const auto& [command, args] : deletes) {
    EXPECT_EQ(error(command, args).dump(), R"({"kind":"forbidden","message":"You are not a member of this project."})");
  }
  // The refusal must come before anything is written, so the item still points to the resource.
  EXPECT_EQ(sql(fmt::format("SELECT resource_id FROM boq_items WHERE id = {}", item)), std::to_string(resource));
  sign_in(admin_id);
  // Membership of P1 is the only thing that changes between the two runs, so it alone explains why
  // the deletes now pass.
  sql(fmt::format("INSERT INTO project_members (project_id, user_id) VALUES ({}, {})", project, user));
  sign_in(user);  // a member of every project whose items carry them
  for (const auto& [command, args] : deletes) ok(command, args);
}

// Makes a late statement of each command fail and then checks that the earlier ones left no trace.
// RAISE(ABORT) undoes only the statement that fired the trigger, so the rest disappears only if
// the command rolls back its own transaction.
TEST_F(CodesTest, EachDeleteAndTheTypesCreationIsOneTransaction) {
  std::int32_t type = add_type(project, "T");
  std::int32_t value = add_value(type, "V");
  std::int32_t resource = add_resource(project, "R");
  edit(project, Json::array({cell(item, "code:" + std::to_string(type), std::to_string(value)),
                             cell(item, "resourceId", std::to_string(resource))}));
  struct Case {
    std::string trigger;  // makes the command's last statement fail
    std::string command;
    Json args;
    std::string check;
    std::string unchanged;
  };
  // The expected values are the state before the command. Count 1 is the type T from the set-up,
  // without "New" beside it. "NULL|1" means that the type is not marked as deleted and the item
  // still has its code.
  const Case cases[] = {
      {"BEFORE INSERT ON audit_events", "add_code_type", {{"projectId", project}, {"name", "New"}},
       "SELECT COUNT(*) FROM code_types", "1"},
      {"BEFORE INSERT ON audit_events", "delete_code_type", {{"typeId", type}},
       "SELECT quote(deleted_at), (SELECT COUNT(*) FROM boq_item_codes) FROM code_types", "NULL|1"},
      {"BEFORE DELETE ON boq_item_codes", "delete_code_value", {{"valueId", value}},
       "SELECT quote(deleted_at) FROM code_values", "NULL"},
      {"BEFORE UPDATE OF resource_id ON boq_items", "delete_resource", {{"id", resource}},
       "SELECT quote(deleted_at) FROM resources", "NULL"},
  };
  for (const Case& c : cases) {
    sql("CREATE TRIGGER refuse " + c.trigger + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_EQ(error(c.command, c.args).dump(), R"({"kind":"database","message":"refused"})") << c.command;
    EXPECT_EQ(sql(c.check), c.unchanged) << c.command;
    // The trigger must go before the next round, which creates another under the same name and
    // needs its command to get as far as its own failing statement.
    sql("DROP TRIGGER refuse");
  }
}

TEST_F(CodesTest, ACodeCellNeedsALiveTypeOfTheWorkspaceOrTheItemsProject) {
  std::int32_t foreign = add_type(add_project("P2"), "Foreign");
  std::int32_t deleted = add_type(project, "Deleted");
  ok("delete_code_type", {{"typeId", deleted}});
  // The cell text is empty, which asks only to clear the code. The type is still checked first, so
  // a type of another project and a deleted one are refused with the same message.
  for (std::int32_t type : {foreign, deleted}) {
    EXPECT_EQ(edit_error(project, Json::array({cell(item, "code:" + std::to_string(type), "")})).dump(),
              R"({"kind":"notFound","message":"Code type not found."})");
  }
  std::int32_t global = add_type(nullptr, "Global");
  std::int32_t value = add_value(global, "G");
  Json patch = edit(project, Json::array({cell(item, "code:" + std::to_string(global), std::to_string(value))}));
  EXPECT_EQ(item_in(patch, item)["codes"][std::to_string(global)], value);
}

// Undo and redo replay stored cell values, and those may name things deleted in the meantime. Such
// a value must be left out, while the rest of the same step is still applied.
TEST_F(CodesTest, UndoAndRedoBringBackNothingDeleted) {
  std::int32_t type = add_type(project, "T");
  std::int32_t first = add_value(type, "A");
  std::int32_t second = add_value(type, "B");
  std::int32_t gone_type = add_type(project, "Gone");
  std::int32_t gone_value = add_value(gone_type, "G");
  std::int32_t resource = add_resource(project, "R");
  const std::string code = "code:" + std::to_string(type);
  edit(project, Json::array({cell(item, code, std::to_string(first))}));
  // Two cells in one edit make one undo step. The redo further down therefore has to apply one
  // half and skip the other.
  edit(project, Json::array({cell(item, code, std::to_string(second)),
                             cell(item, "code:" + std::to_string(gone_type), std::to_string(gone_value))}));
  ok("delete_code_value", {{"valueId", first}});
  ok("delete_code_type", {{"typeId", gone_type}});
  undo(project);  // back to the first value, which is deleted
  EXPECT_EQ(item_in(view(project), item)["codes"].dump(), "{}");
  undo(project, true);  // forward to the second value, but not the deleted type's
  EXPECT_EQ(item_in(view(project), item)["codes"].dump(), fmt::format(R"({{"{}":{}}})", type, second));

  edit(project, Json::array({cell(item, "resourceId", std::to_string(resource))}));
  // This edit exists so that there is a step after the resource cell. It is undone before the
  // resource is deleted and redone last, when the item's resource has already been cleared by the
  // delete.
  edit(project, Json::array({cell(item, "description", "later")}));
  undo(project);
  ok("delete_resource", {{"id", resource}});
  undo(project);  // the resource cell's own edit: nothing to take back
  undo(project, true);  // redo would point to the deleted resource
  EXPECT_EQ(item_in(view(project), item)["resourceId"], nullptr);
  // The delete changed the item outside the undo history. If that counted as a later change by
  // someone else, this redo would be refused and the description would not come back.
  undo(project, true);  // the item no longer pointing to it is no change made since
  EXPECT_EQ(item_in(view(project), item)["description"], "later");
}

// Options are trimmed and blank ones dropped, but order and duplicates are kept: " B ", "", "A",
// "A" becomes B, A, A.
TEST_F(CodesTest, UdfOptionsAreTrimmedAndChecksRunInOrder) {
  Json id = ok("add_udf", {{"projectId", project}, {"name", " Grade "}, {"kind", "list"},
                           {"options", {" B ", "", "A", "A"}}});
  EXPECT_EQ(sql(fmt::format("SELECT name, type, options FROM udfs WHERE id = {}", id.get<int>())),
            R"(Grade|list|["B","A","A"])");
  Json plain = ok("add_udf", {{"projectId", nullptr}, {"name", "Note"}, {"kind", "text"}, {"options", Json::array()}});
  EXPECT_EQ(sql(fmt::format("SELECT options FROM udfs WHERE id = {}", plain.get<int>())), "[]");
  const std::string kind = "Type must be text, number, date or list.";
  const std::string option = "A list field needs at least one option.";
  struct Case {
    std::string name;
    std::string kind;
    Json options;
    std::string message;
  };
  // Cases with two faults show the order of the checks: the kind comes before the options, and the
  // options before the name. The kind must match exactly, so neither a capital letter nor a
  // leading blank is accepted. Options that are all blank count as no options.
  const Case cases[] = {
      {"", "tags", Json::array(), kind},
      {"F", "List", {"a"}, kind},
      {"F", " list", {"a"}, kind},
      {"", "list", {" ", ""}, option},
      {"F", "list", Json::array(), option},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message("add_udf", {{"projectId", project}, {"name", c.name}, {"kind", c.kind}, {"options", c.options}}),
              c.message)
        << c.kind;
  }
  // A number among the options is refused, not turned into text.
  EXPECT_EQ(call("add_udf", {{"projectId", project}, {"name", "F"}, {"kind", "list"}, {"options", {1}}}).status,
            Reply::Status::Rejected);
}

// Fields differ from code types in two ways. Workspace-wide ones are not listed first but sorted
// in with the project's own, so "Z" comes before the shared "a". Deleting a field hides its
// definition and leaves the values on the items.
TEST_F(CodesTest, UdfsListInOneSequenceAndDeletedOnesKeepTheirValues) {
  std::int32_t other = add_project("P2");
  auto add = [&](Json owner, const std::string& name) {
    return ok("add_udf", {{"projectId", owner}, {"name", name}, {"kind", "number"}, {"options", Json::array()}})
        .get<std::int32_t>();
  };
  std::int32_t b = add(project, "b");
  std::int32_t a = add(nullptr, "a");
  std::int32_t z = add(project, "Z");
  add(other, "Other");
  // Writes an option that the command itself would refuse. The list is expected to show no options
  // for this field rather than fail.
  sql(fmt::format("UPDATE udfs SET options = '[1]' WHERE id = {}", z));
  edit(project, Json::array({cell(item, "udf:" + std::to_string(b), "12.5")}));
  ok("delete_udf", {{"udfId", b}});
  EXPECT_EQ(ok("list_udfs", {{"projectId", project}}).dump(),
            fmt::format(R"([{{"id":{},"projectId":{},"name":"Z","type":"number","options":[]}},)"
                        R"({{"id":{},"projectId":null,"name":"a","type":"number","options":[]}}])",
                        z, project, a));
  EXPECT_EQ(item_in(view(project), item)["udf"][std::to_string(b)], "12.5");
  EXPECT_EQ(message("delete_udf", {{"udfId", b}}), "Field not found.");
}

// The order is Bea, Zara, adam: by name, capitals first, with the shared resource in the same
// sequence as the project's own. Name and role are both trimmed.
TEST_F(CodesTest, ResourcesListByNameAndTheirDeleteReachesEveryProject) {
  std::int32_t other = add_project("P2");
  std::int32_t other_item = add_item(other, add_bill(other, "1"), {.ref = "X"});
  std::int32_t deleted_item = add_item(project, bill, {.ref = "D"});
  std::int32_t shared = add_resource(nullptr, " Zara ", "  Site QS ");
  std::int32_t own = add_resource(project, "adam");
  std::int32_t first = add_resource(project, "Bea");
  add_resource(other, "Other");
  EXPECT_EQ(ok("list_resources", {{"projectId", project}}).dump(),
            fmt::format(R"([{{"id":{},"projectId":{},"name":"Bea","role":""}},)"
                        R"({{"id":{},"projectId":null,"name":"Zara","role":"Site QS"}},)"
                        R"({{"id":{},"projectId":{},"name":"adam","role":""}}])",
                        first, project, shared, own, project));
  edit(project, Json::array({cell(item, "resourceId", std::to_string(shared)),
                             cell(deleted_item, "resourceId", std::to_string(shared))}));
  edit(other, Json::array({cell(other_item, "resourceId", std::to_string(shared))}));
  // An item that is itself deleted must lose the resource too. The count of zero below takes in
  // every row of the table, deleted or not.
  sql(fmt::format("UPDATE boq_items SET deleted_at = 'now' WHERE id = {}", deleted_item));
  // Read after the edits and just before the delete, so a difference could only come from the
  // delete. Clearing the resource from items must leave the version of both projects as it was.
  const std::int32_t v1 = version(project), v2 = version(other);
  ok("delete_resource", {{"id", shared}});
  EXPECT_EQ(sql("SELECT COUNT(*) FROM boq_items WHERE resource_id IS NOT NULL"), "0");
  EXPECT_EQ(version(project), v1);
  EXPECT_EQ(version(other), v2);
  EXPECT_EQ(message("delete_resource", {{"id", shared}}), "Resource not found.");
  EXPECT_EQ(edit_error(project, Json::array({cell(item, "resourceId", std::to_string(shared))}))["message"],
            "Resource not found.");
}

}  // namespace
}  // namespace kv::testing
