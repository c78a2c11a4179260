// Milestones through the dispatcher: listing with values and quantities,
// saves and deletes.
#include "support/change_fixture.hpp"

namespace kv::testing {
namespace {

// Runs the milestone commands against a project holding one bill and one item, and checks the
// replies as well as the stored rows. Tests build a payload with milestone(), send it through
// save() or save_error(), and read the result back with list() or plain SQL. A milestone takes its
// value and its claimed and certified quantities from the item it links to, so tests change the
// item or its period rows to move them. Quantities and rates are stored times 10000: 3 x 33.335 =
// 100.005, listed as 100.01.
class MilestonesTest : public ChangeTest {
 protected:
  void SetUp() override {
    ChangeTest::SetUp();
    project = add_contract_project("P1", "milestone");
    bill = add_bill_of(project, "1", "Milestones", "milestone");
    item = add_item(project, bill, {.ref = "M.1", .qty_s = 30000, .rate_s = 333350});
  }

  // Starts from a complete payload with a null id, which saves a new milestone, and lays the
  // changes over it key by key. Passing an id in the changes turns the save into an edit.
  Json milestone(const std::string& no, Json changes = Json::object()) {
    Json m = {{"id", nullptr},          {"no", no},           {"description", " Slab "}, {"itemId", nullptr},
              {"plannedDate", nullptr}, {"achievedDate", nullptr}, {"evidence", ""},   {"evidenceRef", ""}};
    for (const auto& [k, v] : changes.items()) m[k] = v;
    return m;
  }
  std::int32_t save(Json m) {
    return write("save_milestone", project, {{"projectId", project}, {"milestone", m}}).get<std::int32_t>();
  }
  Json save_error(Json m) { return write_error("save_milestone", project, {{"projectId", project}, {"milestone", m}}); }
  Json list() { return ok("list_milestones", {{"projectId", project}}); }

  std::int32_t project = 0, bill = 0, item = 0;
};

TEST_F(MilestonesTest, ListingValuesAndLatestApplicationQuantities) {
  EXPECT_EQ(list(), Json::array());
  std::int32_t linked = save(milestone(" M2 ", {{"itemId", item}, {"plannedDate", "2025-6-1"}, {"evidenceRef", " C-1 "}}));
  // A planned date of blanks is accepted and stored as no date, which is why this milestone sorts
  // ahead of the dated ones.
  std::int32_t free = save(milestone("M1", {{"plannedDate", "  "}}));
  // The zero rate separates a value of "0.00" on a linked item from the null value of a milestone
  // with no item.
  std::int32_t zero_item = add_item(project, bill, {.ref = "M.2", .qty_s = 20000, .rate_s = 0});
  save(milestone("M3", {{"itemId", zero_item}, {"plannedDate", "2025-05-01"}}));
  // Saving trims the number and the evidence reference and pads the date, but keeps the blanks
  // around the description.
  EXPECT_EQ(sql(fmt::format("SELECT no, description, planned_date, evidence_ref FROM milestones WHERE id = {}", linked)),
            "M2| Slab |2025-06-01|C-1");
  // The audit entry holds the number as it was sent, blanks included, not the trimmed one that is
  // stored.
  EXPECT_EQ(sql("SELECT after FROM audit_events WHERE entity = 'milestone' ORDER BY id LIMIT 1"),
            R"({"no":" M2 ","achieved":null})");

  Json rows = list();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["id"], free);  // no planned date first
  EXPECT_EQ(rows[1]["no"], "M3");
  EXPECT_EQ(rows[1]["value"], "0.00");
  // Comparing the dumped text checks the order of the keys as well as their values.
  EXPECT_EQ(rows[2].dump(),
            fmt::format(R"({{"id":{},"no":"M2","description":" Slab ","itemId":{},"plannedDate":"2025-06-01",)"
                        R"("achievedDate":null,"evidence":"","evidenceRef":"C-1","value":"100.01","claimed":null,)"
                        R"("certified":null}})",
                        linked, item));
  EXPECT_TRUE(rows[0]["value"].is_null());

  // The latest application by number, whatever its status; no row for the item lists null.
  std::int32_t older = add_period(project, 1, "draft", "2025-01-31");
  // Gives the older application a quantity of 1, which must not show once application 2 exists,
  // even while that one has no row for the item.
  set_period_qty(older, item, 10000, 0);
  std::int32_t latest = add_period(project, 2, "paid", "2025-02-28");
  EXPECT_TRUE(list()[2]["claimed"].is_null());
  set_period_qty(latest, item, 125000, 0);
  EXPECT_EQ(list()[2]["claimed"], "12.5");
  // Once the row exists, an uncertified quantity lists as "0"; null is kept for a missing row.
  EXPECT_EQ(list()[2]["certified"], "0");
  EXPECT_TRUE(list()[0]["claimed"].is_null());
}

TEST_F(MilestonesTest, SavesRefuseAndDeletesOnce) {
  std::int32_t id = save(milestone("M1"));
  std::int32_t other = add_contract_project("P2");
  std::int32_t foreign_item = add_item(other, add_bill(other, "1"), {.ref = "X"});
  std::int32_t gone = add_item(project, bill, {.ref = "G"});
  sql(fmt::format("UPDATE boq_items SET deleted_at = 'now' WHERE id = {}", gone));
  // Inserted by SQL because the milestone has to belong to the other project, so that editing it
  // from this one can be refused.
  std::int32_t theirs = std::stoi(sql(fmt::format(
      "INSERT INTO milestones (uuid, project_id, no, created_at, updated_at) VALUES ('{}', {}, 'T', 'now', 'now') "
      "RETURNING id", new_ulid(), other)));
  struct Case {
    Json m;
    const char* message;
  };
  // A live item of another project and a deleted item of this one get different messages, and so
  // do another project's milestone and an id that doesn't exist.
  const Case cases[] = {
      {milestone("  "), "Milestone number is required."},
      {milestone("M", {{"itemId", foreign_item}}), "BOQ item not found."},
      {milestone("M", {{"itemId", gone}}), "Record not found."},
      {milestone("M", {{"plannedDate", "2024-02-30"}}), "Planned date must be a date (YYYY-MM-DD)."},
      {milestone("M", {{"achievedDate", "soon"}}), "Achieved date must be a date (YYYY-MM-DD)."},
      {milestone("M", {{"id", theirs}}), "Milestone not found."},
      {milestone("M", {{"id", 999}}), "Record not found."},
  };
  for (const Case& c : cases) {
    // A refused save must leave the project version as it was, so it is read again before each
    // case.
    const std::int32_t before = version(project);
    EXPECT_EQ(save_error(c.m)["message"], c.message) << c.m.dump();
    EXPECT_EQ(version(project), before);
  }
  // Returning the same id shows that the row was edited and no second one added.
  EXPECT_EQ(save(milestone("M1b", {{"id", id}, {"achievedDate", "2025-2-3"}})), id);
  EXPECT_EQ(sql(fmt::format("SELECT no, achieved_date FROM milestones WHERE id = {}", id)), "M1b|2025-02-03");

  write("delete_milestone", project, {{"id", id}});
  EXPECT_EQ(write_error("delete_milestone", project, {{"id", id}})["message"], "Record not found.");
  EXPECT_EQ(list(), Json::array());
}

TEST_F(MilestonesTest, ClaimsTheItemsQuantityInTheLatestApplication) {
  // Sets the quantity to 2.5, so that a claim can be told from the 3 given in SetUp.
  sql(fmt::format("UPDATE boq_items SET qty_s = 25000 WHERE id = {}", item));
  std::int32_t bare = save(milestone("M1", {{"itemId", item}}));
  std::int32_t evidenced = save(milestone("M2", {{"itemId", item}, {"achievedDate", "2025-03-01"}, {"evidenceRef", "HO-1"}}));
  std::int32_t unlinked = save(milestone("M3"));
  // Reads the project version afresh on each call, since a successful claim raises it. The whole
  // reply is returned so that tests can check its status as well as its message.
  auto claim = [&](std::int32_t id, const char* which, bool confirm) {
    return call("claim_milestone", {{"id", id}, {"version", version(project)}, {"which", which}, {"confirm", confirm}});
  };
  const std::string question = "CONFIRM: This milestone is not recorded as achieved with evidence. Claim it anyway?";
  const std::string no_draft = "There is no draft application to claim in. Start one in Payment applications.";
  const std::string no_submitted = "There is no submitted application to certify in.";
  struct Case {
    std::int32_t id;
    const char* which;
    bool confirm;
    std::string message;
  };
  // No application yet: the question comes before the search, and only for an applied claim.
  const Case refusals[] = {
      {unlinked, "sub", true, "Link the milestone to its BOQ item first."},
      {bare, "sub", false, question},
      {bare, "sub", true, no_draft},
      {evidenced, "sub", false, no_draft},
      {bare, "appr", false, no_submitted},
  };
  // The cases fix the order of the checks: the item link first, then the question, then the search
  // for an application. Confirming therefore doesn't get an unlinked milestone past the first
  // check.
  for (const Case& c : refusals) {
    Reply r = claim(c.id, c.which, c.confirm);
    EXPECT_EQ(r.value["message"], c.message) << c.id << " " << c.which;
  }
  // Written by SQL because a save would trim the reference. Stored blanks count as no evidence, so
  // the question is asked again.
  sql(fmt::format("UPDATE milestones SET evidence = ' ', evidence_ref = ' ' WHERE id = {}", evidenced));
  EXPECT_EQ(claim(evidenced, "sub", false).value["message"], question);
  // Evidence text alone is enough, just as the reference alone was in the refusals above.
  sql(fmt::format("UPDATE milestones SET evidence = 'Handover', evidence_ref = '' WHERE id = {}", evidenced));

  // Of drafts 3 and 4 the claim goes into 4.
  std::int32_t three = add_period(project, 3, "draft", "2025-03-31");
  std::int32_t four = add_period(project, 4, "draft", "2025-04-30");
  const std::int32_t before = version(project);
  Reply r = claim(evidenced, "sub", false);
  ASSERT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
  EXPECT_EQ(version(project), before + 1);
  // A claim writes the item's full quantity, 25000 for 2.5, and the subquery-free filter on
  // non-zero values leaves out rows that hold no claim.
  EXPECT_EQ(sql(fmt::format("SELECT period_id, sub_qty_s FROM period_quantities WHERE boq_item_id = {} AND "
                            "sub_qty_s != 0", item)),
            fmt::format("{}|25000", four));
  EXPECT_NE(sql(fmt::format("SELECT period_id FROM period_quantities WHERE sub_qty_s != 0")), std::to_string(three));
  EXPECT_EQ(sql("SELECT entity, action FROM audit_events ORDER BY id DESC LIMIT 1"), "period_quantities|edit");
  // The quantity is stored per application and item, so the listing finds it through the
  // milestone's item link.
  EXPECT_EQ(list()[0]["claimed"], "2.5");

  // A certified claim never asks, and goes into the latest submitted application.
  sql(fmt::format("UPDATE periods SET status = 'submitted' WHERE id = {}", four));
  r = claim(bare, "appr", false);
  ASSERT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
  // The certified quantity goes into its own column of the application that took the claim, which
  // is now the submitted one.
  EXPECT_EQ(sql(fmt::format("SELECT appr_qty_s FROM period_quantities WHERE period_id = {} AND boq_item_id = {}",
                            four, item)),
            "25000");
  EXPECT_EQ(claim(999, "sub", true).value["message"], "Record not found.");
}

}  // namespace
}  // namespace kv::testing
