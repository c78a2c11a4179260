// A certified payment certificate keeps the figures it was issued with: its
// lines on both bases, its item and bill values and the original sum its caps
// used, whatever later happens to the bill of quantities; reopening it makes
// it follow the bill again. Through the dispatcher.
#include <gtest/gtest.h>

#include "support/period_fixture.hpp"

namespace kv::testing {
namespace {

class IssuedCertificateTest : public PeriodTest {
 protected:
  void SetUp() override {
    PeriodTest::SetUp();
    project = add_valued_project();
    // Retention capped at 0.5 % of the original sum, so the cap bites and moves with the sum.
    settings(project, "retention_pct_s = 100000, retention_limit_pct_s = 5000, advance_pct_s = 100000, "
                      "recovery_pct_s = 200000, vat_pct_s = 150000");
    bill = add_bill(project, "1");
    i1 = add_item(project, bill, {.ref = "1.1", .qty_s = 1000000, .rate_s = 962500000, .sort = 1});
    i2 = add_item(project, bill, {.ref = "1.2", .qty_s = 500000, .rate_s = 1234567, .sort = 2});
  }

  // IPC 1 applied, submitted with certified quantities below the applied ones, and certified.
  std::int32_t certified_first() {
    const std::int32_t ipc = started(project, "2025-01-31");
    quantities(ipc, Json::array({edit(i1, "sub", "qty", "9"), edit(i2, "sub", "qty", "12.5")}));
    transition(ipc, "submit", "2025-02-03");
    quantities(ipc, Json::array({edit(i1, "appr", "qty", "8.55")}));
    transition(ipc, "certify", "2025-02-20");
    return ipc;
  }

  Json summary_of(std::int32_t ipc) {
    const Json view = periods(project);
    for (const Json& p : view["periods"])
      if (p["id"] == ipc) return p;
    ADD_FAILURE() << "no period " << ipc;
    return Json();
  }

  // Everything of the application's detail that is a figure of its certificate.
  Json figures(std::int32_t ipc) {
    Json d = detail(ipc);
    Json items = Json::array();
    for (const Json& item : d["items"]) {
      items.push_back({item["itemId"], item["rate"], item["boqAmount"], item["subValue"], item["apprValue"]});
    }
    Json s = d["summary"];
    return Json{{"applied", d["applied"]},
                {"certified", d["certified"]},
                {"items", items},
                {"bills", d["bills"]},
                {"originalSum", d["originalSum"]},
                {"summary", {s["applied"], s["certified"], s["grossApplied"], s["grossCertified"]}}};
  }

  void set_rate(std::int32_t item, const char* rate) {
    BoqTest::edit(project, Json::array({Json{{"itemId", item}, {"field", "rate"}, {"value", rate}}}));
  }

  // A new rate for item 1 and a new priced bill, as a user would make them.
  void change_the_bill_of_quantities() {
    set_rate(i1, "96000");
    Json bills = change("create_bill", project,
                        {{"bill", {{"no", "2"}, {"name", "Extra"}, {"kind", "measured"}, {"pay", nullptr},
                                   {"methodOfMeasurement", ""}, {"notes", ""}, {"rule", nullptr}}}});
    const std::int32_t second = bills["bills"].back()["id"].get<std::int32_t>();
    change("add_boq_item", project,
           {{"item", {{"billId", second}, {"afterId", nullptr}, {"parentId", nullptr}, {"ref", "2.1"},
                      {"description", "New work"}, {"unit", "m3"}, {"qty", "100"}, {"rate", "2500"},
                      {"isSummary", false}}}});
  }

  std::int32_t project = 0, bill = 0, i1 = 0, i2 = 0;
};

TEST_F(IssuedCertificateTest, ACertifiedCertificateKeepsItsFiguresUntilReopened) {
  const std::int32_t ipc1 = certified_first();
  const Json issued = figures(ipc1);
  EXPECT_EQ(issued["certified"]["a"], "824480.71");  // 8.55 × 96,250 + 12.5 × 123.4567
  EXPECT_EQ(issued["certified"]["e"], "48155.86");   // the cap, 0.5 % of the original sum
  pay(ipc1, "2025-03-01", "500000");
  const std::string outstanding = summary_of(ipc1)["outstanding"];
  const std::int32_t ipc2 = started(project, "2025-02-28");
  quantities(ipc2, Json::array({edit(i1, "sub", "qty", "10")}));
  const Json draft_before = detail(ipc2)["applied"];

  change_the_bill_of_quantities();

  // The certificate, its summary in the periods view and its payment position stand as issued.
  EXPECT_EQ(figures(ipc1), issued);
  EXPECT_EQ(summary_of(ipc1)["outstanding"], outstanding);
  // The draft follows the bill: its work done moves, the previous certificate it deducts does not.
  const Json draft_after = detail(ipc2)["applied"];
  EXPECT_NE(draft_after["a"], draft_before["a"]);
  EXPECT_EQ(draft_after["g"], issued["certified"]["hc"]);
  EXPECT_EQ(draft_after["a"], "961543.21");
  // Paying the issued amount due settles it, whatever the bill says now.
  pay(ipc1, "2025-03-15", outstanding.c_str());
  EXPECT_EQ(summary_of(ipc1)["status"], "paid");

  // Reopened, it follows the bill again; certified again, it keeps the new figures.
  transition(ipc1, "reopen");
  const Json reopened = figures(ipc1);
  EXPECT_NE(reopened["certified"]["j"], issued["certified"]["j"]);
  EXPECT_EQ(reopened["certified"]["a"], "822343.21");  // 8.55 × 96,000 + 12.5 × 123.4567
  EXPECT_NE(reopened["certified"]["e"], issued["certified"]["e"]);
  EXPECT_NE(reopened["originalSum"], issued["originalSum"]);
  EXPECT_EQ(reopened["bills"].size(), 2u);
  transition(ipc1, "certify", "2025-03-20");
  const Json recertified = figures(ipc1);
  EXPECT_EQ(recertified["certified"], reopened["certified"]);
  set_rate(i2, "1");
  EXPECT_EQ(figures(ipc1), recertified);
}

TEST_F(IssuedCertificateTest, ACopiedProjectKeepsTheIssuedFiguresOnItsOwnItems) {
  const std::int32_t ipc1 = certified_first();
  Json issued = figures(ipc1);
  const std::int32_t copy = ok("copy_project", {{"id", project}, {"code", "P1-COPY"}, {"name", "Copy"}})["id"];
  const std::int32_t copied = std::stoi(sql(fmt::format("SELECT id FROM periods WHERE project_id = {}", copy)));
  // The copy's lines name the copy's own items and bills.
  EXPECT_EQ(sql(fmt::format("SELECT COUNT(*) FROM period_lines l JOIN boq_items i ON i.id = l.boq_item_id "
                            "JOIN bills b ON b.id = l.bill_id WHERE l.period_id = {} AND i.project_id = {} "
                            "AND b.project_id = {}",
                            copied, copy, copy)),
            "2");
  const std::int32_t copied_item = std::stoi(sql(fmt::format(
      "SELECT id FROM boq_items WHERE project_id = {} AND ref = '1.1'", copy)));
  BoqTest::edit(copy, Json::array({Json{{"itemId", copied_item}, {"field", "rate"}, {"value", "96000"}}}));
  Json kept = figures(copied);
  for (Json* f : {&issued, &kept}) {
    for (Json& item : (*f)["items"]) item.erase(item.begin());
    for (Json& b : (*f)["bills"]) b.erase("billId");
  }
  EXPECT_EQ(kept, issued);
}

TEST_F(IssuedCertificateTest, AnIssuedItemStaysOnTheCertificateWhenItsBillIsDeleted) {
  const std::int32_t ipc1 = certified_first();
  const Json issued = figures(ipc1);
  change("delete_boq_items", project, {{"ids", {i1, i2}}});
  ok("delete_bill", {{"billId", bill}, {"version", version(project)}});
  EXPECT_EQ(figures(ipc1), issued);
  // A submitted application follows the bill of quantities as before.
  const std::int32_t ipc2 = started(project, "2025-02-28");
  transition(ipc2, "submit", "2025-03-03");
  EXPECT_EQ(detail(ipc2)["certified"]["a"], "0.00");
  EXPECT_EQ(detail(ipc2)["certified"]["g"], issued["certified"]["hc"]);
}

TEST_F(IssuedCertificateTest, ACertificateCertifiedBeforeItsFiguresWereKeptFollowsTheBill) {
  const std::int32_t ipc1 = certified_first();
  // As a workspace from before: certified, with nothing kept.
  sql(fmt::format("UPDATE periods SET issued = NULL WHERE id = {}", ipc1));
  sql(fmt::format("DELETE FROM period_lines WHERE period_id = {}", ipc1));
  set_rate(i1, "96000");
  EXPECT_EQ(detail(ipc1)["certified"]["a"], "822343.21");
  EXPECT_EQ(sql(fmt::format("SELECT COUNT(*) FROM period_lines WHERE period_id = {}", ipc1)), "0");
}

}  // namespace
}  // namespace kv::testing
