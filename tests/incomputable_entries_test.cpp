// Figures that are multiplied later are refused on entry when their products
// leave the exact decimal range: each refusal is kind invalid, the project
// version stays, and every read of the project still answers afterwards.
#include <gtest/gtest.h>

#include "support/subcontract_fixture.hpp"

namespace kv::testing {
namespace {

// Enters quantities and rates whose products are too large and checks that nothing of them is
// kept. The set-up prepares one target for each command: a bill item with a period, a variation,
// and a subcontract line with a started certificate. The tests then send figures to these targets,
// first expecting refusals and finally a value that rounds away to nothing.
class IncomputableEntriesTest : public SubcontractFixture {
 protected:
  void SetUp() override {
    SubcontractFixture::SetUp();
    // The largest rate a figure may hold, so that only the entered figures are past the range.
    item = add_item(project, bill, {.ref = "1.1", .qty_s = 10000, .rate_s = 10000000000000, .sort = 1});
    period = started(project, "2026-01-31");
    Json header = {{"id", nullptr}, {"ref", "VO-1"},           {"title", "Extra"}, {"reason", ""},
                   {"date", "2026-01-10"}, {"integration", "separate"}, {"billId", nullptr}};
    variation = ok("save_variation", {{"projectId", project}, {"version", version(project)}, {"header", header}})
                    .get<std::int32_t>();
    // An expensive line, so that a large certified quantity alone pushes the product out of range.
    dear_line = add_line(sc, "1", "1000000000");
    cert_id = started_cert(sc, "2026-01-31");
  }

  // The figures are passed as text, the way a user enters them, so exponents such as 9e14 reach
  // the number reader unchanged.
  static Json vo_line(const std::string& qty, const std::string& rate) {
    return {{"id", nullptr}, {"boqItemId", nullptr}, {"description", "Work"}, {"unit", "m"},
            {"qty", qty},    {"rate", rate},          {"mode", "add"}};
  }
  static Json sc_line(const std::string& qty, const std::string& rate) {
    return {{"subItemCode", ""}, {"description", "Work"}, {"unit", "m"}, {"qty", qty}, {"rate", rate}};
  }

  std::int32_t item = 0, period = 0, variation = 0, dear_line = 0, cert_id = 0;
};

TEST_F(IncomputableEntriesTest, ProductsBeyondTheDecimalRangeAreRefusedAndTheProjectStillLoads) {
  struct Case {
    const char* command;
    Json args;
  };
  // Each figure can be large without being refused for its form; the product is what fails. A
  // variation line of 9e14 at 9e14 comes to 8.1e29, and the negative case shows that the range is
  // limited on both sides.
  const Case cases[] = {
      {"set_period_quantities", {{"periodId", period}, {"edits", {edit(item, "sub", "qty", "922337203685477")}}}},
      {"set_period_quantities", {{"periodId", period}, {"edits", {edit(item, "sub", "thisPeriod", "9e14")}}}},
      {"set_period_quantities", {{"periodId", period}, {"edits", {edit(item, "sub", "pct", "9e16")}}}},
      {"save_vo_line", {{"variationId", variation}, {"line", vo_line("9e14", "9e14")}}},
      {"save_vo_line", {{"variationId", variation}, {"line", vo_line("-9e14", "9e14")}}},
      {"set_sc_cert_quantities", {{"id", cert_id}, {"edits", {{{"lineId", dear_line}, {"qtyCum", "9e14"}}}}}},
      {"set_sc_cert_quantities", {{"id", cert_id}, {"edits", {{{"lineId", dear_line}, {"thisQty", "9e14"}}}}}},
      {"save_sc_line", {{"subcontractId", sc}, {"line", sc_line("9e14", "9e14")}}},
  };
  // Read once and sent with every case. This works because a refusal leaves the version alone; if
  // one case raised it, the check at the end of the loop would show it.
  const std::int32_t before = version(project);
  for (const Case& c : cases) {
    Json args = c.args;
    args["version"] = before;
    Json refused = error(c.command, args);
    EXPECT_EQ(refused["kind"], "invalid") << c.command << " " << c.args.dump() << ": " << refused.dump();
    // The kind alone would also fit other refusals, so the message has to name the size of the
    // result.
    EXPECT_NE(refused["message"].get<std::string>().find("too large to compute"), std::string::npos)
        << c.command << ": " << refused.dump();
    EXPECT_EQ(version(project), before) << c.command;
  }

  // Every read of the project still answers.
  ok("list_periods", {{"projectId", project}});
  ok("get_period", {{"periodId", period}});
  ok("list_variations", {{"projectId", project}});
  ok("get_variation", {{"id", variation}});
  ok("list_subcontracts", {{"projectId", project}});
  ok("get_subcontract", {{"id", sc}});
  ok("get_sc_cert", {{"id", cert_id}});
}

// Both texts spell the same number, far below the smallest stored step, so either way the quantity
// is accepted and stored as 0 instead of being refused for its many digits.
TEST_F(IncomputableEntriesTest, ATinyNumberReadsAlikeWrittenOutOrWithAnExponent) {
  for (const char* text : {"1e-29", "0.00000000000000000000000000001"}) {
    quantities(period, Json::array({edit(item, "sub", "qty", text)}));
    EXPECT_EQ(sql(fmt::format("SELECT sub_qty_s FROM period_quantities WHERE boq_item_id = {}", item)), "0") << text;
  }
}

}  // namespace
}  // namespace kv::testing
