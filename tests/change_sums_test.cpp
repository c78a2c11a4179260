// Provisional and prime-cost sums and their instructions through the dispatcher.
#include "support/change_fixture.hpp"

namespace kv::testing {
namespace {

// Seeds one project with a single provisional sum item and wraps the dispatcher calls. save()
// returns the result of a write that must succeed, save_error() the error object of one that must
// be refused.
class SumsTest : public ChangeTest {
 protected:
  void SetUp() override {
    ChangeTest::SetUp();
    project = add_contract_project();
    measured = add_bill_of(project, "1", "General");
    // Quantities and rates are stored times 10,000, so this is 1 × 5,000.00, the allowance the
    // figures below start from.
    ps = add_item(project, measured, {.ref = "1.1", .qty_s = 10000, .rate_s = 50000000, .sort = 0,
                                      .description = "Provisional Sum for landscaping"});
  }

  // A null id asks for a new instruction. Amounts, dates and quantities travel as text. The spaces
  // around the description let the storing test show that it is kept as sent.
  Json instruction(std::int32_t item_id, const std::string& ref, const std::string& date, const std::string& amount,
                   Json qty = nullptr) {
    return {{"id", nullptr}, {"itemId", item_id}, {"ref", ref},   {"date", date},
            {"description", " as sent "}, {"amount", amount}, {"qty", qty}};
  }
  Json save(Json in) { return write("save_instruction", project, {{"projectId", project}, {"instruction", in}}); }
  Json save_error(Json in) {
    return write_error("save_instruction", project, {{"projectId", project}, {"instruction", in}});
  }
  Json sums(Json cutoff) { return ok("list_sums", {{"projectId", project}, {"cutoff", cutoff}}); }

  std::int32_t project = 0, measured = 0, ps = 0;
};

TEST_F(SumsTest, RecognisedItemsAndKinds) {
  std::int32_t pc_bill = add_bill_of(project, "2", "Prime Cost Sums", "measured", 1);
  std::int32_t ps_bill = add_bill_of(project, "3", "Allowances", "ps", 2);
  // The abbreviation is recognised with or without stops, as in 1.2 and 1.3. 1.4 and 1.5 stay out:
  // in "PSA" the letters PS are just part of a longer word.
  add_item(project, measured, {.ref = "1.2", .sort = 10, .description = "P.S. for signage"});
  add_item(project, measured, {.ref = "1.3", .sort = 20, .description = "PC Sum: ironmongery"});
  add_item(project, measured, {.ref = "1.4", .sort = 30, .description = "Pumps"});
  add_item(project, measured, {.ref = "1.5", .sort = 40, .description = "PSA testing"});
  // Text and basis disagree here, and 1.6 is listed as pc, so the description decides. 1.7 has a
  // neutral description and becomes ps by its basis alone.
  std::int32_t based = add_item(project, measured, {.ref = "1.6", .sort = 50, .description = "P.C. sum for lifts"});
  sql(fmt::format("UPDATE boq_items SET basis = 'ps' WHERE id = {}", based));
  std::int32_t basis_only = add_item(project, measured, {.ref = "1.7", .sort = 60, .description = "Testing"});
  sql(fmt::format("UPDATE boq_items SET basis = 'ps' WHERE id = {}", basis_only));
  // A summary row and a deleted row are left out even though their descriptions name a provisional
  // sum.
  add_item(project, measured, {.ref = "1.8", .sort = 70, .summary = true, .description = "Provisional sum"});
  std::int32_t gone = add_item(project, measured, {.ref = "1.9", .sort = 80, .description = "Provisional sum"});
  sql(fmt::format("UPDATE boq_items SET deleted_at = 'now' WHERE id = {}", gone));
  // Neither description says anything, so the bill decides: 2.1 takes pc from the bill's name
  // although its kind is measured, and 3.1 takes ps from the bill's kind.
  add_item(project, pc_bill, {.ref = "2.1", .description = "Doors"});
  add_item(project, ps_bill, {.ref = "3.1", .description = "Pumps"});
  // A bill whose pay rule is "ps" makes an item without its own basis a sum.
  std::int32_t pay_bill = add_bill_of(project, "4", "Schedule", "measured", 3);
  sql(fmt::format("UPDATE bills SET pay = 'ps' WHERE id = {}", pay_bill));
  add_item(project, pay_bill, {.ref = "4.1", .description = "Hire"});
  // An item's own basis comes before the pay rule of its bill, so 4.2 stays out while 4.1 follows
  // the bill.
  std::int32_t own_basis = add_item(project, pay_bill, {.ref = "4.2", .sort = 10, .description = "Hire"});
  sql(fmt::format("UPDATE boq_items SET basis = 'remeasure' WHERE id = {}", own_basis));

  std::string listed;
  for (const Json& row : sums(nullptr)) listed += row["ref"].get<std::string>() + ":" + row["kind"].get<std::string>() + " ";
  EXPECT_EQ(listed, "1.1:ps 1.2:ps 1.3:pc 1.6:pc 1.7:ps 2.1:pc 3.1:ps 4.1:ps ");
}

TEST_F(SumsTest, AllowanceInstructedCertifiedAtTheCutOff) {
  save(instruction(ps, "IN-1", "2025-01-10", "3000"));
  // Dated on the cut-off day itself, this one still counts: 3,000 + 2,500 = 5,500. IN-3, one day
  // later, does not.
  save(instruction(ps, "IN-2", "2025-02-28", "2500"));
  save(instruction(ps, "IN-3", "2025-03-01", "100"));
  std::int32_t deleted = save(instruction(ps, "IN-4", "2025-01-01", "900")).get<std::int32_t>();
  write("delete_instruction", project, {{"id", deleted}});
  EXPECT_EQ(write_error("delete_instruction", project, {{"id", deleted}})["message"], "Record not found.");

  // Balance is allowance less instructed, 5,000 − 5,500 = −500. Adjustment is certified less
  // allowance, 0 − 5,000 = −5,000. Nothing is certified yet, so it is the negative balance that
  // raises check.
  Json row = sums("2025-02-28")[0];
  EXPECT_EQ(row.dump(),
            fmt::format(R"({{"itemId":{},"ref":"1.1","description":"Provisional Sum for landscaping",)"
                        R"("bill":"General","kind":"ps","allowance":"5000.00","instructed":"5500.00",)"
                        R"("balance":"-500.00","certified":"0.00","adjustment":"-5000.00","check":true,)"
                        R"("instructions":2}})",
                        ps));

  // Certified from the live certified or paid application with the highest number on or before the cut-off.
  std::int32_t second = add_period(project, 2, "paid", "2025-02-15");
  // The last two arguments are the submitted and the approved quantity. The approved one is
  // valued: 0.7 × 5,000 = 3,500.
  set_period_qty(second, ps, 0, 7000);
  set_period_qty(add_period(project, 1, "certified", "2025-01-31"), ps, 0, 2000);
  // Each of these three would certify the full 5,000 if it were picked: application 3 is merely
  // submitted, 4 is dated after the cut-off and 5 is deleted.
  set_period_qty(add_period(project, 3, "submitted", "2025-02-20"), ps, 0, 10000);
  set_period_qty(add_period(project, 4, "certified", "2025-03-31"), ps, 0, 10000);
  set_period_qty(add_period(project, 5, "certified", "2025-02-01", true), ps, 0, 10000);
  row = sums(" 2025-02-28 ")[0];
  EXPECT_EQ(row["certified"], "3500.00");
  EXPECT_EQ(row["adjustment"], "-1500.00");
  // The earlier cut-off picks application 1: 0.2 × 5,000 = 1,000. The sum is neither over its
  // allowance nor certified beyond its instructions, so check is off.
  row = sums("2025-01-31")[0];
  EXPECT_EQ(row["instructed"], "3000.00");
  EXPECT_EQ(row["balance"], "2000.00");
  EXPECT_EQ(row["certified"], "1000.00");
  EXPECT_EQ(row["check"], false);
  // Application 1 now has 0.7 approved as well. The balance is still 2,000, so check is raised by
  // the second reason alone.
  sql(fmt::format("UPDATE period_quantities SET appr_qty_s = 7000 WHERE period_id != {}", second));
  EXPECT_EQ(sums("2025-01-31")[0]["check"], true);  // certified 3500 over instructed 3000

  // Each figure is rounded alone.
  sql(fmt::format("UPDATE boq_items SET rate_s = 12345650 WHERE id = {}", ps));
  // 1,234.565 rounds to 1,234.57 and −1,234.565 to −1,234.57: halves go away from zero on both
  // sides.
  EXPECT_EQ(sums("2024-01-01")[0]["allowance"], "1234.57");
  sql(fmt::format("UPDATE boq_items SET qty_s = -10000 WHERE id = {}", ps));
  EXPECT_EQ(sums("2024-01-01")[0]["allowance"], "-1234.57");

  EXPECT_EQ(error("list_sums", {{"projectId", project}, {"cutoff", "31/03/2025"}})["message"],
            "Cut-off must be a date (YYYY-MM-DD).");
  EXPECT_EQ(ok("list_sums", {{"projectId", project}}).size(), 1u);
}

TEST_F(SumsTest, InstructionsStoreListAndRefuse) {
  // The ref is trimmed, the date padded to 2025-01-05, the comma dropped to give 125050 cents, and
  // the quantity stored as 25000 ten-thousandths.
  std::int32_t id = save(instruction(ps, " IN-10 ", "2025-1-5", "1,250.5", " 2.50 ")).get<std::int32_t>();
  // Amounts are kept in cents, so 12.345 is rounded to 1235 on saving. The blank quantity of the
  // next save becomes NULL, not 0.
  save(instruction(ps, "IN-2", "2025-01-05", "12.345"));
  save(instruction(ps, "IN-1", "2025-01-06", "-40", " "));
  EXPECT_EQ(sql("SELECT ref, date, description, amount_c, qty_s FROM ps_instructions ORDER BY id"),
            "IN-10|2025-01-05| as sent |125050|25000\nIN-2|2025-01-05| as sent |1235|NULL\n"
            "IN-1|2025-01-06| as sent |-4000|NULL");
  // The audit event keeps the request as sent, with the untrimmed ref and the unpadded date.
  EXPECT_EQ(sql("SELECT entity, action, after FROM audit_events ORDER BY id LIMIT 1"),
            fmt::format(R"(ps_instruction|save|{{"id":null,"itemId":{},"ref":" IN-10 ","date":"2025-1-5",)"
                        R"("description":" as sent ","amount":"1,250.5","qty":" 2.50 "}})",
                        ps));
  Json list = ok("list_instructions", {{"projectId", project}});
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].dump(), fmt::format(R"({{"id":{},"itemId":{},"ref":"IN-10","date":"2025-01-05",)"
                                        R"("description":" as sent ","amount":"1250.50","qty":"2.5"}})",
                                        id, ps));
  EXPECT_EQ(list[1]["ref"], "IN-2");
  EXPECT_TRUE(list[1]["qty"].is_null());

  std::int32_t plain = add_item(project, measured, {.ref = "1.2", .sort = 10, .description = "Concrete"});
  std::int32_t other = add_contract_project("P2");
  std::int32_t foreign = add_item(other, add_bill_of(other, "1", "Provisional sums", "ps"), {.ref = "X"});
  Json edit_foreign = instruction(ps, "IN-9", "2025-01-01", "1");
  // The three saved instructions have nearby ids, so id + 100 matches no row.
  edit_foreign["id"] = id + 100;
  struct Case {
    Json in;
    const char* message;
  };
  // The first case is wrong in several fields and is answered about the item, so the item is
  // checked first. The foreign item is a provisional sum, but of another project.
  const Case cases[] = {
      {instruction(plain, " ", "bad", "x"), "Instructions are issued against provisional or prime cost sum items."},
      {instruction(foreign, "IN", "2025-01-01", "1"), "Instructions are issued against provisional or prime cost sum items."},
      {instruction(ps, "  ", "2025-01-01", "1"), "Instruction reference is required."},
      {instruction(ps, "IN", "05/01/2025", "1"), "Instruction date must be a date (YYYY-MM-DD)."},
      {instruction(ps, "IN", "2025-01-01", "abc"), "Amount must be a number."},
      {instruction(ps, "IN", "2025-01-01", "1", "two"), "Quantity must be a number."},
      {edit_foreign, "Record not found."},
  };
  for (const Case& c : cases) {
    const std::int32_t before = version(project);
    EXPECT_EQ(save_error(c.in)["message"], c.message) << c.in.dump();
    EXPECT_EQ(version(project), before);
  }
  // Another project's instruction cannot be edited from this one.
  std::int32_t theirs = std::stoi(sql(fmt::format(
      "INSERT INTO ps_instructions (uuid, project_id, item_id, ref, date, created_at, updated_at) "
      "VALUES ('{}', {}, {}, 'T', '2025-01-01', 'now', 'now') RETURNING id", new_ulid(), other, foreign)));
  Json edit_theirs = instruction(ps, "IN", "2025-01-01", "1");
  edit_theirs["id"] = theirs;
  EXPECT_EQ(save_error(edit_theirs)["message"], "Instruction not found.");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events WHERE entity = 'ps_instruction'"), "3");
}

}  // namespace
}  // namespace kv::testing
