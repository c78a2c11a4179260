// The report bodies laid out from the feature views, through build_report:
// the payment reports (item valuation with leaf totals, the calendar, the
// payment log and its status by certificate).
#include <gtest/gtest.h>

#include <tuple>

#include "domain/status_labels.hpp"
#include "domain/reports/schedule.hpp"
#include "support/change_fixture.hpp"
#include "support/period_fixture.hpp"
#include "support/site_fixture.hpp"
#include "support/subcontract_fixture.hpp"

namespace kv::testing {
namespace {

// Seeds a project through the fixtures, moves it into a known state, asks the build_report command
// for a document and compares its title, blocks, rows and totals with worked figures or with the
// matching views. The report() helpers send the stored project id, so SetUp or the base fixture
// has to fill it first. Blocks and cells are addressed by position, which makes their order part
// of what is checked. Comparisons through dump() also fix key order and number text. The cash flow
// case skips the command and lays out JSON rows directly.
class ReportFamiliesTest : public PeriodTest {
 protected:
  void SetUp() override {
    // The base set-up has to run first because the helpers below already write to its database.
    // The summary item is then created ahead of its leaves, since they take its id as their
    // parent.
    PeriodTest::SetUp();
    project = add_valued_project();
    bill = add_bill(project, "1");
    head = add_item(project, bill, {.ref = "1", .sort = 1, .summary = true, .description = "Earthworks"});
    // Quantities and rates are integers in ten-thousandths. Here 1000000 is a quantity of 100 and
    // 100000 a rate of 10, worth 1000.00. The second leaf is 2 at 50.50, worth 101.00. Together
    // they give the 1101.00 that the tender, health check and earned value tests expect.
    leaf1 = add_item(project, bill, {.ref = "1.1", .qty_s = 1000000, .rate_s = 100000, .parent = head, .sort = 2});
    leaf2 = add_item(project, bill, {.ref = "1.2", .qty_s = 20000, .rate_s = 505000, .parent = head, .sort = 3});
  }
  Json report(const std::string& key, const Json& params = Json::object()) {
    return ok("build_report", {{"projectId", project}, {"key", key}, {"params", params}});
  }
  // Returns a reference into the caller's document, so the document must be a named variable that
  // outlives the result. Passing a temporary report would leave the reference dangling. The block
  // has to exist, because indexing a const Json does not create missing entries.
  static const Json& table(const Json& doc, std::size_t at) { return doc["blocks"][at]; }

  std::int32_t project = 0, bill = 0, head = 0, leaf1 = 0, leaf2 = 0;
};

TEST_F(ReportFamiliesTest, PaymentReports) {
  // With no period started there is nothing to add up, and the total is null rather than a row of
  // zeros.
  EXPECT_EQ(report("ipc_calendar")["blocks"][0]["total"], nullptr);
  const std::int32_t first = started(project, "2025-01-31");
  // The order follows the life of a certificate: "sub" quantities go in while it is a draft,
  // "appr" quantities between submission and certification, and the payment after that. Approving
  // 30 of the 40 applied for makes the applied and approved amounts differ, so a swapped column
  // would show.
  quantities(first, Json::array({edit(leaf1, "sub", "qty", "40"), edit(leaf2, "sub", "qty", "1")}));
  transition(first, "submit", "2025-02-01");
  quantities(first, Json::array({edit(leaf1, "appr", "qty", "30"), edit(leaf2, "appr", "qty", "1")}));
  transition(first, "certify", "2025-02-02");
  pay(first, "2025-03-01", "100.00");
  // The second period stays a draft and separates the reports below: the calendar lists it, while
  // the status by certificate leaves it out.
  const std::int32_t second = started(project, "2025-02-28");

  // Item valuation: the summary item bold, the total of the leaf items only.
  Json items = report("ipc_items", {{"periodId", first}});
  EXPECT_EQ(items["title"], "Payment application — item valuation");
  EXPECT_EQ(items["subtitle"], "No. 1");
  const Json& t = table(items, 1);
  ASSERT_EQ(t["rows"].size(), 3u);
  // "strong" holds row indexes, so [0] marks the summary item, which is the first row by its sort
  // value.
  EXPECT_EQ(t["strong"].dump(), "[0]");
  EXPECT_EQ(t["columns"][7].dump(), R"({"label":"Applied","kind":"money"})");
  EXPECT_EQ(t["rows"][1][0], "1.1");
  EXPECT_EQ(t["rows"][1][6], "40");
  // Applied is 40 × 10 + 1 × 50.50 = 450.50 and approved is 30 × 10 + 50.50 = 350.50. Columns
  // without a meaningful sum keep an empty string, so the row stays as wide as the table.
  EXPECT_EQ(t["total"].dump(), R"(["Total","","","","","","","450.50","","350.50"])");
  const Json draft = report("ipc_items", {{"periodId", second}});
  // A period without any quantities still lists the summary item and both leaves.
  EXPECT_EQ(table(draft, 1)["rows"].size(), 3u);

  // The calendar: a draft has no submission and no amount due.
  const Json calendar_doc = report("ipc_calendar");
  const Json& calendar = table(calendar_doc, 0);
  ASSERT_EQ(calendar["rows"].size(), 2u);
  EXPECT_EQ(calendar["rows"][0][0], "1");
  EXPECT_EQ(calendar["rows"][0][3], "2025-02-01");
  EXPECT_EQ(calendar["rows"][1][3], "");
  EXPECT_EQ(calendar["rows"][1][9], "");
  // Only the first certificate has been paid, so the column total equals that single payment of
  // 100.00.
  EXPECT_EQ(calendar["total"][10], "100.00");

  // The payment log: the payment under its certificate, then the certified ones only.
  Json log = report("payment_log");
  EXPECT_EQ(table(log, 0)["rows"].dump(), R"([["2025-03-01","IPC 1","","100.00"]])");
  EXPECT_EQ(log["blocks"][1].dump(), R"({"type":"heading","text":"Status by certificate"})");
  const Json& status = table(log, 2);
  // Of the two periods just the certified one is listed, with the 100.00 payment recorded against
  // it.
  ASSERT_EQ(status["rows"].size(), 1u);
  EXPECT_EQ(status["rows"][0][0], "IPC 1");
  EXPECT_EQ(status["rows"][0][3], "100.00");
  EXPECT_EQ(status["total"][0], "Total");
}

TEST_F(ReportFamiliesTest, PricingCostAndScheduleReports) {
  // The tender's total row is the view's total line, also without bills.
  const Json tender = report("tender");
  EXPECT_EQ(tender["blocks"][0]["pairs"].dump(), R"([["Overheads %","0"],["Risk %","0"],["Profit %","0"]])");
  // The bill label joins number and name, "1" and "Bill 1". With all three percentages at 0 the
  // add-on columns are 0.00 and the final price equals the direct 1101.00.
  EXPECT_EQ(tender["blocks"][1]["rows"].dump(), R"([["1 Bill 1","1101.00","0.00","0.00","0.00","1101.00","0"]])");
  EXPECT_EQ(tender["blocks"][1]["total"][0], "Total");
  const std::int32_t bare = add_valued_project("P2");
  const Json empty = ok("build_report", {{"projectId", bare}, {"key", "tender"}, {"params", Json::object()}});
  EXPECT_EQ(empty["blocks"][1]["rows"].size(), 0u);
  // An empty tender still has a total row of zeros, unlike the calendar and cash flow reports,
  // whose total is null when they have no rows. Code that reads the tender total can therefore
  // count on a row being there.
  EXPECT_EQ(empty["blocks"][1]["total"].dump(), R"(["Total","0.00","0.00","0.00","0.00","0.00","0"])");

  // The CVR's subtitle names the certificate its value comes from, once there is one.
  const Json cutoff = {{"cutoff", "2025-03-31"}};
  // This has to be asked before anything is certified, because certification changes the subtitle
  // from then on.
  EXPECT_EQ(report("cvr", cutoff)["subtitle"], "Cut-off 2025-03-31");
  const std::int32_t first = started(project, "2025-01-31");
  quantities(first, Json::array({edit(leaf1, "sub", "qty", "10")}));
  transition(first, "submit", "2025-02-01");
  quantities(first, Json::array({edit(leaf1, "appr", "qty", "10")}));
  transition(first, "certify", "2025-02-02");
  const Json cvr = report("cvr", cutoff);
  EXPECT_EQ(cvr["subtitle"], "Cut-off 2025-03-31 · value from IPC 1, cut-off 2025-01-31");
  // The value is the approved quantity at the bill rate, 10 × 10 = 100.00. The certificate's own
  // cut-off of 2025-01-31 lies before the report's, so it may be used.
  EXPECT_EQ(cvr["blocks"][0]["total"][1], "100.00");
  // The cost category report keeps the plain subtitle even though a certificate now exists. Naming
  // the source of the value belongs to the CVR.
  EXPECT_EQ(report("cost_category", cutoff)["subtitle"], "Cut-off 2025-03-31");
  EXPECT_EQ(report("cost_report", cutoff)["blocks"][0]["total"][0], "Total");

  // Without a schedule or curves: no subtitle, the checks empty, the four fields.
  const Json health = report("health_check");
  EXPECT_EQ(health["subtitle"], "");
  // The raw strings use the delimiter x because the text contains a closing bracket followed by a
  // quote, after "(revised)", which would end a plain raw string early. "2 of 2" counts the leaves
  // and not the summary item, and the BOQ total is grouped with a comma, while BAC below is not.
  EXPECT_EQ(health["blocks"][1]["pairs"].dump(),
            R"x([["BOQ items not linked to activities","2 of 2"],["Cost loaded in the schedule","0.00"],)x"
            R"x(["BOQ total (revised)","1,101.00"],["Bills without curves","1 Bill 1"]])x");
  EXPECT_EQ(report("cash_flow")["blocks"][0]["total"], nullptr);
  EXPECT_EQ(report("earned_value")["blocks"][0]["pairs"][0].dump(), R"(["BAC","1101.00"])");
}

// Net is set equal to gross in both months although retention is -1.00. The expected net total of
// 15.50 therefore shows that the layout sums the column it is given and does not recompute net
// from its parts. Retention adds to -2.00. The cumulative 10.00 and 15.50 are running figures, and
// adding them would count January twice.
TEST(ScheduleReportLayout, CashFlowTotalLeavesTheCumulativeCellsEmpty) {
  auto month = [](const char* m, const char* gross, const char* cum) {
    return Json{{"month", m},   {"gross", gross},   {"retention", "-1.00"}, {"recovery", "0.00"}, {"net", gross},
                {"vat", "0.00"}, {"advance", "0.00"}, {"receipts", "0.00"}, {"cumGross", cum},    {"cumReceipts", "0.00"}};
  };
  ReportDoc doc;
  layout_cash_flow(doc, Json{{"rows", Json::array({month("2025-01", "10.00", "10.00"), month("2025-02", "5.50", "15.50")})}});
  // std::get throws if the first block is of another kind, so a changed layout fails here instead
  // of being misread. The total is optional and is dereferenced for the comparison.
  const auto& table = std::get<ReportTable>(doc.blocks[0]);
  EXPECT_EQ(*table.total, (ReportRow{"Total", "15.50", "-2.00", "0.00", "15.50", "0.00", "0.00", "0.00", "", ""}));
}

class SiteReportsTest : public SiteTest {
 protected:
  // Supplies a complete approved expense and lets a test override single fields, so each call
  // shows just what matters to it. A key that is not in the defaults is added rather than
  // rejected.
  static Json expense(const Json& changes) {
    Json e = {{"itemId", nullptr},   {"costCategory", "material"}, {"description", "Cement"}, {"vendor", "V"},
              {"docRef", "INV-1"},   {"date", "2024-03-05"},       {"budget", nullptr},       {"actual", "0"},
              {"remaining", nullptr}, {"status", "approved"}};
    for (const auto& [key, value] : changes.items()) e[key] = value;
    return e;
  }
  Json report(const std::string& key) {
    return ok("build_report", {{"projectId", project}, {"key", key}, {"params", Json::object()}});
  }
};

TEST_F(SiteReportsTest, RecordsWithTheirItemsAndExpensesWithoutRejected) {
  save("save_ir", "ir", ir({{"itemId", item}, {"qty", "1250.5"}}));
  // No item is given here, so the item cell comes out empty and the quantity falls back to the
  // helper's 10. An approval date appears in the last column for this record alone.
  save("save_ir", "ir", ir({{"no", "IR-002"}, {"status", "approved"}, {"approvedDate", "2024-03-09"}}));
  save("save_sheet", "sheet", sheet(item2));
  // The item is marked deleted directly in the database after the sheet was saved against it. The
  // sheet has to survive in the report with its item cell blank, which a join that drops deleted
  // items would break.
  sql(fmt::format("UPDATE boq_items SET deleted_at = 'now' WHERE id = {}", item2));

  // Copies the block by value, since the report is a temporary that ends with this statement.
  const Json irs = report("irs")["blocks"][0];
  EXPECT_EQ(irs["rows"].dump(), R"([["IR-001","2024-03-05","A1","Block A","1250.5","Submitted",""],)"
                                R"(["IR-002","2024-03-05","","Block A","10","Approved","2024-03-09"]])");
  EXPECT_EQ(irs["total"], nullptr);
  const Json sheets = report("sheets")["blocks"][0];
  EXPECT_EQ(sheets["rows"].dump(), R"([["MS-001","2024-03-05","","","0","Draft"]])");  // its item is gone
  EXPECT_EQ(sheets["columns"][0]["label"], "Sheet no.");

  save("save_expense", "expense", expense({{"actual", "1002"}}));
  // The rejected 99 must be missing from both the rows and the total, while the draft below still
  // counts: 1002.00 + 0.50 = 1002.50.
  save("save_expense", "expense", expense({{"actual", "99"}, {"status", "rejected"}}));
  save("save_expense", "expense", expense({{"actual", "0.5"}, {"status", "draft"}, {"date", "2024-03-06"}}));
  const Json expenses = report("expenses")["blocks"][0];
  ASSERT_EQ(expenses["rows"].size(), 2u);
  EXPECT_EQ(expenses["rows"][0].dump(), R"(["2024-03-05","material","Cement","V","INV-1","Approved","1002.00"])");
  EXPECT_EQ(expenses["total"].dump(), R"(["Total","","","","","","1002.50"])");
}

class ChangeReportsTest : public ChangeTest {
 protected:
  void SetUp() override {
    ChangeTest::SetUp();
    project = add_contract_project();
  }
  // Saves a variation with exactly one "add" line, so its value is qty × rate. The header goes
  // first because the line needs the returned id. The variation is left as a draft, and tests move
  // it on with transition_vo.
  std::int32_t variation(const std::string& ref, const std::string& qty, const std::string& rate) {
    Json header = {{"id", nullptr}, {"ref", ref},           {"title", "Title " + ref}, {"reason", ""},
                   {"date", "2025-01-10"}, {"integration", "separate"}, {"billId", nullptr}};
    const auto id = write("save_variation", project, {{"projectId", project}, {"header", header}}).get<std::int32_t>();
    Json line = {{"id", nullptr}, {"boqItemId", nullptr}, {"description", "Work"}, {"unit", "m3"},
                 {"qty", qty},    {"rate", rate},         {"mode", "add"}};
    write("save_vo_line", project, {{"variationId", id}, {"line", line}});
    return id;
  }
  Json report(const std::string& key, const Json& params = Json::object()) {
    return ok("build_report", {{"projectId", project}, {"key", key}, {"params", params}});
  }
  std::int32_t project = 0;
};

TEST_F(ChangeReportsTest, VariationRegisterTotalsAtExactStatus) {
  Json empty = report("vo_register");
  EXPECT_EQ(empty["blocks"][1]["pairs"].dump(), R"([["Approved total","0.00"],["Pending total","0.00"]])");
  // The four values are 1,234,500, 1,225, 7 and 3, far enough apart for a wrongly included one to
  // show in a sum. The table total takes all four, 1,235,735.00. The two figures below it take
  // just the approved and the pending one, so the rejected and draft variations are in neither.
  const auto approved = variation("VO-001", "1000", "1234.5");
  const auto pending = variation("VO-002", "1", "1225");
  const auto rejected = variation("VO-003", "1", "7");
  variation("VO-004", "1", "3");  // stays a draft
  for (auto v : {approved, pending, rejected}) write("transition_vo", project, {{"id", v}, {"action", "submit"}, {"on", nullptr}});
  write("transition_vo", project, {{"id", approved}, {"action", "approve"}, {"on", "2025-02-01"}});
  write("transition_vo", project, {{"id", rejected}, {"action", "reject"}, {"on", nullptr}});

  Json doc = report("vo_register");
  const Json& table = doc["blocks"][0];
  ASSERT_EQ(table["rows"].size(), 4u);
  EXPECT_EQ(table["rows"][0][3], "Approved");  // the status as the window labels it
  EXPECT_EQ(table["rows"][0][4], "2025-02-01");
  EXPECT_EQ(table["rows"][0][5], "");  // no age once approved
  EXPECT_NE(table["rows"][1][5], "");  // pending: its age
  EXPECT_EQ(table["rows"][0][6], "1");
  EXPECT_EQ(table["total"][7], "1235735.00");  // every status in the table's total
  // These pairs group thousands with commas, whereas the money cells of the table do not.
  EXPECT_EQ(doc["blocks"][1]["pairs"].dump(), R"([["Approved total","1,234,500.00"],["Pending total","1,225.00"]])");

  // The language changes the title, labels and total caption, but data such as the reference
  // VO-001 stays as entered.
  Json arabic = report("vo_register", {{"lang", "ar"}});
  EXPECT_EQ(arabic["title"], "سجل أوامر التغيير");
  EXPECT_EQ(arabic["blocks"][1]["pairs"][0][0], "إجمالي المعتمد");
  EXPECT_EQ(arabic["blocks"][0]["total"][0], "الإجمالي");
  EXPECT_EQ(arabic["blocks"][0]["rows"][0][0], "VO-001");
}

TEST_F(ChangeReportsTest, MilestoneScheduleWithItsEvidence) {
  const std::int32_t bill = add_bill_of(project, "9", "Milestones", "milestone");
  const std::int32_t item = add_item(project, bill, {.ref = "M.1", .qty_s = 10000, .rate_s = 10000000});
  // Builds a milestone with empty optional fields and applies the given changes over them.
  auto save = [&](const std::string& no, const Json& changes) {
    Json m = {{"id", nullptr},          {"no", no},                {"description", "Slab"}, {"itemId", nullptr},
              {"plannedDate", nullptr}, {"achievedDate", nullptr}, {"evidence", ""},        {"evidenceRef", ""}};
    for (const auto& [k, v] : changes.items()) m[k] = v;
    write("save_milestone", project, {{"projectId", project}, {"milestone", m}});
  };
  // The three cases cover the evidence cell: M1 shows its evidence text, M2 has none and falls
  // back to the reference C-1, and M3 has neither and stays empty. Only M1 is tied to an item, 1 ×
  // 1000, so the other value cells are blank and the total is 1000.00.
  save("M1", {{"itemId", item}, {"plannedDate", "2025-06-01"}, {"evidence", "Photos"}});
  save("M2", {{"plannedDate", "2025-07-01"}, {"evidenceRef", "C-1"}});
  save("M3", {{"plannedDate", "2025-08-01"}});
  const Json table = report("milestones")["blocks"][0];
  EXPECT_EQ(table["rows"].dump(), R"([["M1","Slab","2025-06-01","","Photos","1000.00"],)"
                                  R"(["M2","Slab","2025-07-01","","C-1",""],["M3","Slab","2025-08-01","","",""]])");
  EXPECT_EQ(table["total"].dump(), R"(["Total","","","","","1000.00"])");
}

TEST_F(ChangeReportsTest, SumsStatementAtTheCutOff) {
  const std::int32_t bill = add_bill_of(project, "1", "General");
  // The description is what tells the two items apart as sums: "Provisional Sum" is reported as PS
  // and "Prime cost sum" as PC. They are worth 5000.00 and 1000.00, hence the 6000.00 total.
  const std::int32_t ps = add_item(project, bill, {.ref = "1.1", .qty_s = 10000, .rate_s = 50000000, .sort = 0,
                                                   .description = "Provisional Sum for landscaping"});
  add_item(project, bill, {.ref = "1.2", .qty_s = 10000, .rate_s = 10000000, .sort = 1,
                           .description = "Prime cost sum for lifts"});
  // The second instruction is dated one day after the end of February, so the cut-off of
  // 2025-02-28 takes 5500 and leaves out the 100.
  for (const auto& [ref, date, amount] : {std::tuple{"IN-1", "2025-01-10", "5500"}, std::tuple{"IN-2", "2025-03-01", "100"}}) {
    write("save_instruction", project,
          {{"projectId", project},
           {"instruction", {{"id", nullptr}, {"itemId", ps}, {"ref", ref}, {"date", date}, {"description", ""},
                            {"amount", amount}, {"qty", nullptr}}}});
  }
  const Json doc = report("ps_statement", {{"cutoff", "2025-02-28"}});
  const Json& table = doc["blocks"][0];
  ASSERT_EQ(table["rows"].size(), 2u);
  // Instructions of 5500 against a sum of 5000 leave -500.00, and the row is marked "check". With
  // 0.00 in the next column the adjustment is 0 - 5000 = -5000.00. The PC item has no instructions
  // and no mark.
  EXPECT_EQ(table["rows"][0].dump(), R"(["1.1","Provisional Sum for landscaping","PS","5000.00","5500.00",)"
                                     R"("-500.00","0.00","-5000.00","check"])");
  EXPECT_EQ(table["rows"][1][2], "PC");
  EXPECT_EQ(table["rows"][1][8], "");
  EXPECT_EQ(table["columns"][8].dump(), R"({"label":"","kind":"text"})");
  EXPECT_EQ(table["total"][3], "6000.00");
  EXPECT_EQ(ok("build_report", {{"projectId", project}, {"key", "ps_statement"}, {"params", Json::object()}})
                ["blocks"][0]["rows"][0][4], "5600.00");  // today: both instructions
  // Uses call() instead of ok() because an error is expected. A date in another format is refused
  // with a message and not replaced by the default cut-off.
  Reply bad = call("build_report", {{"projectId", project}, {"key", "ps_statement"}, {"params", {{"cutoff", "28/02"}}}});
  EXPECT_EQ(bad.value, (Json{{"kind", "invalid"}, {"message", "Cut-off must be a date (YYYY-MM-DD)."}}));
}

TEST_F(ChangeReportsTest, VariationLinesAndTheEngineeringFee) {
  EXPECT_EQ(report("vo_detail")["blocks"].size(), 0u);
  const auto first = variation("VO-001", "2", "10.5");
  Json header = {{"id", nullptr}, {"ref", "VO-002"}, {"title", "Extra drainage"}, {"reason", ""},
                 {"date", "2025-01-11"}, {"integration", "separate"}, {"billId", nullptr}};
  // Saved directly and not through variation(), which would add a line. This covers a variation
  // with no lines: it still gets its heading and table, but the total is null.
  write("save_variation", project, {{"projectId", project}, {"header", header}});
  write("transition_vo", project, {{"id", first}, {"action", "submit"}, {"on", nullptr}});
  const Json doc = report("vo_detail");
  // Each variation contributes a heading and a table, so the second one starts at block 2.
  ASSERT_EQ(doc["blocks"].size(), 4u);
  EXPECT_EQ(doc["blocks"][0]["text"], "VO-001 — Title VO-001 (Pending)");
  EXPECT_EQ(doc["blocks"][1]["rows"].dump(), R"([["add","","Work","m3","2","10.5","21.00"]])");
  EXPECT_EQ(doc["blocks"][1]["total"].dump(), R"(["Total","","","","","","21.00"])");
  EXPECT_EQ(doc["blocks"][2]["text"], "VO-002 — Extra drainage (Draft)");
  EXPECT_EQ(doc["blocks"][3]["rows"].size(), 0u);
  EXPECT_EQ(doc["blocks"][3]["total"], nullptr);

  const Json bare = report("engineering", {{"cutoff", "2025-03-31"}});
  EXPECT_EQ(bare["blocks"][0]["pairs"].dump(), R"([["Fee","0.00"],["Cut-off","2025-03-31"]])");
  // Before the stage template is applied there are no stages, and therefore no total row. The fee
  // is still shown as 0.00.
  EXPECT_EQ(bare["blocks"][1]["total"], nullptr);
  write("save_eng_settings", project, {{"projectId", project}, {"fee", "1234567.5"}, {"subPct", "50"}, {"apprPct", "100"}});
  write("apply_stage_template", project, {{"projectId", project}});
  const Json eng = report("engineering", {{"cutoff", "2025-03-31"}});
  EXPECT_EQ(eng["blocks"][0]["pairs"][0].dump(), R"(["Fee","1,234,567.50"])");
  const Json& stages = eng["blocks"][1];
  ASSERT_EQ(stages["rows"].size(), 6u);
  // The first stage carries 10 percent of the fee: 1234567.50 × 0.10 = 123456.75. Its progress is
  // 0, so it has earned 0.00.
  EXPECT_EQ(stages["rows"][0].dump(), R"(["Concept design","10","123456.75","0","0.00"])");
  EXPECT_EQ(stages["total"][4], "0.00");  // nothing earned yet
  Reply bad = call("build_report", {{"projectId", project}, {"key", "engineering"}, {"params", {{"cutoff", "x"}}}});
  EXPECT_EQ(bad.value["message"], "Cut-off must be a date (YYYY-MM-DD).");
}

class SubcontractReportsTest : public SubcontractFixture {
 protected:
  Json report(const std::string& key) {
    return ok("build_report", {{"projectId", project}, {"key", key}, {"params", Json::object()}});
  }
};

TEST_F(SubcontractReportsTest, SummaryAndStatementsCarryTheViews) {
  add_worked_lines();
  worked_example();
  const std::int32_t other = add_subcontract("SC-002");
  // value_c is in hundredths, so 123456750 is reported as 1234567.50. This second subcontract has
  // no certificates and supplies the empty case in both reports.
  sql(fmt::format("UPDATE subcontracts SET package = 'Roofing', value_c = 123456750 WHERE id = {}", other));

  const Json summary = report("subcontracts")["blocks"][0];
  ASSERT_EQ(summary["rows"].size(), 2u);
  const Json list = ok("list_subcontracts", {{"projectId", project}});
  // Expected cells are read from the list view, so the test checks that the report carries the
  // view's figures and does not depend on the amounts in the worked example.
  EXPECT_EQ(summary["rows"][0][4], list[0]["value"]);
  EXPECT_EQ(summary["rows"][0][8], list[0]["latestCert"]);
  EXPECT_EQ(summary["rows"][1].dump(), R"(["SC-002","Steel Co","Roofing","Active","1234567.50","0.00","0.00","0.00",""])");
  EXPECT_EQ(summary["total"][0], "Total");
  EXPECT_EQ(summary["total"][8], "");

  const Json doc = report("sc_statements");
  // Each subcontract takes three blocks: heading, key figures and certificate table. The second
  // one therefore begins at block 3, and the first one's certificates are at block 2.
  ASSERT_EQ(doc["blocks"].size(), 6u);
  EXPECT_EQ(doc["blocks"][0]["type"], "heading");
  EXPECT_EQ(doc["blocks"][3]["text"], "SC-002 — Steel Co (Roofing)");
  EXPECT_EQ(doc["blocks"][4]["pairs"].dump(), R"([["Value","1,234,567.50"],["Retention held","0.00"]])");
  EXPECT_EQ(doc["blocks"][5]["rows"].size(), 0u);
  EXPECT_EQ(doc["blocks"][5]["total"], nullptr);
  const Json& certs = doc["blocks"][2];
  const Json detail = ok("get_subcontract", {{"id", sc}})["certificates"];
  ASSERT_EQ(certs["rows"].size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const Json& c = detail[i];
    // The expected row is rebuilt from the detail view. The number becomes text and the status its
    // display label, while the amounts pass through unchanged.
    EXPECT_EQ(certs["rows"][i].dump(), Json::array({std::to_string(c["no"].get<int>()), c["cutoff"],
                                                    status_label(StatusKind::SubcontractCertificate, c["status"].get<std::string>()),
                                                    c["gross"], c["retention"], c["recovery"], c["net"], c["vat"],
                                                    c["due"], c["paid"]}).dump());
  }
  const Json& total = certs["total"];
  EXPECT_EQ(total[3], "");
  EXPECT_EQ(total[4], "");
  EXPECT_EQ(total[5], "");
  // Of the columns checked here, net is summed and gross, retention and recovery stay empty. The
  // expected sum is made with decimals, because the view delivers amounts as text and floating
  // point could differ in the last digit.
  EXPECT_EQ(total[6], decimal_text_2dp(parse_decimal_or_zero(detail[0]["net"].get<std::string>()) +
                                       parse_decimal_or_zero(detail[1]["net"].get<std::string>())));
}

}  // namespace
}  // namespace kv::testing
