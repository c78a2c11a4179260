// The report bodies laid out from the feature views, through build_report:
// the payment reports (item valuation with leaf totals, the calendar, the
// payment log and its status by certificate).
#include <gtest/gtest.h>

#include "support/change_fixture.hpp"
#include "support/period_fixture.hpp"
#include "support/site_fixture.hpp"

namespace kv::testing {
namespace {

class ReportFamiliesTest : public PeriodTest {
 protected:
  void SetUp() override {
    PeriodTest::SetUp();
    project = add_valued_project();
    bill = add_bill(project, "1");
    head = add_item(project, bill, {.ref = "1", .sort = 1, .summary = true, .description = "Earthworks"});
    leaf1 = add_item(project, bill, {.ref = "1.1", .qty_s = 1000000, .rate_s = 100000, .parent = head, .sort = 2});
    leaf2 = add_item(project, bill, {.ref = "1.2", .qty_s = 20000, .rate_s = 505000, .parent = head, .sort = 3});
  }
  Json report(const std::string& key, const Json& params = Json::object()) {
    return ok("build_report", {{"projectId", project}, {"key", key}, {"params", params}});
  }
  static const Json& table(const Json& doc, std::size_t at) { return doc["blocks"][at]; }

  std::int32_t project = 0, bill = 0, head = 0, leaf1 = 0, leaf2 = 0;
};

TEST_F(ReportFamiliesTest, PaymentReports) {
  EXPECT_EQ(report("ipc_calendar")["blocks"][0]["total"], nullptr);
  const std::int32_t first = started(project, "2025-01-31");
  quantities(first, Json::array({edit(leaf1, "sub", "qty", "40"), edit(leaf2, "sub", "qty", "1")}));
  transition(first, "submit", "2025-02-01");
  quantities(first, Json::array({edit(leaf1, "appr", "qty", "30"), edit(leaf2, "appr", "qty", "1")}));
  transition(first, "certify", "2025-02-02");
  pay(first, "2025-03-01", "100.00");
  const std::int32_t second = started(project, "2025-02-28");

  // Item valuation: the summary item bold, the total of the leaf items only.
  Json items = report("ipc_items", {{"periodId", first}});
  EXPECT_EQ(items["title"], "Payment application — item valuation");
  EXPECT_EQ(items["subtitle"], "No. 1");
  const Json& t = table(items, 1);
  ASSERT_EQ(t["rows"].size(), 3u);
  EXPECT_EQ(t["strong"].dump(), "[0]");
  EXPECT_EQ(t["columns"][7].dump(), R"({"label":"Applied","kind":"money"})");
  EXPECT_EQ(t["rows"][1][0], "1.1");
  EXPECT_EQ(t["rows"][1][6], "40");
  EXPECT_EQ(t["total"].dump(), R"(["Total","","","","","","","450.50","","350.50"])");
  const Json draft = report("ipc_items", {{"periodId", second}});
  EXPECT_EQ(table(draft, 1)["rows"].size(), 3u);

  // The calendar: a draft has no submission and no amount due.
  const Json calendar_doc = report("ipc_calendar");
  const Json& calendar = table(calendar_doc, 0);
  ASSERT_EQ(calendar["rows"].size(), 2u);
  EXPECT_EQ(calendar["rows"][0][0], "1");
  EXPECT_EQ(calendar["rows"][0][3], "2025-02-01");
  EXPECT_EQ(calendar["rows"][1][3], "");
  EXPECT_EQ(calendar["rows"][1][9], "");
  EXPECT_EQ(calendar["total"][10], "100.00");

  // The payment log: the payment under its certificate, then the certified ones only.
  Json log = report("payment_log");
  EXPECT_EQ(table(log, 0)["rows"].dump(), R"([["2025-03-01","IPC 1","","100.00"]])");
  EXPECT_EQ(log["blocks"][1].dump(), R"({"type":"heading","text":"Status by certificate"})");
  const Json& status = table(log, 2);
  ASSERT_EQ(status["rows"].size(), 1u);
  EXPECT_EQ(status["rows"][0][0], "IPC 1");
  EXPECT_EQ(status["rows"][0][3], "100.00");
  EXPECT_EQ(status["total"][0], "Total");
}

class SiteReportsTest : public SiteTest {
 protected:
  static Json expense(const Json& changes) {
    Json e = {{"itemId", nullptr},   {"costCategory", "material"}, {"description", "Cement"}, {"vendor", "V"},
              {"docRef", "INV-1"},   {"date", "2024-03-05"},       {"budget", nullptr},       {"actual", "0"},
              {"remaining", nullptr}, {"status", "approved"}};
    for (const auto& [key, value] : changes.items()) e[key] = value;
    return e;
  }
  Json report(const std::string& key) {
    return ok("build_report", {{"projectId", project}, {"key", key}, {"params", Json::object()}});
  }
};

TEST_F(SiteReportsTest, RecordsWithTheirItemsAndExpensesWithoutRejected) {
  save("save_ir", "ir", ir({{"itemId", item}, {"qty", "1250.5"}}));
  save("save_ir", "ir", ir({{"no", "IR-002"}, {"status", "approved"}, {"approvedDate", "2024-03-09"}}));
  save("save_sheet", "sheet", sheet(item2));
  sql(fmt::format("UPDATE boq_items SET deleted_at = 'now' WHERE id = {}", item2));

  const Json irs = report("irs")["blocks"][0];
  EXPECT_EQ(irs["rows"].dump(), R"([["IR-001","2024-03-05","A1","Block A","1250.5","submitted",""],)"
                                R"(["IR-002","2024-03-05","","Block A","10","approved","2024-03-09"]])");
  EXPECT_EQ(irs["total"], nullptr);
  const Json sheets = report("sheets")["blocks"][0];
  EXPECT_EQ(sheets["rows"].dump(), R"([["MS-001","2024-03-05","","","0","draft"]])");  // its item is gone
  EXPECT_EQ(sheets["columns"][0]["label"], "Sheet no.");

  save("save_expense", "expense", expense({{"actual", "1002"}}));
  save("save_expense", "expense", expense({{"actual", "99"}, {"status", "rejected"}}));
  save("save_expense", "expense", expense({{"actual", "0.5"}, {"status", "draft"}, {"date", "2024-03-06"}}));
  const Json expenses = report("expenses")["blocks"][0];
  ASSERT_EQ(expenses["rows"].size(), 2u);
  EXPECT_EQ(expenses["rows"][0].dump(), R"(["2024-03-05","material","Cement","V","INV-1","approved","1002.00"])");
  EXPECT_EQ(expenses["total"].dump(), R"(["Total","","","","","","1002.50"])");
}

class ChangeReportsTest : public ChangeTest {
 protected:
  void SetUp() override {
    ChangeTest::SetUp();
    project = add_contract_project();
  }
  std::int32_t variation(const std::string& ref, const std::string& qty, const std::string& rate) {
    Json header = {{"id", nullptr}, {"ref", ref},           {"title", "Title " + ref}, {"reason", ""},
                   {"date", "2025-01-10"}, {"integration", "separate"}, {"billId", nullptr}};
    const auto id = write("save_variation", project, {{"projectId", project}, {"header", header}}).get<std::int32_t>();
    Json line = {{"id", nullptr}, {"boqItemId", nullptr}, {"description", "Work"}, {"unit", "m3"},
                 {"qty", qty},    {"rate", rate},         {"mode", "add"}};
    write("save_vo_line", project, {{"variationId", id}, {"line", line}});
    return id;
  }
  Json report(const std::string& key, const Json& params = Json::object()) {
    return ok("build_report", {{"projectId", project}, {"key", key}, {"params", params}});
  }
  std::int32_t project = 0;
};

TEST_F(ChangeReportsTest, VariationRegisterTotalsAtExactStatus) {
  Json empty = report("vo_register");
  EXPECT_EQ(empty["blocks"][1]["pairs"].dump(), R"([["Approved total","0.00"],["Pending total","0.00"]])");
  const auto approved = variation("VO-001", "1000", "1234.5");
  const auto pending = variation("VO-002", "1", "1225");
  const auto rejected = variation("VO-003", "1", "7");
  variation("VO-004", "1", "3");  // stays a draft
  for (auto v : {approved, pending, rejected}) write("transition_vo", project, {{"id", v}, {"action", "submit"}, {"on", nullptr}});
  write("transition_vo", project, {{"id", approved}, {"action", "approve"}, {"on", "2025-02-01"}});
  write("transition_vo", project, {{"id", rejected}, {"action", "reject"}, {"on", nullptr}});

  Json doc = report("vo_register");
  const Json& table = doc["blocks"][0];
  ASSERT_EQ(table["rows"].size(), 4u);
  EXPECT_EQ(table["rows"][0][3], "approved");
  EXPECT_EQ(table["rows"][0][4], "2025-02-01");
  EXPECT_EQ(table["rows"][0][5], "");  // no age once approved
  EXPECT_NE(table["rows"][1][5], "");  // pending: its age
  EXPECT_EQ(table["rows"][0][6], "1");
  EXPECT_EQ(table["total"][7], "1235735.00");  // every status in the table's total
  EXPECT_EQ(doc["blocks"][1]["pairs"].dump(), R"([["Approved total","1,234,500.00"],["Pending total","1,225.00"]])");

  Json arabic = report("vo_register", {{"lang", "ar"}});
  EXPECT_EQ(arabic["title"], "سجل أوامر التغيير");
  EXPECT_EQ(arabic["blocks"][1]["pairs"][0][0], "إجمالي المعتمد");
  EXPECT_EQ(arabic["blocks"][0]["total"][0], "الإجمالي");
  EXPECT_EQ(arabic["blocks"][0]["rows"][0][0], "VO-001");
}

}  // namespace
}  // namespace kv::testing
