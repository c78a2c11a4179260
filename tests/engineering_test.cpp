// The engineering services fee bill through the dispatcher: the view, the
// settings and the stage template, stages and deliverables, and the bill build.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/local_date.hpp"
#include "domain/calendar_date.hpp"
#include "support/period_fixture.hpp"
#include "support/workbook_files.hpp"

namespace kv::testing {
namespace {

// Runs the engineering fee commands end to end and checks their replies, the stored rows and the
// audit texts. The fee and its earning percentages are saved first, then stages come from single
// saves, the template or an imported workbook, and deliverables give them progress; building the
// bill turns stages into BOQ items, which a draft application can then take at that progress. The
// writing helpers read the project's version just before the call, because each save raises it.
// The local day is held at 2024-06-30, so a view asked for without a cut-off gives the same result
// whenever the tests run.
class EngTest : public PeriodTest {
 protected:
  void SetUp() override {
    PeriodTest::SetUp();
    project = add_valued_project("E1");
    set_local_day_for_testing(*read_calendar_date("2024-06-30"));
  }
  // The held day is set through a free function and outlives the fixture, so it is cleared here or
  // later tests in the same process would run on it.
  void TearDown() override { set_local_day_for_testing(std::nullopt); }

  Json eng(const Json& cutoff = nullptr) { return ok("get_eng", {{"projectId", project}, {"cutoff", cutoff}}); }

  // The amounts travel as typed text, so a test can send spaces, separators or words. The default
  // percentages are those a project shows before any settings are saved.
  Reply settings(const char* fee, const char* sub = "50", const char* appr = "100") {
    return call("save_eng_settings",
                {{"projectId", project}, {"version", version(project)}, {"fee", fee}, {"subPct", sub}, {"apprPct", appr}});
  }
  // A null id makes a new stage and a number changes that one. The amount, progress and earned
  // fields are sent as zeros, although the view calculates them.
  Reply stage_call(const Json& id, const char* name, const char* share) {
    Json stage = {{"id", id},         {"name", name},   {"sharePct", share}, {"boqItemId", nullptr},
                  {"amount", "0.00"}, {"progressPct", "0"}, {"earned", "0.00"}, {"claimedInIpc", false},
                  {"deliverables", Json::array()}};
    return call("save_stage", {{"projectId", project}, {"version", version(project)}, {"stage", stage}});
  }
  // For stages that must be accepted: a refusal is recorded as a failure and 0 is returned. EXPECT
  // is used because ASSERT only works in functions that return void.
  std::int32_t stage(const char* name, const char* share) {
    Reply r = stage_call(nullptr, name, share);
    EXPECT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
    return r.status == Reply::Status::Ok ? r.value.get<std::int32_t>() : 0;
  }
  // A complete new deliverable with single fields replaced by key. A change can also replace the
  // id or the stage, which is how a save under the wrong stage is made.
  static Json row(std::int32_t stage_id, Json changes = Json::object()) {
    Json d = {{"id", nullptr},      {"stageId", stage_id},   {"name", "Drawings"},  {"weight", "1"},
              {"planned", nullptr}, {"submitted", nullptr}, {"approved", nullptr}, {"earnedOverridePct", nullptr},
              {"transmittalRef", ""}, {"status", "open"},    {"earnedPct", "0"}};
    for (const auto& [k, v] : changes.items()) d[k] = v;
    return d;
  }
  Reply deliverable_call(const Json& d) {
    return call("save_deliverable", {{"version", version(project)}, {"deliverable", d}});
  }
  std::int32_t deliverable(std::int32_t stage_id, const Json& changes = Json::object()) {
    Reply r = deliverable_call(row(stage_id, changes));
    EXPECT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
    return r.status == Reply::Status::Ok ? r.value.get<std::int32_t>() : 0;
  }
  Reply on_project(std::string_view name) {
    return call(name, {{"projectId", project}, {"version", version(project)}});
  }
  Reply by_id(std::string_view name, std::int32_t id) { return call(name, {{"id", id}, {"version", version(project)}}); }

  // A live draft application holding an applied quantity of the item.
  void claim(std::int32_t item) {
    // The number follows the highest one over all projects' applications. The second statement
    // finds the new application as the highest id, so nothing may insert another one between the
    // two.
    sql(fmt::format("INSERT INTO periods (uuid, project_id, no, cutoff, created_at, updated_at) "
                    "SELECT '{}', {}, COALESCE(MAX(no), 0) + 1, '2024-06-30', 'now', 'now' FROM periods",
                    new_ulid(), project));
    sql(fmt::format("INSERT INTO period_quantities (period_id, boq_item_id, sub_qty_s) "
                    "SELECT MAX(id), {}, 10000 FROM periods", item));
  }
  // One text over all events of the entity, oldest first. A missing "after" is turned into empty
  // text, since joining with NULL would lose the action too. Tests that expect later events
  // compare only the beginning.
  std::string audits(const char* entity) {
    return sql(fmt::format("SELECT action || ' ' || COALESCE(after, '') FROM audit_events WHERE entity = '{}' "
                           "ORDER BY id", entity));
  }

  std::int32_t project = 0;
};

TEST_F(EngTest, FirstViewShowsTheDefaultsAndStoresNothing) {
  Json view = eng();
  // The whole view is compared, so a field added to the reply must be added here. The cut-off that
  // was not given comes back as the local day.
  EXPECT_EQ(view, (Json{{"fee", "0.00"}, {"earnOnSubmissionPct", "50"}, {"earnOnApprovalPct", "100"},
                        {"billId", nullptr}, {"cutoff", "2024-06-30"}, {"stages", Json::array()},
                        {"totalShare", "0"}, {"totalAmount", "0.00"}, {"totalEarned", "0.00"},
                        {"warnings", Json::array()}}));
  EXPECT_EQ(sql("SELECT COUNT(*) FROM eng_settings"), "0") << "a read never writes";
  // A loosely typed date is accepted and comes back padded, while a day that is not in the
  // calendar is refused.
  EXPECT_EQ(eng(" 2024-3-1 ")["cutoff"], "2024-03-01");
  EXPECT_EQ(error("get_eng", {{"projectId", project}, {"cutoff", "2024-02-30"}}),
            error_of("invalid", "Cut-off must be a date (YYYY-MM-DD)."));
}

TEST_F(EngTest, WorkedExampleOfProgressAndEarnedValue) {
  ASSERT_EQ(settings("1000000.00").status, Reply::Status::Ok);
  std::int32_t s = stage("Design development", "25");
  deliverable(s, {{"submitted", "2024-06-01"}});
  deliverable(s, {{"submitted", "2024-06-01"}, {"approved", " 2024-6-2 "}, {"transmittalRef", " T-7 "}});
  // Weights 1 and 2, with only the first submitted: (1 × 50 + 2 × 0) ÷ 3 = 16.67.
  std::int32_t w = stage("Tender", "10");
  deliverable(w, {{"submitted", "2024-06-01"}});
  deliverable(w, {{"weight", "2"}});
  Json view = eng();
  const Json& st = view["stages"][0];
  EXPECT_EQ(st["amount"], "250000.00");
  EXPECT_EQ(st["progressPct"], "75");
  EXPECT_EQ(st["earned"], "187500.00");
  EXPECT_EQ(st["deliverables"][1]["approved"], "2024-06-02") << "dates are stored YYYY-MM-DD";
  EXPECT_EQ(st["deliverables"][1]["transmittalRef"], "T-7");
  EXPECT_EQ(st["deliverables"][1]["status"], "approved");
  EXPECT_EQ(view["stages"][1]["progressPct"], "16.67");
  EXPECT_EQ(view["totalShare"], "35");
  EXPECT_EQ(view["warnings"], Json::array({"Stage shares total 35 % (they should total 100 %)."}));
  EXPECT_EQ(eng("2024-05-31")["stages"][0]["earned"], "0.00") << "nothing earned before the submissions";
}

TEST_F(EngTest, SettingsAreCheckedInOrderAndStoredScaled) {
  struct Case {
    const char* fee;
    const char* sub;
    const char* appr;
    const char* stored;  // fee_c|sub|appr, or the error message
  };
  // The fee is stored in cents and the percentages ×10,000, rounded half away from zero:
  // 1,250,000.005 becomes 125000001 and 12.34567 becomes 123457. Empty text counts as 0. The range
  // is checked before rounding, as 100.00001 would otherwise round to 100 and pass. Each field is
  // checked completely before the next, so a row with several bad fields names the first.
  const Case cases[] = {
      {" 1,250,000.005 ", "100", "0", "125000001|1000000|0"},
      {"-10", "12.34567", "100", "-1000|123457|1000000"},
      {"5", "", "100", "500|0|1000000"},
      {"abc", "100.00001", "x", "Fee must be a number."},
      {"5", "100.00001", "x", "Earned on submission must be between 0 and 100 %."},
      {"5", "50", "-1", "Earned on approval must be between 0 and 100 %."},
      {"5", "50", "x", "Earned on approval must be a number."},
  };
  for (const Case& c : cases) {
    const std::int32_t before = version(project);
    Reply r = settings(c.fee, c.sub, c.appr);
    if (r.status == Reply::Status::Ok) {
      EXPECT_EQ(r.value, nullptr);
      // A save raises the version by exactly one, and a refused one leaves it alone.
      EXPECT_EQ(version(project), before + 1);
      EXPECT_EQ(sql("SELECT fee_c || '|' || earn_on_submission_pct_s || '|' || earn_on_approval_pct_s "
                    "FROM eng_settings"), c.stored);
    } else {
      EXPECT_EQ(r.value, error_of("invalid", c.stored)) << c.fee;
      EXPECT_EQ(version(project), before);
    }
  }
  EXPECT_TRUE(audits("eng_settings").starts_with(R"(update {"fee":" 1,250,000.005 ","sub":"100","appr":"0"})"))
      << "the audit keeps the texts as typed";
}

TEST_F(EngTest, TemplateStartsAnEmptyBillOnce) {
  const std::int32_t before = version(project);
  ASSERT_EQ(on_project("apply_stage_template").status, Reply::Status::Ok);
  // Six stages are added under a single version step.
  EXPECT_EQ(version(project), before + 1);
  EXPECT_EQ(sql("SELECT group_concat(sort || ':' || name || ':' || share_pct_s, ',') FROM "
                "(SELECT * FROM eng_stages ORDER BY sort)"),
            "0:Concept design:100000,1:Schematic design:150000,2:Design development:250000,"
            "3:Construction documents:300000,4:Tender:100000,5:Construction stage:100000");
  // Applying the template raises the version but leaves no audit event.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events WHERE project_id = " + std::to_string(project)), "0");
  EXPECT_EQ(on_project("apply_stage_template").value,
            error_of("invalid", "The template is for a new engineering bill; this one already has stages."));
  // Only live stages block the template. Once all six are deleted it can be applied again, and the
  // deleted rows stay in the table beside the new ones.
  const Json stages = eng()["stages"];
  for (const Json& s : stages) ASSERT_EQ(by_id("delete_stage", s["id"]).status, Reply::Status::Ok);
  ASSERT_EQ(on_project("apply_stage_template").status, Reply::Status::Ok);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM eng_stages WHERE deleted_at IS NULL"), "6");
  const std::int32_t extra = stage("Extra", "0");
  EXPECT_EQ(extra, std::stoi(sql("SELECT MAX(id) FROM eng_stages")));
  EXPECT_EQ(sql("SELECT sort FROM eng_stages WHERE name = 'Extra'"), "6") << "after the highest sort, deleted included";
}

TEST_F(EngTest, StageAndDeliverableChecks) {
  std::int32_t s = stage("  Concept  ", "0");
  EXPECT_EQ(sql("SELECT name FROM eng_stages"), "Concept");
  struct StageCase {
    const char* name;
    const char* share;
    const char* message;
  };
  // The name is trimmed before it is checked, so one made of spaces is refused as missing.
  for (const StageCase& c : {StageCase{"  ", "10", "Stage name is required."},
                             StageCase{"A", "100.5", "Share must be between 0 and 100 %."},
                             StageCase{"A", "ten", "Share must be a number."}}) {
    EXPECT_EQ(stage_call(nullptr, c.name, c.share).value, error_of("invalid", c.message)) << c.name << c.share;
  }
  struct DeliverableCase {
    Json changes;
    const char* message;
  };
  // The two date rules come before the weight rule: the row with reversed dates also has a
  // negative weight, and the dates are what is reported. An approval without a submission is
  // refused on saving, although the view's arithmetic accepts one.
  const DeliverableCase cases[] = {
      {{{"name", " "}}, "Deliverable name is required."},
      {{{"weight", "x"}}, "Weight must be a number."},
      {{{"earnedOverridePct", "x"}}, "Earned % must be a number."},
      {{{"planned", "2024-02-30"}}, "Planned must be a date (YYYY-MM-DD)."},
      {{{"submitted", "2024-06-02"}, {"approved", "2024-06-01"}, {"weight", "-1"}},
       "The approval date cannot be before the submission date."},
      {{{"approved", "2024-06-01"}}, "Set the submission date before the approval date."},
      {{{"earnedOverridePct", "100.01"}}, "Earned % must be between 0 and 100."},
      {{{"weight", "-1"}}, "Weight cannot be negative."},
  };
  for (const DeliverableCase& c : cases) {
    EXPECT_EQ(deliverable_call(row(s, c.changes)).value, error_of("invalid", c.message)) << c.changes.dump();
  }
  // Blank texts differ by field: an empty weight is stored as 0, but a blank override is stored as
  // none. Storing 0 there would force the earned per cent to 0.
  std::int32_t d = deliverable(s, {{"earnedOverridePct", " "}, {"weight", ""}});
  EXPECT_EQ(sql("SELECT weight_s || '|' || COALESCE(earned_override_pct_s, 'none') FROM eng_deliverables"), "0|none");
  EXPECT_TRUE(audits("eng_deliverable").starts_with(R"(save {"id":null,"stageId":)"));

  // Another project's stage, a deleted stage, a deliverable of another stage.
  std::int32_t other_project = project;
  // The helpers act on the fixture's project, so it is switched for one call to make a stage
  // elsewhere and must be switched back before the next check.
  project = add_valued_project("E2");
  std::int32_t foreign = stage("Foreign", "10");
  project = other_project;
  EXPECT_EQ(stage_call(foreign, "X", "1").value, error_of("notFound", "Stage not found."));
  std::int32_t t = stage("Second", "10");
  const std::int32_t before = version(project);
  const std::string audit_rows = sql("SELECT COUNT(*) FROM audit_events");
  // The deliverable belongs to the first stage and is saved under the second. It is not moved; the
  // save is refused.
  EXPECT_EQ(deliverable_call(row(t, {{"id", d}})).value, error_of("notFound", "Deliverable not found."));
  EXPECT_EQ(version(project), before);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events"), audit_rows) << "a refused save writes nothing";
  ASSERT_EQ(by_id("delete_stage", t).status, Reply::Status::Ok);
  // A deleted stage answers with another message than a stage of another project.
  EXPECT_EQ(stage_call(t, "X", "1").value, error_of("notFound", "Record not found."));
  EXPECT_EQ(deliverable_call(row(t)).value, error_of("notFound", "Record not found."));
  ASSERT_EQ(by_id("delete_deliverable", d).status, Reply::Status::Ok);
  EXPECT_EQ(by_id("delete_deliverable", d).value, error_of("notFound", "Deliverable not found."));
}

TEST_F(EngTest, BuildingTheBillFromTheTemplate) {
  ASSERT_EQ(on_project("apply_stage_template").status, Reply::Status::Ok);
  const std::int32_t before = version(project);
  // The template alone is not enough to build. The refusal must not leave a settings row behind or
  // raise the version.
  EXPECT_EQ(on_project("build_eng_bill").value, error_of("invalid", "Set the fee first."));
  EXPECT_EQ(version(project), before);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM eng_settings"), "0");

  ASSERT_EQ(settings("1000000.00").status, Reply::Status::Ok);
  ASSERT_EQ(on_project("build_eng_bill").status, Reply::Status::Ok);
  const std::string items =
      "SELECT group_concat(ref || ':' || sort || ':' || rate_s || ':' || qty_s || ':' || unit || ':' || basis, ',') "
      "FROM (SELECT * FROM boq_items WHERE deleted_at IS NULL ORDER BY sort, id)";
  // Each stage becomes one item of quantity 1 at fee × share: 10 % of 1,000,000 is 100,000, stored
  // as 1000000000. Sorts go up in tens.
  EXPECT_EQ(sql(items),
            "ENG.01:0:1000000000:10000:stage:eng,ENG.02:10:1500000000:10000:stage:eng,"
            "ENG.03:20:2500000000:10000:stage:eng,ENG.04:30:3000000000:10000:stage:eng,"
            "ENG.05:40:1000000000:10000:stage:eng,ENG.06:50:1000000000:10000:stage:eng");
  EXPECT_EQ(sql("SELECT no || '|' || name || '|' || kind || '|' || pay FROM bills"), "ENG|Engineering services|eng|eng");
  Json view = eng();
  EXPECT_EQ(view["billId"], std::stoi(sql("SELECT id FROM bills")));
  EXPECT_EQ(view["stages"][0]["boqItemId"], std::stoi(sql("SELECT id FROM boq_items WHERE ref = 'ENG.01'")));
  EXPECT_EQ(audits("eng_bill"), R"(build {"stages":6})");

  // A rebuild creates nothing; a hand-typed item stays; a deleted stage's
  // item goes with it, and a new stage takes the reference of its position.
  const std::int32_t bill = view["billId"];
  std::int32_t typed = add_item(project, bill, ItemSeed{.ref = "X.1", .sort = 100});
  ASSERT_EQ(by_id("delete_stage", view["stages"][0]["id"]).status, Reply::Status::Ok);
  std::int32_t extra = stage("Extra", "0");
  ASSERT_EQ(on_project("build_eng_bill").status, Reply::Status::Ok);
  // Items already built keep their references when an earlier stage goes. The new stage is sixth
  // by position and takes ENG.06 beside the old ENG.06, so a reference does not identify an item.
  EXPECT_EQ(sql("SELECT group_concat(ref, ',') FROM (SELECT ref FROM boq_items WHERE deleted_at IS NULL "
                "ORDER BY sort, id)"),
            "ENG.02,ENG.03,ENG.04,ENG.05,ENG.06,ENG.06,X.1");
  EXPECT_EQ(sql(fmt::format("SELECT rate_s FROM boq_items i JOIN eng_stages s ON s.boq_item_id = i.id "
                            "WHERE s.id = {}", extra)), "0");
  EXPECT_EQ(sql(fmt::format("SELECT deleted_at IS NULL FROM boq_items WHERE id = {}", typed)), "1");

  // A claimed stage cannot be deleted; with its share at 0 its item is priced at 0.
  const std::int32_t claimed_stage = eng()["stages"][0]["id"];
  const std::int32_t claimed_item = eng()["stages"][0]["boqItemId"];
  claim(claimed_item);
  EXPECT_TRUE(eng()["stages"][0]["claimedInIpc"].get<bool>());
  EXPECT_EQ(by_id("delete_stage", claimed_stage).value,
            error_of("invalid",
                     "This stage has been claimed in a payment application. Set its share to 0 instead of deleting it."));
  // Setting the share to 0 takes the stage out of the fee but keeps its item, which the
  // application's quantity still points to.
  ASSERT_EQ(stage_call(claimed_stage, "Schematic design", "0").status, Reply::Status::Ok);
  ASSERT_EQ(on_project("build_eng_bill").status, Reply::Status::Ok);
  EXPECT_EQ(sql(fmt::format("SELECT rate_s FROM boq_items WHERE id = {}", claimed_item)), "0");
}

TEST_F(EngTest, BuildNeedsWriteAccessToTheBoq) {
  // A role that may write the fee bill but only read the BOQ. Its user is also made a member of
  // the project.
  sql("INSERT INTO roles (key, name, is_system, sort) VALUES ('fees', 'Fees', 0, 9)");
  sql("INSERT INTO role_modules (role_id, module, access) SELECT id, 'engineering_bill', 'write' FROM roles "
      "WHERE key = 'fees'");
  sql("INSERT INTO role_modules (role_id, module, access) SELECT id, 'boq', 'read' FROM roles WHERE key = 'fees'");
  // The fee is saved before the switch of user, so a missing fee cannot be what stops the build.
  ASSERT_EQ(settings("1000").status, Reply::Status::Ok);
  std::int32_t user = add_user("fees", {"fees"});
  sql(fmt::format("INSERT INTO project_members (project_id, user_id) VALUES ({}, {})", project, user));
  sign_in(user);
  // Shows that the user can write stages, so the refusal that follows comes from the access to the
  // BOQ.
  ASSERT_EQ(stage_call(nullptr, "Concept", "10").status, Reply::Status::Ok);
  EXPECT_EQ(on_project("build_eng_bill").value["kind"], "forbidden");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM boq_items"), "0");
}

TEST_F(EngTest, DraftApplicationTakesStageItemsAtTheirProgress) {
  ASSERT_EQ(settings("1000").status, Reply::Status::Ok);
  std::int32_t s = stage("Design", "100");
  // One deliverable earns 50 % by submission and the other 25 % by its override, so progress is
  // 37.5 %. On an item of quantity 1 that is 0.375, stored as 3750.
  deliverable(s, {{"submitted", "2024-06-01"}});
  deliverable(s, {{"earnedOverridePct", "25"}});
  stage("Unbuilt", "0");
  ASSERT_EQ(on_project("build_eng_bill").status, Reply::Status::Ok);
  // A stage without an item is skipped: only the built one is updated.
  sql("UPDATE eng_stages SET boq_item_id = NULL WHERE name = 'Unbuilt'");
  std::int32_t period = started(project, "2024-06-30");
  Json reply = period_ok("update_draft", period, {{"source", "engineering"}});
  EXPECT_EQ(reply["items"], 1);
  EXPECT_EQ(reply["version"], version(project));
  EXPECT_EQ(sql("SELECT sub_qty_s FROM period_quantities pq JOIN boq_items i ON i.id = pq.boq_item_id "
                "WHERE i.ref = 'ENG.01'"), "3750");
}

// Adds fee schedule imports: each test writes a one-sheet workbook to disk and imports it by its
// path, so the file is really read. The import by path stands apart so that a broken or missing
// file can be tried as well.
class FeeScheduleTest : public EngTest {
 protected:
  Reply import(const std::vector<std::vector<test::TestCell>>& rows) {
    const auto path = file("fees.xlsx");
    test::write_xlsx(path, {test::TestSheet{"Fees", rows}});
    return import_path(path.string());
  }
  Reply import_path(const std::string& path) {
    return call("import_fee_schedule", {{"projectId", project}, {"version", version(project)}, {"path", path}});
  }
  // Live stages only. An import marks the stages it replaces as deleted, and their rows would
  // otherwise show up here.
  std::string stages() {
    return sql("SELECT group_concat(name || ':' || share_pct_s || ':' || sort, ',') FROM "
               "(SELECT * FROM eng_stages WHERE deleted_at IS NULL ORDER BY sort, id)");
  }
};

TEST_F(FeeScheduleTest, SharesAndAmountsBecomeStages) {
  using C = test::TestCell;
  // The header is found below a title and an empty row, under the name "Stage / Phase". Shares are
  // read with or without the per cent sign, and a comma is dropped as a separator, so "1,5" is 15
  // and not 1.5. The shares need not total 100. Imported stages are sorted from 100 upwards.
  Reply r = import({{C("Fee schedule")}, {}, {C("Stage / Phase"), C("Share %")},
                    {C("Concept design"), C("10%")}, {C("Scheme design"), C("12.5 %")}, {C("Tender"), C("1,5")}});
  ASSERT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
  EXPECT_EQ(r.value, 3);
  EXPECT_EQ(stages(), "Concept design:100000:100,Scheme design:125000:101,Tender:150000:102");
  EXPECT_EQ(sql("SELECT file = '" + file("fees.xlsx").string() + "' FROM eng_references"), "1");
  EXPECT_TRUE(audits("eng_bill").starts_with(R"(import_fee_schedule {"stages":3})"));

  // Amounts alone: the fee follows their total when there is none yet.
  ASSERT_EQ(import({{C("Phase"), C("Amount")}, {C("A"), C("20,000")}, {C("B"), 80000.0}}).status, Reply::Status::Ok);
  EXPECT_EQ(stages(), "A:200000:100,B:800000:101");
  EXPECT_EQ(sql("SELECT fee_c FROM eng_settings"), "10000000");
  // With a fee already set, the same amounts are measured against it and leave it alone: 20,000 of
  // 200,000 is 10 %.
  ASSERT_EQ(settings("200000").status, Reply::Status::Ok);
  ASSERT_EQ(import({{C("Phase"), C("Amount")}, {C("A"), C("20,000")}, {C("B"), 80000.0}}).status, Reply::Status::Ok);
  EXPECT_EQ(stages(), "A:100000:100,B:400000:101");
  EXPECT_EQ(sql("SELECT fee_c FROM eng_settings"), "20000000");
}

TEST_F(FeeScheduleTest, DeliverablesCarriedNamesAndTotals) {
  using C = test::TestCell;
  // A row without a description is the stage itself, and its weight is the share. Rows with a
  // blank stage belong to the last one named, and a blank weight counts as 1. The total row is
  // skipped and also ends the carrying, so "Ignored" finds no stage. When "Design" comes back, its
  // deliverable joins the existing stage.
  ASSERT_EQ(import({{C("Stage"), C("Description"), C("Weight"), C("Fee")},
                    {C("Design"), C(""), C("40"), C("x")},
                    {C(""), C("Drawings"), C("3"), 100.0},
                    {C(""), C("Report"), C(""), 0.1 + 0.2},
                    {C("TOTAL"), C(""), C("100")},
                    {C(""), C("Ignored"), C("1")},
                    {C("Tender"), C(""), C("60")},
                    {C("Design"), C("Schedule"), C("2")}})
                .status,
            Reply::Status::Ok);
  EXPECT_EQ(stages(), "Design:400000:100,Tender:600000:101");
  EXPECT_EQ(sql("SELECT group_concat(name || ':' || weight_s || ':' || sort, ',') FROM "
                "(SELECT * FROM eng_deliverables ORDER BY stage_id, sort)"),
            "Drawings:30000:0,Report:10000:1,Schedule:20000:2");
  // The text "x" adds nothing, and the sum is rounded to cents, which removes the binary remainder
  // of 0.1 + 0.2. The shares still come from the weights.
  EXPECT_EQ(sql("SELECT fee_c FROM eng_settings"), "10030") << "the amounts 100 and 0.3 became the fee";
}

TEST_F(FeeScheduleTest, RefusalsWriteNothingAndClaimedStagesStay) {
  using C = test::TestCell;
  ASSERT_EQ(settings("1000").status, Reply::Status::Ok);
  std::int32_t kept = stage("Claimed", "50");
  std::int32_t gone = stage("Unclaimed", "50");
  // Building gives both stages an item. Only the first one's item is then claimed, which decides
  // what an import may delete.
  ASSERT_EQ(on_project("build_eng_bill").status, Reply::Status::Ok);
  claim(std::stoi(sql(fmt::format("SELECT boq_item_id FROM eng_stages WHERE id = {}", kept))));
  const std::int32_t before = version(project);

  // Thirty rows of notes push the header to row 31, which is beyond where it is looked for.
  std::vector<std::vector<C>> deep(30, std::vector<C>{C("note")});
  deep.push_back({C("Stage"), C("Share")});
  deep.push_back({C("A"), C("10")});
  EXPECT_EQ(import(deep).value, error_of("invalid", "No header row with Stage / Phase found."));
  EXPECT_EQ(import({{C("Stage"), C("Share")}, {C("Total"), C("100")}}).value,
            error_of("invalid", "No stages were found below the header."));
  // The file begins like a zip archive but is not one, so it fails when opened. Only the start of
  // the message is compared, as the rest is the detail of the failure.
  test::write_file(file("broken.xlsx"), "PK\x03\x04 not a workbook");
  Json broken = import_path(file("broken.xlsx").string()).value;
  EXPECT_EQ(broken["kind"], "invalid");
  EXPECT_TRUE(broken["message"].get<std::string>().starts_with("Cannot read the workbook: ")) << broken.dump();
  EXPECT_EQ(version(project), before);

  ASSERT_EQ(import({{C("Stage"), C("Share")}, {C("New"), C("100")}}).status, Reply::Status::Ok);
  // The claimed stage stays in its place with its share set to 0, so the shares of the new
  // schedule are not added to an old one. The unclaimed stage is marked deleted.
  EXPECT_EQ(stages(), fmt::format("Claimed:0:{},New:1000000:100", 0));
  EXPECT_EQ(sql(fmt::format("SELECT deleted_at IS NOT NULL FROM eng_stages WHERE id = {}", gone)), "1");

  // Access comes before the file: a reader is refused even for a missing file.
  sql("INSERT INTO roles (key, name, is_system, sort) VALUES ('look', 'Look', 0, 9)");
  sql("INSERT INTO role_modules (role_id, module, access) SELECT id, 'engineering_bill', 'read' FROM roles "
      "WHERE key = 'look'");
  std::int32_t user = add_user("look", {"look"});
  sql(fmt::format("INSERT INTO project_members (project_id, user_id) VALUES ({}, {})", project, user));
  sign_in(user);
  // The path leads to no file. Were the file opened first, the answer would be a reading error and
  // not "forbidden".
  EXPECT_EQ(import_path(file("missing.xlsx").string()).value["kind"], "forbidden");
  EXPECT_EQ(eng()["stages"].size(), 2u) << "a reader still sees the bill";
}

}  // namespace
}  // namespace kv::testing
