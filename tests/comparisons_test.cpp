// The forensic comparison of two applications and the consolidated BOQ of
// several projects, through the dispatcher.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/period_fixture.hpp"

namespace kv::testing {
namespace {

// Drives forensic_compare and consolidated_boq by name through the dispatcher and checks the JSON
// that comes back, where money and quantities travel as text. Each test starts from project P1
// with one bill and two priced items, then takes an application through claimed quantities,
// submit, approved quantities and certify, mostly with a second one after it. Helpers and tests
// share the ids that SetUp stores. Quantities and rates are stored times 10,000, so item 1.1 is 10
// at 5.00 and item 1.2 is 4 at 2.50. A sign-in holds for the calls that follow, so work needing
// the starting user's rights comes before it.
class ComparisonsTest : public PeriodTest {
 protected:
  void SetUp() override {
    PeriodTest::SetUp();
    project = add_valued_project("P1");
    bill = add_bill(project, "1");
    a = add_item(project, bill, {.ref = "1.1", .qty_s = 100000, .rate_s = 50000, .sort = 1});
    b = add_item(project, bill, {.ref = "1.2", .qty_s = 40000, .rate_s = 25000, .sort = 2});
  }

  // A member of `projects` holding exactly the given windows.
  std::int32_t member_with(const std::string& name, const std::vector<std::int32_t>& projects,
                           const std::vector<const char*>& windows) {
    // The name serves as user name and role key alike, and the role is looked up again by that key
    // below. Each call therefore needs a name that no role has yet, or the lookups would match
    // more than one role.
    std::int32_t id = add_user(name, {});
    for (std::int32_t p : projects) {
      sql(fmt::format("INSERT INTO project_members (project_id, user_id) VALUES ({}, {})", p, id));
    }
    sql(fmt::format("INSERT INTO roles (key, name, is_system, sort) VALUES ('{0}', '{0}', 0, 9)", name));
    // Each listed window gets read access and no more. A window left out gets no row at all, which
    // is what the permission refusal depends on.
    for (const char* w : windows) {
      sql(fmt::format("INSERT INTO role_modules (role_id, module, access) SELECT id, '{}', 'read' FROM roles "
                      "WHERE key = '{}'",
                      w, name));
    }
    sql(fmt::format("INSERT INTO user_roles (user_id, role_id) SELECT {}, id FROM roles WHERE key = '{}'", id, name));
    return id;
  }

  // Returns the whole Reply rather than its value, so a test can read the figures, the refusal
  // message or the status.
  Reply compare(std::int32_t x, std::int32_t y, bool certified) {
    return call("forensic_compare", {{"periodA", x}, {"periodB", y}, {"certified", certified}});
  }

  std::int32_t project = 0, bill = 0, a = 0, b = 0;
};

TEST_F(ComparisonsTest, ForensicListsChangedItemsOnTheChosenBasis) {
  std::int32_t first = started(project, "2026-01-31");
  quantities(first, Json::array({edit(a, "sub", "qty", "2"), edit(b, "sub", "qty", "4")}));
  transition(first, "submit", "2026-02-02");
  quantities(first, Json::array({edit(a, "appr", "qty", "2"), edit(b, "appr", "qty", "4")}));
  transition(first, "certify", "2026-02-10");
  std::int32_t second = started(project, "2026-02-28");
  // Only item 1.1 is edited. Item 1.2 keeps its 4 from the first application, so it makes no row
  // yet still adds 10.00 to totalB: 15.00 + 10.00 = 25.00.
  quantities(second, Json::array({edit(a, "sub", "qty", "3")}));

  Json applied = compare(first, second, false).value;
  EXPECT_EQ(applied["labelA"], "No. 1 (2026-01-31)");
  EXPECT_EQ(applied["labelB"], "No. 2 (2026-02-28)");
  ASSERT_EQ(applied["rows"].size(), 1u) << applied.dump();
  // rateA is filled in from the answer itself, so this comparison requires rateB to equal rateA
  // but leaves the text of the rate open. The other members are pinned: 2 x 5.00 = 10.00 against 3
  // x 5.00 = 15.00.
  EXPECT_EQ(applied["rows"][0], (Json{{"itemId", a},        {"ref", "1.1"},       {"description", "Item"},
                                      {"qtyA", "2"},        {"qtyB", "3"},        {"qtyChange", "1"},
                                      {"rateA", applied["rows"][0]["rateA"]},     {"rateB", applied["rows"][0]["rateA"]},
                                      {"valueA", "10.00"},  {"valueB", "15.00"},  {"valueChange", "5.00"}}));
  EXPECT_EQ(applied["totalA"], "20.00");
  EXPECT_EQ(applied["totalB"], "25.00");
  EXPECT_EQ(applied["totalChange"], "5.00");
  // The second application has claimed quantities only, so on the certified basis both sides stand
  // at 2 and 4 and nothing differs.
  Json certified = compare(first, second, true).value;
  EXPECT_EQ(certified["rows"], Json::array()) << "the certified quantities did not move";
  EXPECT_EQ(certified["totalChange"], "0.00");
  Json same = compare(second, second, false).value;
  EXPECT_EQ(same["rows"], Json::array());
  EXPECT_EQ(same["totalA"], same["totalB"]);
}

TEST_F(ComparisonsTest, ForensicPassesOverHeadingsAndItemsOfDeletedBills) {
  const std::int32_t heading = add_item(project, bill, {.ref = "H", .sort = 3, .summary = true});
  const std::int32_t child =
      add_item(project, bill, {.ref = "H.1", .qty_s = 10000, .rate_s = 100, .parent = heading, .sort = 4});
  const std::int32_t gone_bill = add_bill(project, "2");
  const std::int32_t gone = add_item(project, gone_bill, {.ref = "2.1", .qty_s = 10000, .rate_s = 10000, .sort = 1});
  std::int32_t first = started(project, "2026-01-31");
  quantities(first, Json::array({edit(a, "sub", "qty", "2"), edit(gone, "sub", "qty", "1")}));
  transition(first, "submit", "2026-02-02");
  std::int32_t second = started(project, "2026-02-28");
  quantities(second, Json::array({edit(a, "sub", "qty", "0"), edit(child, "sub", "qty", "0.5")}));
  // The bill is deleted after its item was claimed in the first application. That claim of 1 x
  // 1.00 must vanish from both the rows and totalA, which is why the total below is 10.00 and not
  // 11.00.
  sql(fmt::format("UPDATE bills SET deleted_at = 'now' WHERE id = {}", gone_bill));

  Json view = compare(first, second, false).value;
  // Item 1.1 fell from 2 to 0 and H.1 rose from nothing to 0.5, so both are changes. The heading H
  // has no row of its own.
  ASSERT_EQ(view["rows"].size(), 2u) << view.dump();
  EXPECT_EQ(view["rows"][0]["ref"], "1.1");
  EXPECT_EQ(view["rows"][1]["ref"], "H.1");
  EXPECT_EQ(view["rows"][1]["valueB"], "0.01") << "0.5 x 0.01 rounds half away from zero";
  EXPECT_EQ(view["totalA"], "10.00");
  EXPECT_EQ(view["totalB"], "0.01");
}

TEST_F(ComparisonsTest, ForensicRefusalsComeInOrder) {
  std::int32_t first = started(project, "2026-01-31");
  std::int32_t elsewhere_project = add_valued_project("P2");
  std::int32_t elsewhere = started(elsewhere_project, "2026-01-31");
  EXPECT_EQ(compare(first, 999, false).value["message"], "Payment application not found.");
  sign_in(member_with("reader", {project, elsewhere_project}, {"payment_applications", "projects"}));
  EXPECT_EQ(compare(first, elsewhere, false).value["message"], "Compare two applications of the same project.");
  // An application compared with itself passes the same-project check, so this call shows that a
  // reader without any further window is let in.
  EXPECT_EQ(compare(first, first, false).status, Reply::Status::Ok) << "the applications' read access is all it asks";
  sign_in(member_with("no_applications", {project}, {"projects", "health_check"}));
  EXPECT_EQ(compare(first, first, false).value["message"], "You do not have permission to do this.");
  sign_in(member_with("outsider", {elsewhere_project}, {"payment_applications", "projects"}));
  EXPECT_EQ(compare(first, first, false).value["message"], "You are not a member of this project.");
}

TEST_F(ComparisonsTest, ConsolidatedBillsOfSeveralProjectsWithTotalsPerCurrency) {
  // One unit at 10.00 marked as a variation. It must land in the variations column and stay out of
  // the original sum of 50.00 + 10.00 = 60.00.
  std::int32_t vo = add_item(project, bill, {.ref = "V1", .qty_s = 10000, .rate_s = 100000, .sort = 3, .variation = 1});
  (void)vo;
  std::int32_t first = started(project, "2026-01-31");
  quantities(first, Json::array({edit(a, "sub", "qty", "2")}));
  transition(first, "submit", "2026-02-02");
  quantities(first, Json::array({edit(a, "appr", "qty", "2")}));
  transition(first, "certify", "2026-02-10");
  started(project, "2026-02-28");  // a draft after it is passed over

  std::int32_t usd = add_valued_project("P0");
  sql(fmt::format("UPDATE projects SET currency = 'USD' WHERE id = {}", usd));
  sql(fmt::format("UPDATE projects SET currency = 'EUR' WHERE id = {}", project));
  std::int32_t usd_bill = add_bill(usd, "A");
  add_item(usd, usd_bill, {.ref = "A1", .qty_s = 10000, .rate_s = 4000000, .sort = 1});

  Json view = ok("consolidated_boq", {{"projectIds", {usd, project}}});
  // For P1 the revised sum is 60.00 + 10.00 = 70.00 and the certified sum 2 x 5.00 = 10.00. The
  // percentage is 10 / 70 = 14.28..., given to one decimal as 14.3. P0 has no application, so it
  // shows 0.
  EXPECT_EQ(view["rows"], (Json::array({Json{{"project", "P0"}, {"currency", "USD"}, {"bill", "A Bill A"},
                                             {"original", "400.00"}, {"variations", "0.00"}, {"revised", "400.00"},
                                             {"certified", "0.00"}, {"certifiedPct", "0"}},
                                        Json{{"project", "P1"}, {"currency", "EUR"}, {"bill", "1 Bill 1"},
                                             {"original", "60.00"}, {"variations", "10.00"}, {"revised", "70.00"},
                                             {"certified", "10.00"}, {"certifiedPct", "14.3"}}})));
  // EUR comes before USD although the USD project was asked for first and has the first row, so
  // the totals do not follow the order of the rows.
  EXPECT_EQ(view["totals"][0]["currency"], "EUR");
  EXPECT_EQ(view["totals"][0]["project"], "Total");
  EXPECT_EQ(view["totals"][0]["bill"], "");
  EXPECT_EQ(view["totals"][1]["currency"], "USD");
  // A project listed twice is counted twice: 2 x 70.00.
  EXPECT_EQ(ok("consolidated_boq", {{"projectIds", {project, project}}})["totals"][0]["revised"], "140.00");
  EXPECT_EQ(ok("consolidated_boq", {{"projectIds", Json::array()}}), (Json{{"rows", Json::array()}, {"totals", Json::array()}}));

  EXPECT_EQ(error("consolidated_boq", {{"projectIds", {project, 999}}})["message"], "Not found.");
  sign_in(member_with("estimator2", {project}, {"boq", "payment_applications", "projects"}));
  // The same unknown id answered "Not found." to the earlier user. Someone outside it is told
  // about membership instead, so the reply does not reveal whether the project exists.
  EXPECT_EQ(error("consolidated_boq", {{"projectIds", {999}}})["message"], "You are not a member of this project.");
  EXPECT_EQ(ok("consolidated_boq", {{"projectIds", {project}}})["rows"].size(), 1u);
}

}  // namespace
}  // namespace kv::testing
