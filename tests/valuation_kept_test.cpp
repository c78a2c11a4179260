// The valuation snapshot kept between calls: after every kind of change the
// kept figures equal a fresh read, and the answers given from them equal the
// answers of a fresh read.
#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>

#include "base/ready_json.hpp"
#include "base/wire_text.hpp"
#include "commands/valuation/period_json.hpp"
#include "repo/change/ps_sums.hpp"
#include "repo/open_workspace.hpp"
#include "repo/valuation/valuation_cache.hpp"
#include "repo/valuation/valuation_data.hpp"
#include "support/period_fixture.hpp"

namespace kv::testing {
namespace {

// Compares by text, so two figures that are equal in value but held at different scales still
// count as a difference.
std::string exact(const Decimal& value) { return value.to_plain_string(); }
// An absent figure reads as "none", which keeps it apart from a figure that is present and zero.
std::string exact(const std::optional<Decimal>& value) { return value ? value->to_plain_string() : "none"; }

// The figures of a snapshot that its answers are made from, as texts at their own scale.
std::vector<std::string> figures_of(const ValuationData& data) {
  std::vector<std::string> out;
  // Rows and inputs run in step: inputs[p] belongs to rows[p], so the inputs must be at least as
  // many as the rows.
  for (std::size_t p = 0; p < data.rows.size(); ++p) {
    const PeriodRow& row = data.rows[p];
    const PeriodInput& input = data.inputs[p];
    out.push_back(fmt::format("{} {} {} {} {} {} {}", row.id, row.no, row.cutoff, row.status, exact(row.mos),
                              exact(row.mos_appr), row.issued.has_value()));
    // The ids are sorted first so that the lines do not depend on the order in which the
    // quantities yield them. Two snapshots filled in a different order then still give equal
    // texts.
    std::vector<std::int32_t> ids;
    for (const auto& [id, q] : input.quantities) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    for (std::int32_t id : ids) {
      const ItemQuantities& q = input.quantities.at(id);
      out.push_back(fmt::format("  {} {} {} {} {}", id, exact(q.sub), exact(q.appr), exact(q.sub_value),
                                exact(q.appr_value)));
    }
    // A snapshot without sums gives no such line, so one that has lost its sums, or gained them,
    // differs here from a fresh read.
    if (input.sums) {
      const ValueSums& s = *input.sums;
      // The sums are whole units at eight places: 100000000 units stand for 1.
      auto value = [](__int128 units) { return Decimal::from_parts(units, 8)->to_plain_string(); };
      out.push_back(fmt::format("  sums {} {} {} {} {} {} {}", value(s.work[0]), value(s.work[1]),
                                value(s.variations[0]), value(s.variations[1]), s.work_items, s.variation_items,
                                value(s.size)));
    }
  }
  // The rates close the list because a snapshot with the right quantities but an old rate would
  // still give wrong amounts.
  for (const PricedItem& item : data.priced) out.push_back(fmt::format("item {} {}", item.id, exact(item.rate)));
  return out;
}

// The project holds one row of each kind a valuation treats differently: measured, lump sum,
// provisional sum, summary with a child, and variation. The steps of a test can then reach each
// kind without adding rows of their own.
class ValuationKeptTest : public PeriodTest {
 protected:
  void SetUp() override {
    PeriodTest::SetUp();
    project = add_valued_project();
    // Columns ending in _s are whole numbers at four places: 100000 is 10 per cent, 50000 is 5 and
    // 150000 is 15.
    settings(project, "retention_pct_s = 100000, retention_limit_pct_s = 50000, vat_pct_s = 150000");
    bill = add_bill(project, "1");
    // 100 units at 12.3455. The rate has four places so that amounts seldom come out in whole
    // cents: 12.5 units make 154.31875, which shows up any difference in rounding.
    i1 = add_item(project, bill, {.ref = "1.1", .qty_s = 1000000, .rate_s = 123455, .sort = 1});
    i2 = add_item(project, bill, {.ref = "1.2", .qty_s = 10000, .rate_s = 80000000, .sort = 2});
    // Nothing but the wording makes this row a sum; no basis is set for it here.
    sum = add_item(project, bill, {.ref = "1.3", .qty_s = 10000, .rate_s = 500000000, .sort = 3,
                                   .description = "Provisional sum for testing"});
    // The summary has no quantity or rate of its own; its child below carries both.
    head = add_item(project, bill, {.ref = "1.4", .sort = 4, .summary = true});
    child = add_item(project, bill, {.ref = "1.4.1", .qty_s = 30000, .rate_s = 33333, .parent = head, .sort = 5});
    // The variation must exist before the item that refers to it, so its new id is read back from
    // the insert.
    const std::int32_t variation = id_of(sql(fmt::format(
        "INSERT INTO variations (uuid, project_id, ref, title, date, created_at, updated_at) "
        "VALUES ('{}', {}, 'VO-1', 'Extra', '2025-01-10', 'now', 'now') RETURNING id",
        new_ulid(), project)));
    vo = add_item(project, bill, {.ref = "V.1", .qty_s = 20000, .rate_s = 4567, .sort = 6, .variation = variation});
    // The basis is written straight to the table, since the row above is added without one.
    sql(fmt::format("UPDATE boq_items SET basis = 'lumpsum' WHERE id = {}", i2));
  }

  // Asked of the workspace's current snapshot at each call, so the tests reach the same cache that
  // the commands use.
  std::shared_ptr<ValuationCache> cache() { return state.workspace_snapshot()->valuations; }

  // The kept snapshot of the project is at its current version and equals a
  // fresh read; every application's detail and the periods view answer the
  // same from it as from a fresh read.
  void expect_kept_equals_fresh(const std::string& step, bool followed) {
    // Taking removes the snapshot from the cache, so it has to be put back below before the
    // replies that should be made from it are asked for.
    std::optional<KeptValuation> kept = cache()->take(project);
    auto conn = workspace_connection(state);
    ValuationData fresh = *read_valuation(**conn, project);
    const std::vector<PeriodRow> rows = fresh.rows;
    if (followed) {
      // The assertion guards the dereferences below. When it fails it leaves this function only,
      // and the steps after this one still run.
      ASSERT_TRUE(kept) << step;
      // Equal figures are not enough: a snapshot stamped with an older version would not count as
      // current.
      EXPECT_EQ(kept->version, version(project)) << step;
      EXPECT_EQ(figures_of(kept->data), figures_of(fresh)) << step;
      // Put back unchanged. Without this the details below would come from a new read, and the
      // test would compare one fresh read with another.
      cache()->keep(project, std::move(*kept));
    } else {
      // After a change that is not followed, either nothing is kept or what is kept has an older
      // version. It is not put back, so the replies below start from an empty cache.
      EXPECT_TRUE(!kept || kept->version != version(project)) << step;
    }

    std::vector<Json> from_kept;
    // Gathered in the order of the rows, so that from_kept[i] is the reply for rows[i] in both
    // loops below.
    for (const PeriodRow& row : rows) from_kept.push_back(detail(row.id));
    // The reply written item by item as the detail is made equals the reply of the detail's list.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Built straight from the fresh figures, without going through the command or the cache.
      Json listed = period_detail_reply(*build_period_detail(fresh, **conn, project, rows[i].id, valuation_today()));
      // Brings the reply into the same form as the Json that detail returns, so the two can be
      // compared as values.
      expand_ready_json(listed);
      EXPECT_EQ(from_kept[i], listed) << step << ", application " << rows[i].no;
    }
    // Asked before the snapshot is taken away below; after that the view could only come from a
    // new read.
    const Json view_kept = periods(project);
    cache()->take(project);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Taken again for each application, because the detail call before may have kept a new
      // snapshot. Each reply here then starts with nothing kept.
      cache()->take(project);
      EXPECT_EQ(from_kept[i], detail(rows[i].id)) << step << ", application " << rows[i].no;
    }
    // The last detail may have kept a snapshot too, so it is removed before the view is asked for
    // again.
    cache()->take(project);
    EXPECT_EQ(view_kept, periods(project)) << step;
  }

  std::int32_t project = 0, bill = 0, i1 = 0, i2 = 0, sum = 0, head = 0, child = 0, vo = 0;
  // Set by the steps that start the applications, and 0 until then. The step that reopens the
  // first application deletes the second, so the id in second must not be used after it.
  std::int32_t first = 0, second = 0;
};

// The steps run in order on one project, and each starts from what the former ones left, so moving
// or removing one changes what the later ones test.
TEST_F(ValuationKeptTest, KeptFiguresFollowEveryChangeAsAFreshReadWould) {
  struct Step {
    std::string what;
    std::function<void()> run;
    // Set to false for a change that leaves the kept figures behind, as the rate change does; the
    // check then demands that no current snapshot is found.
    bool followed = true;  // the change's own call brought the kept figures up to date
  };
  // The list takes one application through its whole life: drafted, submitted, certified, paid,
  // unpaid, reopened and certified again. The lambdas read first and second when they run, not
  // when the list is built, so ids set by an early step reach the later ones.
  const std::vector<Step> steps = {
      {"a first application", [&] { first = started(project, "2025-01-31"); }},
      {"one cell", [&] { quantities(first, Json::array({edit(i1, "sub", "qty", "12.5")})); }},
      {"many cells",
       [&] {
         // One call changes several kinds of row at once, and i1 twice, by quantity and by this
         // period's part. The kept figures must take the edits in the same order as the tables
         // did.
         quantities(first, Json::array({edit(i1, "sub", "qty", "40.25"), edit(i2, "sub", "pct", "35"),
                                        edit(child, "sub", "qty", "1.5"), edit(i1, "sub", "thisPeriod", "2"),
                                        edit(vo, "sub", "qty", "-3")}));
       }},
      {"a sum's value", [&] { quantities(first, Json::array({edit(sum, "sub", "value", "1234.567")})); }},
      {"a sum back to a quantity", [&] { quantities(first, Json::array({edit(sum, "sub", "qty", "0.1")})); }},
      {"an edit that is refused leaves the figures",
       [&] {
         // The first edit is an ordinary one and the second makes the call fail. Neither may
         // remain in the kept figures: a 7 left there would differ from the tables, which the
         // check after this step would show.
         Reply r = on_period("set_period_quantities", first,
                             {{"edits", Json::array({edit(i1, "sub", "qty", "7"), edit(i1, "sub", "qty", "-1")})}});
         EXPECT_EQ(r.status, Reply::Status::Error);
       }},
      {"materials on site and deductions", [&] { values(first, {{"mos", "350"}, {"ded", "25"}}); }},
      {"submitted", [&] { transition(first, "submit", "2025-02-03"); }},
      {"the certified basis", [&] { quantities(first, Json::array({edit(i1, "appr", "qty", "38"), edit(child, "appr", "qty", "1")})); }},
      {"certified", [&] { transition(first, "certify", "2025-02-20"); }},
      {"a payment", [&] { pay(first, "2025-03-01", "100"); }},
      {"a payment that settles the certificate", [&] { pay(first, "2025-03-05", "1000000"); }},
      {"the settling payment deleted",
       [&] {
         // The list must hold both payments, 100 and 1000000, and the settling one is taken from
         // its end. The status is read before and after the deletion, so the step proves that the
         // application really went from paid back to certified.
         const Json payments = ok("list_payments", {{"projectId", project}});
         ASSERT_EQ(payments.size(), 2u);
         ASSERT_EQ(detail(first)["summary"]["status"], "paid");
         ok("delete_payment", {{"paymentId", payments.back()["id"]}, {"version", version(project)}});
         EXPECT_EQ(detail(first)["summary"]["status"], "certified");
       }},
      {"a new application", [&] { second = started(project, "2025-02-28"); }},
      {"the new application's cells",
       [&] { quantities(second, Json::array({edit(i1, "sub", "thisPeriod", "5"), edit(i2, "sub", "qty", "1")})); }},
      {"a rate change in the bill of quantities",
       [&] { BoqTest::edit(project, Json::array({{{"itemId", i1}, {"field", "rate"}, {"value", "20.5"}}})); },
       false},
      {"read again after the rate change", [&] { detail(second); }},
      {"the first reopened", [&] {
         // The second application goes first, which leaves the first as the only one when it is
         // reopened.
         ok("delete_period", {{"periodId", second}, {"version", version(project)}});
         transition(first, "reopen");
       }},
      {"certified again", [&] { transition(first, "certify", "2025-02-21"); }},
      {"a past certificate",
       [&] {
         // The figures agree with each other: 9000 + 150 + 0 + 200 is the gross of 9350, and the
         // 467.5 retained is 5 per cent of it. Net and VAT are given as null, so the call is also
         // tried without them.
         ok("add_history_period",
            {{"projectId", project}, {"version", version(project)}, {"cutoff", "2025-03-31"}, {"status", "paid"},
             {"certifiedAt", "2025-04-04"}, {"ipcRef", "IPC-2"},
             {"hist", {{"wd", "9000"}, {"vo", "150"}, {"claims", "0"}, {"mos", "200"}, {"gross", "9350"},
                       {"ret", "467.5"}, {"adv", "0"}, {"ded", "10"}, {"net", nullptr}, {"vat", nullptr}}}});
       }},
  };
  for (const Step& step : steps) {
    // The check follows each step at once, so a failure names the change that caused it and not a
    // later one.
    step.run();
    expect_kept_equals_fresh(step.what, step.followed);
  }
}

}  // namespace
}  // namespace kv::testing

namespace kv::testing {
namespace {

// The sums an application's detail marks are the project's provisional and
// prime cost sums as the sums' own read finds them, after changes to what
// decides them: a bill's kind or name (written without a new version, as the
// kept snapshot's stamp must catch) and an item's basis or wording.
TEST_F(ValuationKeptTest, DetailMarksTheSumsTheSumsReadFinds) {
  // The application is started before the second bill exists, so the items added below are new to
  // any snapshot kept by then.
  first = started(project, "2025-01-31");
  const std::int32_t other = add_bill(project, "2", 2);
  const std::int32_t plain = add_item(project, other, {.ref = "2.1", .qty_s = 10000, .rate_s = 10000, .sort = 1});
  const std::int32_t worded = add_item(project, other, {.ref = "2.2", .qty_s = 10000, .rate_s = 10000, .sort = 2});
  // The items above were added after the application was started; the new version marks a snapshot
  // from before them as old.
  sql(fmt::format("UPDATE projects SET version = version + 1 WHERE id = {}", project));
  // The changes add up: each case works on the tables as the case before left them, and sums is
  // the total expected at that point.
  struct Case {
    const char* what;
    std::string change;
    std::size_t sums;
    bool new_version = false;  // an item's change comes with a new version
  };
  // The single sum at the start is the provisional sum from SetUp. A bill of sums adds both of its
  // items, making 3, and a plain bill takes them away again. Then one item becomes a sum by its
  // basis (2) and the other by its wording (3). The summary's wording adds nothing, so the count
  // stays at 3.
  const Case cases[] = {
      {"as added", "", 1},
      {"a bill of sums", fmt::format("UPDATE bills SET kind = 'ps' WHERE id = {}", other), 3},
      {"a bill named for prime cost sums",
       fmt::format("UPDATE bills SET kind = 'measured', name = 'Prime cost sums' WHERE id = {}", other), 3},
      {"a plain bill again", fmt::format("UPDATE bills SET name = 'Bill 2' WHERE id = {}", other), 1},
      {"an item valued as a sum", fmt::format("UPDATE boq_items SET basis = 'ps' WHERE id = {}", plain), 2, true},
      {"an item worded as one", fmt::format("UPDATE boq_items SET description = 'P.S. for signage' WHERE id = {}", worded),
       3, true},
      {"a summary worded as one", fmt::format("UPDATE boq_items SET description = 'PS items' WHERE id = {}", head), 3,
       true},
  };
  for (const Case& c : cases) {
    if (!c.change.empty()) sql(c.change);
    // Bill changes get no new version here, so for them the detail has only the snapshot's stamp
    // to tell that it is out of date.
    if (c.new_version) sql(fmt::format("UPDATE projects SET version = version + 1 WHERE id = {}", project));
    std::unordered_set<std::int32_t> expected;
    {
      auto conn = workspace_connection(state);
      const std::vector<change::PsItem> sums = *change::load_ps_items(**conn, project);
      for (const change::PsItem& item : sums) expected.insert(item.id);
    }
    // The number is checked on its own, since two reads that made the same mistake would still
    // agree with each other below.
    EXPECT_EQ(expected.size(), c.sums) << c.what;
    std::unordered_set<std::int32_t> marked;
    // Held in a variable because the loop walks a part of it; a temporary reply could be gone
    // before the first item is read.
    const Json shown = detail(first);
    for (const Json& item : shown["items"]) {
      if (item["isSum"].get<bool>()) marked.insert(item["itemId"].get<std::int32_t>());
    }
    EXPECT_EQ(marked, expected) << c.what;
  }
}

// The reply's writer and the general record writer must produce the same text byte for byte, so
// escaping, field order and absent fields all count.
TEST(PeriodDetailReply, ItsTextIsTheDetailsJson) {
  PeriodDetail d;
  d.version = 7;
  d.previous_id = 3;
  // Each pair tries something the writer must escape or pass through: quotes, a backslash, control
  // characters, letters of several bytes, a byte that is not valid UTF-8, and empty text.
  const std::pair<const char*, const char*> texts[] = {
      {"1.1", "Plain"},
      {"1.2 \"quoted\"", "back\\slash and\nnew line\ttab"},
      {"1.3 é", "Arabic \xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a"},
      {"1.4", "invalid \xff byte"},
      {"", ""},
  };
  std::int32_t id = 1;
  for (const auto& [ref, description] : texts) {
    PeriodItem item;
    // The id moves on here, so the conditions below see the next number. Item 1 is tested as 2 and
    // gets a parent and a percentage; item 2 is tested as 3 and becomes a summary, a sum and the
    // one flagged item. Each optional field is thus present in some items and absent in others.
    item.item_id = id++;
    item.bill_id = 2;
    if (id % 2 == 0) item.parent_id = 1;
    item.reference = ref;
    item.description = description;
    item.unit = "m\xc2\xb3";
    item.is_summary = id % 3 == 0;
    item.is_sum = id % 2 == 1;
    item.basis = "remeasure";
    item.boq_qty = "10";
    item.rate = "1.5";
    item.boq_amount = "15.00";
    item.prev_sub = "-1.25";
    item.sub = "2";
    item.sub_value = "3.00";
    item.prev_appr = "0";
    item.appr = "0";
    item.appr_value = "0.00";
    if (id % 2 == 0) item.sub_pct = "12.5";
    if (id == 3) item.flag = "Over 100 % \xe2\x80\x94 not payable";
    d.items.push_back(item);
  }
  d.bills.push_back({2, "1", "Bill \"one\"", "15.00", "3.00", "0.00"});
  EXPECT_EQ(wire_text(period_detail_reply(d)), wire_text(record_json(d)));
  // With no items the list must still be written as the record writer does it, while the bill
  // stays in place.
  d.items.clear();
  EXPECT_EQ(wire_text(period_detail_reply(d)), wire_text(record_json(d)));
}

}  // namespace
}  // namespace kv::testing

namespace kv::testing {
namespace {

// Lines from kept sums equal the lines that visit every item, on both bases,
// for stored values, kept amounts, values the sums must refuse (an amount at
// one place, a value too large to stay exact) and no quantities at all.
TEST(ValueSums, LinesFromSumsAreTheLinesOfEveryItem) {
  // A whole number at four places: 123455 is 12.3455.
  auto s4 = [](std::int64_t n) { return Decimal::from_s(n); };
  // Item 4 is the summary whose quantities the sums leave out. Item 5 has a rate of 1,000,000,000,
  // there to push an amount past the exact range.
  const std::vector<PricedItem> items = {{s4(123455), 1, false, false}, {s4(80000000), 2, false, false},
                                         {s4(4567), 3, false, true}, {s4(10000), 4, true, false},
                                         {s4(10'000'000'000'000), 5, false, false}};
  struct Case {
    const char* what;
    QuantityMap quantities;
    // Whether value_sums is expected to give sums at all for these quantities.
    bool summed;
  };
  // In the last case 10^12 units at a rate of 10^9 make 10^21, or 10^29 units at eight places,
  // which the sums must refuse. The kept amount of 12.5 is refused for its scale, not its size.
  const Case cases[] = {
      {"stored quantities", {{1, {s4(125000), s4(120000)}}, {2, {s4(3500), s4(0)}}, {3, {s4(-30000), s4(10000)}}}, true},
      {"a kept amount", {{1, {s4(125000), s4(0), Decimal::from_c(123457), std::nullopt}}}, true},
      {"a summary's row is left out", {{4, {s4(10000), s4(10000)}}}, true},
      {"no quantities", {}, true},
      {"quantities at their own places", {{1, {Decimal(2), Decimal(1)}}, {2, {*parse_decimal("0.5"), Decimal()}}}, true},
      {"a kept amount at one place", {{1, {s4(0), s4(0), *parse_decimal("12.5"), std::nullopt}}}, false},
      {"beyond the exact range", {{1, {s4(10000), s4(0)}}, {5, {s4(10'000'000'000'000'000), s4(0)}}}, false},
  };
  const TermsPercentages pct{Decimal(10), Decimal(5), Decimal(), Decimal(), Decimal(15)};
  for (const Case& c : cases) {
    PeriodInput plain;
    plain.status = "submitted";
    plain.quantities = c.quantities;
    // The two inputs differ in nothing but the sums, so a difference in the lines can come from
    // them alone.
    PeriodInput kept = plain;
    kept.sums = value_sums(items, kept.quantities);
    EXPECT_EQ(kept.sums.has_value(), c.summed) << c.what;
    for (Which basis : {Which::Sub, Which::Appr}) {
      const Lines a = lines_text(certificate_lines(items, {plain}, 0, basis, pct, Decimal(100000)));
      const Lines b = lines_text(certificate_lines(items, {kept}, 0, basis, pct, Decimal(100000)));
      // Where the sums were refused both sides go item by item, and the lines must still agree.
      EXPECT_EQ(std::tie(a.a, a.b, a.d, a.e, a.hc, a.j), std::tie(b.a, b.b, b.d, b.e, b.hc, b.j)) << c.what;
    }
  }
}


// The snapshots kept are bounded by their bytes: past the budget the least
// recently kept go first, and the most recent one stays even alone past it.
TEST(ValuationCacheBudget, DropsTheLeastRecentlyKeptPastItsBudget) {
  ValuationData data;
  data.items.resize(1000);
  // The budget is measured in this snapshot's own footprint, so the cases hold whatever a snapshot
  // weighs.
  const std::size_t one = valuation_footprint(data);
  struct Case {
    const char* what;
    double budget;  // in snapshots
    std::vector<std::int32_t> kept;
    std::vector<std::int32_t> left;
  };
  // With room for 2.5 snapshots two fit and a third drops one. In the third case project 1 is kept
  // again after 2, which makes 2 the oldest, so 3 pushes out 2 and leaves 1 and 3.
  const Case cases[] = {
      {"all within the budget", 3.0, {1, 2, 3}, {1, 2, 3}},
      {"the least recently kept dropped", 2.5, {1, 2, 3}, {2, 3}},
      {"kept again counts as recent", 2.5, {1, 2, 1, 3}, {1, 3}},
      {"the most recent kept past the budget", 0.5, {1, 2}, {2}},
  };
  for (const Case& c : cases) {
    ValuationCache cache(std::size_t(c.budget * double(one)));
    for (std::int32_t project : c.kept) cache.keep(project, KeptValuation{1, "stamp", data});
    std::vector<std::int32_t> left;
    // Asked in ascending order, so left comes out sorted as the cases list it, whatever order the
    // snapshots were kept in.
    for (std::int32_t project : {1, 2, 3}) {
      if (auto kept = cache.take(project)) {
        EXPECT_EQ(kept->data.items.size(), data.items.size()) << c.what;
        left.push_back(project);
      }
    }
    EXPECT_EQ(left, c.left) << c.what;
  }
}

}  // namespace
}  // namespace kv::testing
