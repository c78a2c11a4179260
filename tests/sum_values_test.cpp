// Provisional and prime cost sums valued at an amount: the amount instructed
// (the draft update's "ps" source) or typed for the sum is kept to the cent and
// is what the certificate, the detail, the sums screen, the next application
// and the issued figures read. Through the dispatcher.
#include <gtest/gtest.h>

#include "support/period_fixture.hpp"

namespace kv::testing {
namespace {

class SumValuesTest : public PeriodTest {
 protected:
  void SetUp() override {
    PeriodTest::SetUp();
    project = add_valued_project();
    settings(project, "retention_pct_s = 0, retention_limit_pct_s = 0, advance_pct_s = 0, recovery_pct_s = 0, "
                      "vat_pct_s = 0");
    bill = add_bill(project, "1");
    // 350,000.00: one sum at 350,000; 120,000 of it is 0.342857… of the quantity.
    sum = add_item(project, bill, {.ref = "PS1", .qty_s = 10000, .rate_s = 3500000000, .sort = 1,
                                   .description = "Provisional sum for landscaping"});
    measured = add_item(project, bill, {.ref = "1.1", .qty_s = 200000, .rate_s = 1000000, .sort = 2,
                                        .description = "Concrete"});
  }

  void instruct(const char* date, const char* amount) {
    Json in{{"id", nullptr}, {"itemId", sum}, {"ref", "PSI-1"}, {"date", date}, {"description", ""},
            {"amount", amount}, {"qty", nullptr}};
    ok("save_instruction", {{"projectId", project}, {"version", version(project)}, {"instruction", in}});
  }

  // The detail's figures of one item: quantities and values to date on both bases.
  static Json item_of(const Json& d, std::int32_t id) {
    for (const Json& i : d["items"])
      if (i["itemId"] == id) return Json{i["sub"], i["subValue"], i["appr"], i["apprValue"]};
    ADD_FAILURE() << "no item " << id;
    return Json();
  }

  Json sum_row(const char* cutoff) {
    for (const Json& row : ok("list_sums", {{"projectId", project}, {"cutoff", cutoff}}))
      if (row["itemId"] == sum) return Json{row["certified"], row["adjustment"], row["check"]};
    ADD_FAILURE() << "no sum row";
    return Json();
  }

  std::int32_t project = 0, bill = 0, sum = 0, measured = 0;
};

TEST_F(SumValuesTest, AnInstructedSumIsCertifiedAtTheInstructedAmount) {
  instruct("2025-03-15", "120000.00");
  const std::int32_t ipc = started(project, "2025-03-31");
  EXPECT_EQ(period_ok("update_draft", ipc, {{"source", "ps"}})["items"], 1);
  quantities(ipc, Json::array({edit(measured, "sub", "qty", "10")}));

  Json d = detail(ipc);
  EXPECT_EQ(item_of(d, sum), Json({"0.3429", "120000.00", "0", "0.00"}));
  EXPECT_EQ(d["applied"]["a"], "121000.00");
  // The grid learns which items take an amount.
  for (const Json& i : d["items"]) EXPECT_EQ(i["isSum"], i["itemId"] == sum) << i.dump();

  transition(ipc, "submit", "2025-04-02");
  transition(ipc, "certify", "2025-04-10");
  d = detail(ipc);
  EXPECT_EQ(item_of(d, sum), Json({"0.3429", "120000.00", "0.3429", "120000.00"}));
  EXPECT_EQ(d["certified"]["a"], "121000.00");
  EXPECT_EQ(d["certified"]["j"], "121000.00");
  EXPECT_EQ(periods(project)["periods"][0]["certified"], "121000.00");
  EXPECT_EQ(sql(fmt::format("SELECT appr_value_c FROM period_lines WHERE period_id = {} AND boq_item_id = {}", ipc, sum)),
            "12000000");
  // The sums screen reads the certificate's own value and finds nothing to flag.
  EXPECT_EQ(sum_row("2025-04-30"), Json({"120000.00", "-230000.00", false}));

  // The next application starts from the certified amount on both bases.
  const std::int32_t next = started(project, "2025-04-30");
  d = detail(next);
  EXPECT_EQ(item_of(d, sum), Json({"0.3429", "120000.00", "0.3429", "120000.00"}));
  EXPECT_EQ(d["applied"]["a"], "121000.00");
  EXPECT_EQ(d["applied"]["h"], "0.00");
}

TEST_F(SumValuesTest, AValueTypedForASumIsKeptToTheCentOnEachBasis) {
  instruct("2025-03-15", "120000.00");
  const std::int32_t ipc = started(project, "2025-03-31");
  quantities(ipc, Json::array({edit(sum, "sub", "value", "120000.004"), edit(measured, "sub", "qty", "1")}));
  EXPECT_EQ(item_of(detail(ipc), sum), Json({"0.3429", "120000.00", "0", "0.00"}));
  // A quantity typed for the sum values it at its rate again.
  quantities(ipc, Json::array({edit(sum, "sub", "qty", "0.5")}));
  EXPECT_EQ(item_of(detail(ipc), sum), Json({"0.5", "175000.00", "0", "0.00"}));
  quantities(ipc, Json::array({edit(sum, "sub", "value", "120000")}));

  // Submission takes the applied amount as the certified one; the engineer then certifies less.
  transition(ipc, "submit", "2025-04-02");
  EXPECT_EQ(item_of(detail(ipc), sum), Json({"0.3429", "120000.00", "0.3429", "120000.00"}));
  quantities(ipc, Json::array({edit(sum, "appr", "value", "119999.99")}));
  const Json d = detail(ipc);
  EXPECT_EQ(item_of(d, sum), Json({"0.3429", "120000.00", "0.3429", "119999.99"}));
  EXPECT_EQ(d["applied"]["a"], "120100.00");
  EXPECT_EQ(d["certified"]["a"], "120099.99");
  transition(ipc, "certify", "2025-04-10");
  EXPECT_EQ(detail(ipc)["certified"]["j"], "120099.99");
  EXPECT_EQ(sum_row("2025-04-30"), Json({"119999.99", "-230000.01", false}));
}

TEST_F(SumValuesTest, AmountsAreRefusedWhereTheyCannotValueTheItem) {
  const std::int32_t ipc = started(project, "2025-03-31");
  struct Case {
    Json edit;
    const char* message;
  };
  const Case cases[] = {
      {edit(measured, "sub", "value", "100"),
       "Only provisional and prime cost sums are valued at an amount. Enter a quantity for this item."},
      {edit(sum, "sub", "value", "-0.01"), "A cumulative value cannot be negative."},
      {edit(sum, "sub", "value", "lots"), "Value must be a number."},
      {edit(sum, "sub", "value", "1e17"), "value 100000000000000000 does not fit in a 64-bit scaled integer"},
  };
  for (const Case& c : cases) {
    const std::int32_t before = version(project);
    Reply r = on_period("set_period_quantities", ipc, {{"edits", Json::array({c.edit})}});
    EXPECT_EQ(r.value, error_of("invalid", c.message)) << c.edit.dump();
    EXPECT_EQ(version(project), before) << c.edit.dump();
  }
  EXPECT_EQ(sql(fmt::format("SELECT count(*) FROM period_quantities WHERE period_id = {}", ipc)), "0");
}

}  // namespace
}  // namespace kv::testing
