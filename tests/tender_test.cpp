// The tender estimate through the dispatcher: the cascade over the bills'
// BOQ amounts, per-bill overrides, the saves' refusals, and the adjudication
// workbook read back by an independent reader (openpyxl).
#include "support/boq_fixture.hpp"
#include "support/workbook_files.hpp"

namespace kv::testing {
namespace {

// Checks how percentages for overheads, risk and profit build a tender total from the bills'
// direct costs, and that the exported workbook shows the same figures. The tests add bills to one
// shared project, save percentages, and read the result either as the view's JSON or as
// spreadsheet cells, which this script prints from the written file. A bill without its own
// percentage takes the tender's, so the tests save the tender first and then the bill's markup.
// The last test needs no project figures and covers the productivity list, which belongs to no
// project.
constexpr const char* kTenderDump = R"PY(
import json, sys, openpyxl
path = sys.argv[1]
wf = openpyxl.load_workbook(path)
wv = openpyxl.load_workbook(path, data_only=True)
ws = wf.active
cells = {}
for row in ws.iter_rows():
    for c in row:
        if c.value is not None:
            cells[c.coordinate] = [c.value, wv[ws.title][c.coordinate].value]
print(json.dumps({"title": ws.title, "cells": cells}))
)PY";

class TenderTest : public BoqTest {
 protected:
  void SetUp() override {
    BoqTest::SetUp();
    project = add_project("P1");
    sql(fmt::format("UPDATE projects SET name = 'Tower' WHERE id = {}", project));
  }
  // A bill whose direct cost is `amount_c` hundredths (one item of quantity 1).
  std::int32_t bill_of(const std::string& no, std::int64_t amount_c, std::int32_t sort) {
    std::int32_t b = add_bill(project, no, sort);
    // Quantity and rate both carry four decimals, so 10000 is a quantity of 1, and hundredths are
    // multiplied by 100 to reach the rate's scale: 250000 becomes 25000000, a rate of 2500.00.
    add_item(project, b, {.ref = no + ".1", .qty_s = 10000, .rate_s = amount_c * 100});
    return b;
  }
  Json tender() { return ok("get_tender", {{"projectId", project}}); }
  void save(const std::string& oh, const std::string& risk, const std::string& profit) {
    change("save_tender", project, {{"overheadsPct", oh}, {"riskPct", risk}, {"profitPct", profit}, {"notes", " n "}});
  }
  // Every filled cell comes back as a pair: [0] is the formula or literal, [1] the value cached in
  // the file. openpyxl does not calculate formulas, so [1] holds a figure for a formula only if
  // the export stored one beside it. Blank cells are left out, so contains() tells whether a cell
  // was written.
  Json exported() {
    auto path = file("tender.xlsx");
    ok("export_adjudication", {{"projectId", project}, {"path", path.string()}});
    return Json::parse(test::run_python(tmp.path(), kTenderDump, {path.string()}));
  }
  std::int32_t project = 0;
};

TEST_F(TenderTest, TheCascadeRunsPerBillWithOverridesFallingBackFieldByField) {
  Json none = tender();
  EXPECT_EQ(none["overheadsPct"], "0");
  EXPECT_EQ(none["notes"], "");
  EXPECT_EQ(none["bills"], Json::array());
  EXPECT_EQ(none["total"].dump(),
            R"({"billId":null,"label":"Total","direct":"0.00","overheadsPct":null,"riskPct":null,"profitPct":null,)"
            R"("overheads":"0.00","risk":"0.00","profit":"0.00","total":"0.00","marginPct":"0","factor":"0"})");

  std::int32_t first = bill_of("1", 250000, 0);
  std::int32_t second = bill_of("2", 100000, 1);
  // With the number blank, the label still joins number and name with a space, hence the leading
  // space expected in " Preliminaries".
  sql(fmt::format("UPDATE bills SET no = '', name = 'Preliminaries' WHERE id = {}", second));
  save("12.5", "3", "7.25");
  change("save_tender_markup", project, {{"billId", second}, {"overheadsPct", "10"}, {"riskPct", " 5 "},
                                         {"profitPct", "8"}});
  Json t = tender();
  EXPECT_EQ(t["notes"], " n ");
  EXPECT_EQ(t["bills"][0].dump(),
            fmt::format(R"({{"billId":{},"label":"1 Bill 1","direct":"2500.00","overheadsPct":null,"riskPct":null,)"
                        R"("profitPct":null,"overheads":"312.50","risk":"84.38","profit":"210.02","total":"3106.90",)"
                        R"("marginPct":"6.76","factor":"1.2428"}})",
                        first));
  EXPECT_EQ(t["bills"][1]["label"], " Preliminaries");
  // An overridden percentage is shown in the bill's row, while the first bill shows null because
  // it follows the tender.
  EXPECT_EQ(t["bills"][1]["riskPct"], "5");
  EXPECT_EQ(t["bills"][1]["total"], "1247.40");
  // The total row adds the bills' rounded figures, 3106.90 + 1247.40, and takes its margin and
  // factor from the sums: 302.42 / 4354.30 is 6.95 % and 4354.30 / 3500.00 is 1.2441.
  EXPECT_EQ(t["total"]["total"], "4354.30");
  EXPECT_EQ(t["total"]["marginPct"], "6.95");
  EXPECT_EQ(t["total"]["factor"], "1.2441");

  // Only risk overridden: the other two follow the tender.
  change("save_tender_markup", project, {{"billId", second}, {"overheadsPct", "  "}, {"riskPct", "4"}});
  Json only_risk = tender()["bills"][1];
  EXPECT_TRUE(only_risk["overheadsPct"].is_null());
  EXPECT_EQ(only_risk["riskPct"], "4");
  EXPECT_EQ(only_risk["overheads"], "125.00");
  // Nothing left: the override row goes.
  change("save_tender_markup", project, {{"billId", second}, {"riskPct", nullptr}});
  EXPECT_EQ(sql("SELECT COUNT(*) FROM tender_markups"), "0");
  // A single row is expected, so the markup saves are not recorded under the entity 'tender'. The
  // recorded values leave out the notes.
  EXPECT_EQ(sql("SELECT after FROM audit_events WHERE entity = 'tender'"),
            R"({"oh":"12.5","risk":"3","profit":"7.25"})");
}

TEST_F(TenderTest, SavesRefuseBeforeTheyWrite) {
  std::int32_t bill = bill_of("1", 100, 0);
  std::int32_t other = add_project("P2");
  std::int32_t foreign_bill = add_bill(other, "1");
  // The foreign bill is sent with an unreadable profit as well, which shows that the bill is
  // looked up within the project before the percentages are read. The second case has valid
  // overheads, so a refusal on a later field must also leave no row behind.
  struct Case {
    const char* name;
    Json args;
    const char* message;
  } cases[] = {
      {"save_tender", {{"overheadsPct", "1000.0001"}, {"riskPct", ""}, {"profitPct", ""}, {"notes", ""}},
       "Overheads must be a percentage."},
      {"save_tender", {{"overheadsPct", "1"}, {"riskPct", "x"}, {"profitPct", ""}, {"notes", ""}},
       "Risk must be a number."},
      {"save_tender_markup", {{"billId", foreign_bill}, {"profitPct", "x"}}, "Bill not found."},
      {"save_tender_markup", {{"billId", bill}, {"profitPct", "-1"}}, "Profit must be a percentage."},
  };
  for (const Case& c : cases) {
    const std::int32_t before = version(project);
    EXPECT_EQ(change_error(c.name, project, c.args)["message"], c.message) << c.args.dump();
    EXPECT_EQ(version(project), before);
  }
  EXPECT_EQ(sql("SELECT COUNT(*) FROM tenders"), "0");
  // 1000 is the highest percentage accepted, 1000.0001 having been refused above. It is stored
  // times 10000, and a blank counts as 0.
  save("1000", "", "0");
  EXPECT_EQ(sql("SELECT overheads_pct_s, risk_pct_s FROM tenders"), "10000000|0");

  // Tender read without BOQ read is refused.
  sql("INSERT INTO roles (key, name, is_system, sort) VALUES ('bidder', 'Bidder', 0, 9)");
  sql("INSERT INTO role_modules (role_id, module, access) SELECT id, 'tender', 'read' FROM roles WHERE key = 'bidder'");
  std::int32_t bidder = add_user("bidder", {"bidder"});
  // The bidder is made a member of the project, so the refusal below comes from the missing BOQ
  // access and not from the membership.
  sql(fmt::format("INSERT INTO project_members (project_id, user_id) VALUES ({}, {})", project, bidder));
  sign_in(bidder);
  EXPECT_EQ(error("get_tender", {{"projectId", project}})["message"], "You do not have permission to do this.");
}

TEST_F(TenderTest, TheWorkbookCarriesTheCascadeAsFormulasWithTheViewsFigures) {
  Json empty = exported();
  EXPECT_EQ(empty["title"], "Adjudication");
  EXPECT_EQ(empty["cells"]["A1"][0], "P1 — Tower — tender adjudication");
  EXPECT_EQ(empty["cells"]["J2"][0], "Margin %");
  // Without bills the sheet ends after the title and the header row: there is no total row either.
  EXPECT_FALSE(empty["cells"].contains("A3"));

  bill_of("1", 250000, 0);
  std::int32_t second = bill_of("2", 100000, 1);
  bill_of("3", 0, 2);
  save("12.5", "3", "7.25");
  // One override among inherited values: row 4 must show the percentages in effect, 12.5 and 7.25
  // from the tender and 4 from the bill.
  change("save_tender_markup", project, {{"billId", second}, {"riskPct", "4"}});
  Json book = exported()["cells"];
  Json view = tender();
  EXPECT_EQ(book["F3"][0], "=ROUND(B3*C3/100,2)");
  EXPECT_EQ(book["G3"][0], "=ROUND((B3+F3)*D3/100,2)");
  EXPECT_EQ(book["H3"][0], "=ROUND((B3+F3+G3)*E3/100,2)");
  EXPECT_EQ(book["I3"][0], "=B3+F3+G3+H3");
  // The bill in row 5 has a total of 0, so the margin formula needs its test for zero to avoid a
  // division error.
  EXPECT_EQ(book["J3"][0], "=IF(I3=0,0,ROUND(H3/I3*100,2))");
  EXPECT_EQ(book["C4"][0], 12.5);
  EXPECT_EQ(book["D4"][0], 4);
  EXPECT_EQ(book["E4"][0], 7.25);
  EXPECT_EQ(book["A6"][0], "Total");
  EXPECT_EQ(book["B6"][0], "=SUM(B3:B5)");
  EXPECT_EQ(book["J6"][0], "=IF(I6=0,0,ROUND(H6/I6*100,2))");
  // The total row has no percentages, since bills with different rates have no common one.
  EXPECT_FALSE(book.contains("C6"));
  EXPECT_EQ(book["J5"][1], 0);
  const char* columns[] = {"F", "G", "H", "I"};
  const char* keys[] = {"overheads", "risk", "profit", "total"};
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 4; ++k) {
      // The cached number is printed with two decimals to compare it with the view's text. Row r
      // of the view is sheet row r + 3, below the title and the header.
      EXPECT_EQ(fmt::format("{:.2f}", book[fmt::format("{}{}", columns[k], r + 3)][1].get<double>()),
                view["bills"][r][keys[k]].get<std::string>());
    }
  }
  EXPECT_EQ(fmt::format("{:.2f}", book["I6"][1].get<double>()), view["total"]["total"].get<std::string>());
  // Two exports have succeeded so far, the empty one included. The failed one below must not add a
  // row.
  EXPECT_EQ(sql("SELECT type, COUNT(*) FROM exports GROUP BY type"), "tender|2");

  Json refused = error("export_adjudication",
                       {{"projectId", project}, {"path", (tmp.path() / "missing" / "t.xlsx").string()}});
  EXPECT_EQ(refused["kind"], "database");
  EXPECT_TRUE(refused["message"].get<std::string>().starts_with("Could not write the workbook: "));
  EXPECT_EQ(sql("SELECT COUNT(*) FROM exports"), "2");
}

TEST_F(TenderTest, TheProductivityLibraryIsWorkspaceWide) {
  // A null id adds an entry and a given id changes an existing one. The padded unit shows that it
  // is stored as typed, while the activity is trimmed.
  auto entry = [](Json id, const std::string& activity, const std::string& output, const std::string& per = "day") {
    return Json{{"id", id},     {"activity", activity}, {"unit", " m2 "}, {"resource", "Gang"},
                {"output", output}, {"per", per},          {"notes", ""}};
  };
  std::int32_t a = ok("save_productivity", {{"entry", entry(nullptr, "  plastering ", "1,250.5")}}).get<std::int32_t>();
  ok("save_productivity", {{"entry", entry(nullptr, "Zinc", "2.00005", "week")}});
  ok("save_productivity", {{"entry", entry(nullptr, "Blockwork", " ")}});
  // The rows do not come back in the order they were added, so the indexes below follow the list's
  // own order. A blank output reads as 0, and 2.00005 is rounded to four decimals, 2.0001.
  Json rows = ok("list_productivity");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["activity"], "Blockwork");
  EXPECT_EQ(rows[0]["output"], "0");
  EXPECT_EQ(rows[1]["output"], "2.0001");
  EXPECT_EQ(rows[1]["per"], "week");
  EXPECT_EQ(rows[2].dump(), fmt::format(R"({{"id":{},"activity":"plastering","unit":" m2 ","resource":"Gang",)"
                                        R"("output":"1250.5","per":"day","notes":""}})",
                                        a));
  // Both fields are wrong here, so the message shows that the activity is checked before the
  // output.
  EXPECT_EQ(error("save_productivity", {{"entry", entry(nullptr, "  ", "x")}})["message"], "Describe the activity.");
  EXPECT_EQ(error("save_productivity", {{"entry", entry(nullptr, "A", "x")}})["message"], "Output must be a number.");
  ok("delete_productivity", {{"id", a}});
  EXPECT_EQ(ok("list_productivity").size(), 2u);
  // Saving under the id of a deleted entry is refused; it does not bring the entry back or add a
  // new one.
  Json gone = error("save_productivity", {{"entry", entry(a, "Plastering", "1")}});
  EXPECT_EQ(gone["kind"], "notFound");
  EXPECT_EQ(gone["message"], "Not found.");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events WHERE entity LIKE 'productiv%'"), "0");
}

}  // namespace
}  // namespace kv::testing
