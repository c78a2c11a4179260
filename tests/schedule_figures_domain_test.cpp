// The pure arithmetic of the time distribution, earned value, cash flow and
// the schedule health checks: tables of worked cases.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "domain/calendar_date.hpp"
#include "domain/schedule/cash_flow.hpp"
#include "domain/schedule/earned_value.hpp"
#include "domain/schedule/health_check.hpp"
#include "domain/schedule/months.hpp"
#include "domain/schedule/time_distribution.hpp"

namespace kv {
namespace {

// Dereferences the result unchecked, so it is meant for literals that are known to parse.
Decimal dec(std::string_view text) { return *parse_decimal(text); }

// "month=value" pairs joined by spaces, values without trailing zeros.
std::string text_of(const MonthValues& values) {
  std::string out;
  for (const auto& [month, value] : values) out += fmt::format("{}{}={}", out.empty() ? "" : " ", month, decimal_text(value));
  return out;
}

// Just the values.
std::string values_of(const MonthValues& values) {
  // Joins with commas so that a zero month stays visible as its own entry in the expected text.
  std::vector<std::string> out;
  for (const auto& [month, value] : values) out.push_back(decimal_text(value));
  return fmt::format("{}", fmt::join(out, ", "));
}

// Keeps the pairs in the order given and does not sort them, so callers write months in ascending
// order.
MonthValues months(std::initializer_list<std::pair<const char*, const char*>> list) {
  MonthValues out;
  for (const auto& [m, v] : list) out.emplace_back(m, dec(v));
  return out;
}

TEST(MonthKeys, OnlyYearDashTwoDigitMonth) {
  // A year needs four digits but may be as low as 0001.
  for (const char* good : {"2025-01", "2025-12", "0001-06"}) EXPECT_TRUE(is_month_key(good)) << good;
  for (const char* bad : {"2025-1", "2025-13", "2025-00", "2025-03-01", " 2025-03", "25-03", "2025/03", ""}) {
    EXPECT_FALSE(is_month_key(bad)) << bad;
  }
  EXPECT_EQ(not_a_month_message("2025-13"), "\"2025-13\" is not a month (YYYY-MM).");
  EXPECT_EQ(month_after("2025-12"), "2026-01");
  EXPECT_EQ(month_after("2025-03", 0), "2025-03");
  // Month 11 + 14 = 25 carries over two year ends and lands on the first month of 2027.
  EXPECT_EQ(month_after("2025-11", 14), "2027-01");
  // Past the year 9999, or from a text that is no month, the answer is an empty text and not an
  // error.
  EXPECT_EQ(month_after("9999-12"), "");
  EXPECT_EQ(month_after("2025-13"), "");
  EXPECT_EQ(fmt::format("{}", fmt::join(month_range("2024-11", "2025-02"), " ")), "2024-11 2024-12 2025-01 2025-02");
  EXPECT_TRUE(month_range("2025-03", "2025-02").empty());
  const auto capped = month_range("1900-01", "2200-01");
  // A range is cut at 600 months, which is fifty years: 1900-01 to 1949-12.
  ASSERT_EQ(capped.size(), 600u);
  EXPECT_EQ(capped.back(), "1949-12");
  EXPECT_EQ(month_label(*read_calendar_date("2026-03-31")), "2026-03");
}

// Each month's share is the difference between two rounded cumulative values. Linear over three
// months has the cumulative values 33.3333, 66.6667 and 100, so the middle month gets 33.3334.
// Rounding the shares themselves would give 99.9999 in total.
TEST(CurveShapes, CumulativeSharesRoundedAndClosedAtHundred) {
  const struct {
    const char* shape;
    const char* last;  // from 2025-01
    const char* pct;
  } cases[] = {
      {"s", "2025-01", "100"},
      {"back", "2025-01", "100"},
      {"linear", "2025-03", "33.3333, 33.3334, 33.3333"},
      {"linear", "2025-04", "25, 25, 25, 25"},
      {"s", "2025-03", "25.9259, 48.1482, 25.9259"},
      {"s", "2025-04", "15.625, 34.375, 34.375, 15.625"},
      {"front", "2025-03", "55.5556, 33.3333, 11.1111"},
      {"front", "2025-04", "43.75, 31.25, 18.75, 6.25"},
      {"back", "2025-03", "11.1111, 33.3333, 55.5556"},
      {"back", "2025-04", "6.25, 18.75, 31.25, 43.75"},
  };
  // With t as the elapsed part of the span, the figures follow t for linear, 3t² - 2t³ for s, 1 -
  // (1 - t)² for front and t² for back. At t = 1/3 these give 33.3333, 25.9259, 55.5556 and
  // 11.1111. A single month is 100 in both shapes tried.
  for (const auto& c : cases) {
    EXPECT_EQ(values_of(apply_curve_shape(*read_curve_shape(c.shape), "2025-01", c.last)), c.pct)
        << c.shape << " to " << c.last;
  }
  // Shape names are matched exactly, without folding case or trimming spaces.
  for (const char* bad : {"S", "Linear", "", "front "}) EXPECT_FALSE(read_curve_shape(bad)) << bad;
  // Over more than 600 months the 600th closes the curve.
  const MonthValues long_curve = apply_curve_shape(CurveShape::Linear, "2000-01", "2100-01");
  // The span asked for has 1201 months. The last month kept must take up the remainder, or the
  // curve would stop near 50.
  ASSERT_EQ(long_curve.size(), 600u);
  Decimal total;
  for (const auto& [m, pct] : long_curve) total += pct;
  EXPECT_EQ(decimal_text(total), "100");
}

TEST(CurvesFromCost, MonthlyCostBecomesPercentagesThatTotalHundred) {
  const std::unordered_map<std::string, MonthValues> cost = {
      {"A1", months({{"2025-01", "100"}, {"2025-02", "300"}})},
      {"A2", months({{"2025-02", "100"}})},
      {"A3", months({{"2025-05", "7"}})},
  };
  // A3 has cost but is not asked for, and NONE is asked for but has no cost; neither changes the
  // sums. February adds 300 from A1 and 100 from A2.
  const MonthValues bill = bill_cost_by_month(cost, {"A1", "A2", "NONE"});
  EXPECT_EQ(text_of(bill), "2025-01=100 2025-02=400");
  // 100 / 500 = 20 and 400 / 500 = 80.
  EXPECT_EQ(text_of(percentages_from_cost(bill)), "2025-01=20 2025-02=80");
  EXPECT_EQ(values_of(percentages_from_cost(months({{"2025-01", "1"}, {"2025-02", "1"}, {"2025-03", "1"}}))),
            "33.3333, 33.3334, 33.3333");
  // A month without cost between two others is kept as 0, so the months stay in step with the cost
  // list.
  EXPECT_EQ(values_of(percentages_from_cost(months({{"2025-01", "5"}, {"2025-02", "0"}, {"2025-03", "5"}}))),
            "50, 0, 50");
  // A total of zero gives no curve at all, which avoids dividing by it.
  EXPECT_TRUE(percentages_from_cost(months({{"2025-01", "0"}})).empty());
  EXPECT_TRUE(percentages_from_cost({}).empty());
}

// Without a bill the curve belongs to an item, here always item 1. The source is set just for
// curves that have months, as an empty distribution came from nowhere.
DistCurve curve(std::optional<std::int32_t> bill, const char* amount, const MonthValues& m, const char* source = "manual") {
  DistCurve c;
  c.bill_id = bill;
  if (!bill) c.item_id = 1;
  c.label = "c";
  c.amount = dec(amount);
  c.months = m;
  if (!m.empty()) c.source = source;
  return c;
}

// In the first case two halves of 0.01 make 0.005 + 0.005 = 0.01; rounding each half up first
// would have made 0.02.
TEST(DistributionView, MonthsRowsAndPlannedValue) {
  // Planned value is summed unrounded and rounded once per month.
  EXPECT_EQ(text_of(planned_by_month(std::vector<DistCurve>{curve(1, "0.01", months({{"2025-05", "50"}})),
                                                            curve(2, "0.01", months({{"2025-05", "50"}}))})),
            "2025-05=0.01");

  // A curve with no months is treated as not yet distributed, so its total of 0 is accepted and
  // not reported as a shortfall from 100.
  const DistView empty = build_dist_view({curve(1, "10", {})});
  EXPECT_TRUE(empty.months.empty() && empty.planned.empty());
  EXPECT_EQ(empty.total, "0.00");
  EXPECT_EQ(empty.rows[0].total, "0");
  EXPECT_TRUE(empty.rows[0].ok);
  EXPECT_FALSE(empty.rows[0].source);

  const DistView view = build_dist_view({
      curve(1, "1000", months({{"2025-11", "50"}, {"2026-02", "50.0000"}}), "shape"),
      curve(2, "300", months({{"2025-12", "33.3333"}, {"2026-01", "33.3333"}, {"2026-02", "33.3333"}})),
      curve(std::nullopt, "12.5", months({{"2026-01", "100"}})),
  });
  EXPECT_EQ(fmt::format("{}", fmt::join(view.months, " ")), "2025-11 2025-12 2026-01 2026-02");
  // January is 300 x 33.3333 % = 99.9999 plus 12.5, so 112.4999, shown as 112.50. The small
  // shortfall of the second curve vanishes in the rounding here and shows in its row total
  // instead.
  EXPECT_EQ(fmt::format("{}", fmt::join(view.planned, " ")), "500.00 100.00 112.50 600.00");
  EXPECT_EQ(fmt::format("{}", fmt::join(view.planned_cum, " ")), "500.00 600.00 712.50 1312.50");
  EXPECT_EQ(view.total, "1312.50");
  // Months without a share are blank cells, not zeros, and "50.0000" loses its trailing zeros.
  EXPECT_EQ(fmt::format("{}", fmt::join(view.rows[0].pct, "|")), "50|||50");
  EXPECT_TRUE(view.rows[0].ok);
  EXPECT_EQ(view.rows[0].source, "shape");
  EXPECT_EQ(view.rows[1].total, "99.9999");
  // There is no tolerance for a missing 0.0001: the row has to reach 100 exactly.
  EXPECT_FALSE(view.rows[1].ok);
  EXPECT_EQ(view.rows[2].amount, "12.50");
}

TEST(EarnedValue, SeriesReadsEachListAtTheMonth) {
  EXPECT_TRUE(ev_series({}, {}).empty());
  // With no month to read, the estimate at completion is the budget itself and the index is 0.
  const EvIndices none = ev_indices(dec("500"), nullptr);
  EXPECT_EQ(decimal_text_2dp(none.eac), "500.00");
  EXPECT_EQ(decimal_text(none.tcpi), "0");

  MonthlyActuals actuals;
  actuals.certified = months({{"2025-03", "100"}});
  // Costs come per month and are turned into running totals first, whereas the certified and paid
  // lists are already cumulative. The entry "bad-mo" is not a month and adds nothing.
  actuals.actual_cost = running_totals(months({{"2025-04", "80"}, {"bad-mo", "5"}}));
  actuals.paid = months({{"2025-05", "90"}});
  // The rows run from the first to the last month found in any of the lists, and a month with no
  // entry repeats the last known total. March planned is 100 + 100.005 = 200.005, rounded to
  // 200.01.
  const auto rows = ev_series(months({{"2025-02", "100"}, {"2025-03", "100.005"}}), actuals);
  std::string got;
  for (const EvMonth& r : rows) {
    got += fmt::format("{} {} {} {} {} {} {}\n", r.month, decimal_text(r.pv), decimal_text(r.ev), decimal_text(r.ac),
                       decimal_text(r.paid), decimal_text(r.spi), decimal_text(r.cpi));
  }
  // Ratios are kept to four decimals: 100 / 200.01 = 0.49998 shows as 0.5. The cost index stays 0
  // until April brings the first cost, then it is 100 / 80 = 1.25.
  EXPECT_EQ(got,
            "2025-02 100 0 0 0 0 0\n"
            "2025-03 200.01 100 0 0 0.5 0\n"
            "2025-04 200.01 100 80 0 0.5 1.25\n"
            "2025-05 200.01 100 80 90 0.5 1.25\n");

  // Ratios with a zero denominator are 0 and EAC falls back to BAC.
  const EvIndices at_march = ev_indices(dec("1000"), &rows[1]);
  EXPECT_EQ(decimal_text_2dp(at_march.eac), "1000.00");
  EXPECT_EQ(decimal_text_2dp(at_march.vac), "0.00");
  // The work left over the money left: (1000 - 100) / (1000 - 0) = 0.9.
  EXPECT_EQ(decimal_text(at_march.tcpi), "0.9");
  const EvIndices at_may = ev_indices(dec("1000"), &rows[3]);
  // 1000 / 1.25 = 800, which leaves a variance of 200. The index is 900 / 920 = 0.9783.
  EXPECT_EQ(decimal_text_2dp(at_may.eac), "800.00");
  EXPECT_EQ(decimal_text_2dp(at_may.vac), "200.00");
  EXPECT_EQ(decimal_text(at_may.tcpi), "0.9783");
  EXPECT_EQ(decimal_text(ev_indices(dec("80"), &rows[3]).tcpi), "0");  // BAC equal to AC

  const struct {
    const char* today;
    const char* reading;
  } reading[] = {{"2025-04", "2025-04"}, {"2026-06", "2025-05"}, {"2024-01", "2025-05"}};
  // A month outside the rows reads the last row, whether it lies after them or before them. The
  // pointer refers into the vector passed in, so rows has to outlive it.
  for (const auto& r : reading) EXPECT_EQ(reading_row(rows, r.today)->month, r.reading) << r.today;
  // Null is the answer for an empty list, so callers must test for it.
  EXPECT_EQ(reading_row({}, "2025-01"), nullptr);
}

// The arguments are positional: contract sum, retention rate, retention limit, advance, recovery
// rate, VAT (the five rates in percent) and the lag in months.
CashFlowTerms terms(const char* contract, const char* ret, const char* limit, const char* adv, const char* rec,
                    const char* vat, std::int32_t lag) {
  return {dec(contract), dec(ret), dec(limit), dec(adv), dec(rec), dec(vat), lag};
}

// "month gross retention recovery net vat advance receipts" per row.
std::string rows_of(const std::vector<CashFlowMonth>& rows) {
  // Prints the cumulative columns nowhere; tests that need them read the row directly.
  std::string out;
  for (const CashFlowMonth& r : rows) {
    out += fmt::format("{} {} {} {} {} {} {} {}\n", r.month, decimal_text_2dp(r.gross), decimal_text_2dp(r.retention),
                       decimal_text_2dp(r.recovery), decimal_text_2dp(r.net), decimal_text_2dp(r.vat),
                       decimal_text_2dp(r.advance), decimal_text_2dp(r.receipts));
  }
  return out;
}

TEST(CashFlow, DeductionsCappedVatAndLaggedReceipts) {
  const struct {
    std::int64_t days;
    std::int32_t lag;
  } lags[] = {{121, 4}, {14, 0}, {15, 1}, {44, 1}, {45, 2}, {-10, 0}, {0, 0}};
  // Days are divided by 30 and rounded to the nearest month, halves upward: 44 gives 1 and 45
  // gives 2. Negative terms count as no lag.
  for (const auto& l : lags) EXPECT_EQ(lag_months(l.days), l.lag) << l.days;

  // The plan adds up to the contract sum of 1000, so the limits bite within it. At 10 % with a
  // limit of 50.00, the first month holds 30.00, the second the remaining 20.00 and the third
  // nothing.
  const MonthValues planned = months({{"2026-01", "300"}, {"2026-02", "300"}, {"2026-03", "400"}});
  // The retention cap of 5 % of 1000.00 is reached in the second month.
  EXPECT_EQ(rows_of(cash_flow_series(planned, terms("1000", "10", "5", "0", "0", "0", 0))),
            "2026-01 300.00 30.00 0.00 270.00 0.00 0.00 270.00\n"
            "2026-02 300.00 20.00 0.00 280.00 0.00 0.00 280.00\n"
            "2026-03 400.00 0.00 0.00 400.00 0.00 0.00 400.00\n");
  // A limit of 0 % holds no retention, as on the certificate.
  EXPECT_EQ(rows_of(cash_flow_series(months({{"2026-01", "300"}}), terms("1000", "10", "0", "0", "0", "0", 0))),
            "2026-01 300.00 0.00 0.00 300.00 0.00 0.00 300.00\n");
  // The advance arrives in the first month; recovery stops at the advance;
  // receipts run on for the lag.
  const auto advanced = cash_flow_series(planned, terms("1000", "0", "0", "15", "30", "0", 2));
  // The advance is 15 % of 1000 = 150.00 and is not delayed. Recovery takes 30 % of 300 = 90.00,
  // then just the 60.00 still owed. Each net amount arrives two months later, which adds April and
  // May after the plan has ended.
  EXPECT_EQ(rows_of(advanced),
            "2026-01 300.00 0.00 90.00 210.00 0.00 150.00 150.00\n"
            "2026-02 300.00 0.00 60.00 240.00 0.00 0.00 0.00\n"
            "2026-03 400.00 0.00 0.00 400.00 0.00 0.00 210.00\n"
            "2026-04 0.00 0.00 0.00 0.00 0.00 0.00 240.00\n"
            "2026-05 0.00 0.00 0.00 0.00 0.00 0.00 400.00\n");
  // 150 + 210 + 240 + 400: once the advance is recovered and everything is paid, receipts equal
  // the gross work.
  EXPECT_EQ(decimal_text_2dp(advanced.back().cum_receipts), "1000.00");
  EXPECT_EQ(decimal_text_2dp(advanced.back().cum_gross), "1000.00");
  // VAT is rounded half away from zero; gaps in the plan are months of 0.00.
  EXPECT_EQ(rows_of(cash_flow_series(months({{"2026-01", "10.01"}, {"2026-03", "10.10"}}),
                                     terms("0", "0", "0", "0", "0", "5", 0))),
            "2026-01 10.01 0.00 0.00 10.01 0.50 0.00 10.51\n"
            "2026-02 0.00 0.00 0.00 0.00 0.00 0.00 0.00\n"
            "2026-03 10.10 0.00 0.00 10.10 0.51 0.00 10.61\n");
  // Without planned months there is no first month to carry the advance, so no row appears even
  // though the terms grant one.
  EXPECT_TRUE(cash_flow_series({}, terms("1000", "10", "5", "15", "15", "0", 4)).empty());
}

std::chrono::sys_days day(const char* text) { return *read_calendar_date(text); }

// An open task with an 8-hour day and a cost, but without dates, float or links. Tests change just
// the fields their check depends on.
HealthActivity task(std::string id, std::string status = "TK_Active") {
  HealthActivity a;
  a.ext_id = std::move(id);
  a.kind = "TT_Task";
  a.status = std::move(status);
  a.day_hours = Decimal(8);
  a.has_cost = true;
  return a;
}

// The key must exist, as the search result is dereferenced unchecked. The reference points into
// the vector passed in; with a temporary it is valid until the end of the full expression, which
// is long enough for summary() to copy from it.
const CheckResult& check(const std::vector<CheckResult>& checks, std::string_view key) {
  return *std::find_if(checks.begin(), checks.end(), [&](const CheckResult& c) { return c.key == key; });
}

// Reads as count/base, value, verdict, so one text compares all four at once.
std::string summary(const CheckResult& c) {
  return fmt::format("{}/{} {} {}", c.count, c.base, decimal_text(c.value), c.pass ? "pass" : "fail");
}

TEST(HealthChecks, PercentagesThresholdsAndIndices) {
  const auto d = day("2025-06-30");
  // A chain of n open activities; the first has no predecessor (one missing logic).
  auto chain = [&](int n) {
    std::pair<std::vector<HealthActivity>, std::vector<HealthRelationship>> out;
    for (int i = 0; i < n; ++i) out.first.push_back(task(fmt::format("A{}", i)));
    // Links each activity to the next. The extra link after the loop leads to an id that no
    // activity has, which gives the last one a successor and leaves A0 as the single gap.
    for (int i = 1; i < n; ++i) out.second.push_back({fmt::format("A{}", i - 1), fmt::format("A{}", i), "PR_FS", {}});
    out.second.push_back({fmt::format("A{}", n - 1), "A0x", "PR_FS", {}});
    return out;
  };
  auto [a20, r20] = chain(20);
  // The limit of 5 % is itself a pass: 1/20 is exactly 5, while 1/19 = 5.26 is over.
  EXPECT_EQ(summary(check(schedule_health_tests(a20, r20, d), "logic")), "1/20 5 pass");
  auto [a19, r19] = chain(19);
  EXPECT_EQ(summary(check(schedule_health_tests(a19, r19, d), "logic")), "1/19 5.26 fail");

  // Float and duration in days at the activity's hours per day (0 read as 8).
  std::vector<HealthActivity> acts = {task("F1"), task("F2"), task("F3"), task("M1")};
  // 360 hours are 45 days and count as high, 352 hours are 44 days and do not. F3's day length of
  // 0 is read as 8, which makes its 360 planned hours 45 days too.
  acts[0].float_hours = Decimal(360);
  acts[1].float_hours = Decimal(352);
  acts[2].float_hours = Decimal(-8);
  acts[2].day_hours = Decimal(0);
  acts[2].planned_hours = Decimal(360);
  acts[3].kind = "TT_Mile";
  acts[3].has_cost = false;
  const auto checks = schedule_health_tests(acts, {}, d);
  ASSERT_EQ(checks.size(), 14u);
  // The base is 3 of the 4 activities because the milestone is left out; for the same reason its
  // missing cost does not count under resources.
  EXPECT_EQ(summary(check(checks, "high_float")), "1/3 33.33 fail");
  EXPECT_EQ(summary(check(checks, "negative_float")), "1/3 33.33 fail");
  EXPECT_EQ(summary(check(checks, "high_duration")), "1/3 33.33 fail");
  // No relationships: every open activity lacks logic; the relationship checks have no base.
  EXPECT_EQ(summary(check(checks, "logic")), "3/3 100 fail");
  // With nothing to measure, a percentage check reports 0 and passes.
  for (const char* key : {"leads", "lags", "types"}) EXPECT_EQ(summary(check(checks, key)), "0/0 0 pass") << key;
  EXPECT_EQ(summary(check(checks, "resources")), "0/3 0 pass");
  // Without early finishes the activity read last (the milestone, which has no float) is the finishing one.
  EXPECT_EQ(summary(check(checks, "critical_path")), "1/1 0 fail");

  // Critical path: the finishing activity with float 0 that is the smallest passes; with 8 hours it fails.
  std::vector<HealthActivity> cp = {task("C1"), task("C2")};
  // C1 finishes later than C2 and is therefore the finishing activity.
  cp[0].float_hours = Decimal(0);
  cp[0].early_finish = day("2025-09-30");
  cp[1].float_hours = Decimal(0);
  cp[1].early_finish = day("2025-08-31");
  EXPECT_EQ(summary(check(schedule_health_tests(cp, {}, d), "critical_path")), "0/1 1 pass");
  cp[0].float_hours = Decimal(8);
  cp[1].float_hours = Decimal(8);
  const auto late = schedule_health_tests(cp, {}, d);
  EXPECT_EQ(summary(check(late, "critical_path")), "1/1 0 fail");
  // CPLI: (92 days + 1 float day) ÷ 92.
  EXPECT_EQ(summary(check(late, "cpli")), "0/0 1.01 pass");

  // Invalid dates: a date equal to the data date never counts.
  std::vector<HealthActivity> dated = {task("D1"), task("D2"), task("D3", "TK_NotStart")};
  // D1 finished on the data date itself and is fine. D2 claims a finish one day after it, and D3
  // has not started although its early start has passed; both count.
  dated[0].actual_finish = d;
  dated[1].actual_finish = day("2025-07-01");
  dated[2].early_start = day("2025-06-29");
  EXPECT_EQ(summary(check(schedule_health_tests(dated, {}, d), "invalid_dates")), "2/3 66.67 fail");

  // Leads, lags and types over the relationships that touch an open activity.
  std::vector<HealthActivity> linked = {task("L1"), task("L2"), task("L3", "TK_Complete"), task("L4", "TK_Complete")};
  // The third link joins two completed activities, so it leaves the base at 2 and its lag and type
  // are ignored. Of the others, the first is a lead of 8 hours and the second has both a lag and a
  // type other than finish-to-start.
  const std::vector<HealthRelationship> rels = {
      {"L1", "L2", "PR_FS", Decimal(-8)}, {"L2", "L3", "PR_SS", Decimal(8)}, {"L3", "L4", "PR_FF", Decimal(8)}};
  const auto rel_checks = schedule_health_tests(linked, rels, d);
  EXPECT_EQ(summary(check(rel_checks, "leads")), "1/2 50 fail");
  EXPECT_EQ(summary(check(rel_checks, "lags")), "1/2 50 fail");
  EXPECT_EQ(summary(check(rel_checks, "types")), "1/2 50 fail");
}

TEST(HealthChecks, BeiMissedAndAllComplete) {
  const auto d = day("2025-06-30");
  // BEI rounds to 2 places before the comparison: 189/200 = 0.945 passes, 236/250 = 0.944 fails.
  auto planned = [&](int finished, int total) {
    std::vector<HealthActivity> out;
    for (int i = 0; i < total; ++i) {
      HealthActivity a = task(fmt::format("P{}", i), i < finished ? "TK_Complete" : "TK_Active");
      a.planned_finish = day("2025-06-01");
      if (i < finished) a.actual_finish = day("2025-06-01");
      out.push_back(a);
    }
    return schedule_health_tests(out, {}, d);
  };
  EXPECT_EQ(summary(check(planned(189, 200), "bei")), "189/200 0.95 pass");
  EXPECT_EQ(summary(check(planned(236, 250), "bei")), "236/250 0.94 fail");
  // 200 - 189 = 11 are late, and 11 / 200 = 5.5 %.
  EXPECT_EQ(summary(check(planned(189, 200), "missed")), "11/200 5.5 fail");

  // Everything complete: no open base, no finishing activity.
  std::vector<HealthActivity> done = {task("X1", "TK_Complete"), task("X2", "TK_Complete")};
  const auto checks = schedule_health_tests(done, {}, d);
  for (const char* key : {"logic", "constraints", "high_float", "negative_float", "high_duration", "resources"}) {
    EXPECT_EQ(summary(check(checks, key)), "0/0 0 pass") << key;
  }
  // Without an open activity there is no finishing one to test, and this check then fails instead
  // of passing on an empty base as the percentages do.
  EXPECT_EQ(summary(check(checks, "critical_path")), "1/1 0 fail");
  // The two indices fall back to 1, on schedule, where there is nothing to divide. These
  // activities have no planned finish, so none was due.
  EXPECT_EQ(summary(check(checks, "cpli")), "0/0 1 pass");
  EXPECT_EQ(summary(check(checks, "bei")), "0/0 1 pass");
}

}  // namespace
}  // namespace kv
