// Filling a draft's applied quantities from time charges, milestones and
// subcontract certificates, and the order of the update's refusals.
#include <gtest/gtest.h>

#include "support/period_fixture.hpp"

namespace kv::testing {
namespace {

// Runs update_draft against a database and reads period_quantities back to see what each source
// wrote. Set-up leaves a project with one bill and a started application whose cut-off is
// 2025-03-31; the tests then seed source rows by SQL on both sides of that day. The draft is
// started before a test adds its items, so an update has to fill items the draft did not have at
// its start. Quantities, rates and percentages are integers ×10,000, and columns ending in _c hold
// hundredths.
class DraftUpdateTest : public PeriodTest {
 protected:
  void SetUp() override {
    PeriodTest::SetUp();
    project = add_valued_project();
    bill = add_bill(project, "1");
    draft = started(project, "2025-03-31");
  }

  // Works on an application that exists; the refusal test calls the command directly when it needs
  // a missing application or a version of its own.
  Reply update(std::int32_t period, const char* source) { return on_period("update_draft", period, {{"source", source}}); }

  // Reads the draft made in set-up only, so a test that starts another application queries that
  // one itself. The text is the stored integer ×10,000. Empty text means the update left the item
  // alone, which the tests keep apart from a written "0".
  std::string applied(std::int32_t item) {
    return sql(fmt::format("SELECT sub_qty_s FROM period_quantities WHERE period_id = {} AND boq_item_id = {}", draft, item));
  }

  // A row of `table` with the usual uuid and time stamps; its id.
  std::int32_t insert(const std::string& table, const std::string& columns, const std::string& values) {
    // The values are pasted into the statement as they stand, so callers quote their own texts and
    // write NULL where they want it. It suits only tables that have all three of uuid, created_at
    // and updated_at.
    return id_of(sql(fmt::format("INSERT INTO {} (uuid, created_at, updated_at, {}) VALUES ('{}', 'now', 'now', {}) "
                                 "RETURNING id",
                                 table, columns, new_ulid(), values)));
  }

  std::int32_t project = 0, bill = 0, draft = 0;
};

TEST_F(DraftUpdateTest, TimeChargeValuesAttendanceAtPositionRates) {
  contract(project, "type = 'timecharge'");
  const std::int32_t item = add_item(project, bill, {.ref = "T1", .qty_s = 1000000, .rate_s = 1900000});
  const std::int32_t small = add_item(project, bill, {.ref = "T2", .qty_s = 10000, .rate_s = 30000, .sort = 1});
  const std::int32_t unrated = add_item(project, bill, {.ref = "T3", .qty_s = 10000, .rate_s = 0, .sort = 2});
  // Two positions with different rates feed the same item, so its quantity cannot come from units
  // alone: the money has to be added up first and then divided by the item's own rate.
  const std::int32_t engineer = insert("positions", "project_id, title, rate_s, item_id", fmt::format("{}, 'Eng', 1500000, {}", project, item));
  const std::int32_t senior = insert("positions", "project_id, title, rate_s, item_id", fmt::format("{}, 'Sen', 2000000, {}", project, item));
  const std::int32_t odd = insert("positions", "project_id, title, rate_s, item_id", fmt::format("{}, 'Odd', 333330, {}", project, small));
  auto staff = [&](std::int32_t position) {
    return insert("staff", "project_id, name, position_id", fmt::format("{}, 'S', {}", project, position));
  };
  const std::int32_t a = staff(engineer), b = staff(senior), c = staff(odd), gone = staff(engineer);
  sql(fmt::format("UPDATE staff SET deleted_at = 'x' WHERE id = {}", gone));
  // Attendance on the cut-off day counts and the day after does not. The 9 units on 2025-04-01 and
  // the 9 units of the deleted staff member are large enough to show in the result if either
  // filter were lost.
  sql(fmt::format("INSERT INTO attendance (staff_id, date, units_s) VALUES ({0}, '2025-03-01', 30000), "
                  "({1}, '2025-03-31', 25000), ({1}, '2025-04-01', 90000), ({2}, '2025-03-02', 10000), "
                  "({3}, '2025-03-02', 90000)",
                  a, b, c, gone));
  Reply r = update(draft, "timeCharge");
  ASSERT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
  // All three items count as updated, including the one that no position points to. The version is
  // read after the update, so the reply must carry the one the project has then.
  EXPECT_EQ(r.value, (Json{{"version", version(project)}, {"items", 3}}));
  EXPECT_EQ(applied(item), "50000");   // (3 × 150 + 2.5 × 200) ÷ 190 = 5
  // The value is rounded to cents before the division: 1 × 33.333 becomes 33.33, and ÷ 3 gives
  // 11.11. Dividing the unrounded value would store 111110.
  EXPECT_EQ(applied(small), "111100");  // 33.33 ÷ 3 = 11.11
  // With a rate of 0 there is nothing to divide by, and the item is written as 0.
  EXPECT_EQ(applied(unrated), "0");
}

TEST_F(DraftUpdateTest, MeasurementBelowWhatIsCertifiedIsRefusedWhole) {
  const std::int32_t item = add_item(project, bill, {.ref = "R1", .qty_s = 90000, .rate_s = 10000});
  const std::int32_t other = add_item(project, bill, {.ref = "R2", .qty_s = 90000, .rate_s = 10000, .sort = 1});
  // Certifies a quantity of 3 for the first item, step by step: applied, submitted, approved,
  // certified. This is the floor that later measurements are held against.
  quantities(draft, Json::array({edit(item, "sub", "qty", "3")}));
  transition(draft, "submit", "2025-04-02");
  quantities(draft, Json::array({edit(item, "appr", "qty", "3")}));
  transition(draft, "certify", "2025-04-10");
  // The second application runs to 2025-04-30, so the sheets dated 2025-04-15 fall inside it.
  const std::int32_t next = started(project, "2025-04-30");
  // Deleting the item is asked with the certificate that holds it.
  EXPECT_EQ(ok("certificates_holding_items", {{"projectId", project}, {"ids", {other, item}}}), Json::array({1}));
  EXPECT_EQ(ok("certificates_holding_items", {{"projectId", project}, {"ids", {other}}}), Json::array());
  auto sheet = [&](std::int32_t on, std::int64_t qty_s) {
    insert("measurement_sheets", "project_id, no, item_id, qty_s, status, date",
           fmt::format("{}, 'MS', {}, {}, 'approved', '2025-04-15'", project, on, qty_s));
  };
  // This sheet is acceptable by itself. It is there so that an update which wrote the good items
  // before refusing the bad one would be caught.
  sheet(other, 10000);
  sheet(item, 25000);
  // A snapshot of the application's applied quantities as one text. group_concat leaves out NULLs,
  // so a quantity written where there was none would change it too.
  const std::string before = sql(fmt::format("SELECT group_concat(sub_qty_s) FROM period_quantities WHERE period_id = {}", next));
  Reply r = update(next, "measurement");
  ASSERT_EQ(r.status, Reply::Status::Error);
  EXPECT_EQ(r.value, error_of("invalid", "The quantity measured for R1 to the cut-off, 2.5, is below the 3 already certified. "
                                         "Nothing was updated: correct the measurement sheets, or type the applied quantity."));
  EXPECT_EQ(sql(fmt::format("SELECT group_concat(sub_qty_s) FROM period_quantities WHERE period_id = {}", next)), before);
  // Sheets of one item add up: 2.5 + 0.5 = 3, equal to what is certified, and equality is
  // accepted. Now both items are updated.
  sheet(item, 5000);
  r = update(next, "measurement");
  ASSERT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
  EXPECT_EQ(r.value["items"], 2);
}

TEST_F(DraftUpdateTest, MeasurementAndCostPlusValueTheirItems) {
  const std::int32_t measured = add_item(project, bill, {.ref = "R1", .qty_s = 90000, .rate_s = 10000});
  const std::int32_t unmeasured = add_item(project, bill, {.ref = "R2", .qty_s = 90000, .rate_s = 10000, .sort = 1});
  const std::int32_t cost = add_item(project, bill, {.ref = "C1", .qty_s = 10000, .rate_s = 300000, .sort = 2});
  const std::int32_t idle = add_item(project, bill, {.ref = "C2", .qty_s = 10000, .rate_s = 10000, .sort = 3});
  // fee_pct_s = 100000 is a fee of 10 % on top of the cost.
  sql(fmt::format("UPDATE boq_items SET basis = 'cost', fee_pct_s = 100000 WHERE id IN ({}, {})", cost, idle));
  // One sheet lies on the cut-off day and counts; the next one, a day later, does not, and its
  // item gets no edit.
  insert("measurement_sheets", "project_id, no, item_id, qty_s, status, date",
         fmt::format("{}, 'MS', {}, 25000, 'approved', '2025-03-31'", project, measured));
  insert("measurement_sheets", "project_id, no, item_id, qty_s, status, date",
         fmt::format("{}, 'MS', {}, 70000, 'approved', '2025-04-01'", project, unmeasured));
  // Approved and paid expenses up to the cut-off count, 100.00 and 50.50. The draft one and the
  // one dated 2025-04-01 are 999.00 each, so counting either would be plain in the result.
  for (const char* row : {"'2025-03-31', 10000, 'paid'", "'2025-03-01', 5050, 'approved'",
                          "'2025-03-01', 99900, 'draft'", "'2025-04-01', 99900, 'paid'"}) {
    insert("expenses", "project_id, item_id, date, actual_c, status", fmt::format("{}, {}, {}", project, cost, row));
  }
  Reply r = update(draft, "measurement");
  ASSERT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
  EXPECT_EQ(r.value["items"], 1);
  EXPECT_EQ(applied(measured), "25000");
  EXPECT_EQ(applied(unmeasured), "");
  r = update(draft, "costPlus");
  ASSERT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
  EXPECT_EQ(r.value["items"], 2);
  EXPECT_EQ(applied(cost), "55183");  // (100 + 50.50) × 1.1 = 165.55, ÷ 30 = 5.5183
  // A cost item without expenses is written as 0, unlike an unmeasured item, which is not touched
  // by its source.
  EXPECT_EQ(applied(idle), "0");
}

TEST_F(DraftUpdateTest, MilestonesAndStagesAtTheCutoff) {
  struct Case {
    const char* basis;
    const char* planned;
    const char* achieved;
    const char* evidence;
    const char* expected;  // applied quantity ×10,000, or NULL for no edit
  };
  // The values go into SQL as they stand, hence the inner quotes. A reached item gets its whole
  // quantity of 2, otherwise 0. A milestone needs an achieved date up to the cut-off and evidence
  // that is not blank; a stage goes by its planned date alone, and an impossible date counts as
  // not reached. Other bases are not edited.
  const Case cases[] = {
      {"milestone", "NULL", "'2025-03-31'", "'cert'", "20000"},
      {"milestone", "NULL", "'2025-03-31'", "'  '", "0"},
      {"milestone", "NULL", "'2025-04-01'", "'cert'", "0"},
      {"stage", "'2025-03-01'", "NULL", "''", "20000"},
      {"stage", "'2025-13-01'", "NULL", "''", "0"},
      {"lumpsum", "'2025-03-01'", "'2025-03-01'", "'cert'", ""},
  };
  std::vector<std::int32_t> items;
  int sort = 0;
  for (const Case& c : cases) {
    std::int32_t item = add_item(project, bill, {.ref = "M", .qty_s = 20000, .rate_s = 10000, .sort = ++sort});
    sql(fmt::format("UPDATE boq_items SET basis = '{}' WHERE id = {}", c.basis, item));
    insert("milestones", "project_id, no, item_id, planned_date, achieved_date, evidence",
           fmt::format("{}, 'M', {}, {}, {}, {}", project, item, c.planned, c.achieved, c.evidence));
    items.push_back(item);
  }
  // Of two milestones on one item the later row decides.
  insert("milestones", "project_id, no, item_id, achieved_date, evidence_ref",
         fmt::format("{}, 'M2', {}, '2025-03-02', 'ref'", project, items[2]));
  // Has the milestone basis but no milestone row, so it gets no edit and is not among the five
  // updated items.
  const std::int32_t unlinked = add_item(project, bill, {.ref = "U", .qty_s = 20000, .rate_s = 10000, .sort = 99});
  sql(fmt::format("UPDATE boq_items SET basis = 'milestone' WHERE id = {}", unlinked));
  Reply r = update(draft, "milestones");
  ASSERT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
  EXPECT_EQ(r.value["items"], 5);
  // The values once the second milestone is in: index 2 reads 20000, where its own row in the
  // table would give 0.
  const char* expected[] = {"20000", "0", "20000", "20000", "0", ""};
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(applied(items[i]), expected[i]) << i;
  EXPECT_EQ(applied(unlinked), "");
}

TEST_F(DraftUpdateTest, SubcontractCertificatesUpToTheCutoff) {
  const std::int32_t item = add_item(project, bill, {.ref = "S1", .qty_s = 2000000, .rate_s = 10000});
  const std::int32_t later = add_item(project, bill, {.ref = "S2", .qty_s = 2000000, .rate_s = 10000, .sort = 1});
  const std::int32_t firm = insert("subcontractors", "name", "'Firm'");
  auto subcontract = [&](const char* ref) {
    return insert("subcontracts", "project_id, subcontractor_id, ref", fmt::format("{}, {}, '{}'", project, firm, ref));
  };
  auto line = [&](std::int32_t sc, std::int32_t boq_item) {
    return id_of(sql(fmt::format("INSERT INTO subcontract_lines (uuid, subcontract_id, boq_item_id) VALUES ('{}', {}, {}) RETURNING id", new_ulid(), sc, boq_item)));
  };
  // The quantity is cumulative for its line, so a later certificate of the same subcontract
  // replaces the earlier one and does not add to it.
  auto certificate = [&](std::int32_t sc, int no, const char* cutoff, std::int32_t l, std::int64_t qty_s) {
    std::int32_t cert = insert("sc_certificates", "subcontract_id, no, cutoff", fmt::format("{}, {}, '{}'", sc, no, cutoff));
    sql(fmt::format("INSERT INTO sc_certificate_quantities (cert_id, line_id, qty_cum_s) VALUES ({}, {}, {})", cert, l, qty_s));
  };
  const std::int32_t sc1 = subcontract("SC1"), sc2 = subcontract("SC2"), sc3 = subcontract("SC3");
  const std::int32_t l1 = line(sc1, item), l2 = line(sc2, item), l3 = line(sc3, later);
  // The first subcontract stands at 40 at the cut-off: not 10 + 40 = 50, and not the 90 of April.
  // Different subcontracts on one item are then added together.
  certificate(sc1, 1, "2025-02-28", l1, 100000);
  certificate(sc1, 2, "2025-03-31", l1, 400000);  // the latest up to the cut-off, still a draft
  certificate(sc1, 3, "2025-04-30", l1, 900000);
  certificate(sc2, 1, "2025-03-15", l2, 600000);
  certificate(sc3, 1, "2025-04-30", l3, 500000);  // after the cut-off: nothing
  Reply r = update(draft, "subcontracts");
  ASSERT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
  EXPECT_EQ(r.value["items"], 1);
  EXPECT_EQ(applied(item), "1000000");  // 40 + 60
  // With no certificate up to the cut-off the item is left alone, not set to 0.
  EXPECT_EQ(applied(later), "");

  const std::int32_t heading = add_item(project, bill, {.ref = "H", .sort = 5, .summary = true});
  // Dated 2025-03-20, this becomes the second subcontract's latest certificate up to the cut-off,
  // and it puts a quantity on a summary item. The whole update is refused.
  certificate(sc2, 2, "2025-03-20", line(sc2, heading), 10000);
  EXPECT_EQ(update(draft, "subcontracts").value,
            error_of("invalid", "Summary items are valued through their sub-items."));
}

TEST_F(DraftUpdateTest, ProvisionalSumsAtTheValueInstructedToTheCutoff) {
  // The seeds set no basis or link to mark a provisional sum. The two are picked out by their
  // descriptions, "Provisional sum…" and "P.S.", while "Concrete" is passed over.
  const std::int32_t sum = add_item(project, bill, {.ref = "PS1", .qty_s = 10000, .rate_s = 50000000,
                                                    .description = "Provisional sum for signage"});
  const std::int32_t unrated = add_item(project, bill, {.ref = "PS2", .qty_s = 10000, .sort = 1, .description = "P.S."});
  add_item(project, bill, {.ref = "M1", .qty_s = 10000, .rate_s = 10000, .sort = 2, .description = "Concrete"});
  auto instruction = [&](std::int32_t item, const char* date, int amount_c, bool deleted = false) {
    std::int32_t id = insert("ps_instructions", "project_id, item_id, ref, date, amount_c",
                             fmt::format("{}, {}, 'I', '{}', {}", project, item, date, amount_c));
    if (deleted) sql(fmt::format("UPDATE ps_instructions SET deleted_at = 'x' WHERE id = {}", id));
  };
  // Only the first instruction counts for this item: 3,000.00 on the cut-off day. The others fall
  // out, one by its date and one because it is deleted.
  instruction(sum, "2025-03-31", 300000);
  instruction(sum, "2025-04-01", 100000);
  instruction(sum, "2025-01-01", 100000, true);
  instruction(unrated, "2025-03-01", 5000);
  Reply r = update(draft, "ps");
  ASSERT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
  EXPECT_EQ(r.value["items"], 2);
  EXPECT_EQ(applied(sum), "6000");  // 3000 ÷ 5000
  // An instructed 50.00 cannot be turned into a quantity without a rate, so 0 is written and the
  // item still counts as updated.
  EXPECT_EQ(applied(unrated), "0");
}

TEST_F(DraftUpdateTest, RefusalsInTheirOrder) {
  // Application 999 does not exist either, so the answer shows that the source is checked first.
  // Source names are case-sensitive, and an empty one is unknown.
  for (const char* source : {"Measurement", ""}) {
    EXPECT_EQ(call("update_draft", {{"periodId", 999}, {"version", 1}, {"source", source}}).value,
              error_of("invalid", "Unknown source."));
  }
  EXPECT_EQ(call("update_draft", {{"periodId", 999}, {"version", 1}, {"source", "milestones"}}).value,
            error_of("notFound", "Payment application not found."));
  // Nothing to update: no version check, the current version is replied.
  const std::int32_t v = version(project);
  EXPECT_EQ(call("update_draft", {{"periodId", draft}, {"version", 1}, {"source", "timeCharge"}}).value,
            (Json{{"version", v}, {"items", 0}}));
  EXPECT_EQ(version(project), v);

  transition(draft, "submit");
  for (const char* source : {"timeCharge", "ps", "milestones", "subcontracts"}) {
    EXPECT_EQ(update(draft, source).value,
              error_of("invalid", "This updates the applied quantities of a draft application."));
  }
  // Access is the entry's rule, checked before any source's own checks.
  sign_in(add_user("outsider", {"payment"}));
  for (const char* source : {"timeCharge", "ps", "milestones", "subcontracts"}) {
    EXPECT_EQ(update(draft, source).value["kind"], "forbidden") << source;
  }
}

}  // namespace
}  // namespace kv::testing
