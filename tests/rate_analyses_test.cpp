// Rate analyses through the dispatcher: lines costed in the list and detail,
// versions and copies, the refusals that leave the project as it was, and
// adopting a rate into the BOQ as one undoable edit.
#include "support/boq_fixture.hpp"

namespace kv::testing {
namespace {

class RateAnalysisTest : public BoqTest {
 protected:
  // The base set-up has to run first, because the project, bill and item are added on top of it.
  // The item's figures are ten-thousandths: a quantity of 10 and a rate of 12.5, the 125000 that
  // the adoption tests expect to find again after an undo or a refusal.
  void SetUp() override {
    BoqTest::SetUp();
    project = add_project("P1");
    bill = add_bill(project, "1");
    item = add_item(project, bill, {.ref = "1.1", .qty_s = 100000, .rate_s = 125000, .description = "Blockwork"});
  }

  // Writes must carry the project's current version, so it is read afresh here instead of being
  // kept by the tests. An item id of 0 stands for the fixture's own item, and copyFrom is sent
  // only when a source is given.
  std::int32_t create(std::optional<std::int32_t> copy_from = std::nullopt, std::int32_t on_item = 0) {
    Json args = {{"projectId", project}, {"version", version(project)}, {"itemId", on_item ? on_item : item}};
    if (copy_from) args["copyFrom"] = *copy_from;
    return ok("new_rate_analysis", args).get<std::int32_t>();
  }
  // A null id asks for a new line; a test that edits a line sets the id on the result.
  // Productivity and waste default to null, meaning not given, which is stored differently from
  // "0".
  static Json line(const std::string& kind, const std::string& qty, const std::string& rate,
                   Json productivity = nullptr, Json waste = nullptr) {
    return {{"id", nullptr},    {"kind", kind},          {"description", "R"}, {"unit", "day"}, {"qty", qty},
            {"rate", rate},     {"productivity", productivity}, {"wastePct", waste}};
  }
  Json line_args(std::int32_t analysis, const Json& l) {
    return {{"analysisId", analysis}, {"version", version(project)}, {"line", l}};
  }
  // The command answers with the id of the saved line, which for an edit is the id that was sent.
  std::int32_t add_line(std::int32_t analysis, const Json& l) {
    return ok("save_rate_analysis_line", line_args(analysis, l)).get<std::int32_t>();
  }
  Json detail(std::int32_t id) { return ok("get_rate_analysis", {{"id", id}}); }

  // The worked example: rate 66.95 at a markup of 12.5 %.
  std::int32_t worked_example() {
    // Traced: labour 4 x 150 / 20 = 30.00 and 100 / 32 = 3.13, material 2.5 x 10 plus 5 % waste =
    // 26.25, plant 1 / 8 = 0.13, and the subcontract 0.00 because its productivity is 0. Direct
    // cost is 59.51, the markup 7.44, and the rate 66.95.
    std::int32_t id = create();
    add_line(id, line("labour", "4", "150", "20"));
    add_line(id, line("labour", "1", "100", "32"));
    add_line(id, line("material", "2.5", "10", nullptr, "5"));
    add_line(id, line("plant", "1", "1", "8"));
    add_line(id, line("subcontract", "1", "500", "0"));
    // The spaces around title and notes are there on purpose: the title comes back trimmed, the
    // notes exactly as sent.
    ok("save_rate_analysis", {{"id", id}, {"version", version(project)}, {"title", "  Build-up  "},
                              {"markupPct", "12.5"}, {"notes", " kept "}});
    return id;
  }

  std::int32_t project = 0, bill = 0, item = 0;
};

TEST_F(RateAnalysisTest, DetailAndListCostEveryLine) {
  EXPECT_EQ(ok("list_rate_analyses", {{"projectId", project}}), Json::array());
  std::int32_t id = worked_example();
  Json d = detail(id);
  EXPECT_EQ(d["markupPct"], "12.5");
  EXPECT_EQ(d["notes"], " kept ");
  EXPECT_EQ(d["row"]["title"], "Build-up");
  ASSERT_EQ(d["lines"].size(), 5u);
  // 1 / 32 = 0.03125, shown to four places with the half rounded up.
  EXPECT_EQ(d["lines"][1]["perUnit"], "0.0313");
  EXPECT_EQ(d["lines"][1]["cost"], "3.13");
  // A waste that was not given stays null, while the productivity of "0" two checks below comes
  // back as "0". The two must not be merged: without a productivity the quantity counts as it is,
  // but a productivity of zero costs nothing.
  EXPECT_TRUE(d["lines"][0]["wastePct"].is_null());
  EXPECT_EQ(d["lines"][2]["wastePct"], "5");
  EXPECT_EQ(d["lines"][4]["productivity"], "0");
  // The sums add the rounded line costs: 30.00 + 3.13 = 33.13 for labour, and 33.13 + 0.13 + 26.25
  // = 59.51 direct. The markup is 12.5 % of that, 7.43875, rounded to 7.44 before it is added.
  for (auto [key, value] : {std::pair{"labour", "33.13"}, {"plant", "0.13"}, {"material", "26.25"},
                            {"subcontract", "0.00"}, {"direct", "59.51"}, {"markup", "7.44"}, {"rate", "66.95"}}) {
    EXPECT_EQ(d[key], value) << key;
  }
  Json rows = ok("list_rate_analyses", {{"projectId", project}});
  ASSERT_EQ(rows.size(), 1u);
  // List and detail must give the same row, so a change to the costing of one has to reach the
  // other.
  EXPECT_EQ(rows[0], d["row"]);
  // Comparing the dumped text also fixes the order of the fields and the null for an analysis not
  // yet adopted, which a comparison of values would let pass.
  EXPECT_EQ(rows[0].dump(), fmt::format(R"({{"id":{},"itemId":{},"itemRef":"1.1","itemDescription":"Blockwork",)"
                                        R"("unit":"","version":1,"title":"Build-up","rate":"66.95","boqRate":"12.5",)"
                                        R"("adoptedAt":null}})",
                                        id, item));
  // Creating the analysis is the one event logged here. The five lines and the saved title, markup
  // and notes leave no audit entry.
  EXPECT_EQ(sql("SELECT action, after FROM audit_events WHERE entity = 'rate_analysis'"),
            R"(create|{"item":)" + std::to_string(item) + R"(,"version":1})");
}

TEST_F(RateAnalysisTest, VersionsAreNeverReusedAndCopiesKeepSortsButNotNotes) {
  std::int32_t v1 = create();
  std::int32_t v2 = create();
  std::int32_t v3 = create();
  // Version 3 is deleted before the next one is created, so a number taken from the live analyses
  // alone would come out as 3 again instead of 4.
  ok("delete_rate_analysis", {{"id", v3}, {"version", version(project)}});
  EXPECT_EQ(detail(create())["row"]["version"], 4);

  std::int32_t a = add_line(v2, line("labour", "1", "10"));
  std::int32_t b = add_line(v2, line("plant", "2", "10"));
  add_line(v2, line("material", "3", "10"));
  // Removing the middle line leaves a gap in the sort numbers, 1 and 3. The copy must carry that
  // gap over, and a line added to it goes after the largest number, at 4, not at the number of
  // lines plus one.
  ok("delete_rate_analysis_line", {{"id", b}, {"version", version(project)}});
  ok("save_rate_analysis", {{"id", v2}, {"version", version(project)}, {"title", "T"}, {"markupPct", "12.5"},
                            {"notes", "n"}});
  // Stamped directly in the table, without a real adoption, just so that the source has a date
  // which the copy must not inherit.
  sql(fmt::format("UPDATE rate_analyses SET adopted_at = 'then' WHERE id = {}", v2));
  std::int32_t copy = create(v2);
  Json c = detail(copy);
  EXPECT_EQ(c["row"]["version"], 5);
  EXPECT_EQ(c["row"]["title"], "T");
  EXPECT_EQ(c["markupPct"], "12.5");
  EXPECT_EQ(c["notes"], "");
  EXPECT_TRUE(c["row"]["adoptedAt"].is_null());
  EXPECT_EQ(sql(fmt::format("SELECT group_concat(sort) FROM rate_analysis_lines WHERE analysis_id = {}", copy)), "1,3");
  add_line(copy, line("labour", "1", "1"));
  EXPECT_EQ(sql(fmt::format("SELECT MAX(sort) FROM rate_analysis_lines WHERE analysis_id = {}", copy)), "4");
  (void)a;

  // A deleted analysis of the same project copies too; newest version first in the list.
  Json rows = ok("list_rate_analyses", {{"projectId", project}});
  std::vector<int> versions;
  for (const Json& r : rows) versions.push_back(r["version"].get<int>());
  EXPECT_EQ(versions, (std::vector<int>{5, 4, 2, 1}));
  // The source here is the deleted version 3. Version numbers go on from the highest one used, so
  // the copy is 6.
  EXPECT_EQ(detail(create(v3))["row"]["version"], 6);
  (void)v1;
}

TEST_F(RateAnalysisTest, StoredNumbersFollowTheFormRules) {
  std::int32_t id = create();
  // Blank texts split two ways: quantity and rate become 0, while productivity and waste become
  // NULL, that is, not given.
  std::int32_t l = add_line(id, line("labour", " ", "", "  ", " "));
  EXPECT_EQ(sql(fmt::format("SELECT qty_s, rate_s, productivity_s IS NULL, waste_pct_s IS NULL FROM "
                            "rate_analysis_lines WHERE id = {}",
                            l)),
            "0|0|1|1");
  // Half of the smallest stored unit rounds away from zero, to 1 and to -1. Productivity "0" is
  // stored as 0 and not as NULL, and a waste of 1000 is still accepted, whereas 1000.5 is refused
  // in the test below.
  Json edited = line("labour", "0.00005", "-0.00005", "0", "1000");
  edited["id"] = l;
  edited["perUnit"] = "9";  // read-only figures coming back are ignored
  EXPECT_EQ(add_line(id, edited), l);
  EXPECT_EQ(sql(fmt::format("SELECT qty_s, rate_s, productivity_s, waste_pct_s FROM rate_analysis_lines WHERE id = {}", l)),
            "1|-1|0|10000000");
}

TEST_F(RateAnalysisTest, RefusalsLeaveTheVersion) {
  std::int32_t id = create();
  std::int32_t other_project = add_project("P2");
  std::int32_t foreign_item = add_item(other_project, add_bill(other_project, "1"), {.ref = "X"});
  // Inserted by SQL because the create helper works on the fixture's project only. Copying must
  // refuse an analysis that exists but belongs to another project, with the same message as for an
  // unknown id.
  std::int32_t foreign = id_of(sql(fmt::format(
      "INSERT INTO rate_analyses (uuid, project_id, item_id, created_at, updated_at) VALUES ('{}', {}, {}, 'n', 'n') "
      "RETURNING id", new_ulid(), other_project, foreign_item)));
  std::int32_t other = create();
  std::int32_t other_line = add_line(other, line("labour", "1", "1"));
  std::int32_t gone = create();
  std::int32_t gone_line = add_line(gone, line("labour", "1", "1"));
  ok("delete_rate_analysis", {{"id", gone}, {"version", version(project)}});
  // A line id from one analysis sent under another one of the same project. The save must answer
  // "Line not found." instead of changing or moving the line.
  Json stolen = line("labour", "9", "9");
  stolen["id"] = other_line;

  // The name is both the command to call and the label on a failure. The arguments leave out the
  // version, which the loop fills in just before the call.
  struct Case {
    const char* name;
    Json args;
    const char* kind;
    const char* message;
  } cases[] = {
      {"new_rate_analysis", {{"projectId", project}, {"itemId", foreign_item}}, "notFound", "BOQ item not found."},
      {"new_rate_analysis", {{"projectId", project}, {"itemId", item}, {"copyFrom", foreign}}, "notFound",
       "Rate analysis not found."},
      {"new_rate_analysis", {{"projectId", project}, {"itemId", item}, {"copyFrom", 999}}, "notFound",
       "Rate analysis not found."},
      {"save_rate_analysis_line", {{"analysisId", id}, {"line", line("Labour", "1", "1")}}, "invalid",
       "A line is labour, plant, material or subcontract."},
      {"save_rate_analysis_line", {{"analysisId", id}, {"line", line(" labour", "1", "1")}}, "invalid",
       "A line is labour, plant, material or subcontract."},
      {"save_rate_analysis_line", {{"analysisId", id}, {"line", line("labour", "x", "1")}}, "invalid",
       "Quantity must be a number."},
      {"save_rate_analysis_line", {{"analysisId", id}, {"line", line("labour", "1", "1", "p")}}, "invalid",
       "Productivity must be a number."},
      {"save_rate_analysis_line", {{"analysisId", id}, {"line", line("labour", "1", "1", nullptr, "1000.5")}},
       "invalid", "Waste must be a percentage."},
      {"save_rate_analysis_line", {{"analysisId", id}, {"line", line("labour", "1e20", "1")}}, "invalid",
       "value 100000000000000000000 does not fit in a 64-bit scaled integer"},
      {"save_rate_analysis_line", {{"analysisId", id}, {"line", stolen}}, "notFound", "Line not found."},
      {"save_rate_analysis_line", {{"analysisId", gone}, {"line", line("labour", "1", "1")}}, "notFound",
       "Rate analysis not found."},
      {"save_rate_analysis", {{"id", id}, {"title", ""}, {"markupPct", "-1"}, {"notes", ""}}, "invalid",
       "Markup must be a percentage."},
      {"delete_rate_analysis_line", {{"id", 999}}, "notFound", "Line not found."},
      {"delete_rate_analysis_line", {{"id", gone_line}}, "notFound", "Rate analysis not found."},
      {"get_rate_analysis", {{"id", gone}}, "notFound", "Rate analysis not found."},
      {"adopt_rate_analysis", {{"id", gone}}, "notFound", "Rate analysis not found."},
  };
  for (Case& c : cases) {
    const std::int32_t before = version(project);
    // Sending the current version makes sure that a refusal comes from the rule under test and not
    // from a version conflict. The detail command is called without one.
    if (std::string_view(c.name) != "get_rate_analysis") c.args["version"] = before;
    Json e = error(c.name, c.args);
    EXPECT_EQ(e["kind"], c.kind) << c.name << " " << c.args.dump();
    EXPECT_EQ(e["message"], c.message) << c.name << " " << c.args.dump();
    // A refusal must not raise the project version either, or other users' next saves would be
    // turned away over a change that did not happen.
    EXPECT_EQ(version(project), before) << c.name;
  }
  // The line keeps its quantity of 1, stored as 10000, so the refused edit with a quantity of 9
  // wrote nothing.
  EXPECT_EQ(sql(fmt::format("SELECT qty_s FROM rate_analysis_lines WHERE id = {}", other_line)), "10000");
  // The arguments are otherwise valid, so the outdated version alone causes the conflict.
  Json stale = error("save_rate_analysis", {{"id", id}, {"version", version(project) - 1}, {"title", "t"},
                                             {"markupPct", "1"}, {"notes", ""}});
  EXPECT_EQ(stale["kind"], "conflict");
}

TEST_F(RateAnalysisTest, AdoptingSetsTheBoqRateAsOneUndoableEdit) {
  std::int32_t id = worked_example();
  const std::int32_t before = version(project);
  ok("adopt_rate_analysis", {{"id", id}, {"version", before}});
  // The BOQ rate and the adoption date both change, yet the version goes up by one only, because
  // the adoption counts as a single edit.
  EXPECT_EQ(version(project), before + 1);
  EXPECT_EQ(sql(fmt::format("SELECT rate_s FROM boq_items WHERE id = {}", item)), "669500");
  Json row = detail(id)["row"];
  EXPECT_EQ(row["boqRate"], "66.95");
  EXPECT_TRUE(row["adoptedAt"].is_string());
  // The adoption leaves two entries in a fixed order: the BOQ edit, then the adoption of the
  // analysis.
  EXPECT_EQ(sql("SELECT entity || ':' || action FROM audit_events WHERE entity IN ('boq', 'rate_analysis') "
                "AND action <> 'create' ORDER BY id"),
            "boq:edit\nrate_analysis:adopt");
  EXPECT_EQ(sql("SELECT after FROM audit_events WHERE action = 'adopt'"), R"({"rate":"66.95"})");
  // Undo puts back the BOQ rate, from 66.95 to 12.5, but the analysis keeps its adoption date. The
  // date therefore says that a rate was adopted once, not that the bill still carries it.
  undo(project);
  EXPECT_EQ(sql(fmt::format("SELECT rate_s FROM boq_items WHERE id = {}", item)), "125000");
  EXPECT_TRUE(detail(id)["row"]["adoptedAt"].is_string());
}

TEST_F(RateAnalysisTest, AdoptingChangesNothingWhenTheBoqRefuses) {
  std::int32_t id = worked_example();
  // An adoption writes in three places: the item's rate, the analysis's date and the audit log. A
  // refusal has to leave all three alone, since a date without the new rate would show an adoption
  // that did not take place.
  auto unchanged = [&] {
    EXPECT_EQ(sql(fmt::format("SELECT rate_s FROM boq_items WHERE id = {}", item)), "125000");
    EXPECT_EQ(sql(fmt::format("SELECT adopted_at IS NULL FROM rate_analyses WHERE id = {}", id)), "1");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events WHERE action = 'adopt'"), "0");
  };
  Json stale = error("adopt_rate_analysis", {{"id", id}, {"version", version(project) - 1}});
  EXPECT_EQ(stale["kind"], "conflict");
  unchanged();

  // May price rate analyses but only read the bill.
  sql("INSERT INTO roles (key, name, is_system, sort) VALUES ('pricer', 'Pricer', 0, 9)");
  sql("INSERT INTO role_modules (role_id, module, access) SELECT id, 'rate_analysis', 'write' FROM roles WHERE key = 'pricer'");
  sql("INSERT INTO role_modules (role_id, module, access) SELECT id, 'boq', 'read' FROM roles WHERE key = 'pricer'");
  std::int32_t pricer = add_user("pricer", {"pricer"});
  // Membership is granted so that the refusal comes from the read-only access to the bill and not
  // from being outside the project.
  sql(fmt::format("INSERT INTO project_members (project_id, user_id) VALUES ({}, {})", project, pricer));
  sign_in(pricer);
  Json refused = error("adopt_rate_analysis", {{"id", id}, {"version", version(project)}});
  EXPECT_EQ(refused["message"], "You do not have permission to do this.");
  unchanged();
  // The remaining steps need full rights again; otherwise the permission message would hide the
  // one about the missing item.
  sign_in(admin_id);

  sql(fmt::format("UPDATE boq_items SET deleted_at = 'now' WHERE id = {}", item));
  Json gone = error("adopt_rate_analysis", {{"id", id}, {"version", version(project)}});
  EXPECT_EQ(gone["message"], "BOQ item not found.");
  EXPECT_EQ(sql(fmt::format("SELECT adopted_at IS NULL FROM rate_analyses WHERE id = {}", id)), "1");
  // An analysis of a deleted item stays listed.
  EXPECT_EQ(ok("list_rate_analyses", {{"projectId", project}}).size(), 1u);
}

}  // namespace
}  // namespace kv::testing
