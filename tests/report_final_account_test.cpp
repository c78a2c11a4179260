// The final account statement: the contract works against the last certified
// application, the summary lines and their sources, and its pure arithmetic.
#include <gtest/gtest.h>

#include "domain/reports/final_account.hpp"
#include "support/period_fixture.hpp"

namespace kv::testing {
namespace {

// Checks the final account at two levels: through build_report on a seeded project, and by calling
// the arithmetic and layout functions with views built in memory. The first level takes a period
// to certification, adds register rows and follows the figures into the summary lines and their
// total. It also signs in users with limited windows to see the report refused. The second level
// isolates which items count, how lump sums are capped and where rounding happens.
class FinalAccountTest : public PeriodTest {
 protected:
  void SetUp() override {
    PeriodTest::SetUp();
    project = add_valued_project();
    bill = add_bill(project, "1");
    work = add_item(project, bill, {.ref = "1.1", .qty_s = 1000000, .rate_s = 100000, .sort = 1});  // 1000.00
    // The description makes this a sum item. It counts in the original contract of 6000.00, but
    // its 5000.00 is settled on the provisional sum line and stays out of the contract works.
    add_item(project, bill, {.ref = "1.2", .qty_s = 10000, .rate_s = 50000000, .sort = 2,
                             .description = "Provisional Sum for landscaping"});  // 5000.00
  }
  Json report(const Json& params = Json::object()) {
    return ok("build_report", {{"projectId", project}, {"key", "final_account"}, {"params", params}});
  }
  void row(const std::string& reg, const std::string& status, const Json& values) {
    // The project version is read again for every row, so consecutive saves send the current one
    // and not a value held from before the previous save.
    ok("save_register_row", {{"projectId", project}, {"version", version(project)}, {"register", reg},
                             {"row", {{"ref", ""}, {"status", status}, {"values", values}}}});
  }
  // Creates a user whose role can read just the given windows and makes that user a member of the
  // project. The role is inserted first because each module row finds its role_id by key, and
  // without the role that select would insert nothing. The name doubles as role key and user name,
  // so it must be new for each call.
  std::int32_t reader(const std::string& name, const std::vector<std::string>& windows) {
    sql(fmt::format("INSERT INTO roles (key, name, is_system, sort) VALUES ('{0}', '{0}', 0, 9)", name));
    for (const auto& w : windows) {
      sql(fmt::format("INSERT INTO role_modules (role_id, module, access) SELECT id, '{}', 'read' FROM roles "
                      "WHERE key = '{}'", w, name));
    }
    std::int32_t id = add_user(name, {name});
    sql(fmt::format("INSERT INTO project_members (project_id, user_id) VALUES ({}, {})", project, id));
    return id;
  }
  std::int32_t project = 0, bill = 0, work = 0;
};

TEST_F(FinalAccountTest, StatementAgainstTheLastCertifiedApplication) {
  // Nothing certified yet: the works are worth 0 and the remeasurement is minus their original.
  Json empty = report();
  EXPECT_EQ(empty["blocks"][3]["rows"].dump(), R"([["1 Bill 1","1000.00","0.00","-1000.00"]])");
  EXPECT_EQ(empty["blocks"][1]["rows"][1].dump(), R"(["Remeasurement","-1000.00"])");

  const std::int32_t first = started(project, "2025-01-31");
  // Applied 60, approved 50: the statement has to use the approved quantity, 50 × 10 = 500.00, and
  // not the 600.00 applied for.
  quantities(first, Json::array({edit(work, "sub", "qty", "60")}));
  transition(first, "submit", "2025-02-01");
  quantities(first, Json::array({edit(work, "appr", "qty", "50")}));
  transition(first, "certify", "2025-02-02");
  const std::int32_t later = started(project, "2025-02-28");  // a draft after it: ignored
  quantities(later, Json::array({edit(work, "sub", "qty", "90")}));

  // Each register gets one agreed row and one that must not count. If the disputed 5 or the draft
  // 11 slipped in, the line would be off by that amount.
  row("contra", "Agreed", {{"amount", "1000"}});
  row("contra", "Disputed", {{"amount", "5"}});
  row("claims", "Agreed", {{"agreed", "300"}});
  row("claims", "Draft", {{"agreed", "11"}});

  const Json doc = report();
  EXPECT_EQ(doc["title"], "Final account statement");
  ASSERT_EQ(doc["blocks"].size(), 4u);
  EXPECT_EQ(doc["blocks"][0].dump(), R"({"type":"heading","text":"Statement"})");
  EXPECT_EQ(doc["blocks"][2].dump(), R"({"type":"heading","text":"Contract works"})");
  const Json& summary = doc["blocks"][1];
  // Remeasurement is 500 - 1000 = -500.00. Nothing is certified on the sum item, so its adjustment
  // is the full -5000.00. Contra-charges are entered as positive amounts and shown negative. The
  // total is 6000 - 500 - 5000 + 300 - 1000 = -200.00, so a final account may be below zero.
  EXPECT_EQ(summary["rows"].dump(),
            R"([["Original contract","6000.00"],["Remeasurement","-500.00"],["Approved variations","0.00"],)"
            R"(["Provisional sum adjustment","-5000.00"],["Claims agreed","300.00"],["Dayworks certified","0.00"],)"
            R"(["Price adjustment","0.00"],["Contra-charges","-1000.00"]])");
  EXPECT_EQ(summary["total"].dump(), R"(["Final account","-200.00"])");
  EXPECT_EQ(summary["strong"].dump(), "[]");
  // The sum item is not contract works.
  const Json& bills = doc["blocks"][3];
  EXPECT_EQ(bills["rows"].dump(), R"([["1 Bill 1","1000.00","500.00","-500.00"]])");
  EXPECT_EQ(bills["total"].dump(), R"(["Total","1000.00","500.00","-500.00"])");

  const Json arabic = report({{"lang", "ar"}});
  EXPECT_EQ(arabic["title"], "بيان الحساب الختامي");
  EXPECT_EQ(arabic["blocks"][1]["total"][0], "الحساب الختامي");
  EXPECT_EQ(arabic["blocks"][0]["text"], "Statement");  // not in the label table
}

TEST_F(FinalAccountTest, AnUnreadableSourceEndsTheStatement) {
  const std::vector<std::string> base{"variations", "boq", "payment_applications", "projects"};
  // Each user lacks exactly one source, ps_sums or registers. The whole report has to be refused,
  // since leaving out a line or taking it as 0 would give a plausible but wrong total.
  for (const auto& [name, extra] : {std::pair{"no_sums", std::vector<std::string>{"registers"}},
                                    std::pair{"no_registers", std::vector<std::string>{"ps_sums"}}}) {
    std::vector<std::string> windows = base;
    windows.insert(windows.end(), extra.begin(), extra.end());
    sign_in(reader(name, windows));
    Reply r = call("build_report", {{"projectId", project}, {"key", "final_account"}, {"params", Json::object()}});
    EXPECT_EQ(r.status, Reply::Status::Error) << name;
    EXPECT_EQ(r.value["kind"], "forbidden") << name << ": " << r.value.dump();
  }
  // With both windows readable the same request succeeds, which shows that the refusals came from
  // the missing window and not from the rest of the user's set-up.
  sign_in(reader("all", {"variations", "boq", "payment_applications", "projects", "ps_sums", "registers"}));
  EXPECT_EQ(report()["blocks"][1]["total"][1], "0.00");  // 6000 - 1000 - 5000, the empty registers at 0
}

TEST(FinalAccountWorks, OnlyContractWorksCountAndLumpSumsAreCapped) {
  boq::BoqView view;
  view.bills = {{.id = 1, .no = "1", .name = "Works", .kind = "measured"},
                {.id = 2, .no = "V", .name = "Variations", .kind = "vo"},
                {.id = 3, .no = "3", .name = "Empty", .kind = "measured"}};
  auto item = [](std::int32_t id, std::int32_t bill, const char* amount) {
    boq::ItemRow row;
    row.id = id;
    row.bill_id = bill;
    row.amount = parse_decimal_or_zero(amount);
    return row;
  };
  // Ids run from 1 in list order, so items[2] and items[3] below are items 3 and 4, made a summary
  // item and a variation item. Items 1, 2 and 5 are what remains as contract works: 100 + 200 + 80
  // = 380.
  view.items = {item(1, 1, "100.00"), item(2, 1, "200.00"), item(3, 1, "50.00"), item(4, 1, "70.00"),
                item(5, 1, "80.00"),  item(6, 2, "999.00"), item(7, 1, "10.00")};
  view.items[2].is_summary = true;
  view.items[3].variation_id = 9;
  // Keyed by item id. The cap applies to lump sums alone: item 1 drops from 150 to 100 and item 2
  // keeps 120, while measured item 5 keeps 90.005 although its original is 80. Their sum is
  // 310.005.
  const CertifiedMap certified{{1, {Decimal(150), "lumpsum"}},   // above its amount: 100
                               {2, {Decimal(120), "lumpsum"}},   // below: 120
                               {5, {parse_decimal_or_zero("90.005"), "measured"}},
                               {6, {Decimal(999), "measured"}},  // a vo bill
                               {7, {Decimal(10), "measured"}}};  // a sum item
  const ContractWorks works = *contract_works(view, certified, {7});
  // The variation bill is dropped, but the bill without items stays and is listed with zeros.
  ASSERT_EQ(works.bills.size(), 2u);
  EXPECT_EQ(works.bills[0].label, "1 Works");
  EXPECT_EQ(works.original, Decimal(380));
  EXPECT_EQ(works.final, parse_decimal_or_zero("310.005"));  // unrounded
  EXPECT_EQ(works.bills[1].original, Decimal(0));

  ReportDoc doc;
  // The figures start at zero and are not filled from the bills. With contra alone set, the total
  // is -1000 even though the bills hold 380 of original value.
  FinalAccountStatement statement{works.bills, {}};
  statement.figures.contra = Decimal(1000);
  layout_final_account(doc, statement);
  EXPECT_EQ(std::get<ReportTable>(doc.blocks[3]).rows[1], (ReportRow{"3 Empty", "0.00", "0.00", "0.00"}));
  // Rounding to two decimals happens at layout, 310.005 to 310.01, so sums made before it keep
  // their full precision.
  EXPECT_EQ(std::get<ReportTable>(doc.blocks[3]).rows[0][2], "310.01");
  EXPECT_EQ(std::get<ReportTable>(doc.blocks[1]).rows[7][1], "-1000.00");
  EXPECT_EQ(*final_account_total(statement.figures), Decimal(-1000));

  RegisterView reg;
  // Status must match exactly, so "agreed" in lower case is skipped along with "Draft". "2,000" is
  // read as 2000, while "x" and a missing value count as 0. That leaves 1.005 + 2000, returned as
  // 2001.01, so unlike the works total this sum comes back already rounded.
  for (const auto& [status, value] : {std::pair{"Agreed", "1.005"}, std::pair{"agreed", "7"},
                                      std::pair{"Closed", "2,000"}, std::pair{"Draft", "11"}, std::pair{"Closed", "x"}}) {
    reg.rows.push_back({.status = status, .values = {{"agreed", value}}});
  }
  reg.rows.push_back({.status = "Agreed"});  // no value
  EXPECT_EQ(*register_column_sum(reg, "agreed", {"Agreed", "Closed"}), parse_decimal_or_zero("2001.01"));
}

}  // namespace
}  // namespace kv::testing
