// Payment applications through the dispatcher: one certificate cycle end to
// end, the refusals of each command in their order, past certificates and the
// valuation basis summary.
#include <gtest/gtest.h>

#include "domain/valuation/calendar.hpp"
#include "repo/valuation/periods_view.hpp"
#include "support/period_fixture.hpp"

namespace kv::testing {
namespace {

// Drives payment applications through the commands and checks both the replies and the rows they
// leave. An application moves from draft to submitted to certified, and payments that cover the
// certificate turn it to paid. Applied figures are entered in the draft and certified ones after
// submission. The fixture gives the tests the same three priced items, so the money can be worked
// out by hand. RefusalsTest builds on it with a snapshot that shows a refused command changed
// nothing. Commands that change data carry the project version, and a stale one is a conflict.
class PeriodsTest : public PeriodTest {
 protected:
  void SetUp() override {
    PeriodTest::SetUp();
    project = add_valued_project();
    // Four decimals are held in an integer, so 50000 is 5 %: retention 10 with a limit of 5,
    // advance 10, recovery 20, VAT 15.
    settings(project, "retention_pct_s = 100000, retention_limit_pct_s = 50000, advance_pct_s = 100000, "
                      "recovery_pct_s = 200000, vat_pct_s = 150000");
    bill = add_bill(project, "1");
    // The items come to 1,234.50, 500.49 and 8,000, an original sum of 9,734.99. Its 5 % (486.75)
    // caps the retention and its 10 % (973.50) is the whole advance, the two limits that the
    // second application reaches.
    i1 = add_item(project, bill, {.ref = "1.1", .qty_s = 1000000, .rate_s = 123450, .sort = 1});
    i2 = add_item(project, bill, {.ref = "1.2", .qty_s = 33333, .rate_s = 1501500, .sort = 2});
    i3 = add_item(project, bill, {.ref = "1.3", .qty_s = 10000, .rate_s = 80000000, .sort = 3});
    sql(fmt::format("UPDATE boq_items SET basis = 'lumpsum' WHERE id = {}", i3));
  }

  std::string status(std::int32_t period) { return sql(fmt::format("SELECT status FROM periods WHERE id = {}", period)); }

  std::int32_t project = 0, bill = 0, i1 = 0, i2 = 0, i3 = 0;
};

TEST_F(PeriodsTest, OneCertificateCycleFromApplicationToPayment) {
  const std::int32_t ipa1 = started(project, "2025-01-31");
  quantities(ipa1, Json::array({edit(i1, "sub", "qty", "42"), edit(i2, "sub", "qty", "0.1"), edit(i3, "sub", "pct", "30")}));
  values(ipa1, {{"mos", "350"}, {"ded", "50"}});
  Json d = detail(ipa1);
  EXPECT_EQ(d["applied"]["a"], "2933.51");  // 2933.505, a tie rounded away from zero
  // 2,933.51 + 350 = 3,283.51, less retention 328.35, recovery 656.70 and deductions 50, is
  // 2,248.46. VAT at 15 % adds 337.27.
  EXPECT_EQ(d["applied"]["j"], "2585.73");
  EXPECT_EQ(d["originalSum"], "9734.99");
  EXPECT_EQ(d["previousId"], nullptr);
  EXPECT_EQ(d["summary"]["certified"], nullptr);

  transition(ipa1, "submit", "2025-02-03");
  // Item 1.2 is not mentioned and keeps its applied 0.1 as the certified quantity. The total is
  // 498.738 + 15.015 + 2,000 = 2,513.753.
  quantities(ipa1, Json::array({edit(i1, "appr", "qty", "40.4"), edit(i3, "appr", "pct", "25")}));
  values(ipa1, {{"mosAppr", "300"}});
  transition(ipa1, "certify", "2025-02-20");
  d = detail(ipa1);
  const Json certified = d["certified"];
  EXPECT_EQ(certified["a"], "2513.75");
  // Rounded item by item this is 498.74 + 15.02 + 2,000, one cent above line a, which rounds only
  // the total. The two figures are meant to differ.
  EXPECT_EQ(d["bills"][0]["certified"], "2513.76");  // bill totals add per-item rounded values
  // 10 % of 2,813.75 is 281.375, again a tie rounded away from zero. The net is 2,813.75 − 281.38
  // − 562.75 − 50 = 1,919.62, and VAT of 287.94 completes j.
  EXPECT_EQ(certified["e"], "281.38");
  EXPECT_EQ(certified["hc"], "1919.62");
  EXPECT_EQ(certified["j"], "2207.56");
  EXPECT_EQ(d["items"][2]["apprPct"], "25");
  EXPECT_EQ(d["items"][2]["subPct"], "30");

  pay(ipa1, "2025-03-10", "1,000");
  EXPECT_EQ(status(ipa1), "certified");
  // Entered second but dated earlier. The amount is rounded to 1,207.56, which brings the payments
  // to exactly 2,207.56 and the status to paid. paid_at then takes the latest payment date, 10
  // March, not the date of the payment entered last.
  pay(ipa1, "2025-03-05", "1207.555");
  EXPECT_EQ(sql(fmt::format("SELECT status, paid_at, paid_amount_c FROM periods WHERE id = {}", ipa1)),
            "paid|2025-03-10|220756");
  Json summary = periods(project)["periods"][0];
  EXPECT_EQ(summary["paid"], "2207.56");
  EXPECT_EQ(summary["outstanding"], "0.00");
  // From certification on 20 February to 10 March: 8 + 10 days.
  EXPECT_EQ(summary["daysToPay"], 18);
  EXPECT_EQ(summary["payDue"], "2025-06-21");  // 121 days after certification

  // Reopened and certified again, it stays certified until the next payment change.
  transition(ipa1, "reopen");
  // Reopening clears paid_at but keeps the payments. Certifying does not weigh them again, which
  // is why the status below is certified although the full amount has been received.
  EXPECT_EQ(sql(fmt::format("SELECT status, paid_at FROM periods WHERE id = {}", ipa1)), "submitted|NULL");
  transition(ipa1, "certify", "2025-02-21");
  EXPECT_EQ(status(ipa1), "certified");
  Json payments = ok("list_payments", {{"projectId", project}});
  ASSERT_EQ(payments.size(), 2u);
  EXPECT_EQ(payments[0]["amount"], "1207.56");  // by date
  EXPECT_EQ(payments[0]["date"], "2025-03-05");
  // The list is in date order, so index 1 is the 1,000 of 10 March even though it was entered
  // first. What remains, 1,207.56, no longer covers the certificate.
  ok("delete_payment", {{"paymentId", payments[1]["id"]}, {"version", version(project)}});
  EXPECT_EQ(sql(fmt::format("SELECT status, paid_at, paid_amount_c FROM periods WHERE id = {}", ipa1)),
            "certified|NULL|120756");
  pay(ipa1, "2025-03-12", "1000");
  EXPECT_EQ(sql(fmt::format("SELECT status, paid_at FROM periods WHERE id = {}", ipa1)), "paid|2025-03-12");

  // The next application starts from the certified quantities and carries the deductions.
  const std::int32_t ipa2 = started(project, nullptr);
  // With no cut-off given, the application gets the month end that follows 31 January.
  EXPECT_EQ(sql(fmt::format("SELECT cutoff, no FROM periods WHERE id = {}", ipa2)), "2025-02-28|2");
  // thisPeriod counts from the previous applied quantity, not the certified one: 42 + 58 = 100,
  // where 40.4 + 58 would give 98.4.
  quantities(ipa2, Json::array({edit(i1, "sub", "thisPeriod", "58"), edit(i2, "sub", "qty", "3.3333"),
                                edit(i3, "sub", "pct", "75")}));
  values(ipa2, {{"mos", "120"}});
  d = detail(ipa2);
  EXPECT_EQ(d["items"][0]["prevSub"], "42");
  EXPECT_EQ(d["items"][0]["sub"], "100");
  // Gross is 7,734.99 + 120 = 7,854.99. Its 10 % (785.50) is over the retention limit and its 20 %
  // (1,571.00) over the advance, so both caps apply. The net of 6,344.74 less the 1,919.62
  // certified before is 4,425.12, and VAT of 663.77 gives 5,088.89.
  const Json applied = d["applied"];
  EXPECT_EQ(applied["e"], "486.75");  // capped at 5 % of the original sum
  EXPECT_EQ(applied["f"], "973.50");  // the whole advance
  EXPECT_EQ(applied["k"], "50.00");
  EXPECT_EQ(applied["g"], "1919.62");
  EXPECT_EQ(applied["j"], "5088.89");
  EXPECT_EQ(d["previousId"], ipa1);

  // A variation counts in line b but not in the original sum, so both caps stay where they were.
  // The full 455 and its VAT of 68.25 therefore reach j: 5,088.89 + 523.25 = 5,612.14.
  const std::int32_t vo = add_item(project, bill, {.ref = "V1", .qty_s = 100000, .rate_s = 455000, .sort = 4,
                                                   .variation = 7});
  quantities(ipa2, Json::array({edit(vo, "sub", "qty", "10")}));
  d = detail(ipa2);
  EXPECT_EQ(d["applied"]["b"], "455.00");
  EXPECT_EQ(d["applied"]["j"], "5612.14");
  EXPECT_EQ(d["originalSum"], "9734.99");
  EXPECT_EQ(periods(project)["periods"][1]["applied"], "5612.14");
}

}  // namespace
}  // namespace kv::testing

namespace kv::testing {
namespace {

// A refused change leaves the version, the applications and the quantities as they were.
class RefusalsTest : public PeriodsTest {
 protected:
  // Joins the stored state into one text, so that a single comparison covers the version, the
  // applications, their quantities and the payments. A new column of periods has to be added to
  // the query, or a refused change to it would go unseen here.
  std::string stored() {
    return sql(fmt::format("SELECT version FROM projects WHERE id = {}", project)) + "/" +
           sql("SELECT id, no, cutoff, status, mos_c, mos_appr_c, ded_c, paid_amount_c, deleted_at FROM periods") + "/" +
           sql("SELECT * FROM period_quantities ORDER BY 1, 2") + "/" + sql("SELECT * FROM period_payments");
  }
  // The snapshot is taken before the call and compared after it. The whole reply is compared, not
  // just its kind, so the wording of a message is part of the test. The arguments are printed
  // because most callers run this in a loop.
  void expect_refused(std::string_view name, std::int32_t period, const Json& args, const Json& expected) {
    const std::string before = stored();
    Reply r = on_period(name, period, args);
    EXPECT_EQ(r.status, Reply::Status::Error) << args.dump();
    EXPECT_EQ(r.value, expected) << name << " " << args.dump();
    EXPECT_EQ(stored(), before) << args.dump();
  }
};

TEST_F(RefusalsTest, OpeningApplicationsAndSettingQuantities) {
  // The second project supplies an item that exists but belongs elsewhere, so the refusal below is
  // about whose item it is and not about a missing id.
  const std::int32_t other = add_valued_project("P2");
  const std::int32_t foreign = add_item(other, add_bill(other, "9"), {.ref = "X", .qty_s = 10000, .rate_s = 10000});
  const std::int32_t heading = add_item(project, bill, {.ref = "H", .sort = 9, .summary = true});
  const std::int32_t ipa1 = started(project, " 2025-01-31 ");
  EXPECT_EQ(sql(fmt::format("SELECT cutoff FROM periods WHERE id = {}", ipa1)), "2025-01-31");
  quantities(ipa1, Json::array({edit(i1, "sub", "qty", "5")}));

  EXPECT_EQ(start(project, "2025-02-28").value,
            error_of("invalid", "IPA 1 is still a draft. Submit it before starting the next one."));
  transition(ipa1, "submit", "2025-02-02");
  const std::string submitted = stored();
  struct StartCase {
    Json cutoff;
    const char* message;
  };
  // The last entry shows that a date is put into its full form before it is compared. As plain
  // text 2025-1-30 sorts after 2025-01-31 and would be accepted, although the day lies before it.
  // 2025-02-30 has the right shape but is no day in the calendar.
  const StartCase starts[] = {{"2025-02-30", "Cut-off must be a date (YYYY-MM-DD)."},
                              {"2025-01-31", "The cut-off must be after the previous application's cut-off."},
                              {"2025-1-30", "The cut-off must be after the previous application's cut-off."}};
  for (const auto& c : starts) {
    EXPECT_EQ(start(project, c.cutoff).value, error_of("invalid", c.message)) << c.cutoff;
    EXPECT_EQ(stored(), submitted);
  }
  EXPECT_EQ(call("start_next_period", {{"projectId", project}, {"version", 1}, {"cutoff", nullptr}}).value["kind"],
            "conflict");

  struct QtyCase {
    Json edits;
    Json error;
  };
  // The first case pairs a valid edit with a foreign one: a list is applied whole or not at all.
  // −0.00001 would round to 0 at four decimals, so the sign has to be judged on the number as
  // sent. In the last case the number itself would fit in 64 bits, but not once multiplied by
  // 10,000.
  const QtyCase cases[] = {
      {Json::array({edit(i1, "appr", "qty", "1"), edit(foreign, "appr", "qty", "1")}), error_of("notFound", "BOQ item not found.")},
      {Json::array({edit(heading, "appr", "qty", "1")}), error_of("invalid", "Summary items are valued through their sub-items.")},
      {Json::array({edit(i1, "sub", "qty", "1")}), error_of("invalid", "Applied quantities can only change while the application is a draft.")},
      {Json::array({edit(i1, "appr", "qty", "-0.00001")}), error_of("invalid", "A cumulative quantity cannot be negative.")},
      {Json::array({edit(i1, "appr", "qty", "abc")}), error_of("invalid", "Quantity must be a number.")},
      {Json::array({edit(i1, "appr", "pct", "1 0")}), error_of("invalid", "Percentage must be a number.")},
      {Json::array({edit(i1, "appr", "thisPeriod", "x")}), error_of("invalid", "Quantity must be a number.")},
      {Json::array({edit(i1, "appr", "qty", "99999999999999999")}),
       error_of("invalid", "value 99999999999999999 does not fit in a 64-bit scaled integer")},
  };
  for (const auto& c : cases) expect_refused("set_period_quantities", ipa1, {{"edits", c.edits}}, c.error);
  // Certified quantities: percentages, this period and plain quantities, last edit of an item wins.
  quantities(ipa1, Json::array({edit(i1, "appr", "qty", "1,250.5"), edit(i2, "appr", "pct", "50"),
                                edit(i3, "appr", "thisPeriod", "0.5"), edit(i2, "appr", "qty", "0.00015")}));
  // 1,250.5 is accepted although the bill has only 100. Item 1.2 first gets 50 % of 3.3333 =
  // 1.66665, rounded to 1.6667, and then 0.00015, a tie that rounds up to 2 ten-thousandths. The
  // applied side stays at 5 for item 1.1 and 0 for the other two.
  EXPECT_EQ(sql(fmt::format("SELECT boq_item_id, sub_qty_s, appr_qty_s FROM period_quantities WHERE period_id = {} "
                            "ORDER BY boq_item_id", ipa1)),
            fmt::format("{}|50000|12505000\n{}|0|2\n{}|0|5000", i1, i2, i3));
  // The audit holds one entry per edit in the order sent, while the table holds only the last
  // value. Item 1.2 therefore appears twice, and its second before is the value the first edit
  // set.
  EXPECT_EQ(sql("SELECT after FROM audit_events WHERE entity = 'period_quantities' ORDER BY id DESC LIMIT 1"),
            fmt::format(R"([{{"item":{0},"which":"appr_qty_s","before":"5","after":"1250.5"}},)"
                        R"({{"item":{1},"which":"appr_qty_s","before":null,"after":"1.6667"}},)"
                        R"({{"item":{2},"which":"appr_qty_s","before":null,"after":"0.5"}},)"
                        R"({{"item":{1},"which":"appr_qty_s","before":"1.6667","after":"0.0002"}}])",
                        i1, i2, i3));
  // An empty list still bumps the version; an unknown application is reported before access.
  const std::int32_t v = version(project);
  EXPECT_EQ(quantities(ipa1, Json::array()), v + 1);
  // Without an application there is no project to check rights or version against, so the reply is
  // the same whatever version is sent.
  EXPECT_EQ(call("set_period_quantities", {{"periodId", 999}, {"version", 1}, {"edits", Json::array()}}).value,
            error_of("notFound", "Payment application not found."));
}

TEST_F(RefusalsTest, TransitionsAndDeletion) {
  const std::int32_t ipa1 = started(project, "2025-01-31");
  // Actions are matched by their exact text: "Submit" and "delete" get the same answer as an
  // action that the state forbids, with the text echoed as sent. The date is only reached by an
  // action that the state allows, as in the last case.
  const struct {
    Json args;
    const char* message;
  } drafts[] = {
      {{{"action", "certify"}, {"on", nullptr}}, "Cannot certify an application that is draft."},
      {{{"action", "reopen"}, {"on", nullptr}}, "Cannot reopen an application that is draft."},
      {{{"action", "Submit"}, {"on", nullptr}}, "Cannot Submit an application that is draft."},
      {{{"action", "delete"}, {"on", nullptr}}, "Cannot delete an application that is draft."},
      {{{"action", "submit"}, {"on", "2025-13-01"}}, "Date must be a date (YYYY-MM-DD)."},
  };
  for (const auto& c : drafts) expect_refused("transition_period", ipa1, c.args, error_of("invalid", c.message));

  transition(ipa1, "submit");
  const std::int32_t ipa2 = started(project, "2025-02-28");
  // Leaves two drafts at once. Starting an application is refused while another is a draft, so
  // reopening an earlier one is how this state comes about. The reopened draft loses its
  // submission date and its certified materials.
  transition(ipa1, "reopen");
  EXPECT_EQ(sql(fmt::format("SELECT status, submitted_at, mos_appr_c FROM periods WHERE id = {}", ipa1)), "draft|NULL|NULL");
  expect_refused("transition_period", ipa2, {{"action", "submit"}, {"on", nullptr}},
                 error_of("invalid", "Submit the earlier applications first."));
  // ipa1 is a draft but not the last application; further down ipa2 is the last but certified.
  // Both conditions must hold, and either one failing gives the same message.
  expect_refused("delete_period", ipa1, {}, error_of("invalid", "Only the last application can be deleted, and only while it is a draft."));
  transition(ipa1, "submit", "2025-02-05");
  transition(ipa1, "certify", "2025-02-06");
  transition(ipa2, "submit");
  transition(ipa2, "certify");
  // A non-administrator may not reopen a certificate; an administrator only the latest.
  const std::int32_t qs = add_user("qs", {"payment"});
  // Membership and the payment right let this user past the access check, so the refusal comes
  // from the administrator rule itself.
  sql(fmt::format("INSERT INTO project_members (project_id, user_id) VALUES ({}, {})", project, qs));
  sign_in(qs);
  expect_refused("transition_period", ipa2, {{"action", "reopen"}, {"on", nullptr}},
                 error_of("forbidden", "Only an Administrator can reopen a certified application."));
  sign_in(admin_id);
  // The right is there now, and the order of the certificates decides: each one deducts the net
  // certified before it, so they are reopened from the latest backwards.
  expect_refused("transition_period", ipa1, {{"action", "reopen"}, {"on", nullptr}},
                 error_of("invalid", "A later certificate exists. Reopen that one first."));
  expect_refused("delete_period", ipa2, {}, error_of("invalid", "Only the last application can be deleted, and only while it is a draft."));
  // A stale version is a conflict even for a refused action.
  Reply stale = call("transition_period", {{"periodId", ipa2}, {"version", 1}, {"action", "bogus"}, {"on", nullptr}});
  EXPECT_EQ(stale.value["kind"], "conflict");

  const std::int32_t ipa3 = started(project, "2025-03-31");
  period_ok("delete_period", ipa3);
  EXPECT_EQ(sql("SELECT entity, action, before, after FROM audit_events ORDER BY id DESC LIMIT 1"), "period|delete|NULL|NULL");
  // The deleted application's number is free again, so its successor is 3 and not 4. The id is not
  // reused: the old one is answered with not found below.
  EXPECT_EQ(sql(fmt::format("SELECT no FROM periods WHERE id = {}", started(project, "2025-03-31"))), "3");
  expect_refused("delete_period", ipa3, {}, error_of("notFound", "Payment application not found."));
}

TEST_F(RefusalsTest, PeriodValues) {
  const std::int32_t ipa1 = started(project, "2025-01-31");
  transition(ipa1, "submit");
  const std::int32_t ipa2 = started(project, "2025-02-28");
  // ipa1 becomes a draft with an application after it and ipa2 is one with an application before
  // it, so the cut-off can be tested against a neighbour on either side.
  transition(ipa1, "reopen");
  // An equal cut-off is refused on both sides, so the dates must strictly increase. The fifth case
  // sends an acceptable cut-off together with certified materials that are not allowed, and the
  // unchanged snapshot shows that no part of a refused request is kept.
  const struct {
    std::int32_t period;
    Json values;
    const char* message;
  } cases[] = {
      {ipa1, {{"mosAppr", "5"}}, "Certified materials on site can only change once submitted."},
      {ipa1, {{"cutoff", "2025-02-28"}}, "The cut-off must be before the next application's cut-off."},
      {ipa2, {{"cutoff", "2025-01-31"}}, "The cut-off must be after the previous application's cut-off."},
      {ipa1, {{"cutoff", "31/01/2025"}}, "Cut-off must be a date (YYYY-MM-DD)."},
      {ipa1, {{"cutoff", "2025-01-30"}, {"mosAppr", "1"}}, "Certified materials on site can only change once submitted."},
      {ipa1, {{"mos", "abc"}}, "Materials on site must be a number."},
      {ipa1, {{"ded", "1x"}}, "Deductions must be a number."},
  };
  for (const auto& c : cases) expect_refused("set_period_values", c.period, {{"values", c.values}}, error_of("invalid", c.message));

  values(ipa1, {{"cutoff", " 2025-1-30 "}, {"mos", " 1,234.565 "}, {"ded", "   "}, {"ipcRef", " IPC-07 "}, {"notes", " n "}});
  // Each field is read in its own way: the date is padded, 1,234.565 becomes 123457 cents with the
  // half rounded up, and blank deductions become NULL instead of 0. The reference is trimmed, but
  // the notes keep their spaces.
  EXPECT_EQ(sql(fmt::format("SELECT cutoff, mos_c, ded_c, ipc_ref, notes FROM periods WHERE id = {}", ipa1)),
            "2025-01-30|123457|NULL|IPC-07| n ");
  // The audit keeps the text as it was sent, not the values read from it. A field that was not
  // sent is null, and the notes are not recorded.
  EXPECT_EQ(sql("SELECT after FROM audit_events ORDER BY id DESC LIMIT 1"),
            R"({"cutoff":" 2025-1-30 ","mos":" 1,234.565 ","mosAppr":null,"ded":"   ","ipcRef":" IPC-07 "})");
  transition(ipa1, "submit");
  transition(ipa1, "certify");
  // The refusal depends on the field: the cut-off and the applied materials answer that they need
  // a draft, the deductions that the application is locked. Clearing deductions that are already
  // empty is refused as well.
  expect_refused("set_period_values", ipa1, {{"values", {{"ded", ""}}}}, error_of("invalid", "A certified application is locked."));
  expect_refused("set_period_values", ipa1, {{"values", {{"cutoff", "2025-01-29"}}}},
                 error_of("invalid", "The cut-off can only change while the application is a draft."));
  expect_refused("set_period_values", ipa1, {{"values", {{"mos", "1"}}}},
                 error_of("invalid", "Materials on site (applied) can only change in a draft."));
  Reply stale = call("set_period_values", {{"periodId", ipa2}, {"version", 1}, {"values", {{"mos", "x"}}}});
  // The materials value in this request is no number either, so the version is checked before the
  // values are read.
  EXPECT_EQ(stale.value["kind"], "conflict");
}

TEST_F(RefusalsTest, Payments) {
  const std::int32_t ipa1 = started(project, "2025-01-31");
  quantities(ipa1, Json::array({edit(i1, "sub", "qty", "10")}));
  expect_refused("add_payment", ipa1, {{"date", "2025-01-01"}, {"amount", "1"}, {"reference", ""}},
                 error_of("invalid", "Payments are recorded against certified applications."));
  transition(ipa1, "submit");
  transition(ipa1, "certify");
  // 0.004 is above zero but rounds to 0 cents, so the limit is judged after rounding; 0.005
  // further down rounds to 1 cent and is accepted. A blank amount counts as zero and gets the
  // message about the size, not the one about numbers.
  const struct {
    const char* date;
    const char* amount;
    const char* message;
  } cases[] = {
      {"", "1", "Payment date must be a date (YYYY-MM-DD)."},
      {"2025-02-30", "1", "Payment date must be a date (YYYY-MM-DD)."},
      {"2025-02-03", "abc", "Amount must be a number."},
      {"2025-02-03", "0", "The amount must be more than zero."},
      {"2025-02-03", "-5", "The amount must be more than zero."},
      {"2025-02-03", "", "The amount must be more than zero."},
      {"2025-02-03", "0.004", "The amount must be more than zero."},
  };
  for (const auto& c : cases) {
    expect_refused("add_payment", ipa1, {{"date", c.date}, {"amount", c.amount}, {"reference", ""}},
                   error_of("invalid", c.message));
  }
  period_ok("add_payment", ipa1, {{"date", " 2025-4-15 "}, {"amount", "0.005"}, {"reference", " R1 "}});
  EXPECT_EQ(sql("SELECT date, amount_c, reference FROM period_payments"), "2025-04-15|1|R1");
  const std::int32_t payment = std::stoi(sql("SELECT id FROM period_payments"));
  ok("delete_payment", {{"paymentId", payment}, {"version", version(project)}});
  EXPECT_EQ(call("delete_payment", {{"paymentId", payment}, {"version", version(project)}}).value,
            error_of("notFound", "Payment not found."));
  // The newest event is still the first deletion, so the second attempt logged nothing. The event
  // is filed under the application's id, and the payment's own id is found in before.
  EXPECT_EQ(sql("SELECT entity, entity_id, action, before FROM audit_events ORDER BY id DESC LIMIT 1"),
            fmt::format(R"(payment|{}|delete|{{"payment":{}}})", ipa1, payment));
}

TEST_F(RefusalsTest, AnUnknownApplicationIsNotFoundBeforeAccess) {
  const std::int32_t ipa1 = started(project, "2025-01-31");
  sign_in(add_user("outsider", {"site"}));
  // The same user gets two answers: not found for an id that does not exist and forbidden for one
  // that does.
  EXPECT_EQ(call("get_period", {{"periodId", 999}}).value, error_of("notFound", "Payment application not found."));
  EXPECT_EQ(call("get_period", {{"periodId", ipa1}}).value["kind"], "forbidden");
  EXPECT_EQ(call("list_periods", {{"projectId", project}}).value["kind"], "forbidden");
}

TEST_F(PeriodsTest, PastCertificates) {
  // Deductions, net and VAT are blank in three different ways. The deductions then count as 0,
  // while the net and the VAT are worked out from the other figures.
  Json hist = {{"wd", "10,000"}, {"vo", "1500"}, {"claims", "0"}, {"mos", "500"}, {"gross", "12000"},
               {"ret", "600"},   {"adv", "1187.49"}, {"ded", ""}, {"net", "  "}, {"vat", nullptr}};
  // Figures in hist are merged one by one, so a case can change a single figure and keep the rest;
  // other arguments are replaced whole. The version is read on each call, since an accepted
  // certificate raises it.
  auto add = [&](const Json& changes) {
    Json args = {{"projectId", project}, {"version", version(project)}, {"cutoff", "2024-06-30"}, {"status", "certified"},
                 {"certifiedAt", nullptr}, {"ipcRef", " IPC-1 "}, {"hist", hist}};
    for (const auto& [key, value] : changes.items()) {
      if (key == "hist") {
        for (const auto& [k, v] : value.items()) args["hist"][k] = v;
      } else {
        args[key] = value;
      }
    }
    return call("add_history_period", args);
  };
  // Where variations and claims are both wrong, only the first is reported. The status must match
  // exactly: "Paid" is refused here, and "paid" is accepted further down.
  const struct {
    Json changes;
    const char* message;
  } cases[] = {
      {{{"cutoff", "30/06/2024"}}, "Cut-off must be a date (YYYY-MM-DD)."},
      {{{"status", "Paid"}}, "A past certificate is certified or paid."},
      {{{"status", "draft"}}, "A past certificate is certified or paid."},
      {{{"certifiedAt", "soon"}}, "Certified on must be a date (YYYY-MM-DD)."},
      {{{"hist", {{"gross", "12000x"}}}}, "Gross must be a number."},
      {{{"hist", {{"vo", "a"}, {"claims", "b"}}}}, "Variations must be a number."},
      {{{"hist", {{"net", "abc"}}}}, "Net to date must be a number."},
      {{{"hist", {{"vat", "1 5"}}}}, "VAT must be a number."},
  };
  for (const auto& c : cases) EXPECT_EQ(add(c.changes).value, error_of("invalid", c.message)) << c.changes.dump();
  EXPECT_EQ(sql("SELECT COUNT(*) FROM periods"), "0");

  Reply r = add({});
  ASSERT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
  const std::int32_t h1 = r.value.get<std::int32_t>();
  // Without a date of its own the certificate takes the cut-off as both submission and
  // certification date. The figures are kept as typed, comma included, except that a net of spaces
  // becomes null while the blank deductions stay an empty text.
  EXPECT_EQ(sql(fmt::format("SELECT no, hist_only, submitted_at, certified_at, ipc_ref, hist FROM periods WHERE id = {}", h1)),
            R"(1|1|2024-06-30|2024-06-30|IPC-1|{"wd":"10,000","vo":"1500","claims":"0","mos":"500","gross":"12000",)"
            R"("ret":"600","adv":"1187.49","ded":"","net":null,"vat":null})");
  Json d = detail(h1);
  // 12,000 − 600 − 1,187.49 = 10,212.51, and VAT at 15 % adds 1,531.88. A past certificate has one
  // set of figures, which answers for applied and certified alike.
  EXPECT_EQ(d["certified"]["hc"], "10212.51");
  EXPECT_EQ(d["certified"]["j"], "11744.39");
  EXPECT_EQ(d["applied"]["j"], "11744.39");
  EXPECT_EQ(d["hist"]["net"], nullptr);
  Json summary = periods(project)["periods"][0];
  EXPECT_EQ(summary["histOnly"], true);
  // Certified in 2024 with no payment recorded, and still not reported as overdue.
  EXPECT_EQ(summary["overdue"], Json::array());

  EXPECT_EQ(add({{"cutoff", "2024-06-30"}}).value,
            error_of("invalid", "The cut-off must be after the previous certificate's cut-off."));
  // One day after the previous cut-off is enough. The paid status is taken as given, without a
  // payment and so without a payment date.
  ASSERT_EQ(add({{"cutoff", "2024-07-01"}, {"certifiedAt", "2024-7-9"}, {"status", "paid"}}).status, Reply::Status::Ok);
  EXPECT_EQ(sql("SELECT certified_at, status, paid_at FROM periods WHERE no = 2"), "2024-07-09|paid|NULL");
  // The live application after them continues from their net and has no quantities to start from.
  const std::int32_t ipa = started(project, nullptr);
  // Numbering runs on from the past certificates, and the default cut-off is the month end after 1
  // July.
  EXPECT_EQ(sql(fmt::format("SELECT no, cutoff FROM periods WHERE id = {}", ipa)), "3|2024-07-31");
  EXPECT_EQ(detail(ipa)["applied"]["g"], "10212.51");
  EXPECT_EQ(add({{"cutoff", "2024-09-30"}}).value,
            error_of("invalid", "Past certificates are added before the current applications. Remove the open application first."));
  // The list is empty, so the refusal can only come from the kind of application and not from an
  // edit.
  Reply refused = on_period("set_period_quantities", h1, {{"edits", Json::array()}});
  EXPECT_EQ(refused.value, error_of("invalid", "Imported past certificates have no item quantities."));
}

TEST_F(PeriodsTest, ValuationBasisSummaryAndTimeRelatedItems) {
  // The contract type stands in for a missing basis: item 1.3, cleared below, is still counted
  // under lumpsum.
  contract(project, "type = 'lumpsum', start = '2024-01-01', completion = '2024-12-31'");
  sql(fmt::format("UPDATE boq_items SET basis = 'time' WHERE id = {}", i2));
  sql(fmt::format("UPDATE boq_items SET basis = NULL WHERE id = {}", i3));
  add_item(project, bill, {.ref = "S", .qty_s = 10000, .rate_s = 10000, .sort = 5, .summary = true});
  // V and W are worth 0.005 each and round to 0.01 before they are added: 1,234.50 + 8,000 + 0.01
  // + 0.01 = 9,234.52, where rounding the total would give 9,234.51. The summary item S, at 1.00,
  // is counted nowhere.
  add_item(project, bill, {.ref = "V", .qty_s = 10000, .rate_s = 50, .sort = 6, .variation = 1});
  add_item(project, bill, {.ref = "W", .qty_s = 10000, .rate_s = 50, .sort = 7, .variation = 1});
  Json rows = ok("basis_summary", {{"projectId", project}});
  std::string tally;
  for (const Json& row : rows) tally += fmt::format("{}:{}:{} ", row["key"].get<std::string>(), row["items"].get<int>(), row["amount"].get<std::string>());
  EXPECT_EQ(tally, "remeasure:0:0.00 lumpsum:4:9234.52 milestone:0:0.00 stage:0:0.00 activity:0:0.00 "
                   "time:1:500.49 ps:0:0.00 cost:0:0.00 sor:0:0.00 pmc:0:0.00 eng:0:0.00 ");
  // Index 5 is the time basis, which relies on the order of rows that the tally has just checked.
  EXPECT_EQ(rows[5]["explanation"], "Item × elapsed months ÷ total months (time-related preliminaries).");

  // The end of March makes 3 elapsed months of the contract's 12, and item 1.2 is the only one
  // with the time basis.
  const std::int32_t ipa1 = started(project, "2024-03-31");
  EXPECT_EQ(period_ok("apply_time_related", ipa1), 1);
  EXPECT_EQ(sql(fmt::format("SELECT sub_qty_s FROM period_quantities WHERE period_id = {} AND boq_item_id = {}", ipa1, i2)),
            "8333");  // 3.3333 × 3 ÷ 12
  transition(ipa1, "submit");
  EXPECT_EQ(on_period("apply_time_related", ipa1).value,
            error_of("invalid", "Applied quantities can only change while the application is a draft."));
  contract(project, "completion = NULL");
  // The application is already submitted, yet the reply is about the dates: they are checked
  // before the draft state.
  EXPECT_EQ(on_period("apply_time_related", ipa1).value,
            error_of("invalid", "Set the contract start and completion dates first (Project → Contract and cut-off calendar)."));
}

}  // namespace
}  // namespace kv::testing

namespace kv::testing {
namespace {

TEST_F(PeriodsTest, ItemFlagsPercentagesAndSummaryValues) {
  sql(fmt::format("UPDATE boq_items SET basis = 'sor' WHERE id = {}", i2));
  const std::int32_t heading = add_item(project, bill, {.ref = "H", .sort = 10, .summary = true});
  const std::int32_t sub = add_item(project, bill, {.ref = "H.1", .parent = heading, .sort = 11, .summary = true});
  const std::int32_t a = add_item(project, bill, {.ref = "a", .qty_s = 100000, .rate_s = 10000, .parent = sub, .sort = 12});
  const std::int32_t b = add_item(project, bill, {.ref = "b", .qty_s = 0, .rate_s = 10000, .parent = heading, .sort = 13});
  // Created last but sorted at −1, so it must come out ahead of bill 1.
  const std::int32_t empty_bill = add_bill(project, "0", -1);
  const std::int32_t ipa = started(project, "2025-01-31");
  quantities(ipa, Json::array({edit(i1, "sub", "qty", "9"), edit(i2, "sub", "qty", "999"), edit(i3, "sub", "qty", "1.2"),
                               edit(a, "sub", "qty", "0.125"), edit(b, "sub", "qty", "2")}));
  transition(ipa, "submit");
  quantities(ipa, Json::array({edit(i1, "appr", "qty", "12"), edit(i3, "appr", "qty", "1")}));
  Json d = detail(ipa);
  struct Row {
    std::int32_t id;
    Json sub_pct, appr_pct, flag;
    const char* sub_value;
  };
  // The applied side alone can raise a flag: item 1.3 is at 120 % applied and exactly 100 %
  // certified. Item 1.2 goes far beyond its 3.3333 without one because of its basis. Percentages
  // are given for the lump-sum item and are null for the others.
  const Row rows[] = {
      {i1, nullptr, nullptr, nullptr, "111.11"},  // BOQ 100, done 12: below
      {i2, nullptr, nullptr, nullptr, "149999.85"},  // sor: never a flag
      {i3, "120", "100", "Over 100 % — not payable", "9600.00"},
      {a, nullptr, nullptr, nullptr, "0.13"},  // BOQ 10 at rate 1: 0.125 rounds away
      {b, nullptr, nullptr, "Remeasured above BOQ", "2.00"},  // BOQ 0
      {heading, nullptr, nullptr, nullptr, "2.13"},  // its children's rounded values, nested
  };
  for (const Row& r : rows) {
    // Looks the item up by id, so the order of the list does not matter. An id that is not there
    // leaves item null, and the value check then fails.
    Json item;
    for (const Json& i : d["items"])
      if (i["itemId"] == r.id) item = i;
    EXPECT_EQ(item["subPct"], r.sub_pct) << r.id;
    EXPECT_EQ(item["apprPct"], r.appr_pct) << r.id;
    EXPECT_EQ(item["flag"], r.flag) << r.id;
    EXPECT_EQ(item["subValue"], r.sub_value) << r.id;
  }
  // Bills in sort order, the empty one with zeros; summaries add nothing to a bill.
  ASSERT_EQ(d["bills"].size(), 2u);
  EXPECT_EQ(d["bills"][0], (Json{{"billId", empty_bill}, {"no", "0"}, {"name", "Bill 0"}, {"boq", "0.00"},
                                 {"applied", "0.00"}, {"certified", "0.00"}}));
  // 111.11 + 149,999.85 + 9,600 + 0.13 + 2.00. The two headings repeat the values of a and b, so
  // adding them would count those items twice.
  EXPECT_EQ(d["bills"][1]["applied"], "159713.09");
  // After submission the certified materials read 0.00 even though none were applied for, while
  // deductions that were never entered stay null.
  EXPECT_EQ(d["mosAppr"], "0.00");
  EXPECT_EQ(d["ded"], nullptr);
}

TEST_F(PeriodsTest, DueDatesAndWhatIsOverdueToday) {
  // Overdue is judged against the current day, so the dates are counted back from today; fixed
  // ones would change the result as time passes.
  const CalendarDate today = valuation_today();
  auto ago = [&](int days) { return date_text(add_days(today, -days)); };
  // The dates below sit right at these limits. Payment on p1 was due yesterday (certified 31 days
  // ago, 30 allowed), the certificate for p2 is due today (28 of 28), and p3 should have been
  // submitted yesterday (8 days, 7 allowed).
  settings(project, "ipa_days = 7, ipc_days = 28, pay_days = 30");
  const std::int32_t p1 = started(project, ago(100));
  // Certifies 10 × 12.345 = 123.45, so that p1 has an amount still to be paid.
  quantities(p1, Json::array({edit(i1, "sub", "qty", "10")}));
  transition(p1, "submit", ago(90));
  transition(p1, "certify", ago(31));
  const std::int32_t p2 = started(project, ago(40));
  transition(p2, "submit", ago(28));
  const std::int32_t p3 = started(project, ago(8));
  Json view = periods(project);
  EXPECT_EQ(view["periods"][0]["overdue"], Json::array({"payment"}));
  EXPECT_EQ(view["periods"][0]["payDue"], ago(1));
  EXPECT_EQ(view["periods"][1]["overdue"], Json::array());  // IPC due today is not overdue
  EXPECT_EQ(view["periods"][1]["ipcDue"], date_text(today));
  EXPECT_EQ(view["periods"][1]["outstanding"], "0.00");
  EXPECT_EQ(view["periods"][2]["overdue"], Json::array({"ipa"}));
  EXPECT_EQ(view["periods"][2]["certified"], nullptr);
  // Comparing the texts is enough, because padded YYYY-MM-DD dates sort in calendar order.
  EXPECT_EQ(view["nextCutoff"].get<std::string>() > ago(8), true);
  (void)p3;
}

}  // namespace
}  // namespace kv::testing
