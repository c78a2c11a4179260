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

// The first table of the dashboard's section `key`.
Json dashboard_table(const Json& dashboard, const char* key) {
  for (const Json& section : dashboard["sections"])
    if (section["key"] == key) return section["blocks"][0];
  return Json();
}

TEST_F(CertificateTotalsTest, TheCentsBeyondTheBillsStandInOneRowNamedAlikeOnEveryPage) {
  // The cents of rounding, named as what they are.
  const char* kOutside = "Rounding of certified amounts";
  // The CVR: the bill's rows add 30.03, the certificate's own figure is 30.02.
  const Json cvr = ok("get_cvr", {{"projectId", project}, {"cutoff", "2025-02-28"}});
  ASSERT_EQ(cvr["rows"].size(), 2u);
  const Json& rest = cvr["rows"][1];
  EXPECT_EQ(rest["label"], kOutside);
  EXPECT_EQ(rest["value"], "-0.01");
  EXPECT_EQ(rest["applied"], "-0.01");
  EXPECT_EQ(rest["finalValue"], "0.00");
  EXPECT_EQ(rest["marginPct"], "");  // value only: no share of anything
  EXPECT_EQ(rest["forecastMarginPct"], "");
  EXPECT_EQ(cvr["total"]["applied"], "30.02");
  EXPECT_EQ(cvr["total"]["value"], "30.02");
  // Final values are the BOQ's whatever the cut-off: before the certificate too.
  EXPECT_EQ(cvr["total"]["finalValue"], "30.03");
  EXPECT_EQ(ok("get_cvr", {{"projectId", project}, {"cutoff", "2025-01-15"}})["total"]["finalValue"], "30.03");

  const Json consolidated = ok("consolidated_boq", {{"projectIds", {project}}});
  ASSERT_EQ(consolidated["rows"].size(), 2u);
  EXPECT_EQ(consolidated["rows"][1]["bill"], kOutside);
  EXPECT_EQ(consolidated["rows"][1]["certified"], "-0.01");
  EXPECT_EQ(consolidated["rows"][1]["revised"], "0.00");
  EXPECT_EQ(consolidated["totals"][0]["certified"], "30.02");
  EXPECT_EQ(consolidated["totals"][0]["revised"], "30.03");

  const Json by_bill = dashboard_table(ok("get_dashboard", {{"projectIds", {project}}, {"cutoff", "2025-02-28"}}),
                                       "by_bill");
  ASSERT_EQ(by_bill["rows"].size(), 2u) << by_bill.dump();
  EXPECT_EQ(by_bill["rows"][1], (Json{kOutside, "0.00", "-0.01", ""}));
  EXPECT_EQ(by_bill["total"], (Json{"Total", "30.03", "30.02", ""}));

  // The forensic comparison's totals are the certificates' own value of the items.
  const Json forensic = ok("forensic_compare", {{"periodA", ipc}, {"periodB", ipc}, {"certified", true}});
  EXPECT_EQ(forensic["totalA"], "30.02");
  EXPECT_EQ(forensic["totalB"], "30.02");
  EXPECT_EQ(forensic["totalChange"], "0.00");
  ASSERT_EQ(forensic["rows"].size(), 1u);
  EXPECT_EQ(forensic["rows"][0]["description"], kOutside);
  EXPECT_EQ(forensic["rows"][0]["valueA"], "-0.01");
  EXPECT_EQ(forensic["rows"][0]["valueChange"], "0.00");

  // Every item changed: on both bases the rows, the cents among them, add up to the totals.
  const std::int32_t next = started(project, "2025-02-28");
  Json edits = Json::array();
  for (std::int32_t item : items) edits.push_back(edit(item, "sub", "qty", "3"));
  quantities(next, edits);
  transition(next, "submit", "2025-03-03");
  transition(next, "certify", "2025-03-20");
  for (bool certified : {true, false}) {
    const Json f = ok("forensic_compare", {{"periodA", ipc}, {"periodB", next}, {"certified", certified}});
    ASSERT_EQ(f["rows"].size(), 4u) << f.dump();
    EXPECT_EQ(f["rows"][3]["description"], kOutside);
    for (const char* side : {"A", "B", "Change"}) {
      Decimal sum;
      for (const Json& row : f["rows"]) sum += *parse_decimal(row[std::string("value") + side].get<std::string>());
      EXPECT_EQ(decimal_text_2dp(sum), f[std::string("total") + side]) << side << " " << certified;
    }
  }
}

TEST_F(CertificateTotalsTest, ValueCertifiedOutsideTheBillsIsValueOnly) {
  // A taken-over project: one bill of 590,420.00, an approved variation of
  // 12,500.00, and a past certificate of 45,000.00.
  const std::int32_t taken = add_valued_project("P2");
  const std::int32_t bill = add_bill(taken, "1");
  add_item(taken, bill, {.ref = "1.1", .qty_s = 10000, .rate_s = 5904200000, .sort = 1});
  const std::int32_t vo = ok("save_variation", {{"projectId", taken}, {"version", version(taken)},
                                                {"header", {{"id", nullptr}, {"ref", "VO-1"}, {"title", "Extra"},
                                                            {"reason", ""}, {"date", "2024-11-01"},
                                                            {"integration", "separate"}, {"billId", nullptr}}}})
                              .get<std::int32_t>();
  ok("save_vo_line", {{"variationId", vo}, {"version", version(taken)},
                      {"line", {{"id", nullptr}, {"boqItemId", nullptr}, {"description", "Extra"}, {"unit", "item"},
                                {"qty", "1"}, {"rate", "12500"}, {"mode", "add"}}}});
  for (const char* action : {"submit", "approve"}) {
    ok("transition_vo", {{"id", vo}, {"version", version(taken)}, {"action", action}, {"on", nullptr}});
  }
  const Json hist = {{"wd", "45000"}, {"vo", "0"}, {"claims", "0"}, {"mos", "0"}, {"gross", "45000"},
                     {"ret", "0"},    {"adv", "0"}, {"ded", "0"},    {"net", nullptr}, {"vat", nullptr}};
  ok("add_history_period", {{"projectId", taken}, {"version", version(taken)}, {"cutoff", "2024-12-31"},
                            {"status", "certified"}, {"certifiedAt", nullptr}, {"ipcRef", "IPC 2"}, {"hist", hist}});
  const Json cvr = ok("get_cvr", {{"projectId", taken}, {"cutoff", "2025-01-31"}});
  const Json& outside = cvr["rows"].back();
  EXPECT_EQ(outside["label"], "Value certified outside the BOQ bills");
  EXPECT_EQ(outside["value"], "45000.00");
  EXPECT_EQ(outside["finalValue"], "0.00");
  EXPECT_EQ(outside["forecastMargin"], "0.00");
  EXPECT_EQ(cvr["total"]["value"], "45000.00");
  EXPECT_EQ(cvr["total"]["finalValue"], "602920.00");

  // Materials on site of an ordinary application are value only too.
  const std::int32_t next = started(taken, "2025-01-31");
  values(next, {{"mos", "5000"}});
  transition(next, "submit", "2025-02-03");
  transition(next, "certify", "2025-02-20");
  const Json later = ok("get_cvr", {{"projectId", taken}, {"cutoff", "2025-02-28"}});
  EXPECT_EQ(later["total"]["value"], "5000.00");
  EXPECT_EQ(later["total"]["finalValue"], "602920.00");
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
