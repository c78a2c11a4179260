// Earned value, the stored monthly performance, the cash flow and the
// schedule health check through the dispatcher.
#include <gtest/gtest.h>

#include "base/local_date.hpp"
#include "domain/calendar_date.hpp"
#include "support/schedule_fixture.hpp"

namespace kv::testing {
namespace {

// Each test runs against a project from the base fixture with two bills, 1200.00 and 500.00, so a
// contract of 1700.00. The local day is pinned, which keeps figures that depend on today the same
// whenever the tests run.
class FiguresTest : public ScheduleFiguresTest {
 protected:
  void SetUp() override {
    ScheduleFiguresTest::SetUp();
    set_local_day_for_testing(read_calendar_date("2025-05-15"));
  }
  void TearDown() override {
    // The pinned day is set through a free function and outlives the fixture object, so it has to
    // be cleared here or it would carry over into later tests of the same process.
    set_local_day_for_testing(std::nullopt);
    ScheduleFiguresTest::TearDown();
  }

  // Goes through the dispatcher and takes the gross as decimal text, while expense() and payment()
  // below take cents. The returned period id is what payment() needs for its period_id.
  std::int32_t certify(const char* cutoff, const char* gross) {
    Json hist = {{"wd", gross}, {"vo", "0"}, {"claims", "0"}, {"mos", "0"}, {"gross", gross},
                 {"ret", "0"},  {"adv", "0"}, {"ded", "0"},   {"net", nullptr}, {"vat", nullptr}};
    return change("add_history_period", project,
                  {{"cutoff", cutoff}, {"status", "certified"}, {"certifiedAt", nullptr}, {"ipcRef", ""}, {"hist", hist}})
        .get<std::int32_t>();
  }
  // Inserted by SQL rather than by a command, so a test can store rows in any state, including a
  // date that is not a proper calendar date. The deleted flag writes a quoted 'now' or a bare
  // NULL, hence the quotes inside the argument.
  void expense(const char* date, std::int64_t cents, const char* status, bool deleted = false) {
    sql(fmt::format("INSERT INTO expenses (uuid, project_id, date, actual_c, status, created_at, updated_at, deleted_at) "
                    "VALUES ('{}', {}, '{}', {}, '{}', 'now', 'now', {})",
                    new_ulid(), project, date, cents, status, deleted ? "'now'" : "NULL"));
  }
  void payment(std::int32_t period, const char* date, std::int64_t cents, bool deleted = false) {
    sql(fmt::format("INSERT INTO period_payments (uuid, period_id, date, amount_c, created_at, deleted_at) "
                    "VALUES ('{}', {}, '{}', {}, 'now', {})", new_ulid(), period, date, cents, deleted ? "'now'" : "NULL"));
  }

  // Curves: bill 1 (1200.00) in 2025-03, bill 2 (500.00) in 2025-06; four
  // certificates, the last two in 2025-05; expenses and payments of every kind.
  void fill() {
    set_pct(bill_target(bill1), {{"2025-03", "100"}});
    set_pct(bill_target(bill2), {{"2025-06", "100"}});
    const std::int32_t first = certify("2025-03-31", "300");
    certify("2025-04-30", "500");
    // Two certificates fall in May. Gross is cumulative, so the month shows the later 800.00,
    // neither 700.00 nor the sum of 1500.00.
    certify("2025-05-10", "700");
    certify("2025-05-31", "800");
    // Approved and paid expenses both count as actual cost: 400.00 in April, then 500.00
    // cumulative in May. The rows of 99900 cents must stay out, and one let in by mistake would
    // add a conspicuous 999.00.
    expense("2025-04-15", 40000, "approved");
    expense("2025-05-02", 10000, "paid");
    expense("2025-05-03", 99900, "draft");
    expense("2025-05-04", 99900, "rejected");
    expense("2025-05-05", 99900, "approved", true);
    expense("2025-5-1", 99900, "approved");   // no month: left out, not a month of its own
    payment(first, "2025-04-20", 25000);
    payment(first, "2025-04-21", 99900, true);
    // The odd year must neither open a month of its own nor count as an early payment. In the
    // latter case the cumulative paid amount for March would be 999.00 instead of 0.00.
    payment(first, "1-01-01", 99900);
  }

  // Joins each row into one line, so that a mismatch prints the whole series. Reading the figures
  // as strings also checks their type, since a number or null would throw.
  std::vector<std::string> ev_rows(const Json& view) {
    std::vector<std::string> out;
    for (const Json& r : view["rows"]) {
      out.push_back(fmt::format("{} {} {} {} {} {} {} {}", r["month"].get<std::string>(), r["pv"].get<std::string>(),
                                r["ev"].get<std::string>(), r["ac"].get<std::string>(), r["paid"].get<std::string>(),
                                r["spi"].get<std::string>(), r["cpi"].get<std::string>(), r["stored"].get<bool>()));
    }
    return out;
  }
};

TEST_F(FiguresTest, EarnedValueByMonthAndAtTheReadingMonth) {
  const std::int32_t empty = add_valued_project("P2");
  // Without bills or curves the amounts are zero, but the indices are empty text and the month is
  // null, so "no reading" differs from an index of 0.
  EXPECT_EQ(ok("get_earned_value", {{"projectId", empty}}),
            (Json{{"rows", Json::array()}, {"bac", "0.00"}, {"eac", "0.00"}, {"tcpi", "0"}, {"vac", "0.00"},
                  {"atMonth", nullptr}, {"spi", ""}, {"cpi", ""}}));

  fill();
  Json view = ok("get_earned_value", {{"projectId", project}});
  // All amounts are cumulative. SPI is ev / pv, so April gives 500 / 1200 = 0.4167. CPI is ev /
  // ac, so May gives 800 / 500 = 1.6, and March, with no cost yet, gives 0 rather than a division
  // by zero. June exists because of bill 2's curve and carries the May figures forward against the
  // higher plan.
  EXPECT_EQ(ev_rows(view), (std::vector<std::string>{
                               "2025-03 1200.00 300.00 0.00 0.00 0.25 0 false",
                               "2025-04 1200.00 500.00 400.00 250.00 0.4167 1.25 false",
                               "2025-05 1200.00 800.00 500.00 250.00 0.6667 1.6 false",
                               "2025-06 1700.00 800.00 500.00 250.00 0.4706 1.6 false",
                           }));
  view.erase("rows");
  // The totals use the May row, not the last row of the series. EAC is 1700 / 1.6 = 1062.50, VAC
  // is 1700 - 1062.50 = 637.50, and TCPI is the work left over the money left, (1700 - 800) /
  // (1700 - 500) = 0.75.
  EXPECT_EQ(view, (Json{{"bac", "1700.00"}, {"eac", "1062.50"}, {"tcpi", "0.75"}, {"vac", "637.50"},
                        {"atMonth", "2025-05"}, {"spi", "0.6667"}, {"cpi", "1.6"}}));
}

TEST_F(FiguresTest, StoringAMonthOfTheSeries) {
  auto store = [&](const char* month, std::int32_t v) {
    return call("store_period_performance", {{"projectId", project}, {"version", v}, {"month", month}});
  };
  const std::int32_t empty = add_valued_project("P2");
  EXPECT_EQ(call("store_period_performance", {{"projectId", empty}, {"version", 99}, {"month", "2025-03"}}).value,
            error_of("invalid", "There are no figures for that month."));
  fill();
  const std::int32_t v = version(project);
  for (const char* month : {"2025-3", " 2025-03", "2025-03-01", "2024-12"}) {
    // The version sent is stale as well, so this also fixes the order of the checks: an unknown
    // month is answered before a version conflict. The month must match a row's text exactly,
    // without trimming, and 2024-12 is well formed but lies before the series.
    EXPECT_EQ(store(month, v - 1).value, error_of("invalid", "There are no figures for that month.")) << month;
  }
  EXPECT_EQ(version(project), v);
  EXPECT_EQ(store("2025-04", v - 1).value["kind"], "conflict");
  EXPECT_EQ(store("2025-04", v).value, nullptr);
  // Storing the same month again is allowed. It replaces the stored row and raises the project
  // version once more, so one row but two audit entries are expected below.
  EXPECT_EQ(store("2025-04", v + 1).value, nullptr);
  EXPECT_EQ(version(project), v + 2);
  // Amounts are stored in cents and the indices times 10,000, so 0.4167 becomes 4167 and 1.25
  // becomes 12500.
  EXPECT_EQ(sql("SELECT month, pv_c, ev_c, ac_c, paid_c, spi_s, cpi_s, stored_by FROM period_performance"),
            fmt::format("2025-04|120000|50000|40000|25000|4167|12500|{}", admin_id));
  EXPECT_EQ(sql("SELECT entity_id IS NULL, action, after FROM audit_events WHERE entity = 'period_performance'"),
            "1|store|{\"month\":\"2025-04\"}\n1|store|{\"month\":\"2025-04\"}");
  Json rows = ok("get_earned_value", {{"projectId", project}})["rows"];
  EXPECT_EQ(rows[1]["stored"], true);
  EXPECT_EQ(rows[2]["stored"], false);

  // Reading needs curves, boq and payment_applications; storing needs curves write.
  sign_in(role_member("reader", {{"curves", "read"}, {"boq", "read"}, {"payment_applications", "read"}, {"projects", "read"}}));
  EXPECT_EQ(call("get_earned_value", {{"projectId", project}}).status, Reply::Status::Ok);
  // The version is the current one, so the refusal comes from the missing right and not from a
  // conflict.
  EXPECT_EQ(store("2025-04", v + 2).value["kind"], "forbidden");
  sign_in(role_member("no_payments", {{"curves", "write"}, {"boq", "read"}, {"projects", "read"}}));
  EXPECT_EQ(call("get_earned_value", {{"projectId", project}}).value["kind"], "forbidden");
  // Write access to curves is not enough: storing works from the same figures as reading, so it
  // needs the payment right too.
  EXPECT_EQ(store("2025-04", v + 2).value["kind"], "forbidden");
  EXPECT_EQ(call("get_cash_flow", {{"projectId", project}}).value["kind"], "forbidden");
}

TEST_F(FiguresTest, CashFlowUnderThePaymentTerms) {
  // Retention 10 % up to 5 %, no advance, VAT 5 %, 14 payment days (no lag).
  settings(project, "retention_pct_s = 100000, retention_limit_pct_s = 50000, advance_pct_s = 0, recovery_pct_s = 0, "
                    "vat_pct_s = 50000, pay_days = 14");
  Json none = ok("get_cash_flow", {{"projectId", project}});
  EXPECT_EQ(none, (Json{{"rows", Json::array()}, {"contract", "1700.00"}, {"lagMonths", 0}, {"retentionPct", "10"},
                        {"advancePct", "0"}, {"vatPct", "5"}, {"totalGross", "0.00"}, {"totalReceipts", "0.00"}}));
  fill();
  Json view = ok("get_cash_flow", {{"projectId", project}});
  std::vector<std::string> rows;
  for (const Json& r : view["rows"]) {
    std::string line;
    // The fields are joined in the order items() yields them, so the expected lines depend on the
    // key order of the reply. A null prints as "-".
    for (const auto& [key, value] : r.items()) line += (line.empty() ? "" : " ") + (value.is_null() ? "-" : value.get<std::string>());
    rows.push_back(line);
  }
  // March retention would be 10 % of 1200.00 = 120.00, but the limit is 5 % of the 1700.00
  // contract = 85.00. That leaves 1115.00, plus 55.75 VAT, so 1170.75 is received. The limit is
  // then used up, and June pays 500.00 + 25.00 in full. The last two columns are certified and
  // paid to date, null after May instead of carried forward as in the earned value rows.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "2025-03 1200.00 85.00 0.00 1115.00 55.75 0.00 1170.75 1200.00 1170.75 300.00 0.00",
                      "2025-04 0.00 0.00 0.00 0.00 0.00 0.00 0.00 1200.00 1170.75 500.00 250.00",
                      "2025-05 0.00 0.00 0.00 0.00 0.00 0.00 0.00 1200.00 1170.75 800.00 250.00",
                      "2025-06 500.00 0.00 0.00 500.00 25.00 0.00 525.00 1700.00 1695.75 - -",
                  }));
  EXPECT_EQ(view["totalGross"], "1700.00");
  EXPECT_EQ(view["totalReceipts"], "1695.75");

  sql(fmt::format("DELETE FROM project_settings WHERE project_id = {}", project));
  EXPECT_EQ(call("get_cash_flow", {{"projectId", project}}).value, error_of("notFound", "Not found."));
}

TEST_F(FiguresTest, HealthCheckOfTheLatestOrAChosenSchedule) {
  // The id is passed as Json so that a test can send null, which asks for the newest schedule.
  auto check = [&](const Json& schedule) {
    return call("schedule_health_check", {{"projectId", project}, {"scheduleId", schedule}});
  };
  Json bare = check(nullptr).value;
  // With no schedule at all the reply still reports the links, curves and costs. Nothing is
  // loaded, so the difference is 0.00 - 1700.00.
  EXPECT_EQ(bare, (Json{{"schedule", nullptr}, {"checks", Json::array()}, {"passed", 0}, {"itemsNotLinked", 3},
                        {"itemsTotal", 3}, {"billsWithoutCurves", {"1 Bill 1", "2 Bill 2"}}, {"costLoaded", "0.00"},
                        {"boqTotal", "1700.00"}, {"costDifference", "-1700.00"}}));

  // The baseline is the older import; without an id the newest is checked.
  const std::int32_t base = add_schedule(project, 1, true, "2025-06-30", 100000);
  const std::int32_t latest = add_schedule(project, 2, false, "2025-06-30 08:00", 200000);
  add_activity(latest, "T1", "W1");
  add_activity(latest, "T2", "W1");
  sql(fmt::format("INSERT INTO schedule_relationships (schedule_id, pred_ext, succ_ext) VALUES ({}, 'T1', 'T2')", latest));
  // The doubled braces are fmt escapes. Bill 2 is present but mapped to an empty list, which
  // counts as not linked.
  map_bills(fmt::format(R"({{"{}":["W1"],"{}":[]}})", bill1, bill2));
  set_pct(bill_target(bill1), {{"2025-03", "100"}});

  Json view = check(nullptr).value;
  EXPECT_EQ(view["schedule"]["id"], latest);
  EXPECT_EQ(view["schedule"]["version"], 2);
  // A fatal check, because checks[0] is read further down.
  ASSERT_EQ(view["checks"].size(), 14u);
  int passed = 0;
  for (const Json& c : view["checks"]) passed += c["pass"].get<bool>() ? 1 : 0;
  EXPECT_EQ(view["passed"], passed);
  // In the chain T1 to T2 the first has no predecessor and the second no successor, so both of the
  // 2 activities count and the value is 100 %.
  EXPECT_EQ(view["checks"][0], (Json{{"key", "logic"}, {"name", "Logic (missing predecessors or successors)"},
                                     {"count", 2}, {"base", 2}, {"value", "100"}, {"threshold", "≤ 5 %"},
                                     {"pass", false}}));
  EXPECT_EQ(view["itemsNotLinked"], 1);
  EXPECT_EQ(view["billsWithoutCurves"], Json{"2 Bill 2"});
  EXPECT_EQ(view["costLoaded"], "2000.00");
  // Loaded cost less the bill total: 2000.00 - 1700.00.
  EXPECT_EQ(view["costDifference"], "300.00");
  EXPECT_EQ(check(base).value["schedule"]["id"], base);
  EXPECT_EQ(check(base).value["checks"][0]["base"], 0);

  const std::int32_t other = add_valued_project("P2");
  const std::int32_t foreign = add_schedule(other, 1, true);
  sql(fmt::format("UPDATE schedules SET deleted_at = 'now' WHERE id = {}", base));
  // A schedule of another project, a deleted one and an unknown id get the same answer.
  for (std::int32_t id : {foreign, base, 9999}) {
    EXPECT_EQ(check(id).value, error_of("notFound", "Schedule not found.")) << id;
  }
  // Every window the check reads is checked before the schedule.
  sign_in(role_member("no_check", {{"boq", "read"}, {"time_distribution", "read"}}));
  // The id does not exist, yet the reply is forbidden and not "Schedule not found.".
  EXPECT_EQ(check(9999).value["kind"], "forbidden");
  sign_in(role_member("no_boq", {{"health_check", "read"}, {"time_distribution", "read"}}));
  EXPECT_EQ(check(9999).value["kind"], "forbidden");
  EXPECT_EQ(check(nullptr).value["kind"], "forbidden");
  sign_in(role_member("no_curves", {{"health_check", "read"}, {"boq", "read"}}));
  EXPECT_EQ(check(nullptr).value["kind"], "forbidden");
  sign_in(role_member("all", {{"health_check", "read"}, {"boq", "read"}, {"time_distribution", "read"}}));
  EXPECT_EQ(check(nullptr).value["schedule"]["id"], latest);
}

}  // namespace
}  // namespace kv::testing
