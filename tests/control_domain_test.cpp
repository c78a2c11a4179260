// The figures of cost control and the checks of the issue refresh, as tables.
#include <gtest/gtest.h>

#include "domain/calendar_date.hpp"
#include "domain/control/cost_figures.hpp"
#include "domain/control/issue_checks.hpp"

namespace kv::control {
namespace {

// Checks the calculations behind the CVR, the cost report, the threshold form and the issue
// refresh directly, without a database or the dispatcher. Inputs are written as decimal text and
// results mostly compared as text, so rounding and trailing zeros are part of what is tested. An
// empty text stands for a missing budget, which is not the same as a budget of zero. The later
// tests hand a list to each issue check and empty it between sources, so every count belongs to
// one source.
std::optional<Decimal> od(std::string_view text) { return text.empty() ? std::nullopt : std::optional(d(text)); }

TEST(ControlFigures, RoundingAndTextForms) {
  // The decimals are exact, so 1.005 is a true half and goes up. A binary double holds slightly
  // less and would give 1.00. Halves round away from zero, so the negative case mirrors it.
  EXPECT_EQ(round2(d("1.005")).to_plain_string(), "1.01");
  EXPECT_EQ(round2(d("-1.005")).to_plain_string(), "-1.01");
  EXPECT_EQ(round2(d("0.125")).to_plain_string(), "0.13");
  EXPECT_EQ(money_text(d("1000")), "1000.00");
  EXPECT_EQ(money_text(d("-2500.5")), "-2500.50");
  // Percentages drop trailing zeros while money above keeps exactly two decimals.
  EXPECT_EQ(percent_text(d("12.50")), "12.5");
  EXPECT_EQ(percent_text(d("0.00")), "0");
  EXPECT_EQ(percent_of(d("1"), d("0.004")), Decimal());  // the divisor rounds to 0.00
}

TEST(ControlFigures, CutoffIsStrictOrToday) {
  // Today is passed in, so the rows that fall back to it do not depend on the clock.
  const auto today = *read_calendar_date("2026-12-16");
  struct Case {
    std::optional<std::string> text;
    std::string expected;  // the date, or the error message
  } cases[] = {
      {std::nullopt, "2026-12-16"},
      {"", "2026-12-16"},
      {" \u00a0 ", "2026-12-16"},
      {"  2026-03-31 ", "2026-03-31"},
      {"31/03/2026", "The cut-off must be a date (YYYY-MM-DD)."},
      {"2026-02-30", "The cut-off must be a date (YYYY-MM-DD)."},
      {"2026-3-31", "The cut-off must be a date (YYYY-MM-DD)."},
      {"yesterday", "The cut-off must be a date (YYYY-MM-DD)."},
  };
  for (const Case& c : cases) {
    auto got = cutoff_or_today(c.text, today);
    EXPECT_EQ(got ? calendar_date_text(*got) : got.error().message, c.expected) << c.text.value_or("(none)");
  }
}

TEST(ControlFigures, CvrLineForecasts) {
  // An empty budget selects scaling by value: 800 x (5000 - 1000) / 1000 = 3200. The cost to
  // complete never falls below zero, whether the cost has passed the budget (3500 over 3000) or
  // the value has passed the final value (1000 over 500). With a value or final value of zero, the
  // percentage based on it is 0.
  struct Case {
    const char *value, *cost, *budget, *final_value;
    const char *margin, *margin_pct, *to_complete, *forecast, *forecast_margin, *forecast_pct;
  } cases[] = {
      {"1000", "800", "", "5000", "200.00", "20", "3200.00", "4000.00", "1000.00", "20"},
      {"1000", "800", "3000", "5000", "200.00", "20", "2200.00", "3000.00", "2000.00", "40"},
      {"0", "800", "", "5000", "-800.00", "0", "0.00", "800.00", "4200.00", "84"},
      {"1000", "3500", "3000", "5000", "-2500.00", "-250", "0.00", "3500.00", "1500.00", "30"},
      {"1000", "800", "", "500", "200.00", "20", "0.00", "800.00", "-300.00", "-60"},
      {"3.00", "2.00", "", "7.00", "1.00", "33.33", "2.67", "4.67", "2.33", "33.29"},
      {"1000", "0", "", "5000", "1000.00", "100", "0.00", "0.00", "5000.00", "100"},
      {"1000", "800", "", "0", "200.00", "20", "0.00", "800.00", "-800.00", "0"},
  };
  for (const Case& c : cases) {
    CvrRow r = make_cvr_row(1, "1 Works", Decimal(), cvr_figures(d(c.value), d(c.cost), od(c.budget), d(c.final_value)));
    EXPECT_EQ(r.margin, c.margin) << c.value << "/" << c.cost;
    EXPECT_EQ(r.margin_pct, c.margin_pct) << c.value << "/" << c.cost;
    EXPECT_EQ(r.cost_to_complete, c.to_complete) << c.value << "/" << c.cost;
    EXPECT_EQ(r.forecast_cost, c.forecast) << c.value << "/" << c.cost;
    EXPECT_EQ(r.forecast_margin, c.forecast_margin) << c.value << "/" << c.cost;
    EXPECT_EQ(r.forecast_margin_pct, c.forecast_pct) << c.value << "/" << c.cost;
    EXPECT_EQ(r.budget.has_value(), *c.budget != '\0');
  }
}

TEST(ControlFigures, CvrTotalRecomputesPercentagesAndKeepsPresentBudgets) {
  // margins of 20 % on 1000 and 50 % on 3000: the total is 1700 / 4000.
  CvrFigures total = sum_cvr_rows({cvr_figures(d("1000"), d("800"), d("100"), d("2000")),
                                   cvr_figures(d("3000"), d("1500"), std::nullopt, d("3000"))});
  EXPECT_EQ(percent_text(total.margin_pct), "42.5");
  EXPECT_EQ(money_text(*total.budget), "100.00");
  // The total has a budget as soon as one line has one. When none has, it stays absent and does
  // not become zero.
  EXPECT_FALSE(sum_cvr_rows({cvr_figures(d("1"), d("1"), std::nullopt, d("1"))}).budget);
  CvrFigures none = sum_cvr_rows({});
  EXPECT_TRUE(none.value.is_zero() && none.margin_pct.is_zero() && !none.budget);
}

TEST(ControlFigures, CostLines) {
  // The forecast is the largest of the three inputs and the variance is budget less forecast, so
  // 1000, 1200 and 300 give 1200.00 and -200.00. Spent is actual over budget, 300 / 1000 = 30 %,
  // and 0 when there is no budget.
  struct Case {
    const char *budget, *committed, *actual, *forecast, *variance, *spent;
  } cases[] = {
      {"0", "0", "0", "0.00", "0.00", "0"},
      {"1000", "1200", "300", "1200.00", "-200.00", "30"},
      {"0", "0", "50", "50.00", "-50.00", "0"},
      {"300", "0", "100", "300.00", "0.00", "33.33"},
      {"800", "0", "100", "800.00", "0.00", "12.5"},
  };
  for (const Case& c : cases) {
    CostRow r = make_cost_row("x", cost_row_figures(d(c.budget), d(c.committed), d(c.actual)), true);
    EXPECT_EQ(r.forecast, c.forecast) << c.budget;
    EXPECT_EQ(r.variance, c.variance) << c.budget;
    EXPECT_EQ(r.spent_pct, c.spent) << c.budget;
  }
  // The lines forecast 150 and 100, which add up to 250. Working from the summed columns would
  // give 200 and hide the overrun of the first line.
  CostFigures total = sum_cost_rows({cost_row_figures(d("100"), d("0"), d("150")), cost_row_figures(d("100"), d("0"), d("0"))});
  CostRow t = make_cost_row("Total", total, true);
  EXPECT_EQ(t.budget, "200.00");
  EXPECT_EQ(t.actual, "150.00");
  EXPECT_EQ(t.forecast, "250.00");
  EXPECT_EQ(t.variance, "-50.00");
  EXPECT_EQ(t.spent_pct, "75");
  // The zero budget still takes part in the maximum, so negative amounts forecast 0.00. The last
  // argument leaves out the columns that depend on a budget.
  CostRow category = make_cost_row("Labour", cost_row_figures(d("0"), d("-5"), d("-3")), false);
  EXPECT_EQ(category.forecast, "0.00");
  EXPECT_FALSE(category.budget || category.variance || category.spent_pct);
}

TEST(ControlFigures, ACommitmentGoesToTheFirstMatchingLineOnly) {
  std::vector<Commitment> c = {{"b2", d("10")}, {"bill 1", d("5")}, {"", d("7")}, {"zz", d("1")}};
  // A match on either key takes the commitment out of the running. The order of these calls
  // matters: the third asks for "bill 1" again and gets only the 10 of "b2", because the 5 is
  // already taken.
  EXPECT_EQ(take_matching_commitments(c, "1", "bill 1"), d("5"));
  EXPECT_EQ(take_matching_commitments(c, "b2 ", "x"), Decimal());  // keys are not trimmed
  EXPECT_EQ(take_matching_commitments(c, "b2", "bill 1"), d("10"));
  EXPECT_EQ(take_matching_commitments(c, "", ""), Decimal());  // an empty code matches nothing
  // What no line has claimed is the 7 with the empty code and the 1 of "zz".
  EXPECT_EQ(sum_unmatched_commitments(c), d("8"));
}

TEST(ControlThresholds, TheFormIsCheckedInOrder) {
  const std::string range = "CPI and SPI thresholds are between 0 and 2.";
  const std::string days = "The VO age is at least 1 day and the notice period cannot be negative.";
  struct Case {
    const char *cpi, *spi;
    std::int64_t vo_age, notice_days;
    std::string expected;  // "" when accepted
  } cases[] = {
      {"0", "0.9", 60, 28, range},    {"2", "0.9", 60, 28, ""},        {"0.95", "2.01", 60, 28, range},
      {"", "0.9", 60, 28, range},     {"abc", "x", 60, 28, "CPI must be a number."},
      {"1", "x", 60, 28, "SPI must be a number."},                     {"1,000", "0.9", 60, 28, range},
      {"1", "1", 0, 28, days},        {"1", "1", 1, 0, ""},            {"1", "1", 1, -1, days},
  };
  for (const Case& c : cases) {
    auto got = check_thresholds(c.cpi, c.spi, c.vo_age, c.notice_days);
    EXPECT_EQ(got ? "" : got.error().message, c.expected) << c.cpi << " " << c.spi;
  }
  EXPECT_EQ(threshold_text(d("0.90")), "0.9");
  EXPECT_EQ(threshold_text(d("1.00")), "1");
  EXPECT_EQ(threshold_text(Thresholds{}.cpi), "0.95");
}

std::string one(const std::vector<RaisedIssue>& found) {
  // When there is not exactly one finding, the count takes the place of the text, which lets a
  // table row expect "0 findings".
  if (found.size() != 1) return std::to_string(found.size()) + " findings";
  const RaisedIssue& f = found[0];
  return f.key + "|" + f.kind + "|" + f.level + "|" + f.title + "|" + f.detail;
}

TEST(ControlChecks, PerformanceIndices) {
  struct Case {
    const char *threshold, *cpi, *spi;
    std::string expected;
  } cases[] = {
      {"0.95", "0.94", "", "cpi|performance|bad|CPI 0.94 is below 0.95|Earned value at 2026-03"},
      {"1.00", "0.97", "", "cpi|performance|warn|CPI 0.97 is below 1|Earned value at 2026-03"},
      {"0.95", "0.950", "", "0 findings"},
      {"0.95", "0", "", "0 findings"},
      {"0.95", "", "0.85", "spi|performance|warn|SPI 0.85 is below 0.9|Earned value at 2026-03"},
  };
  for (const Case& c : cases) {
    Thresholds limits;
    limits.cpi = d(c.threshold);
    std::vector<RaisedIssue> found;
    performance_issues(limits, EvIndices{c.cpi, c.spi, "2026-03"}, found);
    EXPECT_EQ(one(found), c.expected) << c.cpi;
  }
}

TEST(ControlChecks, RecordsOfEachSource) {
  const std::string dash = " \u2014 ";
  std::vector<RaisedIssue> found;
  change::VariationRow vo{.id = 17, .reference = "VO-3", .title = "Extra doors", .amount = "1200.00"};
  // The age must exceed the limit, so 61 days against 60 is raised and exactly 60 is not. A
  // variation without an age is passed over.
  vo.age_days = 61;
  change::VariationRow on_time = vo;
  on_time.age_days = 60;
  change::VariationRow approved = vo;
  approved.age_days.reset();
  variation_issues(60, {vo, on_time, approved}, found);
  EXPECT_EQ(one(found), "vo:17|variation|warn|VO-3 pending for 61 days|Extra doors" + dash + "1200.00");

  auto notice = [](std::int32_t id, const char* status, TimeBar::State state, std::int32_t days) {
    Notice n{.id = id, .no = "N-" + std::to_string(id), .subject = "Late drawings", .status = status};
    n.time_bar_state = TimeBar{state, days};
    return n;
  };
  found.clear();
  // A draft is raised with 7 days left but not with 8. A sent notice that is still open is left
  // alone even at 2 days, yet a barred one is raised although it was sent.
  notice_issues({notice(1, "draft", TimeBar::State::Open, 7), notice(2, "draft", TimeBar::State::Open, 8),
                 notice(3, "sent", TimeBar::State::Open, 2), notice(4, "sent", TimeBar::State::Barred, 3)},
                found);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].key + "|" + found[0].level + "|" + found[0].title, "notice:1|warn|Notice N-1 is due in 7 day(s)");
  EXPECT_EQ(found[1].key + "|" + found[1].level + "|" + found[1].title, "notice:4|bad|Notice N-4 is time-barred (3 day(s))");

  found.clear();
  RegisterRowView info{.id = 3, .ref = "BD-1", .flag = "Expires in 40 day(s)", .flag_level = "info"};
  RegisterRowView warn{.id = 4, .ref = "BD-2", .flag = "Expires in 3 day(s)", .flag_level = "warn"};
  // Only the row flagged as a warning becomes an issue. Its key joins the register's name and the
  // row id, while the kind is the separate word "bond".
  register_issues("bonds", "bond", {info, warn}, found);
  EXPECT_EQ(one(found), "bonds:4|bond|warn|BD-2" + dash + "Expires in 3 day(s)|");

  found.clear();
  sum_issues({{9, "PS-1", "Testing", "ps", "1000.00", "65000.00", true}, {10, "PC-1", "Lifts", "pc", "5.00", "9.00", true},
              {11, "PS-2", "Fine", "ps", "1.00", "0.00", false}},
             found);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(one({found[0]}), "ps:9|sum|bad|PS PS-1: instructed 65,000.00 against an allowance of 1,000.00|Testing");
  EXPECT_EQ(found[1].title.substr(0, 8), "PC PC-1:");

  found.clear();
  // One application can raise two issues, with keys that differ in their last part. Only the
  // payment issue names the outstanding sum, and the application with nothing overdue adds none.
  period_issues({{5, 3, "2025-01-31", "598524.49", {"ipc", "payment"}}, {6, 4, "2025-02-28", "0.00", {}},
                 {7, 5, "2025-03-31", "0.00", {"ipa"}}},
                found);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(one({found[0]}), "period:5:ipc|payment|warn|IPC 3 is overdue|Cut-off 2025-01-31");
  EXPECT_EQ(one({found[1]}), "period:5:payment|payment|bad|Payment of IPC 3 is overdue|Cut-off 2025-01-31, outstanding 598,524.49");
  EXPECT_EQ(one({found[2]}), "period:7:ipa|payment|warn|IPA 5 is overdue|Cut-off 2025-03-31");

  found.clear();
  subcontract_issues({{8, "SC-01", "Acme Steel", true}, {9, "SC-02", "Beta", false}}, found);
  EXPECT_EQ(one(found), "sc:8|subcontract|warn|Subcontract SC-01 has an overdue certificate payment|Acme Steel");

  // "claims:" covers keys that begin with it. A refresh needs such families to tell which stored
  // issues belong to the sources it has read.
  EXPECT_TRUE(key_in_families("claims:4", {"cpi", "claims:"}));
  EXPECT_FALSE(key_in_families("bonds:4", {"cpi", "claims:"}));
}

}  // namespace
}  // namespace kv::control
