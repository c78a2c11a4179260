// Baselines through the dispatcher: the snapshot and its amounts, the
// contract baseline behind the original sum, the project version, refusals;
// and the comparison of a baseline with the live BOQ.
#include "domain/codes/baseline_compare.hpp"
#include "support/boq_fixture.hpp"

namespace kv::testing {
namespace {

// Seeds BOQ items straight into the database, runs the baseline commands, then reads the outcome
// back both through the replies and through SQL. SetUp gives each fixture test one project with
// one bill, and the helpers aim at that project, so ids from elsewhere have to be passed
// explicitly. Quantities and rates are seeded as integers scaled by 10,000 and amounts come back
// in cents. The last test skips the commands and calls the comparison function on hand-built rows,
// to reach inputs that are awkward to seed.
class BaselinesTest : public BoqTest {
 protected:
  void SetUp() override {
    BoqTest::SetUp();
    project = add_project("P1");
    bill = add_bill(project, "1");
  }
  std::int32_t create(const std::string& name = "Contract") {
    return ok("create_baseline", {{"projectId", project}, {"name", name}}).get<std::int32_t>();
  }
  // Pairs any baseline id with the fixture's own project, which is how the refusal test presents
  // another project's baseline.
  Json args(std::int32_t baseline) { return {{"projectId", project}, {"baselineId", baseline}}; }
  Json compare(std::int32_t baseline) { return ok("compare_baseline", args(baseline)); }
  Json totals() { return view(project)["totals"]; }
  // The inner SELECT fixes the order by id before group_concat joins the actions. With no audit
  // rows the aggregate is NULL, which sql() prints as "NULL".
  std::string audits() { return sql("SELECT group_concat(action, ',') FROM (SELECT action FROM audit_events WHERE entity = 'baseline' ORDER BY id)"); }
  std::int32_t project = 0, bill = 0;
};

// Amounts round half away from zero to whole cents: 1.2345 × 10.005 = 12.351… gives 1235, 2.5 ×
// 0.05 = 12.5 cents gives 13, and the negative rate gives -13. Summary row A carries its
// children's sum, 1235 + 13 = 1248.
TEST_F(BaselinesTest, SnapshotRowsCarryRoundedAmountsAndTheTotalLeavesOutSummaryAndVariationRows) {
  std::int32_t head = add_item(project, bill, {.ref = "A", .summary = true});
  add_item(project, bill, {.ref = "A.1", .qty_s = 12345, .rate_s = 100050, .parent = head, .sort = 1});
  add_item(project, bill, {.ref = "A.2", .qty_s = 25000, .rate_s = 500, .parent = head, .sort = 2});
  add_item(project, bill, {.ref = "B", .qty_s = 25000, .rate_s = -500, .sort = 3});
  add_item(project, bill, {.ref = "VO", .qty_s = 10000, .rate_s = 70000, .sort = 4, .variation = 9});
  // Rows are deleted by setting deleted_at, so this item and the live item in the deleted bill
  // below still exist in their tables. Neither may reach the snapshot.
  sql(fmt::format("UPDATE boq_items SET deleted_at = 'now' WHERE id = {}", add_item(project, bill, {.ref = "gone"})));
  std::int32_t dropped = add_bill(project, "2", 1);
  add_item(project, dropped, {.ref = "in deleted bill", .qty_s = 10000, .rate_s = 10000});
  sql(fmt::format("UPDATE bills SET deleted_at = 'now' WHERE id = {}", dropped));

  std::int32_t id = create("  Contract  ");
  EXPECT_EQ(sql(fmt::format("SELECT ref, bill_no, qty_s, rate_s, amount_c, is_summary, is_vo FROM baseline_items "
                            "WHERE baseline_id = {} ORDER BY id", id)),
            "A|1|0|0|1248|1|0\nA.1|1|12345|100050|1235|0|0\nA.2|1|25000|500|13|0|0\nB|1|25000|-500|-13|0|0\n"
            "VO|1|10000|70000|700|0|1");
  // The total is 1235 + 13 - 13 = 1235 cents. Adding summary A would count its children twice, and
  // VO's 700 is a variation. Both still count among the 5 items. The padded name comes back
  // trimmed.
  EXPECT_EQ(ok("list_baselines", {{"projectId", project}}).dump(),
            fmt::format(R"([{{"id":{},"name":"Contract","isContract":true,"total":"12.35","items":5,"createdAt":"{}"}}])",
                        id, sql("SELECT created_at FROM baselines")));
  EXPECT_EQ(sql("SELECT after FROM audit_events WHERE entity = 'baseline'"),
            R"({"contract":true,"name":"Contract","total":"12.35"})");
}

TEST_F(BaselinesTest, TheContractBaselineFixesTheOriginalSumUntilItIsDeleted) {
  // 10 × 5 = 50.00, the sum the first baseline freezes.
  std::int32_t item = add_item(project, bill, {.ref = "1", .qty_s = 100000, .rate_s = 50000});
  std::int32_t v = version(project);
  std::int32_t contract = create();
  // Creating the contract baseline changes the project's own row, so the project version goes up
  // by one.
  EXPECT_EQ(version(project), v + 1);
  EXPECT_EQ(sql("SELECT baseline_id FROM projects WHERE id = " + std::to_string(project)), std::to_string(contract));
  // The live amount becomes 12 × 5 = 60.00, while the original sum stays at the frozen 50.00.
  edit(project, Json::array({cell(item, "qty", "12")}));
  EXPECT_EQ(totals().dump(), R"({"original":"50.00","variations":"0.00","revised":"50.00","fromBaseline":true})");

  // A second baseline does not displace the contract one. Deleting it leaves the version alone,
  // because no project figure depends on it.
  std::int32_t plain = create("Remeasure");
  EXPECT_FALSE(ok("list_baselines", {{"projectId", project}})[1]["isContract"].get<bool>());
  v = version(project);
  ok("delete_baseline", args(plain));
  EXPECT_EQ(version(project), v);
  std::int32_t third = create("Third");
  v = version(project);
  ok("delete_baseline", args(contract));
  EXPECT_EQ(version(project), v + 1);
  // Without a contract baseline the original sum falls back to the live items, now 60.00.
  EXPECT_EQ(totals()["original"], "60.00");
  EXPECT_FALSE(totals()["fromBaseline"].get<bool>());
  EXPECT_EQ(sql("SELECT quote(baseline_id) FROM projects WHERE id = " + std::to_string(project)), "NULL");
  EXPECT_FALSE(ok("list_baselines", {{"projectId", project}})[0]["isContract"].get<bool>());  // none takes over

  ok("set_contract_baseline", args(third));
  // Deleted baselines keep their rows, so all three are listed here. Deleting the contract one
  // also cleared its is_contract flag.
  EXPECT_EQ(sql("SELECT group_concat(id || ':' || is_contract) FROM baselines"),
            fmt::format("{}:0,{}:0,{}:1", contract, plain, third));
  ok("delete_baseline", args(third));
  // With no live baseline left, the next one created becomes the contract baseline by itself.
  EXPECT_EQ(sql(fmt::format("SELECT is_contract FROM baselines WHERE id = {}", create("After all"))), "1");
  EXPECT_EQ(audits(), "create,create,delete,create,delete,set_contract,delete,create");
  // SQLite's IS NOT treats NULL as an ordinary value, so an audit row without a project would be
  // counted too. A plain <> would pass over it.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events WHERE entity = 'baseline' AND project_id IS NOT " +
                std::to_string(project)),
            "0");
}

TEST_F(BaselinesTest, UnknownBaselinesAreNotFoundAndLeaveNoAuditRow) {
  std::int32_t other = add_project("P2");
  // Belongs to P2 but is asked for under P1 below. It must look exactly like an id that does not
  // exist.
  std::int32_t foreign = ok("create_baseline", {{"projectId", other}, {"name", "Theirs"}}).get<std::int32_t>();
  std::int32_t gone = create("Gone");
  ok("delete_baseline", args(gone));
  // Taken after the setup's own creates and delete, so that only rows written by the refused
  // commands could make a difference.
  const std::string before = audits();
  const std::pair<std::string, std::int32_t> cases[] = {
      {"delete_baseline", gone},          {"delete_baseline", foreign},     {"set_contract_baseline", gone},
      {"set_contract_baseline", foreign}, {"compare_baseline", foreign},    {"compare_baseline", 9999},
  };
  for (const auto& [command, id] : cases) {
    EXPECT_EQ(error(command, args(id)).dump(), R"({"kind":"notFound","message":"Baseline not found."})") << command;
  }
  EXPECT_EQ(audits(), before);
  // The project has no items, so both sides are empty. The point is that the call succeeds where
  // deleting the same baseline again is refused.
  EXPECT_EQ(compare(gone).dump(), "[]");  // a deleted baseline still compares
}

// The limit is 2^63 - 1 cents, about 9.22 × 10^18, and it applies to each row and to the total.
TEST_F(BaselinesTest, AnAmountBeyond64BitCentsFailsAndWritesNothing) {
  struct Case {
    std::vector<ItemSeed> items;
    std::string value;
  };
  const Case cases[] = {
      // The largest quantity at the largest rate.
      {{{.ref = "huge", .qty_s = 100000000000000, .rate_s = 10000000000000}}, "10000000000000000000.00"},
      {{{.ref = "a", .qty_s = 50000000000000, .rate_s = 100000000000},
        {.ref = "b", .qty_s = 50000000000000, .rate_s = 100000000000, .sort = 1}},
       "100000000000000000.00"},
  };
  for (const Case& c : cases) {
    // Removes the previous case's items, which would otherwise overflow again and hide what this
    // case tests.
    sql("DELETE FROM boq_items");
    for (const ItemSeed& seed : c.items) add_item(project, bill, seed);
    std::int32_t v = version(project);
    EXPECT_EQ(error("create_baseline", {{"projectId", project}, {"name", "B"}})["message"],
              "value " + c.value + " does not fit in a 64-bit scaled integer");
    EXPECT_EQ(version(project), v);
    // Both tables are counted, since a failure partway through must not leave a baseline without
    // its items or some items without a total.
    EXPECT_EQ(sql("SELECT (SELECT COUNT(*) FROM baselines), (SELECT COUNT(*) FROM baseline_items)"), "0|0");
    EXPECT_EQ(audits(), "NULL");
  }
}

// Listing and comparing need read access to the boq module, creating and deleting need more. The
// baseline is made before the reader signs in, as the reader could not create it.
TEST_F(BaselinesTest, ReadersListAndCompareWritersOfCodesChange) {
  std::int32_t id = create();
  std::int32_t reader = add_member("reader", project);
  // Drops whatever roles the new member came with, so that the read-only role below is the sole
  // source of access.
  sql(fmt::format("DELETE FROM user_roles WHERE user_id = {}", reader));
  sql("INSERT INTO roles (key, name, is_system, sort) VALUES ('boq_reader', 'BOQ reader', 0, 9)");
  sql("INSERT INTO role_modules (role_id, module, access) SELECT id, 'boq', 'read' FROM roles WHERE key = 'boq_reader'");
  sql(fmt::format("INSERT INTO user_roles (user_id, role_id) SELECT {}, id FROM roles WHERE key = 'boq_reader'", reader));
  sign_in(reader);
  ok("list_baselines", {{"projectId", project}});
  compare(id);
  EXPECT_EQ(error("create_baseline", {{"projectId", project}, {"name", "x"}})["message"],
            "You do not have permission to do this.");
  EXPECT_EQ(error("delete_baseline", args(id))["message"], "You do not have permission to do this.");
}

TEST_F(BaselinesTest, ComparisonReportsChangesInViewOrderAndRemovedRowsLast) {
  std::int32_t later = add_bill(project, "2", 1);
  std::int32_t requantified = add_item(project, bill, {.ref = "1.1", .qty_s = 100000, .rate_s = 50000});
  std::int32_t renamed = add_item(project, bill, {.ref = "1.2", .qty_s = 10000, .rate_s = 10000, .sort = 1});
  std::int32_t unit_only = add_item(project, bill, {.ref = "1.3", .qty_s = 12500, .rate_s = 10000, .sort = 2});
  std::int32_t removed_first = add_item(project, bill, {.ref = "1.4", .qty_s = 10000, .rate_s = 30000, .sort = 3});
  std::int32_t removed_second = add_item(project, later, {.ref = "2.1", .qty_s = 20000, .rate_s = 10000});
  std::int32_t head = add_item(project, later, {.ref = "2.H", .sort = 1, .summary = true});
  std::int32_t id = create();
  // Nothing has changed since the snapshot, and unchanged rows are left out rather than listed
  // with a zero difference.
  EXPECT_EQ(compare(id).dump(), "[]");

  // Four edits, but only the first two show up among the five rows below: a changed unit and a
  // renamed summary row are not reported.
  edit(project, Json::array({cell(requantified, "qty", "12"), cell(renamed, "description", "renamed"),
                             cell(unit_only, "unit", "m2"), cell(head, "description", "Summary renamed")}));
  sql(fmt::format("UPDATE boq_items SET deleted_at = 'now' WHERE id IN ({}, {})", removed_first, removed_second));
  std::int32_t added = add_item(project, later, {.ref = "2.2", .qty_s = 30000, .rate_s = 20000, .sort = 2});
  sql(fmt::format("UPDATE boq_items SET bill_id = {} WHERE id = {}", later, renamed));  // a move alone is no change
  Json rows = compare(id);
  ASSERT_EQ(rows.size(), 5u) << rows.dump();
  EXPECT_EQ(rows[0].dump(),
            R"({"billNo":"1","ref":"1.1","description":"Item","change":"changed","baselineQty":"10","currentQty":"12",)"
            R"("baselineRate":"5","currentRate":"5","baselineAmount":"50.00","currentAmount":"60.00","difference":"10.00"})");
  // The item now sits in bill 2, yet billNo is still "1", the number stored in the baseline. A new
  // description alone gives "renamed" with a difference of 0.00.
  EXPECT_EQ(rows[1].dump(),
            R"({"billNo":"1","ref":"1.2","description":"renamed","change":"renamed","baselineQty":"1","currentQty":"1",)"
            R"("baselineRate":"1","currentRate":"1","baselineAmount":"1.00","currentAmount":"1.00","difference":"0.00"})");
  // An added row has no baseline side, so those fields are null rather than zero and the
  // difference is the whole current amount, 3 × 2 = 6.00.
  EXPECT_EQ(rows[2].dump(),
            R"({"billNo":"2","ref":"2.2","description":"Item","change":"added","baselineQty":null,"currentQty":"3",)"
            R"("baselineRate":null,"currentRate":"2","baselineAmount":null,"currentAmount":"6.00","difference":"6.00"})");
  // Removed rows follow every live one, although 1.4 belongs to the first bill. Among themselves
  // 1.4 still comes before 2.1.
  EXPECT_EQ(rows[3]["ref"], "1.4");
  EXPECT_EQ(rows[4].dump(),
            R"({"billNo":"2","ref":"2.1","description":"Item","change":"removed","baselineQty":"2","currentQty":null,)"
            R"("baselineRate":"1","currentRate":null,"baselineAmount":"2.00","currentAmount":null,"difference":"-2.00"})");
  (void)added;
}

TEST(BaselineCompare, TheLaterRowOfOneKeyCountsAndUnknownItemsAreAdded) {
  using namespace boq;
  BoqView view;
  view.bills = {BillRow{.id = 1, .no = "B1"}};
  view.items = {ItemRow{.id = 10, .bill_id = 1, .reference = "x", .qty_s = 20000},
                ItemRow{.id = 11, .bill_id = 7, .reference = "y"}};
  // K10 appears twice. The later row matches the live quantity of 20000, so item 10 yields no
  // difference; had the first counted, there would be a third entry. K99 has no live item and
  // becomes the removed row, worth -100 cents.
  const std::vector<BaselineLine> baseline = {
      {"K10", "old", "x", "", 10000, 0, 0},
      {"K10", "B1", "x", "", 20000, 0, 0},
      {"K99", "B9", "z", "", 10000, 10000, 100},
  };
  const auto diffs = compare_with_baseline(baseline, view, {{10, "K10"}});
  ASSERT_EQ(diffs.size(), 2u);
  EXPECT_EQ(diffs[0].kind, DiffKind::Added);  // item 11 has no key
  EXPECT_EQ(diffs[0].bill_no, "");            // and its bill is not in the view
  EXPECT_EQ(diffs[1].kind, DiffKind::Removed);
  EXPECT_EQ(diffs[1].difference, Decimal::from_c(-100));
}

}  // namespace
}  // namespace kv::testing
