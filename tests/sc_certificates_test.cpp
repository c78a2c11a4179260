// Subcontract certificates through the dispatcher: the worked example of the
// certificate arithmetic end to end, the views' records, the lifecycle with
// its refusals in their order, and read access with membership.
#include <gtest/gtest.h>

#include "support/subcontract_fixture.hpp"

namespace kv::testing {
namespace {

// Runs subcontract certificate calls through the dispatcher and compares replies, stored rows and
// audit events with fixed figures. The fixture supplies the project, the subcontract `sc` and the
// call helpers, and SetUp adds the worked lines that the tests edit. A certificate moves from
// draft to submitted to certified, holds cumulative quantities, and must be certified before the
// next one can start, so the tests build their certificates in that order. Writes are checked
// against the project's version, which the tests read again when they need to show whether a call
// wrote anything.
class ScCertTest : public SubcontractFixture {
 protected:
  void SetUp() override {
    SubcontractFixture::SetUp();
    add_worked_lines();
  }
};

// The first certificate nets 1494.13 - 61.78 - 298.83 - 50.00 = 1083.52; VAT at 15 per cent is
// 162.53, giving 1246.05 due. Retention stops at 61.78, which is 5 per cent of the 1235.50 value
// rounded to the cent, as 10 per cent of the gross would be 149.41. Recovery is 20 per cent of the
// gross, 298.826 rounded up, and stays just under the 300.00 advance.
TEST_F(ScCertTest, WorkedExampleGivesTheLetteredFiguresLinesAndListLine) {
  worked_example();
  Json one = cert(c1);
  EXPECT_EQ(one["summary"], Json({{"id", c1}, {"no", 1}, {"cutoff", "2026-01-31"}, {"status", "certified"},
                                  {"reference", "C-1"}, {"submittedDate", nullptr}, {"certifiedDate", "2026-02-02"},
                                  {"gross", "1494.13"}, {"retention", "61.78"}, {"recovery", "298.83"},
                                  {"netCum", "1083.52"}, {"net", "1083.52"}, {"vat", "162.53"}, {"due", "1246.05"},
                                  {"paid", "0.00"}}));
  // The first element spells out std::pair because the bare braces after it give the compiler
  // nothing to deduce the list's element type from.
  for (auto [key, value] : {std::pair{"mos", "1000.00"}, {"ded", "50.00"}, {"dedNote", " note "}, {"a", "494.13"},
                            {"b", "1000.00"}, {"c", "1494.13"}, {"ret", "61.78"}, {"adv", "300.00"},
                            {"rec", "298.83"}, {"dedCum", "50.00"}, {"prevNet", "0.00"}}) {
    EXPECT_EQ(one[key], value) << key;
  }
  EXPECT_EQ(one["editable"], false);
  // The view carries the project's version, the same number the write calls have to send back.
  EXPECT_EQ(one["version"], version(project));

  Json two = cert(c2);
  // Material on site falls to zero, so the cumulative gross drops to 1111.05 + 1.00 = 1112.05.
  // Less 61.78, 222.41 and 75.00 that leaves 752.86 cumulative, and 752.86 - 1083.52 = -330.66 for
  // this certificate. A negative net is kept, and its VAT is negative too.
  for (auto [key, value] : {std::pair{"net", "-330.66"}, {"vat", "-49.60"}, {"due", "-380.26"},
                            {"netCum", "752.86"}, {"recovery", "222.41"}}) {
    EXPECT_EQ(two["summary"][key], value) << key;
  }
  EXPECT_EQ(two["dedCum"], "75.00");
  EXPECT_EQ(two["mos"], "0.00");
  EXPECT_EQ(two["editable"], true);
  // Here thisQty is 90 - 40 = 50, while the amount is on the cumulative quantity: 90 x 12.345 =
  // 1111.05.
  EXPECT_EQ(two["lines"][0], Json({{"lineId", l1}, {"reference", ""}, {"description", "Work"}, {"unit", "m"},
                                   {"lineQty", "100"}, {"rate", "12.345"}, {"prevQty", "40"}, {"qtyCum", "90"},
                                   {"thisQty", "50"}, {"amountCum", "1111.05"}, {"over", false}}));
  EXPECT_EQ(two["lines"][1]["amountCum"], "1.00");
  EXPECT_EQ(two["lines"][1]["thisQty"], "2");

  Json detail = ok("get_subcontract", {{"id", sc}});
  EXPECT_EQ(detail["terms"]["value"], nullptr);
  EXPECT_EQ(detail["terms"]["retentionPct"], "10");
  // With no value in the terms, the row's value falls back to the lines' total, 1235.50. The
  // certified and retention figures come from certificate 1, although latestCert names the draft.
  // The 300.00 paid is the advance, which belongs to no certificate, so certificate 1 still shows
  // 0.00 paid and the row is overdue.
  EXPECT_EQ(detail["row"], Json({{"id", sc}, {"ref", "SC-001"}, {"package", ""}, {"subcontractorId", pool},
                                 {"subcontractor", "Steel Co"}, {"status", "active"}, {"value", "1235.50"},
                                 {"linesValue", "1235.50"}, {"certified", "1494.13"}, {"paid", "300.00"},
                                 {"retentionHeld", "61.78"}, {"advancePaid", "300.00"},
                                 {"latestCert", "No. 2 · draft"}, {"overdue", true}}));
  EXPECT_EQ(detail["certificates"].size(), 2u);
  EXPECT_EQ(detail["certificates"][0], one["summary"]);
  EXPECT_EQ(detail["payments"][0]["amount"], "300.00");
  EXPECT_EQ(detail["payments"][0]["certId"], nullptr);
  EXPECT_EQ(detail["lines"][0]["amount"], "1234.50");
  EXPECT_EQ(ok("list_subcontracts", {{"projectId", project}}), Json::array({detail["row"]}));
}

// References compare as text, so SC-10 comes before SC-2. An unknown project gives an empty list
// rather than an error, and a subcontract without certificates has a null latestCert.
TEST_F(ScCertTest, ListIsInReferenceTextOrderAndLeavesDeletedOut) {
  add_subcontract("SC-2");
  add_subcontract("SC-10");
  std::int32_t gone = add_subcontract("SC-0");
  sql(fmt::format("UPDATE subcontracts SET deleted_at = 'x' WHERE id = {}", gone));
  std::string refs;
  for (const Json& row : ok("list_subcontracts", {{"projectId", project}})) refs += row["ref"].get<std::string>() + " ";
  EXPECT_EQ(refs, "SC-001 SC-10 SC-2 ");
  EXPECT_EQ(ok("list_subcontracts", {{"projectId", 9999}}), Json::array());
  EXPECT_EQ(ok("get_subcontract", {{"id", sc}})["row"]["latestCert"], nullptr);
}

TEST_F(ScCertTest, StartingCopiesThePreviousQuantitiesAndGuardsNumberAndCutoff) {
  // The cut-off is trimmed and padded, so this input is stored as 2026-03-01.
  std::int32_t first = started_cert(sc, " 2026-3-1 ");
  EXPECT_EQ(sql(fmt::format("SELECT no, cutoff, status FROM sc_certificates WHERE id = {}", first)), "1|2026-03-01|draft");
  EXPECT_EQ(cert(first)["lines"][0]["qtyCum"], "0");
  expect_ok(set_qty(first, {{{"lineId", l1}, {"qtyCum", "12"}}}));
  expect_ok(transition(first, "submit", "2026-03-02"));
  struct Case {
    std::string cutoff;
    std::string message;
  };
  // Submitted is not enough: the previous certificate has to be certified before another can
  // start, even with a valid later cut-off.
  EXPECT_EQ(message_of(start_cert(sc, "2026-04-01")), "Certify the open certificate before starting the next one.");
  expect_ok(transition(first, "certify", "2026-03-03"));
  // An equal cut-off is refused as well as an earlier one. 2026-02-30 has the right shape but is
  // no calendar day, so it gets the same message as a wrong format.
  const Case refusals[] = {{"2026-03-01", "The cut-off must be after the previous certificate's cut-off."},
                           {"2026-02-28", "The cut-off must be after the previous certificate's cut-off."},
                           {"31/03/2026", "Cut-off must be a date (YYYY-MM-DD)."},
                           {"2026-02-30", "Cut-off must be a date (YYYY-MM-DD)."}};
  for (const Case& c : refusals) EXPECT_EQ(message_of(start_cert(sc, c.cutoff)), c.message) << c.cutoff;
  // One day after the previous cut-off is enough. The new certificate begins at the earlier
  // cumulative 12, which makes its own quantity 0.
  std::int32_t second = started_cert(sc, "2026-03-02");
  Json line = cert(second)["lines"][0];
  EXPECT_EQ(line["prevQty"], "12");
  EXPECT_EQ(line["qtyCum"], "12");
  EXPECT_EQ(line["thisQty"], "0");
  // A deleted latest draft frees its number; the next start copies from the certificate before it.
  expect_ok(set_qty(second, {{{"lineId", l1}, {"qtyCum", "30"}}}));
  expect_ok(transition(second, "delete"));
  std::int32_t again = started_cert(sc, "2026-03-05");
  EXPECT_EQ(cert(again)["summary"]["no"], 2);
  // 12 comes from certificate 1; the 30 entered on the deleted draft must not carry over.
  EXPECT_EQ(cert(again)["lines"][0]["qtyCum"], "12");
  // The two quantity edits and the refused starts leave no event. The delete was requested without
  // a date, yet its event carries one.
  EXPECT_EQ(sql("SELECT action, before, after FROM audit_events WHERE entity = 'sc_certificate' ORDER BY id"),
            "create|NULL|{\"no\":1,\"cutoff\":\"2026-03-01\"}\n"
            "submit|{\"status\":\"draft\"}|{\"date\":\"2026-03-02\"}\n"
            "certify|{\"status\":\"submitted\"}|{\"date\":\"2026-03-03\"}\n"
            "create|NULL|{\"no\":2,\"cutoff\":\"2026-03-02\"}\n"
            "delete|{\"status\":\"draft\"}|{\"date\":\"2026-03-10\"}\n"
            "create|NULL|{\"no\":2,\"cutoff\":\"2026-03-05\"}");
}

TEST_F(ScCertTest, QuantityEditsAreCumulativeOrAddedToThePreviousAndFailWhole) {
  std::int32_t first = started_cert(sc, "2026-01-31");
  expect_ok(set_qty(first, {{{"lineId", l1}, {"qtyCum", "12"}}}));
  expect_ok(transition(first, "certify"));
  std::int32_t second = started_cert(sc, "2026-02-28");
  struct Case {
    Json edit;
    std::string stored;
  };
  // Stored quantities are in ten-thousandths. A thisQty of 5 is added to the previous
  // certificate's 12, giving 17 or 170000, but qtyCum takes precedence when both are filled. Blank
  // or null means zero, 1.00005 rounds up to 10001, negatives are accepted and a thousands comma
  // is read.
  const Case cases[] = {{{{"thisQty", "5"}}, "170000"},
                        {{{"qtyCum", "20"}, {"thisQty", "5"}}, "200000"},
                        {{{"qtyCum", " "}, {"thisQty", ""}}, "0"},
                        {{{"qtyCum", nullptr}}, "0"},
                        {{{"qtyCum", "1.00005"}}, "10001"},
                        {{{"qtyCum", "-2"}}, "-20000"},
                        {{{"qtyCum", "1,250"}}, "12500000"}};
  for (const Case& c : cases) {
    // The table is const, so the line id goes into a copy; the ids exist only once the fixture has
    // run.
    Json edit = c.edit;
    edit["lineId"] = l1;
    expect_ok(set_qty(second, Json::array({edit})));
    EXPECT_EQ(sql(fmt::format("SELECT qty_cum_s FROM sc_certificate_quantities WHERE cert_id = {} AND line_id = {}",
                              second, l1)), c.stored) << c.edit.dump();
  }
  std::int32_t v = version(project);
  expect_ok(set_qty(second, Json::array()));
  EXPECT_EQ(version(project), v + 1) << "an empty list still bumps the version";
  expect_ok(set_qty(second, {{{"lineId", l2}, {"qtyCum", "1"}}, {{"lineId", l2}, {"qtyCum", "2"}}}));
  EXPECT_EQ(cert(second)["lines"][1]["qtyCum"], "2") << "the later edit of a line wins";

  // The foreign line is added before the version is read again, so the later comparison covers
  // nothing but the refused batches.
  std::int32_t other_line = add_line(add_subcontract("SC-X"), "1", "1");
  v = version(project);
  struct Refusal {
    Json edits;
    std::string message;
  };
  // The first two batches open with a valid edit to 9, so a partial write would show up
  // afterwards. In the second, a bad thisQty is refused even though qtyCum is present and would
  // take precedence.
  const Refusal refusals[] = {
      {{{{"lineId", l2}, {"qtyCum", "9"}}, {{"lineId", other_line}, {"qtyCum", "1"}}}, "Line not found."},
      {{{{"lineId", l2}, {"qtyCum", "9"}}, {{"lineId", l1}, {"qtyCum", "1"}, {"thisQty", "x"}}},
       "This certificate must be a number."},
      {{{{"lineId", l2}, {"qtyCum", "abc"}}}, "Quantity must be a number."}};
  for (const Refusal& r : refusals) EXPECT_EQ(message_of(set_qty(second, r.edits)), r.message) << r.edits.dump();
  EXPECT_EQ(version(project), v);
  EXPECT_EQ(cert(second)["lines"][1]["qtyCum"], "2") << "a failing batch keeps nothing";
  // An edit without a lineId is answered with the Rejected status, so this checks the status
  // instead of a message.
  Reply bad = set_qty(second, {{{"qtyCum", "1"}}});
  EXPECT_EQ(bad.status, Reply::Status::Rejected) << bad.value.dump();
  EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events WHERE entity = 'sc_certificate' AND action NOT IN "
                "('create', 'certify')"), "0");
}

TEST_F(ScCertTest, TransitionsFollowTheirGuardsAndStaleVersionsWin) {
  std::int32_t first = started_cert(sc, "2026-01-31");
  // Certifying straight from draft is allowed and leaves the submitted date null, as checked at
  // the end of the test.
  expect_ok(transition(first, "certify", "2026-02-01"));
  EXPECT_EQ(message_of(set_qty(first, {{{"lineId", l1}, {"qtyCum", "1"}}})), "A certified certificate is locked.");
  EXPECT_EQ(message_of(set_values(first, "1", "1")), "A certified certificate is locked.");
  std::int32_t second = started_cert(sc, "2026-02-28");
  expect_ok(transition(second, "submit", "2026-03-01"));
  // A submitted certificate still takes quantity edits; the lock comes with certification.
  expect_ok(set_qty(second, {{{"lineId", l1}, {"qtyCum", "1"}}}));
  struct Case {
    std::int32_t cert;
    std::string action;
    Json on;
    std::string message;
  };
  // Action names are case sensitive, and the message repeats the name as it was sent. The first
  // certificate cannot be reopened because a later one exists.
  const Case cases[] = {
      {second, "delete", nullptr, "Cannot delete a certificate that is submitted."},
      {second, "Certify", nullptr, "Cannot Certify a certificate that is submitted."},
      {second, "submit", nullptr, "Cannot submit a certificate that is submitted."},
      {first, "reopen", nullptr, "Only the latest certificate can be reopened."},
      {second, "certify", "2026-02-30", "Date must be a date (YYYY-MM-DD)."},
  };
  for (const Case& c : cases) EXPECT_EQ(message_of(transition(c.cert, c.action, c.on)), c.message) << c.action;
  // The action is bogus as well as the version stale, so the reply shows that the version is
  // checked before the action.
  Reply stale = call("transition_sc_cert", {{"id", second}, {"version", version(project) - 1}, {"action", "bogus"}});
  EXPECT_EQ(message_of(stale), "Someone saved a newer copy of this project.");
  Reply stale_date = call("transition_sc_cert",
                          {{"id", second}, {"version", version(project) - 1}, {"action", "x"}, {"on", "x"}});
  EXPECT_EQ(message_of(stale_date), "Date must be a date (YYYY-MM-DD).") << "dates are read before the version";

  expect_ok(transition(second, "certify", " 2026-03-04 "));
  // Reopening goes back one step to submitted: it clears the certified date and keeps the
  // submitted one.
  expect_ok(transition(second, "reopen"));
  EXPECT_EQ(cert(second)["summary"]["submittedDate"], "2026-03-01");
  EXPECT_EQ(cert(second)["summary"]["certifiedDate"], nullptr);
  EXPECT_EQ(cert(second)["summary"]["status"], "submitted");
  EXPECT_EQ(cert(first)["summary"]["submittedDate"], nullptr);
  EXPECT_EQ(message_of(transition(first, "delete")), "Cannot delete a certificate that is certified.");
  EXPECT_EQ(message_of(transition(9999, "submit")), "Certificate not found.");
}

TEST_F(ScCertTest, ReadsNeedMembershipAndUnknownCertificatesComeFirst) {
  std::int32_t first = started_cert(sc, "2026-01-31");
  // This certificate sits on a second subcontract, so deleting it leaves `first` as a live
  // certificate to read.
  std::int32_t gone = started_cert(add_subcontract("SC-Y"), "2026-01-31");
  sql(fmt::format("UPDATE sc_certificates SET deleted_at = 'x' WHERE id = {}", gone));
  // The user holds the subcontract permission but is not a member of the project, so the refusals
  // below come from membership alone.
  std::int32_t outsider = add_user("outsider", {"subcon"});
  sign_in(outsider);
  for (auto [name, args] : {std::pair<const char*, Json>{"list_subcontracts", {{"projectId", project}}},
                            {"get_subcontract", {{"id", sc}}}, {"get_sc_cert", {{"id", first}}}}) {
    EXPECT_EQ(call(name, args).value["kind"], "forbidden") << name;
  }
  // A deleted certificate is reported as not found even to a non-member, so the lookup comes
  // before the membership check.
  EXPECT_EQ(message_of(call("get_sc_cert", {{"id", gone}})), "Certificate not found.");
  // Membership takes effect on the next call, without signing in again.
  sql(fmt::format("INSERT INTO project_members (project_id, user_id) VALUES ({}, {})", project, outsider));
  EXPECT_EQ(ok("get_sc_cert", {{"id", first}})["summary"]["no"], 1);
}

}  // namespace
}  // namespace kv::testing
