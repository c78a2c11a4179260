// Subcontract payments and the push into the draft payment application,
// through the dispatcher: the paid state each payment change re-establishes
// (a terms or line change leaves a certified certificate as issued), the retention held, the refusals in
// their order, the overdue day, and the summed quantities of the push.
#include <gtest/gtest.h>

#include "support/subcontract_fixture.hpp"

namespace kv::testing {
namespace {

// Drives subcontract payments, and the push of certified work into a draft payment application,
// through the dispatcher. The payment tests start from one certificate due 1000.00 and follow how
// saving, editing or deleting payments changes its status, the retention held and the overdue
// flag. The push tests build certificates at chosen cut-offs and read the summed quantities back
// from the application's period. Both fixtures read the project's version just before each write,
// since a stale version is refused.
class ScPaymentTest : public SubcontractFixture {
 protected:
  void SetUp() override {
    SubcontractFixture::SetUp();
    // Nothing withheld: a certificate of line 1 at 1 is due 1000.00.
    sql(fmt::format("UPDATE subcontracts SET retention_pct_s = 0, recovery_pct_s = 0, vat_pct_s = 0 WHERE id = {}",
                    sc));
    line = add_line(sc, "10", "1000");
    first = started_cert(sc, "2026-01-31");
    expect_ok(set_qty(first, {{{"lineId", line}, {"qtyCum", "1"}}}));
    expect_ok(transition(first, "certify", "2026-01-01"));
  }
  // Saves a payment that is expected to succeed and returns its id. After a failure it returns 0,
  // because an error reply holds no integer to read; the failed expectation is still reported.
  std::int32_t paid(const Json& p) {
    Reply r = pay(sc, p);
    EXPECT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
    return r.status == Reply::Status::Ok ? r.value.get<std::int32_t>() : 0;
  }
  Reply remove(std::int32_t id) { return call("delete_sc_payment", {{"id", id}, {"version", version(project)}}); }
  // Moves the local day before reading the flag. The day stays set afterwards, so each call names
  // its own.
  bool overdue_on(int month, int day) {
    set_local_day_for_testing(std::chrono::sys_days{std::chrono::year{2026} / month / day});
    return ok("get_subcontract", {{"id", sc}})["row"]["overdue"].get<bool>();
  }
  std::int32_t line = 0, first = 0;
};

// 600.00 leaves the certificate certified, and a further 400 reaches the 1000.00 due and makes it
// paid. Deleting that payment brings it back to certified, so the status follows the sum of its
// payments in both directions.
TEST_F(ScPaymentTest, InterimPaymentsReachingTheDueMakeACertificatePaidAndBack) {
  EXPECT_EQ(cert(first)["summary"]["due"], "1000.00");
  paid(payment("interim", "2026-02-01", "600.00", first));
  EXPECT_EQ(cert_status(first), "certified");
  std::int32_t rest = paid(payment("interim", "2026-02-02", "400", first));
  EXPECT_EQ(cert_status(first), "paid");
  EXPECT_EQ(cert(first)["summary"]["paid"], "1000.00");
  EXPECT_EQ(message_of(transition(first, "reopen")), "This certificate has payments. Delete them before reopening it.");
  expect_ok(remove(rest));
  EXPECT_EQ(cert_status(first), "certified");
  EXPECT_EQ(message_of(remove(rest)), "Payment not found.");
  rest = paid(payment("interim", "2026-02-02", "400", first));
  EXPECT_EQ(cert_status(first), "paid");
  // Passing an existing id edits that payment instead of adding one. As an advance it loses its
  // certificate link although one is sent, so the certificate's sum falls back to 600.00.
  paid(payment("advance", "2026-02-02", "400", first, rest));
  EXPECT_EQ(cert_status(first), "certified") << "an interim turned advance no longer counts";
  EXPECT_EQ(sql(fmt::format("SELECT type, cert_id IS NULL FROM sc_payments WHERE id = {}", rest)), "advance|1");

  // A change of the line's rate or of the terms leaves what a certified
  // certificate is due, and its paid state, as it was issued.
  paid(payment("interim", "2026-02-03", "400", first));
  EXPECT_EQ(cert_status(first), "paid");
  // At a rate of 1100 a recalculated due would be 1100.00, and the 1000.00 paid would no longer
  // cover it.
  ok("save_sc_line", {{"subcontractId", sc}, {"version", version(project)},
                      {"line", {{"id", line}, {"subItemCode", ""}, {"description", "Work"}, {"unit", "m"},
                                {"qty", "10"}, {"rate", "1100"}}}});
  EXPECT_EQ(cert(first)["summary"]["due"], "1000.00");
  EXPECT_EQ(cert_status(first), "paid");
  Json terms = ok("get_subcontract", {{"id", sc}})["terms"];
  terms["vatPct"] = "0";
  // Ten per cent retention would lower a recalculated due, so the unchanged 1000.00 shows that the
  // issued figures are kept.
  terms["retentionPct"] = "10";
  ok("save_subcontract", {{"projectId", project}, {"version", version(project)}, {"subcontract", terms}});
  EXPECT_EQ(cert(first)["summary"]["due"], "1000.00");
  EXPECT_EQ(cert_status(first), "paid");
  // The first event has a null id because that payment was new when it was saved.
  EXPECT_EQ(sql("SELECT action, after FROM audit_events WHERE entity = 'sc_payment' ORDER BY id LIMIT 1"),
            "save|{\"id\":null,\"type\":\"interim\",\"date\":\"2026-02-01\",\"amount\":\"600.00\",\"certId\":" +
                std::to_string(first) + ",\"ref\":\"\"}");
}

TEST_F(ScPaymentTest, RetentionReleasesAreBoundByTheRetentionHeld) {
  // The fixture sets retention to zero, so even one cent is more than is held.
  EXPECT_EQ(message_of(pay(sc, payment("retention", "2026-02-01", "0.01"))), "Only 0.00 of retention is held.");
  // Percentages are stored in ten-thousandths, so 100000 is 10 per cent. A limit of 0 does not cap
  // the retention: 10 x 1000 gives 10000.00 gross, and the full 1000.00 is held.
  sql(fmt::format("UPDATE subcontracts SET retention_pct_s = 100000, retention_limit_pct_s = 0 WHERE id = {}", sc));
  expect_ok(set_qty(started_cert(sc, "2026-02-28"), {{{"lineId", line}, {"qtyCum", "10"}}}));
  // The certificate was started inside the call above and its id was not kept, so the highest id
  // is looked up.
  expect_ok(transition(std::stoi(sql("SELECT MAX(id) FROM sc_certificates")), "certify"));
  EXPECT_EQ(ok("get_subcontract", {{"id", sc}})["row"]["retentionHeld"], "1000.00");
  EXPECT_EQ(message_of(pay(sc, payment("retention", "2026-03-01", "1000.01"))), "Only 1000.00 of retention is held.");
  // A retention release belongs to no certificate: the id 77 is dropped without being looked up,
  // and null is stored.
  std::int32_t release = paid(payment("retention", "2026-03-01", "400", 77));
  EXPECT_EQ(sql(fmt::format("SELECT cert_id IS NULL FROM sc_payments WHERE id = {}", release)), "1");
  EXPECT_EQ(message_of(pay(sc, payment("retention", "2026-03-01", "600.01"))), "Only 600.00 of retention is held.");
  // This raises the existing 400 release to 1000. Its own old amount must be left out of the
  // check, otherwise just 600.00 would be available and the edit would be refused.
  paid(payment("retention", "2026-03-01", "1000", nullptr, release));
  EXPECT_EQ(ok("get_subcontract", {{"id", sc}})["row"]["retentionHeld"], "0.00");
}

// Each refused payment must leave both the version and the payments table as they were. The setup
// provides a certificate of another subcontract, a submitted certificate and a deleted payment,
// one for each refusal that needs such a record.
TEST_F(ScPaymentTest, RefusalsComeInTheirOrderAndWriteNothing) {
  std::int32_t other = add_subcontract("SC-2");
  std::int32_t foreign = started_cert(other, "2026-01-31");
  std::int32_t open = started_cert(sc, "2026-02-28");
  expect_ok(transition(open, "submit"));
  std::int32_t gone = paid(payment("advance", "2026-01-01", "1"));
  expect_ok(remove(gone));
  struct Case {
    Json payment;
    std::string message;
  };
  // The type has to match exactly, without trimming or case folding. A blank amount counts as zero
  // and so gets the above-zero message, while text gets the number message. A certificate of
  // another subcontract is reported as not found, and so is a deleted payment.
  const Case cases[] = {
      {payment("Advance", "2026-02-01", "1"), "A payment is an advance, an interim payment or a retention release."},
      {payment(" interim", "2026-02-01", "1", first), "A payment is an advance, an interim payment or a retention release."},
      {payment("advance", "2026-02-01", "abc"), "Amount must be a number."},
      {payment("advance", "2026-02-01", "0.00"), "The amount must be above zero."},
      {payment("advance", "2026-02-01", "-10"), "The amount must be above zero."},
      {payment("advance", "2026-02-01", ""), "The amount must be above zero."},
      {payment("advance", "01/02/2026", "1"), "Payment date must be a date (YYYY-MM-DD)."},
      {payment("interim", "2026-02-01", "1"), "Choose the certificate this payment is for."},
      {payment("interim", "2026-02-01", "1", foreign), "Certificate not found."},
      {payment("interim", "2026-02-01", "1", open), "Payments are made against certified certificates."},
      {payment("advance", "2026-02-01", "1", nullptr, gone), "Payment not found."},
      {payment("advance", "2026-02-01", "1", nullptr, 9999), "Payment not found."},
  };
  // Read after the setup's own writes, so a difference at the end could come only from a refused
  // call.
  std::int32_t v = version(project);
  for (const Case& c : cases) EXPECT_EQ(message_of(pay(sc, c.payment)), c.message) << c.payment.dump();
  EXPECT_EQ(message_of(pay(9999, payment("advance", "2026-02-01", "1"))), "Subcontract not found.");
  EXPECT_EQ(message_of(call("save_sc_payment", {{"subcontractId", sc}, {"version", v - 1},
                                                {"payment", payment("advance", "2026-02-01", "1")}})),
            "Someone saved a newer copy of this project.");
  EXPECT_EQ(version(project), v);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM sc_payments WHERE deleted_at IS NULL"), "0");
  // Amounts are stored in cents and the half cent rounds up: 1,250.505 becomes 125051.
  std::int32_t amount = paid(payment("advance", "2026-02-01", "1,250.505"));
  EXPECT_EQ(sql(fmt::format("SELECT amount_c FROM sc_payments WHERE id = {}", amount)), "125051");
}

// The days count from the certification date, 2026-01-01, not from the cut-off of 2026-01-31.
// Thirty days later is 31 January, which is still in time; 1 February is overdue. One unpaid cent
// is enough to raise the flag, and paying it clears the flag.
TEST_F(ScPaymentTest, OverdueFromTheDayAfterThePaymentDays) {
  sql(fmt::format("UPDATE subcontracts SET pay_days = 30 WHERE id = {}", sc));
  paid(payment("interim", "2026-01-02", "999.99", first));
  EXPECT_FALSE(overdue_on(1, 31));
  EXPECT_TRUE(overdue_on(2, 1));
  paid(payment("interim", "2026-01-02", "0.01", first));
  EXPECT_FALSE(overdue_on(2, 1)) << "paid in full";
}

// Sets up two bill items and a second subcontract, so that quantities can meet on one item from
// different subcontracts and from several lines of the same one.
class ScPushTest : public SubcontractFixture {
 protected:
  void SetUp() override {
    SubcontractFixture::SetUp();
    item = add_item(project, bill, {.ref = "X", .qty_s = 1000000, .rate_s = 10000});
    other_item = add_item(project, bill, {.ref = "Y", .qty_s = 1000000, .rate_s = 10000});
    second = add_subcontract("SC-002");
  }
  // A certificate of `on_sc` at the cut-off holding `qty` on each of the lines.
  std::int32_t certify_at(std::int32_t on_sc, const std::string& cutoff, const std::vector<std::int32_t>& lines,
                          const std::string& qty, bool certify = true) {
    // Certificates of one subcontract need rising cut-offs, and each must be certified before the
    // next starts. A call with certify set to false therefore has to be the last for its
    // subcontract.
    std::int32_t c = started_cert(on_sc, cutoff);
    Json edits = Json::array();
    for (std::int32_t l : lines) edits.push_back({{"lineId", l}, {"qtyCum", qty}});
    expect_ok(set_qty(c, edits));
    if (certify) expect_ok(transition(c, "certify"));
    return c;
  }
  Reply push() { return call("push_subcontracts_to_ipc", {{"projectId", project}, {"version", version(project)}}); }
  // Lists the item id and subcontract quantity of each non-zero row in the period. The test must
  // set `period` first, as it starts at 0.
  std::string applied() {
    return sql(fmt::format("SELECT boq_item_id, sub_qty_s FROM period_quantities WHERE period_id = {} AND sub_qty_s != 0 "
                           "ORDER BY boq_item_id", period));
  }
  std::int32_t item = 0, other_item = 0, second = 0, period = 0;
};

TEST_F(ScPushTest, SumsTheLatestCertificatesUpToTheCutoffPerItem) {
  EXPECT_EQ(message_of(push()), "There is no draft payment application. Start one in Payment applications.");
  period = started(project, "2026-03-31");
  std::int32_t v = version(project);
  // The reply's value is the number of items updated, here zero, as no line is linked to an item
  // yet.
  EXPECT_EQ(push().value, 0);
  EXPECT_EQ(version(project), v) << "nothing to push writes nothing";

  std::int32_t a = add_line(sc, "", "", item);
  std::int32_t split1 = add_line(second, "", "", other_item);
  std::int32_t split2 = add_line(second, "", "", other_item);
  std::int32_t b = add_line(second, "", "", item);
  // This line has no bill item, so its certified quantity has nowhere to go and is left out of the
  // push.
  std::int32_t free_line = add_line(sc, "5", "1");
  // Quantities are cumulative, so the March certificate's 30 replaces this 10 instead of adding to
  // it.
  certify_at(sc, "2026-02-28", {a, free_line}, "10");
  certify_at(sc, "2026-03-31", {a}, "30");         // its cut-off equals the application's: it counts
  certify_at(sc, "2026-04-30", {a}, "99", false);  // after the cut-off: not this one
  std::int32_t c2 = started_cert(second, "2026-03-15");  // a draft counts as much
  expect_ok(set_qty(c2, {{{"lineId", b}, {"qtyCum", "20"}}, {{"lineId", split1}, {"qtyCum", "12.5"}},
                         {{"lineId", split2}, {"qtyCum", "7.5"}}}));
  v = version(project);
  Reply r = push();
  // Four linked lines feed two items, and the reply counts the items.
  EXPECT_EQ(r.value, 2) << r.value.dump();
  // The first item gets 30 + 20 = 50 from the two subcontracts, stored as 500000. The second gets
  // 12.5 + 7.5 = 20 from two lines of one subcontract, stored as 200000.
  EXPECT_EQ(applied(), fmt::format("{}|500000\n{}|200000", item, other_item));
  // The whole push raises the version by one, however many items it updates.
  EXPECT_EQ(version(project), v + 1);

  // The user is made a project member with the subcontract permission, so neither of those can be
  // the cause of the refusal.
  std::int32_t subcon = add_user("qs", {"subcon"});
  sql(fmt::format("INSERT INTO project_members (project_id, user_id) VALUES ({}, {})", project, subcon));
  sign_in(subcon);
  EXPECT_EQ(push().value["kind"], "forbidden") << "write on payment applications is what counts";
}

}  // namespace
}  // namespace kv::testing
