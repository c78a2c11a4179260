// The time-distribution commands through the dispatcher: typed percentages
// with their refusals, curve shapes, clearing, the grid with item curves, and
// bill curves from the mapped schedule.
#include <gtest/gtest.h>

#include "base/json_parse.hpp"
#include "support/schedule_fixture.hpp"

namespace kv::testing {
namespace {

using DistributionTest = ScheduleFiguresTest;

// A typed curve replaces the target's earlier one in a single step, with one version increase.
// Refusals come first, against a curve already in place, so that a partial write would show.
TEST_F(DistributionTest, TypedPercentagesAreCheckedThenReplaceTheCurve) {
  // The target is checked first, and a heading does not count as an item that can have a curve.
  // "1,000" is read as 1000 and fails on range, and 100.00001 fails although it would round to
  // 100. A malformed month is refused even when its percentage is blank, and a repeated month is
  // refused instead of being added up.
  const struct {
    Json target;
    Json pct;
    Json error;
  } refusals[] = {
      {Json{{"billId", 1}, {"itemId", 2}}, Json::array(), error_of("invalid", "Choose a bill or an item.")},
      {Json::object(), Json::array(), error_of("invalid", "Choose a bill or an item.")},
      {bill_target(9999), Json::array(), error_of("notFound", "Bill not found.")},
      {item_target(heading), Json::array(), error_of("notFound", "BOQ item not found.")},
      {bill_target(bill1), pairs({{"2025-01", "100.00001"}}), error_of("invalid", "A monthly percentage is between 0 and 100.")},
      {bill_target(bill1), pairs({{"2025-01", "1,000"}}), error_of("invalid", "A monthly percentage is between 0 and 100.")},
      {bill_target(bill1), pairs({{"2025-01", "-1"}}), error_of("invalid", "A monthly percentage is between 0 and 100.")},
      {bill_target(bill1), pairs({{"2025-01", "abc"}}), error_of("invalid", "Percentage must be a number.")},
      {bill_target(bill1), pairs({{"2025-01", "10"}, {"2025-13", ""}}), error_of("invalid", "\"2025-13\" is not a month (YYYY-MM).")},
      {bill_target(bill1), pairs({{"2025-1", "10"}}), error_of("invalid", "\"2025-1\" is not a month (YYYY-MM).")},
      {bill_target(bill1), pairs({{"2025-01", "10"}, {"2025-01", "20"}}), error_of("invalid", "This value is already in use.")},
  };
  // Gives the bill a known curve, which must still be there after all the refusals.
  set_pct(bill_target(bill1), {{"2024-12", "100"}});
  const std::int32_t before = version(project);
  for (const auto& r : refusals) {
    EXPECT_EQ(change_error("set_distribution", project, {{"target", r.target}, {"pct", r.pct}}), r.error)
        << r.target.dump() << " " << r.pct.dump();
  }
  EXPECT_EQ(version(project), before);
  EXPECT_EQ(curve_of_bill(bill1), "2024-12=1000000 manual");

  // Blank and zero months store nothing; values are rounded to 4 places; the old curve goes whole.
  EXPECT_EQ(set_pct(bill_target(bill1), {{"2025-01", " 12.34565 "}, {"2025-02", "5e1"}, {"2025-03", ""},
                                         {"2025-04", "0"}, {"2025-05", "0.00004"}}),
            nullptr);
  EXPECT_EQ(curve_of_bill(bill1), "2025-01=123457 manual\n2025-02=500000 manual");
  EXPECT_EQ(version(project), before + 1);
  // The array form of the target, and an item given alone; every blank clears.
  EXPECT_EQ(change("set_distribution", project, {{"target", Json::array({nullptr, item2})}, {"pct", pairs({{"2025-03", "100"}})}}),
            nullptr);
  EXPECT_EQ(change("set_distribution", project, {{"target", {{"itemId", item2}}}, {"pct", pairs({{"2025-03", " "}})}}), nullptr);
  EXPECT_EQ(sql(fmt::format("SELECT COUNT(*) FROM time_distribution WHERE item_id = {}", item2)), "0");
  // Typed curves leave no audit row, unlike the run from the schedule tested at the end.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events WHERE entity = 'time_distribution'"), "0");

  // A stale version is a conflict and the curve stays.
  Json stale = error("set_distribution", {{"projectId", project}, {"version", before}, {"target", bill_target(bill1)},
                                          {"pct", Json::array()}});
  EXPECT_EQ(stale["kind"], "conflict");
  EXPECT_EQ(curve_of_bill(bill1), "2025-01=123457 manual\n2025-02=500000 manual");
}

TEST_F(DistributionTest, ShapesAndClearing) {
  EXPECT_EQ(shape(bill_target(bill1), "s", "2024-11", "2025-01"), nullptr);
  // The three months add up to exactly 1000000, which is 100 %: 259259 + 481482 + 259259. The
  // middle month carries the unit that rounding 13/27 to 481481 would lose.
  EXPECT_EQ(curve_of_bill(bill1), "2024-11=259259 shape\n2024-12=481482 shape\n2025-01=259259 shape");
  // When the first and last month are the same, that month takes the whole 100 %.
  EXPECT_EQ(shape(item_target(item1), "linear", "2025-06", "2025-06"), nullptr);
  EXPECT_EQ(shape(bill_target(bill1), "front", "2026-01", "2026-02"), nullptr);  // the old months go too
  EXPECT_EQ(curve_of_bill(bill1), "2026-01=750000 shape\n2026-02=250000 shape");

  // A null itemId counts as no target. Later cases have several faults at once and show the order
  // of the checks: shape, first month, last month, then whether the range runs forwards. Shape
  // names are case-sensitive, so "S" is refused.
  const struct {
    Json args;
    const char* message;
  } refusals[] = {
      {{{"target", {{"itemId", nullptr}}}, {"shape", "s"}, {"from", "2025-01"}, {"to", "2025-02"}}, "Choose a bill or an item."},
      {{{"target", bill_target(bill1)}, {"shape", "S"}, {"from", "2025-13"}, {"to", "x"}}, "Choose a curve shape."},
      {{{"target", bill_target(bill1)}, {"shape", "back"}, {"from", "2025-13"}, {"to", "x"}}, "\"2025-13\" is not a month (YYYY-MM)."},
      {{{"target", bill_target(bill1)}, {"shape", "back"}, {"from", "2025-01"}, {"to", "2025-1"}}, "\"2025-1\" is not a month (YYYY-MM)."},
      {{{"target", bill_target(bill1)}, {"shape", "back"}, {"from", "2025-02"}, {"to", "2025-01"}}, "The last month is before the first month."},
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(change_error("apply_distribution_shape", project, r.args)["message"], r.message) << r.args.dump();
  }

  EXPECT_EQ(change("clear_distribution", project, {{"target", bill_target(bill1)}}), nullptr);
  // Clearing the bill leaves the curve of its item alone.
  EXPECT_EQ(stored(), fmt::format("i{} 2025-06 1000000 shape", item1));
  EXPECT_EQ(change_error("clear_distribution", project, {{"target", bill_target(bill1 + 100)}})["message"],
            "Bill not found.");
}

// The target as the two-element list [billId, null], read from the request's
// text as the loopback reads it, names the bill in every command that takes one.
TEST_F(DistributionTest, ATargetListNamesItsBillInEveryCommand) {
  // A dispatcher of its own is needed because the parser is given the command's table entry, found
  // by name.
  const Dispatcher dispatcher(state, command_table());
  struct Case {
    std::string command, members;  // the arguments after the target
    std::string curve;             // the bill's curve after the call
  };
  // The cases run in this order on the same bill: the shape replaces the typed curve, and the
  // clearing then has a curve to remove.
  const Case cases[] = {
      {"set_distribution", R"("pct": [["2025-03", "100"]])", "2025-03=1000000 manual"},
      {"apply_distribution_shape", R"("shape": "linear", "from": "2025-04", "to": "2025-04")", "2025-04=1000000 shape"},
      {"clear_distribution", "", ""},
  };
  for (const Case& c : cases) {
    // The version is read again for every command, since the one before has raised it. The comma
    // is added only when more arguments follow, as a trailing one would make the JSON invalid.
    const std::string text = fmt::format(R"({{"projectId": {}, "version": {}, "target": [{}, null]{}{}}})", project,
                                         version(project), bill1, c.members.empty() ? "" : ", ", c.members);
    const ParsedArgs parsed = parse_args_json(text, 1, dispatcher.find(c.command));
    ASSERT_TRUE(parsed.value.is_object()) << text;
    const Reply reply = dispatcher.call_for_shell(c.command, parsed.value);
    EXPECT_EQ(reply.status, Reply::Status::Ok) << c.command << ": " << reply.value.dump();
    EXPECT_EQ(curve_of_bill(bill1), c.curve) << c.command;
  }
}

// An item with its own curve is planned by that curve, and its amount is taken off its bill so
// that it is not counted twice. Bill 1 starts at 1200.00 and falls to 0.00 once its items of
// 1000.00 and 200.00 have curves.
TEST_F(DistributionTest, TheGridTakesItemCurvesOutOfTheirBill) {
  Json empty = ok("get_distribution", {{"projectId", project}});
  EXPECT_EQ(empty["months"], Json::array());
  EXPECT_EQ(empty["total"], "0.00");
  // A row without a curve counts as ok with a total of 0; it is not treated as a curve that falls
  // short of 100.
  EXPECT_EQ(empty["rows"][0], (Json{{"billId", bill1}, {"itemId", nullptr}, {"label", "1 Bill 1"}, {"amount", "1200.00"},
                                    {"pct", Json::array()}, {"total", "0"}, {"source", nullptr}, {"ok", true}}));

  set_pct(bill_target(bill1), {{"2025-11", "50"}, {"2026-02", "50.0000"}});
  set_pct(item_target(item2), {{"2025-12", "100"}});
  // Three times 33.3333 gives 99.9999, which is not 100, so this row is expected with ok false.
  set_pct(item_target(item1), {{"2025-12", "33.3333"}, {"2026-01", "33.3333"}, {"2026-02", "33.3333"}});
  // Rows of a deleted bill or item, and of a summary item, count nowhere.
  const std::int32_t gone = add_bill(project, "9", 9);
  // These rows are inserted directly, since the command refuses a heading. Their month 2020-01
  // lies before all the others and would appear first in the list if they were counted.
  sql(fmt::format("INSERT INTO time_distribution (project_id, bill_id, month, pct_s) VALUES ({}, {}, '2020-01', 1000000)",
                  project, gone));
  sql(fmt::format("INSERT INTO time_distribution (project_id, item_id, month, pct_s) VALUES ({}, {}, '2020-01', 1000000)",
                  project, heading));
  sql(fmt::format("UPDATE bills SET deleted_at = 'now' WHERE id = {}", gone));

  Json view = ok("get_distribution", {{"projectId", project}});
  EXPECT_EQ(view["months"], (Json{"2025-11", "2025-12", "2026-01", "2026-02"}));
  std::vector<std::string> rows;
  // Each row is flattened to one line for comparison. The dumped fields keep their quotes, so a
  // blank month and a null source stay distinct.
  for (const Json& r : view["rows"]) {
    rows.push_back(fmt::format("{} {} {} {} {} {}", r["label"].get<std::string>(), r["amount"].get<std::string>(),
                               r["pct"].dump(), r["total"].get<std::string>(), r["source"].dump(), r["ok"].get<bool>()));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{
                      R"(1 Bill 1 0.00 ["50","","","50"] 100 "manual" true)",
                      R"(2 Bill 2 500.00 ["","","",""] 0 null true)",
                      R"(A1 Concrete 1000.00 ["","33.3333","33.3333","33.3333"] 99.9999 "manual" false)",
                      R"(A2 Item 200.00 ["","100","",""] 100 "manual" true)",
                  }));
  EXPECT_EQ(view["rows"][2]["itemId"], item1);
  // December 2025 has 33.3333 % of 1000.00 plus all of 200.00, so 533.33. The running sums add the
  // months already rounded, which ends at 1199.99; rounding the exact 1199.999 would give 1200.00.
  // November is 0.00 because bill 1 has no amount left to spread, and bill 2 adds nothing without
  // a curve.
  EXPECT_EQ(view["planned"], (Json{"0.00", "533.33", "333.33", "333.33"}));
  EXPECT_EQ(view["plannedCum"], (Json{"0.00", "533.33", "866.66", "1199.99"}));
  EXPECT_EQ(view["total"], "1199.99");
}

TEST_F(DistributionTest, BillCurvesFromTheMappedSchedule) {
  // The version is read at every call, so that repeated runs do not fail as outdated.
  auto run = [&] { return call("curves_from_schedule", {{"projectId", project}, {"version", version(project)}}); };
  EXPECT_EQ(run().value, error_of("invalid", "Import a schedule (XER file) first."));
  // The older schedule is the baseline, so its cost loading is used.
  const std::int32_t base = add_schedule(project, 1, true);
  const std::int32_t later = add_schedule(project, 2, false);
  EXPECT_EQ(run().value, error_of("invalid", "Map the schedule to bills first (Schedule import \xE2\x86\x92 mapping)."));

  // Bill 1's two activities cost 10000 in January and 30000 + 10000 in February. Of 50000 in all
  // that is 20 % and 80 %, stored as 200000 and 800000.
  add_activity(base, "T1", "W1", {{"2025-01", 10000}, {"2025-02", 30000}});
  add_activity(base, "T2", "W1", {{"2025-02", 10000}});
  add_activity(base, "T3", "W2");
  // The later schedule has its cost in 2030-01, so that month would show up in the curve if the
  // wrong schedule were read.
  add_activity(later, "T1", "W1", {{"2030-01", 10000}});
  // W1 and W2 hang below W0. Without these parent links, a mapping to W0 would not reach the
  // activities placed on W1.
  sql(fmt::format("INSERT INTO schedule_wbs (schedule_id, ext_id, parent_ext) VALUES ({0}, 'W0', NULL), ({0}, 'W1', 'W0'), "
                  "({0}, 'W2', 'W0')", base));
  const std::int32_t dropped = add_bill(project, "3", 3);
  // These curves must survive the run: bill 2 has no cost to spread, the third bill is deleted,
  // and the item's curve does not belong to its bill.
  set_pct(bill_target(bill2), {{"2024-01", "100"}});
  set_pct(bill_target(dropped), {{"2024-01", "100"}});
  set_pct(item_target(item1), {{"2024-01", "100"}});
  sql(fmt::format("UPDATE bills SET deleted_at = 'now' WHERE id = {}", dropped));
  // Bill 1 takes the branch W0 (T1 and T2 below it), bill 2 only W2 (T3, without cost); the
  // deleted bill is mapped too.
  map_bills(fmt::format(R"({{"{}":["W0"],"{}":["W2"],"{}":["W1"]}})", bill1, bill2, dropped));

  const std::int32_t before = version(project);
  Reply r = run();
  ASSERT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
  // The answer counts the bills that received a curve, so mapped bills without cost and the
  // deleted one are left out.
  EXPECT_EQ(r.value, 1);
  EXPECT_EQ(version(project), before + 1);
  EXPECT_EQ(curve_of_bill(bill1), "2025-01=200000 schedule\n2025-02=800000 schedule");
  EXPECT_EQ(curve_of_bill(bill2), "2024-01=1000000 manual");
  EXPECT_EQ(curve_of_bill(dropped), "2024-01=1000000 manual");
  EXPECT_EQ(sql(fmt::format("SELECT COUNT(*) FROM time_distribution WHERE item_id = {}", item1)), "1");
  // The audit row has no entity id because one run may cover several bills; it records their
  // number and the schedule used.
  EXPECT_EQ(sql("SELECT entity_id IS NULL, action, after FROM audit_events WHERE entity = 'time_distribution'"),
            fmt::format(R"(1|from_schedule|{{"bills":1,"schedule":{}}})", base));

  // Without cost anywhere the run still counts 0, bumps and audits; a stale version changes nothing.
  map_bills(fmt::format(R"({{"{}":["W2"]}})", bill1));
  EXPECT_EQ(run().value, 0);
  // A run that finds no cost for a bill keeps its earlier curve instead of clearing it.
  EXPECT_EQ(curve_of_bill(bill1), "2025-01=200000 schedule\n2025-02=800000 schedule");
  EXPECT_EQ(error("curves_from_schedule", {{"projectId", project}, {"version", before}})["kind"], "conflict");
  // One row for each of the two completed runs; the refused attempts at the start and the outdated
  // one add none.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events WHERE entity = 'time_distribution'"), "2");
}

}  // namespace
}  // namespace kv::testing
