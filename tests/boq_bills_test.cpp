// Bill commands through the dispatcher: create, update, delete, move, and
// renumbering by rule.
#include "support/boq_fixture.hpp"

namespace kv::testing {
namespace {

// Sends bill commands for one project and checks three things: the returned view, the project
// version, and the rows left in the audit and edit tables. Inputs are JSON records from the two
// builders below, which tests then bend field by field to provoke a refusal. Accepted commands
// raise the project version by one and refused ones leave it alone. Renumbering answers with maps
// keyed by item id instead of a whole view, so its tests load the view again and hold the two
// against each other.
Json bill_input(const std::string& no, const std::string& name = "Works", Json rule = Json()) {
  return {{"no", no},     {"name", name}, {"kind", "measured"}, {"pay", nullptr}, {"methodOfMeasurement", ""},
          {"notes", ""}, {"rule", rule}};
}

// Covers the top level of the numbering only; child items are numbered in a fixed way, as the
// renumbering cases show.
Json rule(const std::string& prefix, const std::string& separator, int digits, int start, int step) {
  return {{"prefix", prefix}, {"separator", separator}, {"digits", digits}, {"start", start}, {"step", step}};
}

class BoqBillsTest : public BoqTest {
 protected:
  void SetUp() override {
    BoqTest::SetUp();
    project = add_project();
  }
  Json create(Json bill) { return change("create_bill", project, {{"bill", std::move(bill)}}); }
  // Relies on a new bill being appended, so it is right only for the view returned by a create.
  std::int32_t last_bill_id(const Json& v) { return v["bills"].back()["id"].get<std::int32_t>(); }
  std::vector<std::string> refs(const Json& v) {
    std::vector<std::string> out;
    for (const Json& item : v["items"]) out.push_back(item["ref"]);
    return out;
  }
  // The BOQ IDs of the view after a renumbering, in view order (of `bill`'s
  // items alone when given); each BOQ ID and sort the answer gave is the
  // view's, and so are its duplicates.
  std::vector<std::string> renumbered(const Json& answer, std::optional<std::int32_t> bill = std::nullopt) {
    const Json v = view(project);
    std::vector<std::string> out;
    for (const Json& item : v["items"]) {
      // JSON object keys are strings, so the numeric id has to be converted before it can be
      // looked up in refs and sorts.
      const std::string id = std::to_string(item["id"].get<std::int32_t>());
      // An item the answer leaves out is accepted here, as with items of other bills. Tests that
      // need a full set check the size of refs themselves.
      if (answer["refs"].contains(id)) EXPECT_EQ(answer["refs"][id], item["ref"]) << id;
      if (answer["sorts"].contains(id)) EXPECT_EQ(answer["sorts"][id], item["sort"]) << id;
      if (!bill || item["billId"] == *bill) out.push_back(item["ref"]);
    }
    EXPECT_EQ(answer["version"], v["version"]);
    EXPECT_EQ(answer["duplicates"], v["duplicates"]);
    return out;
  }
  std::int32_t project = 0;
};

// Number, name and rule prefix are stored trimmed, while the audit row keeps the text as it was
// sent, spaces included.
TEST_F(BoqBillsTest, CreateTrimsTheNumberAppendsAndAudits) {
  Json v = create(bill_input(" 2 ", " Substructure ", rule(" A ", ".", 3, 1, 1)));
  ASSERT_EQ(v["bills"].size(), 1u);
  EXPECT_EQ(v["version"], 2);
  EXPECT_EQ(v["bills"][0]["no"], "2");
  EXPECT_EQ(v["bills"][0]["name"], "Substructure");
  EXPECT_EQ(v["bills"][0]["sort"], 0);
  EXPECT_EQ(v["bills"][0]["rule"]["prefix"], "A");
  EXPECT_EQ(sql("SELECT entity, action, after FROM audit_events ORDER BY id DESC LIMIT 1"),
            R"(bill|create|{"name":" Substructure ","no":" 2 "})");

  v = create(bill_input("3"));
  EXPECT_EQ(v["bills"][1]["sort"], 1);
  v = create(bill_input("4"));
  std::int32_t fourth = last_bill_id(v);
  // The deleted bill had sort 2 and the next one gets 2 again, so deleted bills do not count when
  // the end of the list is worked out.
  v = change("delete_bill", project, {{"billId", fourth}});
  v = create(bill_input("5"));
  EXPECT_EQ(v["bills"].back()["sort"], 2);
}

// Each record is well formed but breaks one rule on its values. All are refused with kind
// "invalid" and the project stays at version 1.
TEST_F(BoqBillsTest, RefusalsComeBeforeTheVersionIsTouched) {
  struct Case {
    Json bill;
    const char* message;
  };
  Json measured_caps = bill_input("1");
  // Kinds are matched with case, so the capital M makes this one unknown.
  measured_caps["kind"] = "Measured";
  Json empty_pay = bill_input("1");
  // An empty string is not the same as null: null means no valuation basis, while "" is looked up
  // as one and fails.
  empty_pay["pay"] = "";
  Json long_notes = bill_input("1");
  // One character more than the 32,767 allowed.
  long_notes["notes"] = std::string(32768, 'n');
  const Case cases[] = {
      {bill_input("1", std::string(32768, 'w')), "Bill name is too long (32,767 characters at most)."},
      {long_notes, "Notes is too long (32,767 characters at most)."},
      {bill_input("   "), "Bill number and name are required."},
      {measured_caps, "Unknown bill kind."},
      {empty_pay, "Unknown valuation basis."},
      {bill_input("1", "W", rule("", ".", 7, 1, 1)), "Numbering rule: 1–6 digits, step ≥ 1, start ≥ 0."},
      {bill_input("1", "W", rule("A" + std::string(20, ' '), ".", 3, 1, 1)),
       "Numbering rule: 1–6 digits, step ≥ 1, start ≥ 0."},
  };
  for (const Case& c : cases) {
    Json e = change_error("create_bill", project, {{"bill", c.bill}});
    EXPECT_EQ(e["kind"], "invalid");
    EXPECT_EQ(e["message"], c.message);
  }
  EXPECT_EQ(version(project), 1);
  // The bill itself is valid here, so the mismatch between version 7 and the project's 1 is the
  // only reason to refuse. The reply carries the current version for the caller.
  Json stale = error("create_bill", {{"projectId", project}, {"version", 7}, {"bill", bill_input("1")}});
  EXPECT_EQ(stale.dump(), R"({"kind":"conflict","message":"Someone saved a newer copy of this project.","currentVersion":1})");
}

// Records of the wrong shape fail while the arguments are being read. The status is then Rejected
// and the value a plain string, not an object with kind and message.
TEST_F(BoqBillsTest, MalformedRecordsAreRejectedByTheFrame) {
  Json fraction = bill_input("1", "W", rule("", ".", 3, 1, 1));
  // Digits must be a whole number; 2.5 is not rounded.
  fraction["rule"]["digits"] = 2.5;
  Json no_step = bill_input("1", "W", rule("", ".", 3, 1, 1));
  no_step["rule"].erase("step");
  Json no_notes = bill_input("1");
  no_notes.erase("notes");
  for (const Json& bill : {fraction, no_step, no_notes}) {
    Reply r = call("create_bill", {{"projectId", project}, {"version", 1}, {"bill", bill}});
    EXPECT_EQ(r.status, Reply::Status::Rejected) << r.value.dump();
  }
  Reply r = call("create_bill", {{"projectId", project}, {"version", 1}, {"bill", no_step}});
  // The message names the argument and the innermost field, `step`, without saying that it sits
  // inside the rule.
  EXPECT_EQ(r.value, "invalid args `bill` for command `create_bill`: missing field `step`");
  // pay and rule may be left out.
  Json minimal = bill_input("1");
  minimal.erase("pay");
  minimal.erase("rule");
  EXPECT_EQ(create(minimal)["bills"].size(), 1u);
}

TEST_F(BoqBillsTest, UpdateRewritesTheBillAndANullRuleRemovesIt) {
  std::int32_t bill = last_bill_id(create(bill_input("1", "Old", rule("P", ".", 3, 1, 1))));
  Json input = bill_input(" 1A ", "New");
  // Number, name, kind and pay all differ from the created bill, so the audit row below must show
  // every one of them before and after.
  input["pay"] = "lumpsum";
  input["kind"] = "prelims";
  Json v = change("update_bill", project, {{"billId", bill}, {"bill", input}});
  EXPECT_EQ(v["bills"][0]["no"], "1A");
  EXPECT_EQ(v["bills"][0]["kind"], "prelims");
  EXPECT_EQ(v["bills"][0]["pay"], "lumpsum");
  EXPECT_TRUE(v["bills"][0]["rule"].is_null());
  // The rule has a table of its own, so a null rule must delete that row as well as show as null
  // in the view.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM boq_id_rules"), "0");
  EXPECT_EQ(sql("SELECT before, after FROM audit_events WHERE action = 'update'"),
            R"({"kind":"measured","name":"Old","no":"1","pay":null}|{"kind":"prelims","name":"New","no":" 1A ","pay":"lumpsum"})");
  // An unknown bill answers before the access check.
  sign_in(add_user("outsider", {"site"}));
  // The call names no project, so the bill has to be found before anyone can tell whose access
  // applies.
  Json e = error("update_bill", {{"billId", 999}, {"version", 1}, {"bill", input}});
  EXPECT_EQ(e["message"], "Bill not found.");
  // Version 1 is out of date after the create and the update, yet the answer is about permission:
  // access is checked before the version.
  e = error("update_bill", {{"billId", bill}, {"version", 1}, {"bill", input}});
  EXPECT_EQ(e["message"], "You do not have permission to do this.");
}

TEST_F(BoqBillsTest, OnlyABillWithoutLiveItemsCanBeDeleted) {
  std::int32_t bill = add_bill(project, "1");
  // A summary row carries no amount of its own but still counts as an item that keeps the bill
  // from being deleted.
  std::int32_t item = add_item(project, bill, {.summary = true});
  Json e = change_error("delete_bill", project, {{"billId", bill}});
  EXPECT_EQ(e["message"], "Only an empty bill can be deleted. Delete or move its items first.");
  EXPECT_EQ(version(project), 1);
  // Marks the item deleted without removing its row, so the bill counts as empty although the
  // table still refers to it.
  sql(fmt::format("UPDATE boq_items SET deleted_at = 'x' WHERE id = {}", item));
  Json v = change("delete_bill", project, {{"billId", bill}});
  EXPECT_TRUE(v["bills"].empty());
  // A single line of output also shows that the refused attempt above left no audit row.
  EXPECT_EQ(sql("SELECT entity, action, before IS NULL, after IS NULL FROM audit_events"), "bill|delete|1|1");
  EXPECT_EQ(change_error("delete_bill", project, {{"billId", bill}})["message"], "Bill not found.");
}

TEST_F(BoqBillsTest, MovingABillRewritesEverySortWithoutAnAuditRow) {
  std::int32_t a = add_bill(project, "A", 0);
  std::int32_t b = add_bill(project, "B", 5);
  std::int32_t c = add_bill(project, "C", 9);
  // Bill A is already first, so the order stays. The gaps in 0, 5, 9 are still closed to 0, 1, 2
  // and the version goes up.
  Json v = change("move_bill", project, {{"billId", a}, {"direction", -1}});
  EXPECT_EQ(sql("SELECT group_concat(sort) FROM (SELECT sort FROM bills ORDER BY id)"), "0,1,2");
  EXPECT_EQ(v["version"], 2);
  // Only the sign of the direction counts: 5 moves A down one place, not to the end.
  v = change("move_bill", project, {{"billId", a}, {"direction", 5}});
  std::vector<std::int32_t> order;
  for (const Json& bill : v["bills"]) order.push_back(bill["id"]);
  EXPECT_EQ(order, (std::vector<std::int32_t>{b, a, c}));
  EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events"), "0");
}

// Without a stored rule the numbers have no prefix, three digits, "." as separator, and start and
// step of 1.
TEST_F(BoqBillsTest, RenumberingUsesTheDefaultRuleWithoutARuleRow) {
  std::int32_t bill = add_bill(project, "1");
  std::int32_t other = add_bill(project, "2", 1);
  std::int32_t one = add_item(project, bill, {.ref = "x", .sort = 0});
  std::int32_t two = add_item(project, bill, {.ref = "x", .sort = 10, .summary = true});
  // Sort 40 lies after the top-level item at 20, but the parent decides: the item becomes 002.01
  // and the one at 20 becomes 003.
  add_item(project, bill, {.ref = "x", .parent = two, .sort = 40});  // out of outline order
  add_item(project, bill, {.ref = "x", .sort = 20});
  add_item(project, bill, {.ref = "x", .parent = two, .sort = 50});
  std::int32_t foreign_parent = add_item(project, other, {.ref = "z"});
  // A parent in another bill is ignored, so this item is numbered as a top-level one, 004.
  add_item(project, bill, {.ref = "x", .parent = foreign_parent, .sort = 60});
  view(project);  // as the page holds it: its figures are carried forward by the answer
  Json v = change("renumber_bill", project, {{"billId", bill}});
  const std::vector<std::string> first = renumbered(v);
  EXPECT_EQ(first, (std::vector<std::string>{"001", "002", "002.01", "002.02", "003", "004", "z"}));
  EXPECT_EQ(v["refs"].size(), 6u);
  // Sorts are rewritten in steps of 10 along the outline, which puts both children straight after
  // their parent.
  EXPECT_EQ(sql(fmt::format("SELECT group_concat(sort) FROM (SELECT sort FROM boq_items WHERE bill_id = {} ORDER BY sort)", bill)),
            "0,10,20,30,40,50");
  // One batch holding every item, also those whose ID stays.
  EXPECT_EQ(sql("SELECT label, COUNT(*) FROM edit_log GROUP BY batch_id"), "renumber|6");
  (void)one;

  // Nothing is left to change, but the run is still logged as a second batch.
  Json again = change("renumber_bill", project, {{"billId", bill}});
  EXPECT_EQ(renumbered(again), first);
  EXPECT_EQ(sql("SELECT COUNT(DISTINCT batch_id) FROM edit_log"), "2");
}

// Top-level numbers follow the rule, while children take the parent's ID, the separator and a
// two-digit count from 01, whatever digits, start and step say.
TEST_F(BoqBillsTest, RenumberingFollowsTheBillsRule) {
  struct Case {
    Json rule;
    std::vector<std::string> refs;
  };
  const Case cases[] = {
      {rule("", ".", 2, 10, 10), {"10", "10.01", "20", "30", "40", "50", "60", "70", "80", "90", "100"}},
      {rule("B", "", 3, 1, 1), {"B001", "B00101", "B002", "B003", "B004", "B005", "B006", "B007", "B008", "B009", "B010"}},
      {rule("A", "-", 1, 1, 1), {"A-1", "A-1-01", "A-2", "A-3", "A-4", "A-5", "A-6", "A-7", "A-8", "A-9", "A-10"}},
  };
  for (const Case& c : cases) {
    std::int32_t bill = last_bill_id(create(bill_input("R", "Ruled", c.rule)));
    std::int32_t first = add_item(project, bill, {.sort = 0, .summary = true});
    add_item(project, bill, {.parent = first, .sort = 1});
    for (int i = 0; i < 9; ++i) add_item(project, bill, {.sort = 10 + i});
    Json v = change("renumber_bill", project, {{"billId", bill}});
    // Bills of earlier cases remain in the project, so the comparison is limited to this one.
    EXPECT_EQ(renumbered(v, bill), c.refs) << c.rule.dump();
  }
}

// An empty bill is no error: the version goes up and an audit row records a batch of 0 rows, with
// nothing in the edit log.
TEST_F(BoqBillsTest, RenumberingAnEmptyBillOrAForeignOne) {
  std::int32_t bill = add_bill(project, "1");
  Json v = change("renumber_bill", project, {{"billId", bill}});
  EXPECT_EQ(v["version"], 2);
  EXPECT_EQ(sql("SELECT action, length(json_extract(after, '$.batch')), json_extract(after, '$.rows') FROM audit_events"),
            "renumber|26|0");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM edit_log"), "0");
  std::int32_t elsewhere = add_project("P2");
  std::int32_t foreign = add_bill(elsewhere, "9");
  // The bill exists, but in another project, and gets the same answer as one that does not.
  EXPECT_EQ(change_error("renumber_bill", project, {{"billId", foreign}})["message"], "Bill not found.");
}

TEST_F(BoqBillsTest, UndoOfARenumberingRestoresTheIds) {
  std::int32_t bill = add_bill(project, "1");
  add_item(project, bill, {.ref = "old-a", .sort = 0});
  add_item(project, bill, {.ref = "old-b", .sort = 10});
  change("renumber_bill", project, {{"billId", bill}});
  // The renumbering is one batch in the edit log, so a single undo brings back both IDs. The patch
  // does not ask the page to reload.
  Json patch = undo(project);
  EXPECT_FALSE(patch["reload"].get<bool>());
  EXPECT_EQ(refs(view(project)), (std::vector<std::string>{"old-a", "old-b"}));
}

}  // namespace
}  // namespace kv::testing
