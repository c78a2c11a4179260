// Where a screen shows a certificate's total it shows the certificate's own
// figure, and the dashboard's cost card reads on one basis and names it.
// Through the dispatcher.
#include <gtest/gtest.h>

#include "support/period_fixture.hpp"

namespace kv::testing {
namespace {

// Three items whose values each round up: the bill adds 10.01 three times,
// the certificate rounds the whole 30.015 once.
class CertificateTotalsTest : public PeriodTest {
 protected:
  void SetUp() override {
    PeriodTest::SetUp();
    project = add_valued_project();
    const std::int32_t bill = add_bill(project, "1");
    for (int i = 1; i <= 3; ++i) {
      items.push_back(
          add_item(project, bill, {.ref = "1." + std::to_string(i), .qty_s = 10000, .rate_s = 100050, .sort = i}));
    }
    ipc = started(project, "2025-01-31");
    Json edits = Json::array();
    for (std::int32_t item : items) edits.push_back(edit(item, "sub", "qty", "1"));
    quantities(ipc, edits);
    transition(ipc, "submit", "2025-02-03");
    transition(ipc, "certify", "2025-02-20");
  }
  std::int32_t project = 0, ipc = 0;
  std::vector<std::int32_t> items;
};

TEST_F(CertificateTotalsTest, ScreensShowTheCertificatesOwnTotal) {
  const Json summary = detail(ipc)["summary"];
  EXPECT_EQ(summary["grossCertified"], "30.02");
  const Json cvr = ok("get_cvr", {{"projectId", project}, {"cutoff", "2025-02-28"}});
  EXPECT_EQ(cvr["rows"][0]["applied"], "30.03");
  EXPECT_EQ(cvr["total"]["applied"], summary["grossApplied"]);
  EXPECT_EQ(cvr["total"]["value"], summary["grossCertified"]);
  EXPECT_EQ(cvr["total"]["margin"], "30.02");

  const Json consolidated = ok("consolidated_boq", {{"projectIds", {project}}});
  EXPECT_EQ(consolidated["rows"][0]["certified"], "30.03");
  EXPECT_EQ(consolidated["totals"][0]["certified"], "30.02");

  // A cost in the cut-off's month both before and after a mid-month cut-off:
  // the card's CPI is its own value over its own cost, not the month's.
  for (const char* date : {"2025-02-10", "2025-02-20"}) {
    sql(fmt::format("INSERT INTO expenses (uuid, project_id, item_id, date, actual_c, created_at, updated_at) "
                    "VALUES ('{}', {}, {}, '{}', 1501, 'now', 'now')",
                    std::string("E") + date, project, items[0], date));
  }
  const Json dashboard = ok("get_dashboard", {{"projectIds", {project}}, {"cutoff", "2025-02-15"}});
  Json card;
  for (const Json& section : dashboard["sections"])
    if (section["key"] == "cost") card = section["blocks"][0]["pairs"];
  EXPECT_EQ(card[0], (Json{"Value (certified)", "30.02"}));
  EXPECT_EQ(card[1], (Json{"Cost to date", "15.01"}));
  EXPECT_EQ(card[4], (Json{"CPI", "2"}));
  EXPECT_EQ(card[6], (Json{"Basis", "Value certified by IPC 1, cut-off 2025-01-31; cost to 2025-02-15; "
                                    "CPI = value \u00f7 cost"}));
}

TEST_F(CertificateTotalsTest, EarnedValueCountsOnlyWhatHasBeenCertified) {
  const std::int32_t next = started(project, "2025-02-28");
  quantities(next, Json::array({edit(items[0], "sub", "qty", "2")}));
  transition(next, "submit", "2025-03-03");
  ASSERT_EQ(detail(next)["summary"]["grossCertified"], "40.02");  // the claim, not yet certified
  const Json rows = ok("get_earned_value", {{"projectId", project}})["rows"];
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["month"], "2025-01");
  EXPECT_EQ(rows[0]["ev"], "30.02");
  transition(next, "certify", "2025-03-10");
  EXPECT_EQ(ok("get_earned_value", {{"projectId", project}})["rows"].back()["ev"], "40.02");
}

}  // namespace
}  // namespace kv::testing
