// The register, notice and issue reports through build_report: the columns each
// register gives, the total row of money columns, the notice log and the open issues.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/boq_fixture.hpp"

namespace kv::testing {
namespace {

// Puts rows into a fresh project, then reads them back as the first block of a built report.
// Register rows go in through the save_register_row command, while notices and issues are written
// straight into their tables by SQL. SetUp has to make the project first, since report sends its
// id with an empty params object. Headings are compared through columns_of and whole rows through
// dump, so the order of cells counts as well as their content.
class RegisterReportsTest : public BoqTest {
 protected:
  void SetUp() override {
    BoqTest::SetUp();
    project = add_project();
  }
  Json report(const std::string& key) {
    return ok("build_report", {{"projectId", project}, {"key", key}, {"params", Json::object()}});
  }
  // Joins the columns in table order, so one string comparison covers label, kind and position
  // together. The separator is left out only while the result is still empty: a Ref. text column
  // followed by a Score number column gives "Ref.: text, Score: number".
  static std::string columns_of(const Json& table) {
    std::string out;
    for (const Json& c : table["columns"]) {
      out += (out.empty() ? "" : ", ") + c["label"].get<std::string>() + ": " + c["kind"].get<std::string>();
    }
    return out;
  }
  std::int32_t project = 0;
};

TEST_F(RegisterReportsTest, EachRegisterGivesItsColumns) {
  const std::pair<const char*, const char*> kCases[] = {
      {"reg_risk", "Ref.: text, Type: text, Description: text, Category: text, Owner: text, P (1-5): text, "
                   "I (1-5): text, Score: number, Impact value: money, Prob. %: pct, EMV: money, Status: text"},
      {"reg_claims", "Ref.: text, Event / claim: text, Clause: text, Event date: date, Notice date: date, "
                     "Time-bar: date, EOT claimed (d): number, EOT granted (d): number, Claimed: money, "
                     "Assessed: money, Agreed: money, Status: text"},
      {"reg_bonds", "Ref.: text, Type: text, Bank / insurer: text, Amount: money, Issued: date, Expiry: date, "
                    "Days to expiry: number, Status: text"},
      {"reg_tenders", "Ref.: text, Tender / project: text, Client: text, Consultant: text, Location: text, "
                      "Estimated value: money, Received: date, Closing: date, Days to close: number, "
                      "Bid / no-bid: text, Reason: text, Price submitted: money, Margin %: pct, Status: text"},
      {"reg_clarifications", "Ref.: text, Type: text, Subject / question: text, Raised: date, Answered: date, "
                             "Days open: number, Price impact: money, Status: text"},
      {"reg_dayworks", "Ref.: text, Date: date, Work done: text, Labour: money, Plant: money, Materials: money, "
                       "Add-on %: pct, Total: money, Signed by engineer: text, In IPC: text, Status: text"},
      {"reg_contra", "Ref.: text, Date: date, Subcontractor / supplier: text, Reason: text, Amount: money, "
                     "Deducted in: text, Status: text"},
      {"reg_commitments", "Ref.: text, Supplier / subcontractor: text, Description: text, Cost code: text, "
                          "Order date: date, Committed: money, Invoiced: money, Paid: money, Uninvoiced: money, "
                          "Status: text"},
      {"reg_priceadj", "Ref.: text, Period: text, Value of work: money, Labour base: number, Labour current: number, "
                       "Plant & fuel base: number, Plant & fuel current: number, Materials base: number, "
                       "Materials current: number, Factor Pn: number, Adjustment: money, Status: text"},
  };
  for (const auto& [key, columns] : kCases) {
    // Copied rather than bound by reference, because the reply is a temporary and a reference into
    // it would dangle after this statement.
    const Json table = report(key)["blocks"][0];
    EXPECT_EQ(columns_of(table), columns) << key;
    EXPECT_EQ(table["rows"].size(), 0u) << key;
    EXPECT_EQ(table["total"], nullptr) << key;  // no rows, no total
  }
}

TEST_F(RegisterReportsTest, RowsAndTheTotalOfMoneyColumns) {
  auto save = [&](const char* reg, const char* status, const Json& values) {
    // The project version is read again at each call, so a later save carries the number the
    // earlier one left. The ref is sent empty, yet the first row comes back as PA-001.
    ok("save_register_row", {{"projectId", project}, {"version", version(project)}, {"register", reg},
                             {"row", {{"ref", ""}, {"status", status}, {"values", values}}}});
  };
  save("priceadj", "Draft", {{"period", "Jan"}, {"value", "1000"}, {"lo", "100"}, {"ln", "110"}});
  save("priceadj", "Certified", {{"period", "Feb"}, {"value", "250.5"}});
  const Json table = report("reg_priceadj")["blocks"][0];
  ASSERT_EQ(table["rows"].size(), 2u);
  EXPECT_EQ(table["rows"][0][0], "PA-001");
  EXPECT_EQ(table["rows"][0][1], "Jan");
  EXPECT_EQ(table["rows"][0][11], "Draft");
  const Json view = ok("list_register", {{"projectId", project}, {"register", "priceadj"}});
  // The expected sums come from list_register, which ties the report to the register's own view.
  // Value of work sits at index 2 and adjustment at index 10; the seven number columns between
  // them stay blank because only money is summed.
  EXPECT_EQ(table["total"].dump(), Json::array({"Total", "", view["totals"]["value"], "", "", "", "", "", "", "",
                                                view["totals"]["adjustment"], ""}).dump());

  save("risk", "Open", {{"description", "Ground water"}, {"response", "Pump"}});
  const Json risk = report("reg_risk")["blocks"][0];
  EXPECT_EQ(risk["rows"][0][2], "Ground water");
  // The response saved above has no column here, so the row keeps the twelve cells of the reg_risk
  // heading.
  EXPECT_EQ(risk["rows"][0].size(), 12u);
}

TEST_F(RegisterReportsTest, NoticesAndOpenIssues) {
  EXPECT_EQ(report("notices")["blocks"][0]["rows"].size(), 0u);
  auto notice = [&](const char* no, const char* status, const char* event) {
    // The event placeholder has no quotes in the statement: a date brings its own, and a null
    // pointer becomes a bare SQL NULL instead of the text 'NULL'.
    sql(fmt::format("INSERT INTO notices (uuid, project_id, no, clause, date, event_date, recipient, subject, status, "
                    "created_at, updated_at) VALUES ('{0}', {1}, '{0}', '20.1', '2026-03-05', {2}, 'Engineer', "
                    "'Delay', '{3}', 'now', 'now')",
                    no, project, event ? fmt::format("'{}'", event) : "NULL", status));
  };
  notice("N-001", "draft", "2026-03-01");
  notice("N-002", "sent", nullptr);
  const Json notices = report("notices")["blocks"][0];
  ASSERT_EQ(notices["rows"].size(), 2u);
  // The sixth cell is the event date plus 28 days, so 2026-03-01 gives 2026-03-29. The seventh
  // stays empty for a draft although its date column holds 2026-03-05.
  EXPECT_EQ(notices["rows"][0].dump(), R"(["N-001","Delay","20.1","Engineer","2026-03-01","2026-03-29","","Draft"])");
  // Without an event date the day derived from it is blank too, and the sent status lets the
  // notice date appear.
  EXPECT_EQ(notices["rows"][1].dump(), R"(["N-002","Delay","20.1","Engineer","","","2026-03-05","Sent"])");
  EXPECT_EQ(notices["total"], nullptr);

  auto issue = [&](const char* key, const char* status) {
    sql(fmt::format("INSERT INTO issues (uuid, project_id, key, kind, level, title, detail, status, created_at, "
                    "updated_at) VALUES ('{0}', {1}, '{0}', 'k', 'bad', 'Title {0}', 'Detail', '{2}', "
                    "'2026-03-31T14:05:00+04:00', 'now')",
                    key, project, status));
  };
  issue("a", "open");
  issue("b", "assigned");
  issue("c", "resolved");
  issue("d", "closed");
  const Json issues = report("issues")["blocks"][0];
  // Resolved and closed issues drop out, leaving two of the four. The last cell keeps just the
  // date part of created_at.
  EXPECT_EQ(issues["rows"].dump(), R"([["bad","Title a","Detail","Open","","2026-03-31"],)"
                                   R"(["bad","Title b","Detail","Assigned","","2026-03-31"]])");
}

}  // namespace
}  // namespace kv::testing
