// Cost control through the dispatcher: the CVR and the cost report of one
// small project, the thresholds and the issue register with its refresh.
#include <gtest/gtest.h>

#include "support/period_fixture.hpp"

namespace kv::testing {
namespace {

class ControlTest : public PeriodTest {
 protected:
  void SetUp() override {
    PeriodTest::SetUp();
    project = add_valued_project();
    works = add_bill(project, "1", 1);
    extras = add_bill(project, "2", 2);
    sql(fmt::format("UPDATE bills SET name = 'Works' WHERE id = {}", works));
    sql(fmt::format("UPDATE bills SET name = 'Extras' WHERE id = {}", extras));
    i1 = add_item(project, works, {.ref = "1.1", .qty_s = 1000000, .rate_s = 500000, .sort = 1});
    i2 = add_item(project, extras, {.ref = "2.1", .qty_s = 70000, .rate_s = 10000, .sort = 2});
    sql(fmt::format("UPDATE boq_items SET budget_c = 300000 WHERE id = {}", i1));

    // The first application is certified at 20 and 3, giving a value of 1000.00 + 3.00. Approved
    // quantities are entered after submit and before certify.
    ipc1 = started(project, "2025-01-31");
    quantities(ipc1, Json::array({edit(i1, "sub", "qty", "20"), edit(i2, "sub", "qty", "3")}));
    transition(ipc1, "submit", "2025-02-01");
    quantities(ipc1, Json::array({edit(i1, "appr", "qty", "20"), edit(i2, "appr", "qty", "3")}));
    transition(ipc1, "certify", "2025-02-10");
    // Left as a draft. Its quantities are cumulative, so the applied sum becomes 30 x 50.00 + 5 x
    // 1.00 = 1505.00 while the certified value stays at 1003.00.
    ipa2 = started(project, "2025-02-28");
    quantities(ipa2, Json::array({edit(i1, "sub", "qty", "30"), edit(i2, "sub", "qty", "5")}));

    // At a cut-off of 2025-03-31 only approved and paid expenses count, the cut-off day included:
    // 830.00 - 30.00 = 800.00 for Works. The three amounts of 999.00 are a draft, a rejected one
    // and one dated a day too late, so any of them slipping in shows at once.
    expense(i1, "2025-03-01", 83000, "approved");
    expense(i1, "2025-03-31", -3000, "paid");
    expense(i1, "2025-03-02", 99900, "draft");
    expense(i1, "2025-03-03", 99900, "rejected");
    expense(i1, "2025-04-01", 99900, "approved");
    expense(i2, "2025-03-05", 200, "approved");
    expense(std::nullopt, "2025-03-06", 15000, "approved");
  }

  // A missing item is written as NULL, which makes the expense an unallocated cost. Amounts are in
  // cents.
  void expense(std::optional<std::int32_t> item, const char* date, std::int64_t cents, const char* status,
               const char* category = "other") {
    sql(fmt::format("INSERT INTO expenses (uuid, project_id, item_id, cost_category, date, actual_c, status, "
                    "created_at, updated_at) VALUES ('{}', {}, {}, '{}', '{}', {}, '{}', 'now', 'now')",
                    new_ulid(), project, item ? std::to_string(*item) : "NULL", category, date, cents, status));
  }

  // The data text goes between single quotes in the SQL, so it must not contain one itself.
  void commitment(const std::string& data, const std::string& status = "Open") {
    sql(fmt::format("INSERT INTO register_rows (uuid, project_id, register, ref, data, status, created_at, "
                    "updated_at) VALUES ('{}', {}, 'commitments', 'PO', '{}', '{}', 'now', 'now')",
                    new_ulid(), project, data, status));
  }

  Json cvr(const Json& cutoff) { return ok("get_cvr", {{"projectId", project}, {"cutoff", cutoff}}); }
  Json report(const char* group, const Json& cutoff = "2025-03-31") {
    return ok("get_cost_report", {{"projectId", project}, {"cutoff", cutoff}, {"group", group}});
  }
  Json refresh() { return ok("refresh_issues", {{"projectId", project}}); }
  Json issues() { return ok("list_issues", {{"projectId", project}}); }
  // Gives back null when the update is accepted and the error object when it is refused, so one
  // helper serves both kinds of check.
  Json update(std::int32_t id, const char* status, const Json& assignee, const char* note = "") {
    return call("update_issue", {{"id", id}, {"status", status}, {"assigneeId", assignee}, {"note", note}}).value;
  }
  // Times are reduced to 0 or 1, whether the issue has a closing time and whether it is untouched
  // since it was created, so the expected text does not depend on the clock.
  std::string issue_rows() {
    return sql("SELECT key, kind, level, title, detail, status, coalesce(assignee_id, ''), "
               "coalesce(closed_at, '') <> '', created_at = updated_at FROM issues ORDER BY key");
  }

  // Reading each figure as a string throws if it arrives as a JSON number, so this also holds the
  // replies to money as text. Only the budget may be null here.
  static std::string figures(const Json& row) {
    return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", row["label"].get<std::string>(),
                       row["applied"].get<std::string>(), row["value"].get<std::string>(),
                       row["cost"].get<std::string>(), row["margin"].get<std::string>(),
                       row["marginPct"].get<std::string>(), row["budget"].is_null() ? "null" : row["budget"].get<std::string>(),
                       row["finalValue"].get<std::string>(), row["costToComplete"].get<std::string>(),
                       row["forecastCost"].get<std::string>(), row["forecastMargin"].get<std::string>(),
                       row["forecastMarginPct"].get<std::string>());
  }
  static std::string line(const Json& row) {
    auto text = [](const Json& v) { return v.is_null() ? std::string("null") : v.get<std::string>(); };
    return fmt::format("{}|{}|{}|{}|{}|{}|{}", row["label"].get<std::string>(), text(row["budget"]),
                       text(row["committed"]), text(row["actual"]), text(row["forecast"]), text(row["variance"]),
                       text(row["spentPct"]));
  }

  std::int32_t project = 0, works = 0, extras = 0, i1 = 0, i2 = 0, ipc1 = 0, ipa2 = 0;
};

TEST_F(ControlTest, CvrValuesTheCertificateAndCostsAtTheCutoff) {
  Json v = cvr(" 2025-03-31 ");
  EXPECT_EQ(v["cutoff"], "2025-03-31");
  EXPECT_EQ(v["valueSource"], "IPC 1, cut-off 2025-01-31");
  ASSERT_EQ(v["rows"].size(), 3u);
  EXPECT_EQ(v["rows"][0]["billId"], works);
  // With a budget the cost to complete is what is left of it: 3000.00 - 800.00 = 2200.00. The
  // forecast margin is then 5000.00 - 3000.00 = 2000.00, or 40 % of the final value.
  EXPECT_EQ(figures(v["rows"][0]), "1 Works|1500.00|1000.00|800.00|200.00|20|3000.00|5000.00|2200.00|3000.00|2000.00|40");
  // Without a budget the cost so far is scaled to the remaining value: 2.00 / 3.00 x (7.00 - 3.00)
  // = 2.67. The forecast is 4.67 and its margin 2.33 / 7.00 = 33.29 %.
  EXPECT_EQ(figures(v["rows"][1]), "2 Extras|5.00|3.00|2.00|1.00|33.33|null|7.00|2.67|4.67|2.33|33.29");
  // Unallocated costs carry a budget equal to the cost itself, so nothing remains to complete.
  // That 150.00 enters the total budget of 3150.00, while the null of Extras is left out.
  EXPECT_EQ(figures(v["rows"][2]),
            "Costs not allocated to a BOQ item|0.00|0.00|150.00|-150.00|0|150.00|0.00|0.00|150.00|-150.00|0");
  EXPECT_EQ(v["rows"][2]["billId"], nullptr);
  EXPECT_EQ(figures(v["total"]), "Total|1505.00|1003.00|952.00|51.00|5.08|3150.00|5007.00|2202.67|3154.67|1852.33|36.99");

  // Before the certificate: nothing valued, no source, and costs only up to the day.
  Json early = cvr("2025-01-30");
  EXPECT_EQ(early["valueSource"], nullptr);
  EXPECT_EQ(early["total"]["applied"], "0.00");
  EXPECT_EQ(early["rows"][1]["costToComplete"], "0.00");
  // Cost booked to an item that is no longer live moves to the unallocated line.
  sql(fmt::format("UPDATE boq_items SET deleted_at = 'now' WHERE id = {}", i2));
  // The 2.00 spent on the deleted item joins the 150.00, so the cost is moved and not lost.
  EXPECT_EQ(cvr("2025-03-31")["rows"][2]["cost"], "152.00");
}

TEST_F(ControlTest, CostReportByBillAndByCategory) {
  // Codes match a bill by its number or its name, ignoring case and outer spaces, so the first two
  // rows give Works 3500.00. The cancelled row and the one ordered after the cut-off are dropped.
  // A missing or unreadable order date does not exclude a row, so "zz" still counts its 100.00 as
  // unmatched.
  commitment(R"({"cost_code":" 1 ","committed":"2,500","order_date":"2025-03-01"})");
  commitment(R"({"cost_code":"WORKS","committed":"1000"})");
  commitment(R"({"cost_code":"1","committed":"777"})", "Cancelled");
  commitment(R"({"cost_code":"1","committed":"555","order_date":"2025-04-01"})");
  commitment(R"({"cost_code":"zz","committed":"100","order_date":"bad"})");
  commitment(R"({"cost_code":"1","committed":5})");  // not an object of texts: counts 0

  Json r = report("bill");
  EXPECT_EQ(r["group"], "bill");
  ASSERT_EQ(r["rows"].size(), 4u);
  // The forecast is the largest of budget, committed and actual, here 3500.00, so the variance is
  // 3000.00 - 3500.00 = -500.00. Spent is 800.00 / 3000.00 = 26.67 %.
  EXPECT_EQ(line(r["rows"][0]), "1 Works|3000.00|3500.00|800.00|3500.00|-500.00|26.67");
  EXPECT_EQ(line(r["rows"][1]), "2 Extras|0.00|0.00|2.00|2.00|-2.00|0");
  EXPECT_EQ(line(r["rows"][2]), "Costs not allocated to a BOQ item|0.00|0.00|150.00|150.00|-150.00|0");
  EXPECT_EQ(line(r["rows"][3]), "Commitments without a matching cost code|0.00|100.00|0.00|100.00|-100.00|0");
  // The total adds up the forecasts of the lines, 3500.00 + 2.00 + 150.00 + 100.00 = 3752.00.
  // Taking the largest of the total columns would give only 3600.00.
  EXPECT_EQ(line(r["total"]), "Total|3000.00|3600.00|952.00|3752.00|-752.00|31.73");

  // Added after the bill report has been checked, because these rows would change its figures.
  expense(std::nullopt, "2025-03-07", 4000, "approved", "labour");
  commitment(R"({"cost_code":"LABOUR","committed":"60"})");
  Json c = report("category");
  ASSERT_EQ(c["rows"].size(), 6u);
  // Categories have no budget, so budget, variance and percentage are null and not zero. The
  // commitment matches "Labour" whatever its case.
  EXPECT_EQ(line(c["rows"][0]), "Labour|null|60.00|40.00|60.00|null|null");
  EXPECT_EQ(line(c["rows"][4]), "Other|null|0.00|952.00|952.00|null|null");
  // The codes that name bills match no category: 2500.00 + 1000.00 + 100.00.
  EXPECT_EQ(line(c["rows"][5]), "Commitments without a matching cost code|null|3600.00|0.00|3600.00|null|null");
  EXPECT_EQ(line(c["total"]), "Total|null|3660.00|992.00|4612.00|null|null");

  // The group must match exactly, so a capital letter, a plural and an empty text are all refused.
  for (const char* group : {"Bill", "bills", ""}) {
    EXPECT_EQ(error("get_cost_report", {{"projectId", project}, {"group", group}})["message"],
              "Group the cost report by bill or by cost category.");
  }
  EXPECT_EQ(error("get_cost_report", {{"projectId", project}, {"cutoff", "2026-02-30"}, {"group", "bill"}})["message"],
            "The cut-off must be a date (YYYY-MM-DD).");
}

TEST_F(ControlTest, ViewsCheckAccessFirst) {
  std::int32_t site = add_user("site", {"site"});
  sql(fmt::format("INSERT INTO project_members (project_id, user_id) VALUES ({}, {})", project, site));
  std::int32_t cost = add_user("cost", {"cost"});
  sign_in(site);
  // The cut-off is invalid too, yet the answer is about permission. The next check does the same
  // with a bad group and a missing membership.
  EXPECT_EQ(error("get_cvr", {{"projectId", project}, {"cutoff", "bad"}})["kind"], "forbidden");
  sign_in(cost);  // a cost controller outside the project
  EXPECT_EQ(error("get_cost_report", {{"projectId", project}, {"group", "x"}})["message"],
            "You are not a member of this project.");
  sql(fmt::format("INSERT INTO project_members (project_id, user_id) VALUES ({}, {})", project, cost));
  // Five rows, one for each category: the line for unmatched commitments appears only when there
  // are some.
  EXPECT_EQ(report("category")["rows"].size(), 5u);
}

TEST_F(ControlTest, TheSeededCostControllerOpensTheCvrAndTheCurvesOfItsProjects) {
  // This local hides the fixture's helper of the same name, so the command is written out again
  // for the second user below.
  const Json cvr = ok("get_cvr", {{"projectId", project}, {"cutoff", "2025-03-31"}});
  const Json curves = ok("get_earned_value", {{"projectId", project}});
  const std::int32_t cost = add_user("cost", {"cost"});
  sql(fmt::format("INSERT INTO project_members (project_id, user_id) VALUES ({}, {})", project, cost));
  sign_in(cost);
  EXPECT_EQ(ok("get_cvr", {{"projectId", project}, {"cutoff", "2025-03-31"}}), cvr);
  EXPECT_EQ(ok("get_earned_value", {{"projectId", project}}), curves);
  EXPECT_EQ(sql("SELECT access FROM role_modules WHERE role_id = 6 AND module = 'payment_applications'"), "read");
}

TEST_F(ControlTest, ThresholdsReadWithDefaultsAndSaveKeepingOtherMembers) {
  auto stored = [&] { return sql(fmt::format("SELECT thresholds FROM project_settings WHERE project_id = {}", project)); };
  auto read = [&] { return ok("get_thresholds", {{"projectId", project}}).dump(); };
  EXPECT_EQ(read(), R"({"cpi":"0.95","spi":"0.9","voAge":60,"noticeDays":28})");
  // A stored value of the wrong type falls back to its default: true for spi, and 45.0 for voAge,
  // which must be a whole number. The range is not checked on reading, so -3 comes back as stored.
  // The unknown member zeta is not shown.
  settings(project, R"(thresholds = '{"cpi":"1.05","spi":true,"voAge":45.0,"noticeDays":-3,"zeta":[1]}')");
  EXPECT_EQ(read(), R"({"cpi":"1.05","spi":"0.9","voAge":60,"noticeDays":-3})");

  auto save = [&](const Json& t, std::int32_t v) {
    return call("set_thresholds", {{"projectId", project}, {"version", v}, {"thresholds", t}});
  };
  // Taken after the settings were written directly, since a save must name the current version and
  // raises it by one.
  const std::int32_t before = version(project);
  Reply r = save({{"cpi", "1.50"}, {"spi", " 1 "}, {"voAge", 30}, {"noticeDays", 0}}, before);
  ASSERT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
  EXPECT_EQ(r.value, nullptr);
  EXPECT_EQ(version(project), before + 1);
  // The texts are stored as numbers, " 1 " as 1.0, and zeta survives although the form never sends
  // it.
  EXPECT_EQ(stored(), R"({"cpi":1.5,"noticeDays":0,"spi":1.0,"voAge":30,"zeta":[1]})");
  EXPECT_EQ(sql("SELECT entity || '|' || entity_id || '|' || action || '|' || after FROM audit_events ORDER BY id DESC LIMIT 1"),
            fmt::format(R"(thresholds|{}|update|{{"cpi":1.5,"noticeDays":0,"spi":1.0,"voAge":30,"zeta":[1]}})", project));

  // The comma is read as a thousands separator, so this is 1000 and fails on the range, not as
  // something unreadable.
  EXPECT_EQ(save({{"cpi", "1,000"}, {"spi", "1"}, {"voAge", 30}, {"noticeDays", 0}}, before + 1).value["message"],
            "CPI and SPI thresholds are between 0 and 2.");
  Reply stale = save({{"cpi", "1"}, {"spi", "1"}, {"voAge", 30}, {"noticeDays", 0}}, before);
  EXPECT_EQ(stale.value["kind"], "conflict");
  EXPECT_EQ(version(project), before + 1);
  EXPECT_EQ(save({{"cpi", "1"}, {"spi", "1"}, {"voAge", 30}}, before + 1).status, Reply::Status::Rejected);

  settings(project, "thresholds = '[1,2]'");  // a stored non-object is replaced whole
  ASSERT_EQ(save({{"cpi", "2"}, {"spi", "0.5"}, {"voAge", 1}, {"noticeDays", 7}}, before + 1).status, Reply::Status::Ok);
  EXPECT_EQ(stored(), R"({"cpi":2.0,"noticeDays":7,"spi":0.5,"voAge":1})");
}

TEST_F(ControlTest, RefreshRaisesUpdatesAndResolvesIssues) {
  EXPECT_EQ(issues(), Json::array());
  // A refresh answers with the number of issues newly raised. Running it again below gives 0
  // because the same keys are already stored.
  EXPECT_EQ(refresh(), 3);
  Json list = issues();
  ASSERT_EQ(list.size(), 3u);
  auto by_key = [&](const Json& rows, const std::string& key) {
    for (const Json& r : rows)
      if (r["key"] == key) return r;
    return Json();
  };
  // Earned value: 1003.00 certified against 1951.00 spent by the last month of the series.
  const Json cpi = by_key(list, "cpi");
  EXPECT_EQ(cpi["title"], "CPI 0.5141 is below 0.95");
  EXPECT_EQ(cpi["detail"], "Earned value at 2025-04");
  const Json payment = by_key(list, fmt::format("period:{}:payment", ipc1));
  EXPECT_EQ(payment["title"], "Payment of IPC 1 is overdue");
  EXPECT_EQ(payment["level"], "bad");
  EXPECT_EQ(list[2]["title"], "IPA 2 is overdue");  // bad before warn
  EXPECT_EQ(list[2]["key"], fmt::format("period:{}:ipa", ipa2));
  EXPECT_EQ(list[2]["level"], "warn");
  EXPECT_EQ(list[2]["detail"], "Cut-off 2025-02-28");  // a draft has nothing outstanding
  const std::int32_t payment_issue = payment["id"], ipa_issue = list[2]["id"];
  const std::string ipa_detail = list[2]["detail"];
  EXPECT_EQ(refresh(), 0);

  const std::int32_t member = add_member("qs", project);
  // Sent as open but with an assignee, which the command stores as assigned.
  EXPECT_EQ(update(payment_issue, "open", member, "Chase the client"), nullptr);
  EXPECT_EQ(update(ipa_issue, "closed", nullptr), nullptr);
  list = issues();
  EXPECT_EQ(list[1]["status"], "assigned");  // open, then assigned, then the rest
  EXPECT_EQ(list[1]["assignee"], "qs user");
  EXPECT_EQ(list[2]["status"], "closed");

  const std::int32_t v = version(project);
  Json periods_view = periods(project);
  // The sum is read from the application itself, so the payment settles it exactly and the overdue
  // finding disappears.
  const std::string outstanding = periods_view["periods"][0]["outstanding"];
  pay(ipc1, "2025-03-10", outstanding.c_str());
  EXPECT_EQ(refresh(), 0);
  // The paid issue is resolved and keeps its assignee. The closed one stays closed although its
  // application is still overdue. The cpi issue is still open, and its last 0 shows that a refresh
  // touches a finding it meets again even when it raises nothing.
  EXPECT_EQ(issue_rows(), fmt::format("cpi|performance|bad|CPI 0.5141 is below 0.95|Earned value at 2025-04|open||0|0\n"
                                      "period:{}:payment|payment|bad|Payment of IPC 1 is overdue|Cut-off 2025-01-31, "
                                      "outstanding {}|resolved|{}|1|0\n"
                                      "period:{}:ipa|payment|warn|IPA 2 is overdue|{}|closed||1|0",
                                      ipc1, outstanding, member, ipa2, ipa_detail));
  EXPECT_EQ(version(project), v + 1);  // the payment; neither refresh nor update moved it
}

TEST_F(ControlTest, RefreshLeavesTheIssuesOfUnreadableSourcesAndRollsBackAFailedStore) {
  ASSERT_EQ(refresh(), 3);
  // Two issues with no subcontract or variation behind them. A refresh that can read those sources
  // resolves them, and one that cannot must leave them open.
  sql(fmt::format("INSERT INTO issues (uuid, project_id, key, kind, title, created_at, updated_at) VALUES "
                  "('{}', {}, 'sc:99', 'subcontract', 'old', 'then', 'then'), "
                  "('{}', {}, 'vo:5', 'variation', 'old', 'then', 'then')",
                  new_ulid(), project, new_ulid(), project));
  const std::int32_t cost = add_user("cost", {"cost"});  // thresholds write; of the sources only earned value
  sql(fmt::format("INSERT INTO project_members (project_id, user_id) VALUES ({}, {})", project, cost));
  sign_in(cost);
  EXPECT_EQ(refresh(), 0);
  // The three raised before and the two inserted here. Not finding a record counts as settled only
  // when its source could be read.
  EXPECT_EQ(sql("SELECT count(*) FROM issues WHERE status = 'open'"), "5");
  sign_in(admin_id);

  // Makes the store fail at the moment an issue is resolved, so the refresh breaks off partway
  // through its writes.
  sql("CREATE TRIGGER stop_resolving BEFORE UPDATE OF status ON issues WHEN NEW.status = 'resolved' "
      "BEGIN SELECT RAISE(ABORT, 'stopped'); END");
  const std::string all = sql("SELECT * FROM issues ORDER BY id");
  Json failed = error("refresh_issues", {{"projectId", project}});
  EXPECT_EQ(failed["kind"], "database");
  // All columns are compared, times included, so even an updated_at left over from the failed
  // refresh would show.
  EXPECT_EQ(sql("SELECT * FROM issues ORDER BY id"), all);
  sql("DROP TRIGGER stop_resolving");
  EXPECT_EQ(refresh(), 0);
  EXPECT_EQ(sql("SELECT key || '|' || status FROM issues WHERE key IN ('sc:99', 'vo:5') ORDER BY key"),
            "sc:99|resolved\nvo:5|resolved");
}

TEST_F(ControlTest, UpdateIssueChecksInOrderAndKeepsTheFirstClosingTime) {
  ASSERT_EQ(refresh(), 3);
  const std::int32_t id = issues()[0]["id"];
  // "Open" is itself a bad status, as capitals count. The unknown issue and then the missing
  // membership are reported first, and only a member with access to an existing issue hears about
  // the status.
  EXPECT_EQ(update(9999, "Open", nullptr)["message"], "Issue not found.");
  const std::int32_t outsider = add_user("out", {"cost"});
  sign_in(outsider);
  EXPECT_EQ(update(id, "Open", nullptr)["message"], "You are not a member of this project.");
  sign_in(admin_id);
  for (const char* status : {"Open", ""}) EXPECT_EQ(update(id, status, nullptr)["message"], "Choose a status.");
  // No user has this id, so the refusal comes from the database when the row is stored, not from
  // the checks before it.
  EXPECT_EQ(update(id, "open", 424242)["kind"], "database");

  auto state = [&] {
    return sql(fmt::format("SELECT status, coalesce(assignee_id, ''), coalesce(closed_at, ''), coalesce(closed_by, '') "
                           "FROM issues WHERE id = {}", id));
  };
  update(id, "assigned", nullptr);
  EXPECT_EQ(state(), "assigned|||");
  update(id, "resolved", nullptr);
  const std::string first = sql(fmt::format("SELECT closed_at FROM issues WHERE id = {}", id));
  EXPECT_EQ(state(), fmt::format("resolved||{}|{}", first, admin_id));
  const std::int32_t other = add_user("other", {"admin"});
  sign_in(other);
  update(id, "closed", nullptr);
  // Going from resolved to closed keeps the first closing time but records the latest user as the
  // one who closed it. Reopening below clears both, so a later closing starts afresh.
  EXPECT_EQ(state(), fmt::format("closed||{}|{}", first, other));
  update(id, "open", nullptr);
  EXPECT_EQ(state(), "open|||");
  EXPECT_EQ(sql("SELECT entity || '|' || entity_id || '|' || action || '|' || coalesce(before, 'NULL') || '|' || after "
                "FROM audit_events ORDER BY id DESC LIMIT 1"),
            fmt::format(R"(issue|{}|update|NULL|{{"assignee":null,"status":"open"}})", id));
}

}  // namespace
}  // namespace kv::testing
