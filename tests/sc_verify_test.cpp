// Verifying a subcontractor's application through the dispatcher, on
// workbooks the test writes with openpyxl: the header found and the rows
// read, the matching of claims to lines, the two worked cases of findings and
// amounts at risk, and the refusals (the subcontract and access first).
#include <gtest/gtest.h>

#include "support/subcontract_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_files.hpp"

namespace kv::testing {
namespace {

// Writes the rows (a JSON list of lists) to the first sheet of a new workbook.
constexpr const char* kWrite = R"PY(
import json, sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
for row in json.loads(sys.argv[2]):
    ws.append(row)
wb.save(sys.argv[1])
)PY";

// The claim is taken from "Qty to date", not from "Qty this period": a row holding 10 and 90 under
// these headings is reported as a claim of 90.
const Json kHeader = Json::array({"BOQ Ref", "Description", "Unit", "Qty this period", "Qty to date", "Unit rate"});

// Sets up one subcontract line of 100 at 10, tied to an item of 200 of which 150 is measured by
// the cut-off. The measured share, 150 / 200 = 75 %, applied to the line's 100 gives the 75 that
// the findings quote.
class ScVerifyTest : public SubcontractFixture {
 protected:
  void SetUp() override {
    SubcontractFixture::SetUp();
    // The _s fields hold ten-thousandths, so this is a quantity of 200 at a rate of 10. The base
    // SetUp has to run first, as the project and the bill come from it.
    item = add_item(project, bill, {.ref = "A-101", .qty_s = 2000000, .rate_s = 100000});
    // Passing the item is what gives the line a measured share. Counting the April sheet too would
    // lift the measured total from 150 to 249 and move the expected 75.
    line = add_line(sc, "100", "10", item);
    // Measured 150 of the item's 200 by the cut-off; a later sheet does not count.
    sql(fmt::format("INSERT INTO measurement_sheets (uuid, project_id, no, item_id, qty_s, status, date, created_at, "
                    "updated_at) VALUES ('m1', {0}, '1', {1}, 1500000, 'approved', '2026-03-01', 'x', 'x'), "
                    "('m2', {0}, '2', {1}, 990000, 'approved', '2026-04-01', 'x', 'x')", project, item));
  }
  // The rows reach Python as JSON on the command line, so a nullptr becomes an empty cell and a
  // quoted number stays text in the sheet. Reusing a name within a test replaces the earlier
  // workbook.
  std::string workbook(const Json& rows, const std::string& name = "app.xlsx") {
    std::string path = (dir / name).string();
    test::run_python(dir.path(), kWrite, {path, rows.dump()});
    return path;
  }
  // A non-static member cannot be a default argument, so 0 stands for the fixture's own
  // subcontract.
  Reply verify(const std::string& path, const Json& cutoff = "2026-03-31", std::int32_t on = 0) {
    return call("verify_sc_application", {{"subcontractId", on ? on : sc}, {"cutoff", cutoff}, {"path", path}});
  }
  test::TempDir dir;
  std::int32_t item = 0, line = 0;
};

TEST_F(ScVerifyTest, TheWorkedCasesGiveTheirFindingsAndAmountsAtRisk) {
  // The title row shows that the header is searched for and need not come first. Five rows follow
  // it but three lines result: the "Total" row and the row with the quantity "n/a" are left out,
  // so the 210 is not claimed a second time.
  Json rows = Json::array({Json::array({"Application no. 3 of the subcontractor"}), kHeader,
                           Json::array({" a-101 ", "", "m", 10, 90, nullptr}),
                           Json::array({"A-101", "Second claim", "m", 10, "120", 11}),
                           Json::array({"X-9", "Extra", "m", 1, 2, "5"}),
                           Json::array({"Total", "", "", 0, 210, nullptr}),
                           Json::array({"A-101", "", "", 0, "n/a", 1})});
  Reply r = verify(workbook(rows));
  ASSERT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
  const Json& report = r.value;
  EXPECT_EQ(report["cutoff"], "2026-03-31");
  ASSERT_EQ(report["lines"].size(), 3u) << report.dump();
  // The reference is trimmed and matched without regard to case, and the blank description is
  // filled from the subcontract line. The excess of 90 - 75 = 15 at the agreed 10 makes 150.00; a
  // missing rate is not a finding.
  EXPECT_EQ(report["lines"][0], Json({{"reference", "a-101"}, {"description", "Work"}, {"claimedQty", "90"},
                                      {"claimedRate", nullptr}, {"lineQty", "100"}, {"agreedRate", "10"},
                                      {"measured", "75"},
                                      {"findings", {"Over-claim: more than the measured 75 on the main contract"}},
                                      {"atRisk", "150.00"}}));
  EXPECT_EQ(report["lines"][1]["findings"],
            Json({"Over-claim: more than the measured 75 on the main contract", "Over the subcontract quantity 100",
                  "Rate differs from the agreed 10"}));
  // The excess is priced at the agreed rate, not the claimed 11: (120 - 75) x 10 = 450.00. Three
  // findings on one line do not multiply the amount.
  EXPECT_EQ(report["lines"][1]["atRisk"], "450.00");
  EXPECT_EQ(report["lines"][2]["findings"], Json({"Not in the subcontract"}));
  // An unmatched row has no agreed figures. Its 2 x 5 = 10 enters the claimed total but neither
  // the verified total nor the amount at risk.
  EXPECT_EQ(report["lines"][2]["lineQty"], nullptr);
  EXPECT_EQ(report["lines"][2]["atRisk"], "0.00");
  // Claimed 900 + 1320 + 10; verified 750 + 750; at risk 150 + 450.
  EXPECT_EQ(report["claimed"], "2230.00");
  EXPECT_EQ(report["verified"], "1500.00");
  EXPECT_EQ(report["totalAtRisk"], "600.00");
  // Counts single findings, 1 + 3 + 1, not lines that have one.
  EXPECT_EQ(report["findings"], 5);
}

TEST_F(ScVerifyTest, SubItemCodesMatchFirstAndNumbersAreReadAsTheCellsHoldThem) {
  // This line has no BOQ item but gets the sub-item code A-101, which is also the item reference
  // of the fixture's line. The code has to win, which the description "Coded" makes visible.
  std::int32_t coded = add_line(sc, "5", "2");
  ok("save_sc_line", {{"subcontractId", sc}, {"version", version(project)},
                      {"line", {{"id", coded}, {"subItemCode", "A-101"}, {"description", "Coded"}, {"unit", "m"},
                                {"qty", "5"}, {"rate", "2"}}}});
  Json rows = Json::array({Json::array({"Item no.", "Cumulative qty", "Rate"}),
                           Json::array({"A-101", 3.0, "2.00"}), Json::array({"A-101", 12.345678, "abc"}),
                           Json::array({"A-101", "1,250.5", nullptr}), Json::array({"A-101", nullptr, 2})});
  Json report = verify(workbook(rows), nullptr).value;
  ASSERT_EQ(report["lines"].size(), 4u) << report.dump();
  std::string seen;
  for (const Json& l : report["lines"]) {
    seen += l["description"].get<std::string>() + ":" + l["claimedQty"].get<std::string>() + ":" +
            (l["claimedRate"].is_null() ? "-" : l["claimedRate"].get<std::string>()) + " ";
  }
  // Quantities are kept to four decimals (12.345678 becomes 12.3457) and lose thousands commas. An
  // unreadable rate counts as no rate, while an empty quantity beside a reference counts as 0.
  EXPECT_EQ(seen, "Coded:3:2 Coded:12.3457:- Coded:1250.5:- Coded:0:2 ");
  EXPECT_EQ(report["lines"][0]["findings"], Json::array()) << "12.50 and 12.5 are one rate";
  EXPECT_EQ(report["lines"][0]["measured"], nullptr) << "a line without a BOQ item has no measured share";
  EXPECT_EQ(report["cutoff"], "2026-03-10") << "no cut-off: today";
}

TEST_F(ScVerifyTest, RefusalsNameTheirCause) {
  // Thirty filler rows put a valid header in row 31, which is beyond the part of the sheet that is
  // searched.
  Json late_header = Json::array();
  for (int i = 0; i < 30; ++i) late_header.push_back(Json::array({"note"}));
  late_header.push_back(kHeader);
  struct Case {
    std::string path;
    Json cutoff;
    std::string message;
  };
  const Case cases[] = {
      {(dir / "claim.PDF").string(), "2026-03-31", "Save the application as an Excel workbook to verify it."},
      {workbook(late_header, "late.xlsx"), "2026-03-31",
       "No header row with an item / reference and a quantity column was found."},
      {workbook(Json::array({Json::array({"Ref", "Description"}), Json::array({"A-101", "x"})}), "noqty.xlsx"),
       "2026-03-31", "No header row with an item / reference and a quantity column was found."},
      {workbook(Json::array({kHeader}), "ok.xlsx"), "2026-13-01", "Cut-off must be a date (YYYY-MM-DD)."},
  };
  for (const Case& c : cases) EXPECT_EQ(message_of(verify(c.path, c.cutoff)), c.message) << c.path;
  // The .csv ending gets past the check that stops the PDF, so the refusal comes from the attempt
  // to open the file as a workbook.
  test::write_file(dir / "claim.csv", "Ref,Qty\nA-101,1\n");
  EXPECT_TRUE(message_of(verify((dir / "claim.csv").string())).get<std::string>().starts_with(
      "Cannot read the workbook: "));
  // No claim.pdf is ever written and its type would be refused as well, so this message proves
  // that the subcontract is looked up before the path is judged.
  EXPECT_EQ(message_of(verify((dir / "claim.pdf").string(), nullptr, 9999)), "Subcontract not found.");
  std::int32_t outsider = add_user("outsider", {"subcon"});
  sign_in(outsider);
  EXPECT_EQ(verify((dir / "claim.pdf").string()).value["kind"], "forbidden") << "access before the file";
  EXPECT_EQ(verify(workbook(Json::array({kHeader}), "empty.xlsx")).value["kind"], "forbidden");
}

TEST_F(ScVerifyTest, AHeaderWithoutUsableRowsGivesAnEmptyReport) {
  // The row has a description but a blank reference, so it yields no line; the totals are still
  // present as zeros.
  Json report = verify(workbook(Json::array({kHeader, Json::array({"", "x"})}))).value;
  EXPECT_EQ(report["lines"], Json::array());
  EXPECT_EQ(report["claimed"], "0.00");
  EXPECT_EQ(report["findings"], 0);
}

}  // namespace
}  // namespace kv::testing
