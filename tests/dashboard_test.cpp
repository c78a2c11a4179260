// The cost dashboard: number texts, time progress, manual-input figures,
// attention points, tiles, the view through the dispatcher, the section
// layout and the workbook export.
#include <fmt/format.h>

#include "base/local_date.hpp"
#include "domain/dashboard/figures.hpp"
#include "repo/dashboard/view.hpp"
#include "support/period_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_files.hpp"

namespace kv::testing {
namespace {

using namespace std::chrono;
using dash::ProjectFigures;

// The text must be a valid decimal, as the parse result is dereferenced without a test.
Decimal dec(std::string_view text) { return *parse_decimal(text); }
// Takes plain integers in the order year, month, day and gives a day count that can be compared
// and subtracted.
sys_days day(int y, int m, int d) { return sys_days(year(y) / m / d); }

// Halves round away from zero: 2.665 becomes 2.67 where rounding to even would give 2.66, and
// -2.675 becomes -2.68. An amount that rounds to zero loses its minus sign, so -0.004 reads
// "0.00", while the trimmed form keeps all its digits. Percentages have at most one decimal and
// drop a trailing zero: 12.25 gives "12.3" and 1000000 stays without a point.
TEST(DashboardTexts, MoneyPercentTrimmedAndGrouped) {
  const std::tuple<const char*, const char*, const char*, const char*, const char*> cases[] = {
      // value, money, trimmed, percent, grouped
      {"1234.5", "1234.50", "1234.5", "1234.5", "1,234.50"},
      {"2.675", "2.68", "2.675", "2.7", "2.68"},
      {"-2.675", "-2.68", "-2.675", "-2.7", "-2.68"},
      {"2.665", "2.67", "2.665", "2.7", "2.67"},
      {"-0.004", "0.00", "-0.004", "0", "0.00"},
      {"1000000", "1000000.00", "1000000", "1000000", "1,000,000.00"},
      {"45.50", "45.50", "45.5", "45.5", "45.50"},
      {"0.000", "0.00", "0", "0", "0.00"},
      {"12.25", "12.25", "12.25", "12.3", "12.25"},
      {"-1234567.895", "-1234567.90", "-1234567.895", "-1234567.9", "-1,234,567.90"},
  };
  for (const auto& [value, money, trimmed, percent, grouped] : cases) {
    EXPECT_EQ(dash::money_text(dec(value)), money) << value;
    EXPECT_EQ(dash::trimmed_text(dec(value)), trimmed) << value;
    EXPECT_EQ(dash::percent_text(dec(value)), percent) << value;
    EXPECT_EQ(dash::grouped_money(dec(value)), grouped) << value;
  }
}

TEST(DashboardTexts, TotalRowSumsMoneyColumnsOnly) {
  // The name column is declared as money on purpose: the first cell of the total row must still be
  // the word "Total" and not a sum.
  const ReportColumnSpec columns{{"Name", ReportColKind::Money}, {"Amount", ReportColKind::Money},
                                 {"Note", ReportColKind::Text}};
  ReportTable table = with_total_row(make_table(columns, {{"a", "1,234.50", "x"}, {"b", "10", ""},
                                                                              {"c", "", ""}}));
  // The grouping comma in "1,234.50" is understood and the empty cell adds nothing: 1234.50 + 10 =
  // 1244.50, written without grouping. The text column stays empty.
  EXPECT_EQ(table.total, (ReportRow{"Total", "1244.50", ""}));
  // A table without rows gets no total row, rather than one of zeros.
  EXPECT_FALSE(with_total_row(make_table(columns, {})).total);
}

// The share of the contract period, extension included, that has passed at the cut-off.
TEST(DashboardFigures, TimeElapsed) {
  struct Case {
    std::optional<sys_days> start, completion;
    std::int64_t eot;
    sys_days cutoff;
    const char* want;
  };
  // From 1 January to 1 July is 181 of 364 days, or 49.7 %. Cut-offs outside the period are held
  // at 0 and 100. A period of no length has no percentage, but an extension of 10 days gives it
  // one: 5 of 10 days is 50. A negative extension is ignored, since taking 5 days off the 10 would
  // give 100. The last case makes sure that a huge extension on a late date does not overflow.
  const Case cases[] = {
      {day(2026, 1, 1), day(2026, 12, 31), 0, day(2026, 7, 1), "49.7"},
      {day(2026, 1, 1), day(2026, 12, 31), 0, day(2025, 7, 1), "0"},
      {day(2026, 1, 1), day(2026, 12, 31), 0, day(2027, 7, 1), "100"},
      {day(2026, 1, 1), day(2026, 1, 1), 0, day(2026, 7, 1), "-"},
      {day(2026, 1, 1), day(2026, 1, 1), 10, day(2026, 1, 6), "50"},
      {day(2026, 1, 1), day(2026, 1, 11), -5, day(2026, 1, 6), "50"},
      {std::nullopt, day(2026, 1, 1), 0, day(2026, 7, 1), "-"},
      {day(2026, 1, 1), day(9999, 12, 30), INT64_MAX, day(2026, 7, 1), "0"},
  };
  for (const Case& c : cases) {
    auto pct = dash::time_elapsed_percent(c.start, c.completion, c.eot, c.cutoff);
    // Here "-" marks a missing result, to tell it from a true 0 %.
    EXPECT_EQ(pct ? decimal_text(*pct) : "-", c.want);
  }
}

// Rebuilds the state of the inputs on the cut-off day from their dates and statuses, which may
// have changed since.
TEST(DashboardFigures, ManualInputsAtTheCutOff) {
  const sys_days cutoff = day(2026, 3, 31);
  const dash::ValueRows ew{
      {{"status", "Closed"}, {"closed_on", ""}},
      {{"status", "Closed"}, {"closed_on", "2026-04-01"}, {"likelihood", "High"}},
      {{"status", "Open"}, {"closed_on", "2026-03-31"}},
      {{"status", "Open"}, {"raised_date", "2026-04-01"}},
      {{"status", "Open"}, {"action_due", "2026-03-31"}},
      {{"status", "Open"}, {"action_due", "2026-03-30"}},
  };
  auto open = dash::inputs_at(ew, cutoff, dash::kOpenEarlyWarnings);
  ASSERT_EQ(open.size(), 3u);
  // The first row, closed without a date, is left out. The one closed a day after the cut-off was
  // still open on that day, so it comes first in the result.
  EXPECT_EQ(open[0].at("likelihood"), "High");
  const dash::ValueRows av{
      {{"estimated", "1000.00"}, {"likelihood", "60"}, {"identified_date", ""}, {"status", "Anticipated"}},
      {{"estimated", "0.05"}, {"likelihood", "50"}, {"status", "Notified"}},
      {{"estimated", "9"}, {"likelihood", ""}},
      {{"estimated", "500"}, {"likelihood", "100"}, {"status", "Submitted as VO"}},
      {{"estimated", "500"}, {"likelihood", "100"}, {"identified_date", "2026-04-01"}},
  };
  auto counted = dash::inputs_at(av, cutoff, dash::kAnticipatedVariations);
  // The row already submitted as a VO and the one identified after the cut-off drop out. A blank
  // or absent identified date doesn't exclude a row.
  EXPECT_EQ(counted.size(), 3u);
  // Half of 0.05 is 0.025, which rounds up to 0.03.
  EXPECT_EQ(dash::av_weighted_value(counted[1]), dec("0.03"));
  // 600.00 from the first row and 0.03 from the second; the third has no likelihood and adds
  // nothing. Either of the two excluded rows would have added 500.
  EXPECT_EQ(dash::av_weighted_total(counted), dec("600.03"));
  // 100.005 + 1 = 101.005, rounded to 101.01 with no anticipated variations to add.
  EXPECT_EQ(dash::anticipated_final_contract(dec("100.005"), dec("1"), {}), dec("101.01"));
  EXPECT_EQ(dash::inputs_at({{{"status", "In progress"}}, {{"status", "Resolved"}}}, cutoff, dash::kOpenConcerns).size(), 1u);
  const dash::ValueRows remarks{{{"date", ""}, {"category", "Executive"}, {"text", "Undated"}},
                                {{"date", "2026-03-01"}, {"category", "Commercial"}, {"text", "C"}},
                                {{"date", "2026-04-01"}, {"category", "Executive"}, {"text", "Later"}}};
  // The commercial remark is dropped by its category and the later one by its date. An undated
  // remark is kept, and its text then begins with the space and the dash that would follow a date.
  EXPECT_EQ(dash::executive_remarks(dash::inputs_at(remarks, cutoff, dash::kDatedRows)),
            std::vector<std::string>{" \u2014 Undated"});
}

// Puts level and text into one string so that a comparison covers both, and the order of the
// vector too. VOs count as old after 45 days throughout.
std::vector<std::string> alert_texts(const ProjectFigures& f, const char* threshold = "0.95") {
  std::vector<std::string> out;
  for (const auto& a : dash::dashboard_alerts(f, dec(threshold), 45)) out.push_back(a.level + " " + a.text);
  return out;
}

// Sets figures exactly on a limit and then just past it, since which side the limit itself belongs
// to is easily changed by accident.
TEST(DashboardAlerts, BoundsAndOrder) {
  ProjectFigures f;
  // Figures left at their defaults raise nothing, so the alerts below come from the values set
  // here.
  EXPECT_TRUE(alert_texts(f).empty());
  f.latest_applied = dec("100.01");
  // 95 % of 100.01 is 95.0095. A certified 95.01 is just above it and stays silent; 95.00 is just
  // below and warns.
  f.latest_certified = dec("95.01");
  f.latest_ipa_no = 3;
  EXPECT_TRUE(alert_texts(f).empty());
  f.latest_certified = dec("95.00");
  EXPECT_EQ(alert_texts(f), std::vector<std::string>{"warn Certified 95.00 is below 95 % of the 100.01 applied in IPA 3"});

  struct CpiCase {
    const char* cpi;
    const char* threshold;
    const char* want;
  };
  // Below 1 the CPI warns, and below the threshold it is bad. Being equal to the threshold is
  // still a warning, as 0.95 shows, and with a threshold of 1 the warning band disappears. The
  // text trims zeros, so 0.870 is written 0.87.
  const CpiCase cpis[] = {{"1.00", "0.95", ""},
                          {"0.95", "0.95", "warn CPI 0.95 \u2014 cost is running ahead of value"},
                          {"0.949", "0.95", "bad CPI 0.949 \u2014 cost is running ahead of value"},
                          {"0.870", "1", "bad CPI 0.87 \u2014 cost is running ahead of value"}};
  for (const auto& c : cpis) {
    ProjectFigures g;
    g.cpi = dec(c.cpi);
    auto texts = alert_texts(g, c.threshold);
    EXPECT_EQ(texts.empty() ? "" : texts[0], c.want) << c.cpi;
  }

  ProjectFigures t;
  t.time_elapsed_pct = dec("60");
  // A gap of exactly 10 points between time and value is tolerated; 49.9 against 60 is 10.1 and
  // warns.
  t.value_pct = dec("50");
  EXPECT_TRUE(alert_texts(t).empty());
  t.value_pct = dec("49.9");
  EXPECT_EQ(alert_texts(t), std::vector<std::string>{"warn Value 49.9 % is behind time elapsed 60 %"});

  ProjectFigures c;
  c.completion_passed = true;
  // Once the completion date has passed, 99.5 % of value still counts as finished, while 99.4 %
  // further down does not.
  c.value_pct = dec("99.5");
  // Retention equal to its limit already counts as having reached it.
  c.retention_held = dec("10");
  c.retention_limit_amount = dec("10");
  EXPECT_EQ(alert_texts(c), std::vector<std::string>{"info Retention has reached its limit of 10.00"});
  c.value_pct = dec("99.4");
  c.ipas_submitted = 1;
  c.vos_pending_old = 2;
  c.concerns_high = 1;
  c.overdue_certs = 1;
  c.overdue_amount = dec("1234.5");
  // The list runs from bad through warn to info, whatever order the figures were set in. Readers
  // that show the first entries therefore get the gravest ones.
  EXPECT_EQ(alert_texts(c), (std::vector<std::string>{"bad 1,234.50 overdue on 1 certificate(s)",
                                                      "bad Completion date passed with value at 99.4 %",
                                                      "bad 1 high-severity area(s) of concern",
                                                      "warn 2 VO(s) pending for more than 45 days",
                                                      "info 1 application(s) awaiting certification",
                                                      "info Retention has reached its limit of 10.00"}));
}

// Tiles are addressed by position here, so adding or moving one changes the indexes below.
TEST(DashboardTiles, FifteenTilesAndTheFixedSentences) {
  ProjectFigures f;
  f.currency = "EUR";
  auto tiles = dash::dashboard_tiles(f, true);
  ASSERT_EQ(tiles.size(), 15u);
  // A percentage that can't be worked out shows a long dash, while a value percentage of nothing
  // shows as 0 %.
  EXPECT_EQ(tiles[11].value, "\u2014");
  EXPECT_EQ(tiles[12].value, "\u2014 / 0 %");
  // The second argument decides whether this tile has a window to open: with true it has none,
  // with false it opens "variations".
  EXPECT_FALSE(tiles[13].window);
  EXPECT_EQ(dash::dashboard_tiles(f, false)[13].window, "variations");
  // With no alerts passed in there are five sentences; the one that begins with "Attention" is
  // added when there is something to report.
  EXPECT_EQ(dash::dashboard_narrative(f, {}).size(), 5u);

  f.overdue_amount = dec("1234.5");
  f.time_elapsed_pct = dec("60");
  f.value_pct = dec("49.9");
  f.eot_claimed_days = 5;
  tiles = dash::dashboard_tiles(f, true);
  EXPECT_EQ(tiles[8].note, "1,234.50 overdue");
  EXPECT_EQ(tiles[8].level, "bad");
  EXPECT_EQ(tiles[12].value, "60 / 49.9 %");
  // 60 against 49.9 is the same gap of more than 10 points that raises the alert, so tile and
  // alert agree.
  EXPECT_EQ(tiles[12].level, "warn");
  // Of the three alerts, the two bad ones go into the closing sentence and the warning is left
  // out.
  auto sentences = dash::dashboard_narrative(f, {{"first text", "bad", ""}, {"w", "warn", ""}, {"second text", "bad", ""}});
  EXPECT_EQ(sentences[1], "49.9% of the contract value has been certified against 60% of the time elapsed, so "
                          "progress is behind time.");
  EXPECT_EQ(sentences[2], "EUR 0.00 has been paid; EUR 0.00 is outstanding, of which EUR 1,234.50 is overdue.");
  EXPECT_EQ(sentences[4], "Claims of EUR 0.00 have been made (EUR 0.00 agreed); 5 day(s) of extension claimed and 0 "
                          "granted.");
  EXPECT_EQ(sentences.back(), "Attention: first text; second text.");

  // The latest application as it stands: a draft, submitted, certified.
  f.latest_ipa_no = 4;
  f.latest_applied = dec("876727.06");
  // Captures the figures by reference, so each call sees the changes made just before it. With an
  // application number set, index 2 holds the sentence on the latest application instead of the
  // one on payments.
  auto latest = [&] { return dash::dashboard_narrative(f, {})[2]; };
  EXPECT_EQ(latest(), "The latest application (No. 4) is a draft of EUR 876,727.06, not yet submitted.");
  f.latest_submitted = true;
  EXPECT_EQ(latest(), "The latest application (No. 4) claims EUR 876,727.06 and awaits certification.");
  // A certified amount is enough for the certified wording, even with the submitted flag off.
  // 438363.53 is exactly half of 876727.06, hence 50%.
  f.latest_submitted = false;
  f.latest_certified = dec("438363.53");
  EXPECT_EQ(latest(), "The latest application (No. 4) claimed EUR 876,727.06 and EUR 438,363.53 was certified (50%).");
}

// Sets up one project whose amounts are small enough to follow by hand: a single item with
// quantity 1 at a rate of 100.01, in a contract that runs through 2026.
class DashboardTest : public PeriodTest {
 protected:
  void SetUp() override {
    PeriodTest::SetUp();
    // Fixes today's date, which is the default cut-off. Without it the results would depend on the
    // day the tests run.
    set_local_day_for_testing(day(2026, 7, 1));
    project = add_valued_project("P1");
    contract(project, "start = '2026-01-01', completion = '2026-12-31'");
    // With retention and advance at zero nothing is deducted, so the certified amounts follow from
    // quantity and rate alone.
    settings(project, "retention_pct_s = 0, retention_limit_pct_s = 0, advance_pct_s = 0");
    const std::int32_t bill = add_bill(project, "1");
    item = add_item(project, bill, {.ref = "1.1", .qty_s = 10000, .rate_s = 1000100, .sort = 1});
  }
  // The fixed day is held outside the fixture, so it has to be released or it would carry over
  // into later tests.
  void TearDown() override { set_local_day_for_testing(std::nullopt); }
  // Takes the first application through its whole course: 1 × 100.01 = 100.01 is applied for, and
  // 0.9499 × 100.01 = 94.999499, so 95.00, is certified. The approved quantity is entered between
  // submitting and certifying. The pair is chosen to fall just under the 95 % alert limit of
  // 95.0095.
  void certify_first() {
    const std::int32_t ipa = started(project, "2026-06-30");
    quantities(ipa, Json::array({edit(item, "sub", "qty", "1")}));
    transition(ipa, "submit", "2026-06-30");
    quantities(ipa, Json::array({edit(item, "appr", "qty", "0.9499")}));
    transition(ipa, "certify", "2026-06-30");
  }
  // Takes the project as an argument because some tests add inputs to a second one. The version is
  // read afresh at each call, as an earlier write may have raised it.
  void input(std::int32_t p, const char* kind, Json values) {
    ok("save_dashboard_input",
       {{"projectId", p}, {"version", version(p)}, {"kind", kind}, {"id", nullptr}, {"values", values}});
  }
  Json dashboard(Json ids, Json cutoff = "2026-07-01") {
    return ok("get_dashboard", {{"projectIds", ids}, {"cutoff", cutoff}});
  }
  // Returns null for an unknown key; looking up a member of that gives null again, so a comparison
  // with a text fails cleanly instead of stopping the run.
  static Json tile(const Json& view, const char* key) {
    for (const Json& t : view["tiles"]) {
      if (t["key"] == key) return t;
    }
    return nullptr;
  }
  // Finds a section by key, so the checks don't depend on its position; null if the view has none.
  static Json section(const Json& view, const char* key) {
    for (const Json& s : view["sections"]) {
      if (s["key"] == key) return s;
    }
    return nullptr;
  }
  std::int32_t project = 0, item = 0;
};

// Follows one certified application and three manual inputs through tiles, alerts, narrative and
// sections, then moves the cut-off to before the application.
TEST_F(DashboardTest, OneProjectAtTheCutOff) {
  certify_first();
  input(project, "early_warnings", {{"title", "Ground water"}, {"likelihood", "high"}});
  input(project, "anticipated_variations", {{"title", "Piles"}, {"estimated", "1,000"}, {"likelihood", "60%"}});
  input(project, "remarks", {{"date", "2026-06-01"}, {"text", "On track"}});
  Json view = dashboard({project});
  EXPECT_EQ(view["title"], "P1 \u2014 Project P1");
  EXPECT_EQ(view["cutoff"], "2026-07-01");
  EXPECT_EQ(view["mixedCurrency"], false);
  EXPECT_EQ(tile(view, "certified")["value"], "95.00");
  EXPECT_EQ(tile(view, "certified")["note"], "95 % of revised");
  // 181 of 364 days is 49.7 %, and 95.00 of 100.01 rounds to 95 %.
  EXPECT_EQ(tile(view, "time")["value"], "49.7 / 95 %");
  // The contract of 100.01 plus the weighted variation, 60 % of 1,000.
  EXPECT_EQ(tile(view, "afc")["value"], "700.01");
  EXPECT_EQ(tile(view, "ew")["note"], "1 high");
  EXPECT_EQ(tile(view, "ew")["level"], "bad");
  Json texts = Json::array();
  for (const Json& a : view["alerts"]) texts.push_back(a["text"]);
  EXPECT_EQ(texts, (Json{"1 open high-likelihood early warning(s)",
                         "Certified 95.00 is below 95 % of the 100.01 applied in IPA 1",
                         "1 anticipated variation(s) worth 600.00 weighted"}));
  EXPECT_EQ(view["alerts"][0]["projectId"], project);
  EXPECT_EQ(view["remarks"], (Json{"2026-06-01 \u2014 On track"}));
  // A list holding one pair, the application's number and its cut-off, which a user can choose
  // from.
  EXPECT_EQ(view["cutoffs"], (Json{{1, "2026-06-30"}}));
  EXPECT_EQ(view["versions"], (Json{{project, version(project)}}));
  // One less than the 20 sections a layout knows: "compared" appears with several projects.
  ASSERT_EQ(view["sections"].size(), 19u);
  EXPECT_EQ(view["sections"][0]["edit"], "remarks");
  EXPECT_EQ(view["sections"][1]["key"], "key");
  EXPECT_EQ(view["sections"][2]["window"], "thresholds");
  EXPECT_EQ(view["sections"][18]["key"], "other");
  EXPECT_EQ(section(view, "ew")["blocks"][0]["rows"][0][0], "EW-001");
  const Json av = section(view, "av")["blocks"][0];
  EXPECT_EQ(av["rows"][0][4], "600.00");
  // Estimated and weighted amounts are summed; the likelihood between them is not, since a sum of
  // percentages means nothing.
  EXPECT_EQ(av["total"], (Json{"Total", "", "1000.00", "", "600.00", "", ""}));
  const Json ipc = section(view, "ipc")["blocks"][0]["rows"][0];
  // Certified less applied: 95.00 - 100.01.
  EXPECT_EQ(ipc[5], "-5.01");
  EXPECT_EQ(section(view, "contract")["blocks"][0]["pairs"][3], (Json{"Revised completion", "2026-12-31"}));
  // No cost has been entered, so there is nothing to divide by and a dash takes the place of the
  // CPI.
  EXPECT_EQ(section(view, "cost")["blocks"][0]["pairs"][4], (Json{"CPI", "\u2013"}));
  // The cost card reads the CVR from the build's own reads; it says what the CVR window says.
  const Json cvr = ok("get_cvr", {{"projectId", project}, {"cutoff", "2026-07-01"}})["total"];
  EXPECT_EQ(cvr["value"], "95.00");
  EXPECT_EQ(section(view, "cost")["blocks"][0]["pairs"][0], (Json{"Value (certified)", cvr["value"]}));
  EXPECT_EQ(section(view, "by_bill")["blocks"][0]["rows"][0][2], "95.00");

  // Before the application's cut-off nothing of it counts, but it is still offered.
  Json before = dashboard({project}, " 2026-06-29 ");
  EXPECT_EQ(before["cutoff"], "2026-06-29");
  EXPECT_EQ(tile(before, "latest_ipa")["note"], nullptr);
  EXPECT_EQ(before["cutoffs"], (Json{{1, "2026-06-30"}}));
  // Without a cut-off the day fixed in SetUp is used.
  EXPECT_EQ(ok("get_dashboard", {{"projectIds", {project}}})["cutoff"], "2026-07-01");
}

// Signs in a member with the cost profile, which may read certificates but not variations or
// claims. What can't be read must be named as such.
TEST_F(DashboardTest, ACostControllerSeesTheCertificatesAndIsToldWhichSectionsItCannotRead) {
  certify_first();
  const std::int32_t cost = add_user("cost", {"cost"});
  // The user must be a member of the project, or the whole dashboard would be refused before any
  // section is looked at.
  sql(fmt::format("INSERT INTO project_members (project_id, user_id) VALUES ({}, {})", project, cost));
  sign_in(cost);
  const Json view = dashboard({project});
  EXPECT_EQ(tile(view, "certified")["value"], "95.00");
  EXPECT_EQ(section(view, "ipc")["blocks"][0]["rows"][0][4], "95.00");
  EXPECT_EQ(section(view, "cost")["blocks"][0]["pairs"][0], (Json{"Value (certified)", "95.00"}));
  const Json unread = {{"type", "text"}, {"text", "Not available to this profile."}};
  for (const char* key : {"variations", "ps", "pc", "subcontractors", "claims"}) {
    EXPECT_EQ(section(view, key)["blocks"], Json::array({unread})) << key;
  }
  // Figures of the variations and the claims are not shown as zeros.
  EXPECT_EQ(view["narrative"][0], "The original contract is SAR 100.01; its variations are not available to this profile.");
  // These tiles show or include variations. The revised contract and the final forecast would look
  // complete if the unread part were counted as nothing, so they are withheld too.
  for (const char* key : {"approved", "revised", "submitted", "pending", "afc"}) {
    EXPECT_EQ(tile(view, key)["value"], "\u2014") << key;
    EXPECT_EQ(tile(view, key)["note"], "Not available to this profile") << key;
  }
  EXPECT_EQ(tile(view, "original")["value"], "100.01");
  // The narrative must not give away, or wrongly state, a total that its tile withholds.
  for (const Json& line : view["narrative"]) {
    EXPECT_EQ(line.get<std::string>().find("anticipated final contract"), std::string::npos) << line;
  }
  const Json contract = section(view, "contract")["blocks"][0]["pairs"];
  EXPECT_EQ(contract[2], (Json{"EOT granted (days)", "Not available to this profile"}));
  // The revised completion builds on the extension granted, so it is unavailable together with it.
  EXPECT_EQ(contract[3], (Json{"Revised completion", "Not available to this profile"}));
}

// A new project must give the full set of sections with empty tables, not leave sections out or
// fail on absent dates.
TEST_F(DashboardTest, AProjectWithoutDataStillHasEverySection) {
  const std::int32_t empty = add_valued_project("P0");
  Json view = dashboard({empty});
  ASSERT_EQ(view["sections"].size(), 19u);
  for (const Json& s : view["sections"]) {
    for (const Json& b : s["blocks"]) {
      // Retention is exempt from this check; the other tables must have neither rows nor a total.
      if (b["type"] == "table" && s["key"] != "retention") {
        EXPECT_EQ(b["rows"], Json::array()) << s["key"];
        EXPECT_EQ(b["total"], nullptr) << s["key"];
      }
    }
  }
  EXPECT_EQ(section(view, "contract")["blocks"][0]["pairs"],
            Json::parse(R"j([["Start",""],["Completion",""],["EOT granted (days)","0"],["Revised completion",""],)j"
                        R"j(["Time elapsed",""],["Value certified","0 %"]])j"));
  EXPECT_EQ(section(view, "claims")["blocks"][0]["pairs"][2], (Json{"EOT claimed / granted (days)", "0 / 0"}));
  EXPECT_EQ(section(view, "cost")["blocks"][0]["pairs"][5], (Json{"SPI", "\u2013"}));
  EXPECT_EQ(view["narrative"].size(), 5u);
  EXPECT_EQ(view["alerts"], Json::array());
}

// First the order and wording of refusals, then two projects in different currencies, then one
// project given twice.
TEST_F(DashboardTest, RefusalsAndSeveralProjects) {
  // Both arguments are wrong; the empty project list is reported first.
  const Json no_project = error("get_dashboard", {{"projectIds", Json::array()}, {"cutoff", "bad"}});
  EXPECT_EQ(no_project["message"], "Choose a project.");
  // The cut-off takes ISO dates alone, unlike the manual inputs, which also read 15/03/2023. Text
  // after the date is refused as well.
  for (const char* bad : {"31/03/2025", "2025-03-31x"}) {
    EXPECT_EQ(error("get_dashboard", {{"projectIds", {project}}, {"cutoff", bad}})["message"],
              "The cut-off must be a date (YYYY-MM-DD).");
  }
  EXPECT_EQ(error("get_dashboard", {{"projectIds", {999}}})["message"], "Not found.");

  certify_first();
  const std::int32_t other = add_valued_project("P2");
  // A second currency is what sets off the "mixed" handling checked below.
  sql(fmt::format("UPDATE projects SET currency = 'EUR' WHERE id = {}", other));
  input(other, "concerns", {{"area", "Roof"}, {"severity", "High"}});
  Json view = dashboard({project, other});
  EXPECT_EQ(view["title"], "2 projects");
  EXPECT_EQ(view["currency"], "mixed");
  EXPECT_EQ(view["narrative"][0], "2 projects combined.");
  EXPECT_EQ(view["narrative"][1], "Note: the projects are in different currencies (EUR, SAR); combined amounts add "
                                  "them as they are, without conversion.");
  // Several projects have no common list of application cut-offs, so none is offered.
  EXPECT_EQ(view["cutoffs"], Json::array());
  // The sums of amounts in two currencies are labelled with neither.
  for (std::size_t i = 2; i < view["narrative"].size(); ++i) {
    const std::string line = view["narrative"][i];
    EXPECT_EQ(line.find("SAR "), std::string::npos) << line;
    EXPECT_EQ(line.find("EUR "), std::string::npos) << line;
  }
  EXPECT_EQ(view["narrative"][2].get<std::string>().rfind("The original contract of ", 0), 0u);
  Json keys = Json::array();
  for (const Json& s : view["sections"]) keys.push_back(s["key"]);
  // With several projects the sections that describe a single contract give way to the comparison.
  EXPECT_EQ(keys, (Json{"exec", "key", "attention", "compared"}));
  // Alert texts get the project's code in front, as the combined list would otherwise not say whom
  // they concern.
  EXPECT_EQ(view["alerts"][0]["text"], "P1: Certified 95.00 is below 95 % of the 100.01 applied in IPA 1");
  EXPECT_EQ(view["alerts"][1]["text"], "P2: 1 high-severity area(s) of concern");
  EXPECT_EQ(view["narrative"].back(), "P2: 1 high-severity area(s) of concern.");
  // The comparison has no total row here, since it would add SAR to EUR.
  EXPECT_EQ(section(view, "compared")["blocks"][0]["total"], nullptr);
  EXPECT_EQ(tile(view, "revised")["value"], "100.01");
  // A project given twice is counted twice, an easy way to get two projects in one currency: 2 ×
  // 95.00 = 190.00 certified and 2 × 100.01 = 200.02 in contracts. Now the comparison has its
  // total again.
  Json twice = dashboard({project, project});
  EXPECT_EQ(twice["mixedCurrency"], false);
  EXPECT_EQ(twice["versions"].size(), 2u);
  EXPECT_EQ(tile(twice, "certified")["value"], "190.00");
  EXPECT_EQ(section(twice, "compared")["blocks"][0]["total"][3], "190.00");
  EXPECT_EQ(twice["narrative"][twice["narrative"].size() - 1], "Most advanced: P1 at 95 % of value; least advanced: P1 at 95 %.");
  EXPECT_EQ(twice["narrative"][1], "The original contract of SAR 200.02 stands at SAR 200.02 after SAR 0.00 of approved "
                                   "variations.");
}

// A layout is an ordered list of section keys kept in the user's own settings; until one is saved,
// the full list applies.
TEST_F(DashboardTest, LayoutsArePerUserAndCheckTheirKeys) {
  const Json full = ok("get_dashboard_layout");
  ASSERT_EQ(full["visible"].size(), 20u);
  EXPECT_EQ(full["visible"][0], "exec");
  EXPECT_EQ(full["visible"][19], "compared");
  // Order and repetition are kept as sent, so a section may be shown twice.
  EXPECT_EQ(ok("save_dashboard_layout", {{"layout", {{"visible", {"cost", "exec", "cost"}}}}}), nullptr);
  EXPECT_EQ(sql("SELECT value FROM user_settings WHERE key = 'dashboard.sections'"), R"({"visible":["cost","exec","cost"]})");
  // One unknown key refuses the whole list, though "ipc" is valid, and the layout saved before
  // stays. Keys are compared with their case.
  EXPECT_EQ(error("save_dashboard_layout", {{"layout", {{"visible", {"ipc", "Exec"}}}}})["message"], "Unknown section.");
  EXPECT_EQ(ok("get_dashboard_layout")["visible"], (Json{"cost", "exec", "cost"}));
  // A stored value of the wrong shape, here a number in place of a key, falls back to the full
  // list instead of failing.
  sql("UPDATE user_settings SET value = '{\"visible\":[1]}' WHERE key = 'dashboard.sections'");
  EXPECT_EQ(ok("get_dashboard_layout"), full);
  sign_in(add_user("other", {"commercial"}));
  // An empty list is a choice of its own and must not be taken for having no saved layout.
  ok("save_dashboard_layout", {{"layout", {{"visible", Json::array()}}}});
  EXPECT_EQ(ok("get_dashboard_layout")["visible"], Json::array());
  sign_in(admin_id);
  // The first user still gets the full list, so the other user's empty layout has not touched
  // theirs.
  EXPECT_EQ(ok("get_dashboard_layout"), full);
}

// Loads the workbook twice, because openpyxl gives either the formulas or the results stored
// beside them. It calculates nothing itself, so the "/cached" rows show whether the export wrote
// results that a viewer without a calculator can display.
constexpr const char* kReadBook = R"(
import json, sys, openpyxl
f = openpyxl.load_workbook(sys.argv[1])
v = openpyxl.load_workbook(sys.argv[1], data_only=True)
out = {"sheets": f.sheetnames}
for ws in f.worksheets:
    out[ws.title] = [[c.value for c in row] for row in ws.iter_rows()]
    out[ws.title + "/cached"] = [[c.value for c in row] for row in v[ws.title].iter_rows()]
print(json.dumps(out, default=str))
)";

// Exports a chosen layout and checks formulas against their stored results, then an empty layout
// and a refused cut-off.
TEST_F(DashboardTest, TheWorkbookHoldsTheVisibleSections) {
  test::TempDir dir;
  certify_first();
  // "ipc" is listed twice to see how the export names two sheets with the same title.
  ok("save_dashboard_layout", {{"layout", {{"visible", {"key", "ipc", "by_bill", "ipc"}}}}});
  const auto path = dir.path() / "dash.xlsx";
  EXPECT_EQ(ok("export_dashboard", {{"projectIds", {project}}, {"cutoff", "2026-07-01"}, {"path", path.string()}}),
            nullptr);
  Json book = Json::parse(test::run_python(dir.path(), kReadBook, {path.string()}));
  // Excel allows 31 characters in a sheet name, which is where the third title is cut. The
  // repeated section gets "(2)" so that names stay unique.
  EXPECT_EQ(book["sheets"], (Json{"Key figures", "IPA & IPC summary", "Approved payment by main catego",
                                  "IPA & IPC summary (2)"}));
  const Json& key = book["Key figures"];
  EXPECT_EQ(key[0][0], "Key figures \u2014 P1 \u2014 Project P1 (cut-off 2026-07-01)");
  // Indexes count from 0 and Excel rows from 1, so key[4][1] is cell B5. The revised contract is a
  // live sum of the two cells above it.
  EXPECT_EQ(key[4][1], "=B3+B4");
  EXPECT_EQ(book["Key figures/cached"][4][1], 100.01);
  // The IF guards against a contract of zero. The stored result is 95.00 / 100.01 = 0.949905,
  // rounded to 0.9499.
  EXPECT_EQ(key[14][1], "=IF(B5=0,0,ROUND(B10/B5,4))");
  EXPECT_EQ(book["Key figures/cached"][14][1], 0.9499);
  // Two percentages in one cell can't be a number, so this figure is written as text.
  EXPECT_EQ(key[16][1], "49.7 / 95 %");
  const Json& ipc = book["IPA & IPC summary"];
  EXPECT_EQ(ipc[2][3], "Applied (gross)");
  // Row 4 is the first data row, under the headers in row 3; the formula takes the applied amount
  // from the certified one and gives -5.01.
  EXPECT_EQ(ipc[3][5], "=E4-D4");
  EXPECT_EQ(book["IPA & IPC summary/cached"][3][5], -5.01);
  const Json& bills = book["Approved payment by main catego"];
  // With a single bill the sum covers one row, from C4 to C4.
  EXPECT_EQ(bills[4][2], "=SUM(C4:C4)");
  EXPECT_EQ(sql("SELECT type, file FROM exports"), "dashboard|" + path.string());

  ok("save_dashboard_layout", {{"layout", {{"visible", Json::array()}}}});
  // A null cut-off is accepted like an absent one. The path is used again, so the new workbook
  // replaces the first.
  ok("export_dashboard", {{"projectIds", {project}}, {"cutoff", nullptr}, {"path", path.string()}});
  book = Json::parse(test::run_python(dir.path(), kReadBook, {path.string()}));
  // A workbook needs at least one sheet, so an empty layout yields one that says why it is empty.
  EXPECT_EQ(book["Dashboard"], (Json{{"No sections are visible."}}));
  EXPECT_EQ(error("export_dashboard", {{"projectIds", {project}}, {"cutoff", "x"}, {"path", (dir.path() / "n.xlsx").string()}})
                ["message"],
            "The cut-off must be a date (YYYY-MM-DD).");
  // The cut-off is checked before anything is written, so the refused export leaves no file
  // behind.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "n.xlsx"));
}

}  // namespace
}  // namespace kv::testing
