// find_replace_boq through the dispatcher: counts, case handling, the key
// checks, and one undoable batch through the cell-edit path.
#include "support/boq_fixture.hpp"

namespace kv::testing {
namespace {

class BoqFindReplaceTest : public BoqTest {
 protected:
  void SetUp() override {
    BoqTest::SetUp();
    project = add_project();
    bill = add_bill(project, "1");
    a = add_item(project, bill, {.ref = "c-1", .sort = 0, .summary = true, .description = "Concrete conc concrete"});
    b = add_item(project, bill, {.ref = "C-2", .parent = a, .sort = 10, .description = "CONCRETE"});
    c = add_item(project, bill, {.ref = "x", .sort = 20, .description = "Steel"});
  }
  Json request(const std::string& find, const std::string& replace, Json fields, bool match_case = false,
               bool whole_cell = false, Json ids = Json::array()) {
    return {{"find", find},           {"replace", replace},       {"fields", std::move(fields)},
            {"matchCase", match_case}, {"wholeCell", whole_cell}, {"itemIds", std::move(ids)}};
  }
  Json replace(const Json& req) { return change("find_replace_boq", project, {{"request", req}}); }
  std::string descriptions() {
    return sql(fmt::format("SELECT group_concat(description, '|') FROM (SELECT description FROM boq_items "
                           "WHERE project_id = {} ORDER BY sort)", project));
  }
  std::int32_t project = 0, bill = 0, a = 0, b = 0, c = 0;
};

TEST_F(BoqFindReplaceTest, OneChangedCellPerItemAndFieldHoweverManyOccurrences) {
  Json result = replace(request("conc", "kont", {"description"}));
  EXPECT_EQ(result["changed"], 2);  // the summary item is searched too
  EXPECT_EQ(descriptions(), "Kontrete kont kontrete|KONTRETE|Steel");
  // The answer is the patch of the changed items, each as the view after holds it.
  EXPECT_EQ(result["patch"]["version"], 2);
  const Json after = view(project);
  ASSERT_EQ(result["patch"]["items"].size(), 2u);
  for (const Json& item : result["patch"]["items"]) EXPECT_EQ(item, item_in(after, item["id"]));
  EXPECT_EQ(result["patch"]["removed"], Json::array());
  EXPECT_EQ(sql("SELECT label, COUNT(*) FROM edit_log GROUP BY batch_id"), "edit_many|2");
  undo(project);
  EXPECT_EQ(descriptions(), "Concrete conc concrete|CONCRETE|Steel");
}

TEST_F(BoqFindReplaceTest, CaseAndWholeCellRules) {
  struct Case {
    Json request;
    int changed;
    const char* descriptions;
  };
  const Case cases[] = {
      {request("concrete", "Beton", {"description"}, false, true), 1, "Concrete conc concrete|BETON|Steel"},
      {request("concrete", "Beton", {"description"}, true, true), 0, "Concrete conc concrete|CONCRETE|Steel"},
      {request("concrete", "Beton", {"description"}, true, false), 1, "Concrete conc Beton|CONCRETE|Steel"},
      {request("CONCRETE", "CONCRETE", {"description"}, true, false), 0, "Concrete conc concrete|CONCRETE|Steel"},
      {request("steel", "", {"description"}, false, true), 1, "Concrete conc concrete|CONCRETE|"},
  };
  for (const Case& k : cases) {
    Json result = replace(k.request);
    EXPECT_EQ(result["changed"], k.changed) << k.request.dump();
    EXPECT_EQ(descriptions(), k.descriptions) << k.request.dump();
    if (k.changed) undo(project);
  }
}

TEST_F(BoqFindReplaceTest, ReplacementsGoThroughTheCellRules) {
  // ref is stored trimmed, and its length limit applies.
  replace(request("c-", " D-", {"ref"}, false, false, Json::array({a, b})));
  EXPECT_EQ(sql(fmt::format("SELECT group_concat(ref, '|') FROM (SELECT ref FROM boq_items WHERE project_id = {} ORDER BY sort)", project)),
            "d-1|D-2|x");  // each in the case of its match
  Json e = change_error("find_replace_boq", project, {{"request", request("x", std::string(61, 'y'), {"ref"})}});
  EXPECT_EQ(e["message"], "BOQ ID is too long (60 characters at most).");
}

TEST_F(BoqFindReplaceTest, KeysAreCheckedWhenThereAreItems) {
  Json e = change_error("find_replace_boq", project, {{"request", request("", "", {"description", "amount"})}});
  EXPECT_EQ(e["message"], "Unknown field.");
  e = change_error("find_replace_boq", project, {{"request", request("Steel", "Iron", {"description", "Description"})}});
  EXPECT_EQ(e["message"], "Unknown field.");
  EXPECT_EQ(descriptions(), "Concrete conc concrete|CONCRETE|Steel");

  // An empty find checks the keys only; nothing changes and the version stays.
  Json result = replace(request("", "x", {"description", "activityCode"}));
  EXPECT_EQ(result["changed"], 0);
  EXPECT_EQ(version(project), 1);

  // Items of another project or deleted ones are not loaded: no key is examined.
  std::int32_t other = add_project("P2");
  std::int32_t foreign = add_item(other, add_bill(other, "9"), {.description = "Steel"});
  result = replace(request("Steel", "Iron", {"nope"}, false, false, Json::array({foreign})));
  EXPECT_EQ(result["changed"], 0);
}

// Only live items of live bills are searched, in BOQ order (bill sort, then
// item sort), each item's fields in the order asked; a key asked twice makes
// two equal edits of one cell.
TEST_F(BoqFindReplaceTest, LiveItemsOfLiveBillsInBoqOrder) {
  const std::int32_t first = add_bill(project, "0", -1);  // added later, sorted before bill 1
  const std::int32_t gone = add_bill(project, "8", 5);
  const std::int32_t early = add_item(project, first, {.ref = "E", .sort = 30, .description = "steel e"});
  const std::int32_t earlier = add_item(project, first, {.ref = "F", .sort = 10, .description = "steel f"});
  const std::int32_t of_gone = add_item(project, gone, {.description = "steel g"});
  const std::int32_t deleted = add_item(project, bill, {.sort = 40, .description = "steel d"});
  sql(fmt::format("UPDATE bills SET deleted_at = 'now' WHERE id = {}", gone));
  sql(fmt::format("UPDATE boq_items SET deleted_at = 'now' WHERE id = {}", deleted));
  Json result = replace(request("steel", "Iron", {"description", "ref", "description"}));
  EXPECT_EQ(result["changed"], 6);
  EXPECT_EQ(sql("SELECT group_concat(row_id, ',') FROM (SELECT row_id FROM edit_log ORDER BY id)"),
            fmt::format("{},{},{}", earlier, early, c));
  EXPECT_EQ(sql(fmt::format("SELECT group_concat(description, '|') FROM (SELECT description FROM boq_items "
                            "WHERE id IN ({}, {}, {}, {}, {}) ORDER BY id)", early, earlier, of_gone, deleted, c)),
            "Iron|iron e|iron f|steel g|steel d");
}

TEST_F(BoqFindReplaceTest, NoMatchWritesNothingAndKeepsTheRedoStack) {
  Json cell_edit = {{"itemId", c}, {"field", "description"}, {"value", "Iron"}};
  edit(project, Json::array({cell_edit}));
  undo(project);
  std::int32_t before = version(project);
  Json result = ok("find_replace_boq", {{"projectId", project}, {"version", 1}, {"request", request("zzz", "y", {"description"})}});
  EXPECT_EQ(result["changed"], 0);  // a stale version causes no conflict when nothing changes
  EXPECT_EQ(version(project), before);
  EXPECT_TRUE(result["patch"]["canRedo"].get<bool>());
  EXPECT_EQ(result["patch"]["items"], Json::array());
  Json stale = error("find_replace_boq", {{"projectId", project}, {"version", 1}, {"request", request("Steel", "y", {"description"})}});
  EXPECT_EQ(stale["kind"], "conflict");
}

}  // namespace
}  // namespace kv::testing
