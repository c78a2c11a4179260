// load_boq through the dispatcher: the wire form of the view, amounts, bill
// tallies, totals, duplicate BOQ IDs, undo flags and access.
#include "support/boq_fixture.hpp"

namespace kv::testing {
namespace {

class BoqViewTest : public BoqTest {
 protected:
  void SetUp() override {
    BoqTest::SetUp();
    project = add_project();
  }
  std::int32_t project = 0;
};

TEST_F(BoqViewTest, AnEmptyProjectHasEmptyListsAndZeroTotals) {
  Json v = view(project);
  EXPECT_EQ(v.dump(),
            Json::parse(R"({"projectId":)" + std::to_string(project) +
                        R"(,"version":1,"currency":"SAR","bills":[],"items":[],
              "totals":{"original":"0.00","variations":"0.00","revised":"0.00","fromBaseline":false},
              "duplicates":{},"canUndo":false,"canRedo":false})")
                .dump());
}

TEST_F(BoqViewTest, ItemsAndBillsAreWrittenWithEveryKeyInOrder) {
  std::int32_t bill = add_bill(project, "1");
  std::int32_t item = add_item(project, bill, {.ref = "1.001", .qty_s = 25000, .rate_s = 100050});
  Json v = view(project);
  ASSERT_EQ(v["items"].size(), 1u);
  EXPECT_EQ(v["items"][0].dump(),
            Json::parse(R"({"id":)" + std::to_string(item) + R"(,"billId":)" + std::to_string(bill) +
                        R"(,"parentId":null,"section":"","ref":"1.001","description":"Item","unit":"",
              "qty":"2.5","rate":"10.005","amount":"25.01","budget":null,"basis":null,"feePct":null,
              "variationId":null,"resourceId":null,"activityCode":"","remarks":"","sort":0,"isSummary":false,
              "codes":{},"udf":{}})")
                .dump());
  EXPECT_EQ(v["bills"][0].dump(),
            Json::parse(R"({"id":)" + std::to_string(bill) + R"(,"no":"1","name":"Bill 1","kind":"measured",
              "pay":null,"methodOfMeasurement":"","notes":"","sort":0,"amount":"25.01","items":1,"rule":null})")
                .dump());

  sql(fmt::format("INSERT INTO boq_id_rules (bill_id, prefix, separator, digits, start, step) VALUES ({}, 'A', '-', 2, 10, 5)", bill));
  // Written as every writer of items does: with the project's version moved.
  sql(fmt::format("UPDATE boq_items SET budget_c = 150000, fee_pct_s = 25000, basis = 'lumpsum' WHERE id = {}", item));
  sql(fmt::format("UPDATE projects SET version = version + 1 WHERE id = {}", project));
  v = view(project);
  EXPECT_EQ(v["bills"][0]["rule"].dump(), R"({"prefix":"A","separator":"-","digits":2,"start":10,"step":5})");
  EXPECT_EQ(v["items"][0]["budget"], "1500.00");
  EXPECT_EQ(v["items"][0]["feePct"], "2.5");
  EXPECT_EQ(v["items"][0]["basis"], "lumpsum");
}

TEST_F(BoqViewTest, AmountsRoundHalfAwayFromZeroAndSummariesSumTheirSubItems) {
  std::int32_t bill = add_bill(project, "1");
  std::int32_t head = add_item(project, bill, {.qty_s = 10000, .rate_s = 990000, .sort = 0, .summary = true});
  std::int32_t a = add_item(project, bill, {.qty_s = 10000, .rate_s = 100050, .parent = head, .sort = 10});
  std::int32_t b = add_item(project, bill, {.qty_s = 10000, .rate_s = 50, .parent = head, .sort = 20});
  std::int32_t empty = add_item(project, bill, {.sort = 30, .summary = true});
  std::int32_t up = add_item(project, bill, {.qty_s = 50000, .rate_s = 50, .sort = 40});
  std::int32_t down = add_item(project, bill, {.qty_s = -50000, .rate_s = 50, .sort = 50});
  Json v = view(project);
  EXPECT_EQ(item_in(v, a)["amount"], "10.01");
  EXPECT_EQ(item_in(v, b)["amount"], "0.01");
  EXPECT_EQ(item_in(v, head)["amount"], "10.02");  // whatever its own quantity and rate
  EXPECT_EQ(item_in(v, head)["qty"], "1");
  EXPECT_EQ(item_in(v, empty)["amount"], "0.00");
  EXPECT_EQ(item_in(v, up)["amount"], "0.03");
  EXPECT_EQ(item_in(v, down)["amount"], "-0.03");
  EXPECT_EQ(v["bills"][0]["amount"], "10.02");
  EXPECT_EQ(v["bills"][0]["items"], 6);
  EXPECT_EQ(v["totals"]["original"], "10.02");
}

TEST_F(BoqViewTest, ItemsComeInBillThenItemOrderWhateverOrderTheyWereWrittenIn) {
  struct Written {
    int bill;  // index into the case's bills
    std::int32_t sort;
  };
  struct Case {
    const char* what;
    std::vector<std::int32_t> bill_sorts;
    std::vector<Written> items;  // in the order they are written
  };
  const Case cases[] = {
      {"already in order", {0, 1}, {{0, 0}, {0, 10}, {0, 20}, {1, 0}}},
      {"backwards", {0, 1}, {{1, 10}, {1, 0}, {0, 20}, {0, 10}, {0, 0}}},
      {"bills sorted against their ids", {1, 0}, {{0, 0}, {0, 10}, {1, 0}, {1, 10}}},
      {"one long cycle", {0, 1}, {{0, 10}, {0, 20}, {0, 30}, {0, 40}, {0, 0}}},
      {"pairs swapped around a row in place", {0, 1}, {{0, 10}, {0, 0}, {0, 20}, {0, 40}, {0, 30}}},
      {"equal sorts fall back to ids", {0, 1}, {{1, 5}, {0, 5}, {0, 5}, {0, 0}, {1, 5}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::int32_t p = add_project(fmt::format("O{}", n++));
    std::vector<std::int32_t> bills;
    for (std::size_t b = 0; b < c.bill_sorts.size(); ++b) {
      bills.push_back(add_bill(p, std::to_string(b + 1), c.bill_sorts[b]));
    }
    for (const Written& w : c.items) add_item(p, bills[std::size_t(w.bill)], {.sort = w.sort});
    const Json v = view(p);
    std::string shown;
    for (const Json& item : v["items"]) shown += (shown.empty() ? "" : "\n") + std::to_string(item["id"].get<int>());
    EXPECT_EQ(shown, sql(fmt::format("SELECT i.id FROM boq_items i JOIN bills b ON b.id = i.bill_id WHERE "
                                     "i.project_id = {} ORDER BY b.sort, b.id, i.sort, i.id",
                                     p)))
        << c.what;
  }
}

TEST_F(BoqViewTest, DeletedBillsAndItemsStayOutButOrphansCount) {
  std::int32_t bill = add_bill(project, "1");
  std::int32_t gone = add_bill(project, "2", 1);
  std::int32_t parent = add_item(project, bill, {.sort = 0, .summary = true});
  std::int32_t orphan = add_item(project, bill, {.qty_s = 10000, .rate_s = 70000, .parent = parent, .sort = 10});
  add_item(project, gone, {.qty_s = 10000, .rate_s = 10000});
  sql(fmt::format("UPDATE boq_items SET deleted_at = 'x' WHERE id = {}", parent));
  sql(fmt::format("UPDATE bills SET deleted_at = 'x' WHERE id = {}", gone));
  Json v = view(project);
  ASSERT_EQ(v["items"].size(), 1u);
  EXPECT_EQ(v["items"][0]["parentId"], parent);
  EXPECT_EQ(v["bills"].size(), 1u);
  EXPECT_EQ(v["bills"][0]["amount"], "7.00");
  EXPECT_EQ(v["totals"]["original"], "7.00");
  (void)orphan;
}

TEST_F(BoqViewTest, TotalsSplitVariationsAndTakeTheContractBaseline) {
  std::int32_t bill = add_bill(project, "1");
  add_item(project, bill, {.qty_s = 10000, .rate_s = 1000000});
  add_item(project, bill, {.qty_s = 10000, .rate_s = 250000, .sort = 10, .variation = 3});
  Json v = view(project);
  EXPECT_EQ(v["totals"].dump(), R"({"original":"100.00","variations":"25.00","revised":"125.00","fromBaseline":false})");
  EXPECT_EQ(v["bills"][0]["amount"], "125.00");  // a variation item counts in its bill

  // A contract baseline whose rows are all summary or variation rows counts as none.
  std::string id = sql(fmt::format(
      "INSERT INTO baselines (uuid, project_id, name, is_contract, created_at, updated_at) "
      "VALUES ('{}', {}, 'Contract', 1, 'now', 'now') RETURNING id", new_ulid(), project));
  auto row = [&](std::int64_t amount_c, int summary, int vo) {
    sql(fmt::format("INSERT INTO baseline_items (baseline_id, item_uuid, bill_no, ref, description, unit, qty_s, "
                    "rate_s, amount_c, is_summary, is_vo) VALUES ({}, 'u', '1', '', '', '', 0, 0, {}, {}, {})",
                    id, amount_c, summary, vo));
  };
  row(5000, 1, 0);
  row(7000, 0, 1);
  EXPECT_FALSE(view(project)["totals"]["fromBaseline"].get<bool>());
  row(9000, 0, 0);
  row(1050, 0, 0);
  v = view(project);
  EXPECT_EQ(v["totals"].dump(), R"({"original":"100.50","variations":"25.00","revised":"125.50","fromBaseline":true})");
}

TEST_F(BoqViewTest, DuplicateBoqIdsAreGroupedTrimmedAndUpperCased) {
  std::int32_t b1 = add_bill(project, "1");
  std::int32_t b2 = add_bill(project, "2", 1);
  std::int32_t x = add_item(project, b1, {.ref = " 1.001", .sort = 0});
  std::int32_t y = add_item(project, b1, {.ref = "1.001 ", .sort = 10});
  std::int32_t lower = add_item(project, b1, {.ref = "a1", .sort = 20});
  add_item(project, b1, {.ref = "", .sort = 30});
  add_item(project, b1, {.ref = "  ", .sort = 40});
  std::int32_t z = add_item(project, b2, {.ref = "1.001"});
  std::int32_t upper = add_item(project, b2, {.ref = "A1", .sort = 10});
  Json v = view(project);
  EXPECT_EQ(v["duplicates"].dump(), Json::parse(fmt::format(R"({{"1.001":[{},{},{}],"A1":[{},{}]}})", x, y, z, lower, upper)).dump());
}

TEST_F(BoqViewTest, UndoFlagsSpeakOfTheCallersOwnBatches) {
  std::int32_t other = add_member("other", project);
  sql(fmt::format("INSERT INTO edit_log (project_id, user_id, batch_id, \"table\", row_id, at) VALUES ({}, {}, 'b', 'boq_items', 1, 'now')",
                  project, admin_id));
  sql(fmt::format("INSERT INTO edit_batches (batch_id, project_id, user_id) VALUES ('b', {}, {})", project, admin_id));
  Json mine = view(project);
  EXPECT_TRUE(mine["canUndo"].get<bool>());
  EXPECT_FALSE(mine["canRedo"].get<bool>());
  sign_in(other);
  EXPECT_FALSE(view(project)["canUndo"].get<bool>());
}

TEST_F(BoqViewTest, AccessNeedsMembershipAndALiveProject) {
  std::int32_t stranger = add_user("stranger", {"estimator"});
  std::int32_t site = add_user("site", {"site"});
  sql(fmt::format("INSERT INTO project_members (project_id, user_id) VALUES ({}, {})", project, site));
  EXPECT_EQ(error("load_boq", {{"projectId", 999}})["message"], "Project not found.");
  sign_in(stranger);
  EXPECT_EQ(error("load_boq", {{"projectId", project}})["message"], "You are not a member of this project.");
  sign_in(site);
  Json refused = error("load_boq", {{"projectId", project}});
  EXPECT_EQ(refused["kind"], "forbidden");
  EXPECT_EQ(refused["message"], "You do not have permission to do this.");
}

}  // namespace
}  // namespace kv::testing
