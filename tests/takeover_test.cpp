// The take-over import through the dispatcher: the template as it is, a second
// import that creates nothing, the cell texts and dates it reads, and the
// rows it reports instead of taking.
#include <gtest/gtest.h>

#include "import/files/takeover_sheet.hpp"
#include "support/period_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_files.hpp"

namespace kv::testing {
namespace {

using test::TestCell;
using test::TestSheet;

// Fixes the text that each kind of cell turns into before a column is interpreted. Whole numbers
// lose their decimal point and never use an exponent, even at 1e20; dates stay as their serial
// number; text is trimmed. A boolean and an infinite number both read as blank.
TEST(TakeoverCells, CellsReadAsTheImportSeesThem) {
  using import::CellValue;
  const std::pair<CellValue, std::string> cases[] = {
      {CellValue::floating(1250000.0), "1250000"}, {CellValue::floating(0.5), "0.5"},
      {CellValue::int64(42), "42"},                {CellValue::date_time(46053), "46053"},
      {CellValue::string("  VO-1 "), "VO-1"},      {CellValue::boolean(true), ""},
      {CellValue::floating(1.0 / 0.0), ""},        {CellValue::floating(1e20), "100000000000000000000"},
  };
  for (const auto& [cell, want] : cases) EXPECT_EQ(import::takeover_cell_text(cell), want) << want;
}

// Gives each test a valued project with one bill and one item, and a temporary folder for its
// workbooks. Tests write a workbook, pass it to run, and compare the summary through counts and
// findings before looking at the stored rows.
class TakeoverTest : public PeriodTest {
 protected:
  void SetUp() override {
    PeriodTest::SetUp();
    project = add_valued_project("P1");
    bill = add_bill(project, "1");
    add_item(project, bill, {.ref = "1.1", .qty_s = 10000, .rate_s = 1000000, .sort = 1});
  }

  // Expects the command to succeed. Refused rows do not make it fail; they come back as findings
  // in the summary.
  Json run(const std::filesystem::path& path) {
    return ok("import_takeover", {{"projectId", project}, {"path", path.string()}});
  }
  // Puts the created records in one text, in the order certificates, payments, variations, costs,
  // subcontractors: "2/2/1/0/4" means no costs and four subcontractors.
  static std::string counts(const Json& s) {
    return fmt::format("{}/{}/{}/{}/{}", s["certificates"].get<int>(), s["payments"].get<int>(),
                       s["variations"].get<int>(), s["costs"].get<int>(), s["subcontractors"].get<int>());
  }
  static std::vector<std::string> findings(const Json& s) {
    std::vector<std::string> out;
    for (const Json& f : s["findings"]) out.push_back(f["area"].get<std::string>() + ": " + f["text"].get<std::string>());
    return out;
  }

  test::TempDir dir;
  std::int32_t project = 0, bill = 0;
};

// The template is written by one command and read by the other, so its example rows must pass the
// import's own checks. Running it twice shows that records already present are recognised and
// passed over silently, without findings.
TEST_F(TakeoverTest, TheTemplateAsItIsTakesOneOfEachAndASecondRunNothing) {
  const auto path = dir / "Take-over.XLSX";  // extensions compare in any case
  ok("download_takeover_template", {{"path", path.string()}});
  const Json first = run(path);
  EXPECT_EQ(counts(first), "1/1/1/1/1") << first.dump();
  EXPECT_TRUE(first["findings"].empty()) << first.dump();
  EXPECT_EQ(sql("SELECT no, cutoff, status, ipc_ref FROM periods WHERE project_id = 1"), "1|2026-01-31|paid|IPC-01");
  EXPECT_EQ(sql("SELECT ref, status FROM variations"), "VO-001|approved");
  EXPECT_EQ(sql("SELECT name, rating FROM subcontractors"), "Gulf Concrete Works|4");
  EXPECT_EQ(sql("SELECT kind FROM import_reports"), "takeover");

  const Json second = run(path);
  EXPECT_EQ(counts(second), "0/0/0/0/0") << second.dump();
  EXPECT_TRUE(second["findings"].empty()) << second.dump();
  // Each run stores a report, even one that creates nothing.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM import_reports"), "2");
}

// One workbook mixes good and bad rows in four sheets, to show that a refused row does not hold
// back its neighbours. The first sheet's name has odd case and surrounding blanks and is still
// found.
TEST_F(TakeoverTest, DatesAmountsRatingsAndRefusedRows) {
  const auto path = dir / "history.xlsx";
  const std::vector<TestCell> ipc_head = {std::string("IPC no."), std::string("Cut-off"), std::string("Status"),
                                          std::string("Gross")};
  const std::vector<TestCell> pay_head = {std::string("IPC no."), std::string("Payment date"), std::string("Amount")};
  const std::vector<TestCell> vo_head = {std::string("Ref."), std::string("Title"), std::string("Amount"),
                                         std::string("Status")};
  const std::vector<TestCell> pool_head = {std::string("Name"), std::string("Rating")};
  test::write_xlsx(path, {
      TestSheet{" ipc VALUATIONS ", {ipc_head,
                                     {std::string("A"), std::string("31/01/2026"), std::string("PAID"), 1000.0},
                                     {},  // a blank row does not count
                                     {std::string("B"), std::string("31/02/2026"), std::string(""), 10.0},
                                     {std::string("C"), 46081.0, std::string("certified"), 2000.0}}},
      TestSheet{"Payment register", {pay_head,
                                     {std::string("9"), std::string("2026-02-15"), std::string("5")},
                                     {std::string("A"), std::string("2026-02-15"), std::string("1,196,000")},
                                     {std::string("2"), std::string("2026-03-31"), 50.0}}},
      TestSheet{"Variation register", {vo_head,
                                       {std::string("VO-1"), std::string(""), std::string("100"), std::string("pending")},
                                       {std::string("VO-2"), std::string("Extra"), std::string("lots"), std::string("draft")}}},
      TestSheet{"Subcontractor pool", {pool_head,
                                       {std::string("Seven"), 7.0},
                                       {std::string("Minus"), -2.0},
                                       {std::string("Half"), 4.5},
                                       {std::string("Word"), std::string("four")}}},
  });
  const Json s = run(path);
  // Certificates A and C, two payments, VO-1 and all four subcontractors are created; the workbook
  // has no cost sheet.
  EXPECT_EQ(counts(s), "2/2/1/0/4") << s.dump();
  // Rows are numbered with the heading as 1 and blank rows left out, so B, on the fourth row of
  // its sheet, is reported as row 3. Its date has the right form but names a day that February
  // does not have.
  EXPECT_EQ(findings(s), (std::vector<std::string>{"IPC valuations, row 3: The cut-off is not a date.",
                                                   "Payment register, row 2: There is no IPC 9.",
                                                   "Variation register, row 3: Rate must be a number."}));
  // The serial 46081 is 2026-02-28; "A" keys the application it created, "2" an application's own number.
  EXPECT_EQ(sql("SELECT no, cutoff, status FROM periods ORDER BY no"), "1|2026-01-31|paid\n2|2026-02-28|certified");
  // The refused B uses up no number, so C becomes application 2 and receives the payment keyed
  // "2". Amounts are stored in cents, and the thousands commas are accepted: 1,196,000 becomes
  // 119600000.
  EXPECT_EQ(sql("SELECT p.no, y.amount_c FROM period_payments y JOIN periods p ON p.id = y.period_id ORDER BY p.no"),
            "1|119600000\n2|5000");
  // Without a title the reference titles the variation and describes its line; a row whose
  // amount does not read leaves no header behind.
  EXPECT_EQ(sql("SELECT v.ref, v.title, v.status, i.description FROM variations v "
                "JOIN variation_items i ON i.variation_id = v.id"),
            "VO-1|VO-1|pending|VO-1");
  // Ratings never cause a refusal here: 7 is lowered to 5, -2 raised to 0, and both 4.5 and a word
  // become 0.
  EXPECT_EQ(sql("SELECT name, rating FROM subcontractors ORDER BY name"), "Half|0\nMinus|0\nSeven|5\nWord|0");
}

// Follows imported certificates into the CVR, where their value has to appear although no bill can
// account for it.
TEST_F(TakeoverTest, TheCvrOfATakenOverProjectValuesTheCertificateItNames) {
  const auto path = dir / "history.xlsx";
  test::write_xlsx(path, {TestSheet{"IPC valuations",
                                    {{std::string("IPC no."), std::string("Cut-off"), std::string("Status"),
                                      std::string("Gross")},
                                     {std::string("1"), std::string("2026-10-31"), std::string("paid"), 8000.0},
                                     {std::string("2"), std::string("2026-11-30"), std::string("certified"), 20000.0}}}});
  EXPECT_EQ(counts(run(path)), "2/0/0/0/0");
  // This date is later than both cut-offs, and IPC 2, the later certificate, supplies the value.
  // The total is its gross of 20000.00 alone, not 28000.00 with IPC 1 added.
  const Json cvr = ok("get_cvr", {{"projectId", project}, {"cutoff", "2026-12-15"}});
  EXPECT_EQ(cvr["valueSource"], "IPC 2, cut-off 2026-11-30");
  EXPECT_EQ(cvr["total"]["value"], "20000.00");
  // Stops the test here if a row is missing, because the checks below index into both rows.
  ASSERT_EQ(cvr["rows"].size(), 2u) << cvr.dump();
  EXPECT_EQ(cvr["rows"][0]["value"], "0.00");  // the bill: a stored certificate carries no item values
  // This row belongs to no bill and carries the whole certificate, so the rows still add up to the
  // total.
  EXPECT_EQ(cvr["rows"][1]["billId"], nullptr);
  EXPECT_EQ(cvr["rows"][1]["label"], "Value certified outside the BOQ bills");
  EXPECT_EQ(cvr["rows"][1]["value"], "20000.00");
}

// The sheet has no IPC number column, so the cut-off alone has to identify the certificate,
// whichever way it is written.
TEST_F(TakeoverTest, ACutOffReadsTheSameAsTextSerialOrIsoDate) {
  const std::vector<TestCell> head = {std::string("Cut-off"), std::string("Gross")};
  // All three are the same day; the serial 46053 is 28 days before 46081, which stands for
  // 2026-02-28.
  const TestCell forms[] = {std::string("31/01/2026"), 46053.0, std::string("2026-01-31")};
  std::vector<std::string> made;
  for (const TestCell& cutoff : forms) {
    // The same file is overwritten on each pass while the project keeps what earlier passes
    // created.
    const auto path = dir / "ipc.xlsx";
    test::write_xlsx(path, {TestSheet{"IPC valuations", {head, {cutoff, 100.0}}}});
    const Json s = run(path);
    EXPECT_TRUE(s["findings"].empty()) << s.dump();
    made.push_back(counts(s));
  }
  // Only the first creates: the later two name the same cut-off.
  EXPECT_EQ(made, (std::vector<std::string>{"1/0/0/0/0", "0/0/0/0/0", "0/0/0/0/0"}));
  EXPECT_EQ(sql("SELECT cutoff FROM periods"), "2026-01-31");
}

// Both refusals come back as errors of the command, not as findings, and neither leaves a report
// behind.
TEST_F(TakeoverTest, AnUnreadableWorkbookOrAnOutsiderIsRefusedWhole) {
  const auto path = dir / "history.csv";
  test::write_file(path, "IPC no.,Cut-off\n1,2026-01-31\n");
  Json e = error("import_takeover", {{"projectId", project}, {"path", path.string()}});
  EXPECT_EQ(e["message"], "Cannot read the workbook: Cannot detect file format");
  sign_in(add_user("reader", {"estimator"}));
  // x.xlsx does not exist, yet the answer is "forbidden": permission is checked before the file is
  // opened.
  e = error("import_takeover", {{"projectId", project}, {"path", (dir / "x.xlsx").string()}});
  EXPECT_EQ(e["kind"], "forbidden") << e.dump();
  EXPECT_EQ(sql("SELECT COUNT(*) FROM import_reports"), "0");
}

}  // namespace
}  // namespace kv::testing
