// Variations through the dispatcher: headers and lines, amounts in the
// listing, the status machine and the BOQ items approval makes.
#include "support/change_fixture.hpp"

namespace kv::testing {
namespace {

// Gives each test a project with one bill and one item, plus wrappers that send headers, lines and
// status actions. Quantities and rates travel as text and are stored times 10,000; submitted
// amounts are stored in cents. Submit takes a draft to pending, approve takes it to approved and
// makes BOQ items, and reopen takes it back to pending.
class VariationsTest : public ChangeTest {
 protected:
  void SetUp() override {
    ChangeTest::SetUp();
    project = add_contract_project();
    bill = add_bill_of(project, "1", "Substructure");
    // 100 at a rate of 120.00. The sort of 20 matters in the same-bill test, where an omission of
    // this item lands at 21.
    item = add_item(project, bill, {.ref = "1.1", .qty_s = 1000000, .rate_s = 1200000, .sort = 20,
                                    .description = "Excavation"});
  }

  // Starts from a valid new draft and lays the changes over it key by key, so a test names just
  // the fields it is about.
  std::int32_t save_header(const std::string& ref, Json changes = Json::object()) {
    Json header = {{"id", nullptr}, {"ref", ref},           {"title", "Title " + ref}, {"reason", ""},
                   {"date", "2025-01-10"}, {"integration", "separate"}, {"billId", nullptr}};
    for (const auto& [k, v] : changes.items()) header[k] = v;
    return write("save_variation", project, {{"projectId", project}, {"header", header}}).get<std::int32_t>();
  }

  // The default of no BOQ item suits an addition. Saving an omission or a rate change without one
  // is refused.
  static Json line(const std::string& mode, const std::string& qty, const std::string& rate,
                   Json boq_item = nullptr, const std::string& description = "Work") {
    return {{"id", nullptr}, {"boqItemId", boq_item}, {"description", description}, {"unit", "m3"},
            {"qty", qty},    {"rate", rate},          {"mode", mode}};
  }

  std::int32_t add_line(std::int32_t variation, Json l) {
    return write("save_vo_line", project, {{"variationId", variation}, {"line", std::move(l)}}).get<std::int32_t>();
  }

  // A null date is accepted; approve then records today's local date.
  Json transition(std::int32_t variation, const std::string& action, Json on = nullptr) {
    return write("transition_vo", project, {{"id", variation}, {"action", action}, {"on", on}});
  }
  Json transition_error(std::int32_t variation, const std::string& action, Json on = nullptr) {
    return write_error("transition_vo", project, {{"id", variation}, {"action", action}, {"on", on}});
  }

  // Searches the project's listing, so amounts and ages are those the listing works out. A
  // variation that is not listed, such as a deleted one, gives a null value.
  Json listed(std::int32_t variation) {
    for (const Json& row : ok("list_variations", {{"projectId", project}}))
      if (row["id"] == variation) return row;
    return Json();
  }

  std::int32_t project = 0, bill = 0, item = 0;
};

TEST_F(VariationsTest, AmountsAreSumsOfRoundedLinesAtTheItemsCurrentRates) {
  struct Case {
    std::vector<Json> lines;
    const char* amount;
  };
  std::int32_t rated = add_item(project, bill, {.ref = "1.2", .rate_s = 125000});
  // The item's rate is 12.50. An omission is valued at that rate, not the one sent: 4 × 12.50 =
  // 50.00 off, whatever the sign of the quantity. A rate change counts the difference: 10 × (15 −
  // 12.50) = 25.00. Without an item, an omission uses its own rate, 2 × 3, and a rate change has
  // nothing to subtract, 10 × 15. Two lines of 0.005 round to 0.01 each and make 0.02; rounding
  // their sum would give 0.01.
  const Case cases[] = {
      {{line("omit", "4", "99", rated)}, "-50.00"},
      {{line("omit", "-4", "0", rated)}, "-50.00"},
      {{line("rate", "10", "15", rated)}, "25.00"},
      {{line("rate", "10", "10", rated)}, "-25.00"},
      {{line("rate", "10", "15")}, "150.00"},
      {{line("omit", "2", "3")}, "-6.00"},
      {{line("add", "1", "0.005"), line("add", "1", "0.005")}, "0.02"},
      {{line("add", "1", "-0.005")}, "-0.01"},
      {{}, "0.00"},
  };
  int n = 0;
  std::vector<std::int32_t> ids;
  for (const Case& c : cases) {
    std::int32_t v = save_header("VO-" + std::to_string(++n));
    ids.push_back(v);
    for (const Json& l : c.lines) {
      Json sent = l;
      // A rate or omit line without an item cannot be saved; write it directly.
      if (l["mode"] != "add" && l["boqItemId"].is_null()) {
        // The text is parsed as whole numbers before scaling, so a case that takes this path needs
        // a whole quantity and rate.
        sql(fmt::format("INSERT INTO variation_items (uuid, variation_id, qty_s, rate_s, mode, sort) "
                        "VALUES ('{}', {}, {}, {}, '{}', 1)",
                        new_ulid(), v, std::stoll(l["qty"].get<std::string>()) * 10000,
                        std::stoll(l["rate"].get<std::string>()) * 10000, l["mode"].get<std::string>()));
        continue;
      }
      add_line(v, sent);
    }
    Json row = listed(v);
    EXPECT_EQ(row["amount"], c.amount) << "case " << n;
    EXPECT_EQ(row["lines"], c.lines.size()) << "case " << n;
  }
  // A later rate change of the item changes the omission's amount.
  sql(fmt::format("UPDATE boq_items SET rate_s = 250000 WHERE id = {}", rated));
  EXPECT_EQ(listed(ids[0])["amount"], "-100.00");
}

TEST_F(VariationsTest, ListingOrderAgesAndDetail) {
  std::int32_t ten = save_header("VO-10");
  std::int32_t two = save_header("VO-2");
  std::int32_t early = save_header("VO-3", {{"date", "2024-12-31"}});
  std::int32_t future = save_header("VO-4", {{"date", "2999-01-01"}});
  std::int32_t month = save_header("VO-5", {{"date", "2999-01-02"}});
  std::int32_t odd = save_header("VO-6", {{"date", "2999-01-03"}});
  // Each gets a line first because submitting needs one. VO-10 and VO-3 stay drafts; a draft has
  // no age, so its ageDays is null.
  for (std::int32_t v : {two, future, month, odd}) {
    add_line(v, line("add", "1", "1"));
    transition(v, "submit");
  }
  // Counting back from today's local date keeps the expected age at 30 whenever the test runs.
  sql(fmt::format("UPDATE variations SET date = date('now', 'localtime', '-30 days') WHERE id = {}", month));
  // save_variation refuses text that is not a date, so this goes straight to the table. The
  // listing must still work, with an age of 0.
  sql(fmt::format("UPDATE variations SET date = 'soon' WHERE id = {}", odd));

  Json rows = ok("list_variations", {{"projectId", project}});
  std::vector<std::string> refs;
  for (const Json& r : rows) refs.push_back(r["ref"]);
  // Rows go by date, not by ref: VO-3 is dated 2024, VO-5 now lies 30 days back, and "soon" sorts
  // as text after the 2999 of VO-4.
  EXPECT_EQ(refs, (std::vector<std::string>{"VO-3", "VO-10", "VO-2", "VO-5", "VO-4", "VO-6"}));
  EXPECT_EQ(listed(month)["ageDays"], 30);
  // A date in the future gives 0, not a negative age.
  EXPECT_EQ(listed(future)["ageDays"], 0);
  EXPECT_EQ(listed(odd)["ageDays"], 0);
  EXPECT_TRUE(listed(ten)["ageDays"].is_null());
  EXPECT_EQ(rows[0].dump(),
            fmt::format(R"({{"id":{},"ref":"VO-3","title":"Title VO-3","reason":"","date":"2024-12-31",)"
                        R"("status":"draft","integration":"separate","billId":null,"approvedDate":null,)"
                        R"("amount":"0.00","lines":0,"ageDays":null,"integrated":false}})",
                        early));

  Json detail = ok("get_variation", {{"id", two}});
  EXPECT_EQ(detail["row"]["ref"], "VO-2");
  EXPECT_EQ(detail["lines"][0].dump(),
            fmt::format(R"({{"id":{},"boqItemId":null,"itemRef":null,"description":"Work","unit":"m3","qty":"1",)"
                        R"("rate":"1","mode":"add","originalRate":null,"amount":"1.00"}})",
                        detail["lines"][0]["id"].get<int>()));
  // This works because VO-10 is still a draft; a pending variation cannot be deleted.
  transition(ten, "delete");
  EXPECT_EQ(error("get_variation", {{"id", ten}})["message"], "Record not found.");

  std::int32_t other = add_contract_project("P2");
  std::int32_t outsider = add_user("outsider", {"commercial"});
  sql(fmt::format("INSERT INTO project_members (project_id, user_id) VALUES ({}, {})", other, outsider));
  // The outsider belongs to P2 alone. get_variation is given just the variation's id, so
  // membership has to be checked against the project that variation belongs to.
  sign_in(outsider);
  EXPECT_EQ(error("get_variation", {{"id", two}})["message"], "You are not a member of this project.");
  EXPECT_EQ(ok("list_variations", {{"projectId", other}}), Json::array());
}

TEST_F(VariationsTest, HeaderSavesTrimCheckAndAudit) {
  // Ref, title and date are trimmed and the date is padded, while the reason keeps its spaces. The
  // audit event below holds the header as sent.
  std::int32_t id = save_header(" VO-1 ", {{"title", " Extra pits "}, {"reason", " client "}, {"date", " 2025-3-5"}});
  EXPECT_EQ(sql(fmt::format("SELECT ref, title, reason, date, status FROM variations WHERE id = {}", id)),
            "VO-1|Extra pits| client |2025-03-05|draft");
  EXPECT_EQ(sql("SELECT entity, action, after FROM audit_events ORDER BY id DESC LIMIT 1"),
            R"(variation|create|{"id":null,"ref":" VO-1 ","title":" Extra pits ","reason":" client ",)"
            R"("date":" 2025-3-5","integration":"separate","billId":null})");

  std::int32_t foreign_bill = add_bill(add_contract_project("P2"), "9");
  struct Case {
    Json changes;
    const char* message;
  };
  // Integration must match exactly, so "same " is refused although ref and title are trimmed.
  // Another project's bill and a bill id with no row get different messages. The VO-1 case
  // collides with the trimmed ref saved above.
  const Case cases[] = {
      {{{"ref", "  "}}, "VO reference and title are required."},
      {{{"title", ""}}, "VO reference and title are required."},
      {{{"integration", "Same"}}, "Choose how the VO is integrated: separate VO bill or the same bill."},
      {{{"integration", "same "}}, "Choose how the VO is integrated: separate VO bill or the same bill."},
      {{{"billId", foreign_bill}}, "Bill not found."},
      {{{"billId", 999}}, "Record not found."},
      {{{"date", "10/01/2025"}}, "VO date must be a date (YYYY-MM-DD)."},
      {{{"ref", "VO-1"}}, "This value is already in use."},
      {{{"id", 999}, {"ref", "VO-9"}}, "Record not found."},
  };
  for (const Case& c : cases) {
    Json header = {{"id", nullptr}, {"ref", "VO-2"},          {"title", "T"},      {"reason", ""},
                   {"date", "2025-01-10"}, {"integration", "same"}, {"billId", nullptr}};
    for (const auto& [k, v] : c.changes.items()) header[k] = v;
    const std::int32_t before = version(project);
    EXPECT_EQ(write_error("save_variation", project, {{"projectId", project}, {"header", header}})["message"],
              c.message)
        << c.changes.dump();
    EXPECT_EQ(version(project), before);
  }
  // A deleted variation's reference can be used again.
  transition(id, "delete");
  // A greater id shows that a new row was made and the deleted one was not brought back.
  EXPECT_GT(save_header("VO-1"), id);
}

TEST_F(VariationsTest, LineSavesStoreTheItemsTextsAndRefuseBadLines) {
  std::int32_t v = save_header("VO-1");
  // The sign of an omitted quantity is dropped, so −12.5 is stored as 125000. The blank
  // description becomes the item's, and the unit is the item's empty one although m3 was sent. The
  // rate of 7 is stored but plays no part in the amount.
  std::int32_t omit = add_line(v, line("omit", "-12.5", "7", item, " "));
  // An addition keeps its own unit, its trimmed description and the sign of its rate.
  std::int32_t add = add_line(v, line("add", "2", "-3", nullptr, " New pit "));
  EXPECT_EQ(sql(fmt::format("SELECT description, unit, qty_s, rate_s, mode, sort FROM variation_items "
                            "WHERE variation_id = {} ORDER BY sort", v)),
            "Excavation||125000|70000|omit|1\nNew pit|m3|20000|-30000|add|2");

  std::int32_t other_project = add_contract_project("P2");
  std::int32_t foreign = add_item(other_project, add_bill(other_project, "1"), {.ref = "X"});
  std::int32_t gone = add_item(project, bill, {.ref = "G"});
  sql(fmt::format("UPDATE boq_items SET deleted_at = 'now' WHERE id = {}", gone));
  struct Case {
    Json line;
    const char* message;
  };
  // Modes are case-sensitive, so "Add" is refused. The last case is a readable number, but 1e20 is
  // beyond the 64-bit limit of about 9.2e18 even before scaling, so it is refused and does not
  // wrap round.
  const Case cases[] = {
      {line("Add", "1", "1"), "A line adds work, omits work, or changes a rate."},
      {line("omit", "1", "1"), "Omissions and rate changes refer to an existing BOQ item."},
      {line("rate", "1", "1", foreign), "BOQ item not found."},
      {line("rate", "1", "1", gone), "Not found."},
      // An addition's related item is held to the same rule: it decides the bill at approval.
      {line("add", "1", "1", foreign), "BOQ item not found."},
      {line("add", "1", "1", nullptr, " "), "Describe the added work."},
      {line("add", "x", "1"), "Quantity must be a number."},
      {line("add", "1", "1e20"), "value 100000000000000000000 does not fit in a 64-bit scaled integer"},
  };
  for (const Case& c : cases) {
    const std::int32_t before = version(project);
    EXPECT_EQ(write_error("save_vo_line", project, {{"variationId", v}, {"line", c.line}})["message"], c.message)
        << c.line.dump();
    EXPECT_EQ(version(project), before);
  }

  // Another variation's line id is refused and nothing changes.
  std::int32_t w = save_header("VO-2");
  Json foreign_line = line("add", "9", "9");
  // The line is valid apart from this id, which belongs to VO-1. Without the owner check, a save
  // through VO-2 would overwrite VO-1's quantity of 2.
  foreign_line["id"] = add;
  const std::int32_t before = version(project);
  Json refused = write_error("save_vo_line", project, {{"variationId", w}, {"line", foreign_line}});
  EXPECT_EQ(refused["kind"], "notFound");
  EXPECT_EQ(refused["message"], "Line not found.");
  EXPECT_EQ(version(project), before);
  EXPECT_EQ(sql(fmt::format("SELECT qty_s FROM variation_items WHERE id = {}", add)), "20000");

  // Deleting lines: the next line starts at sort 1 again.
  write("delete_vo_line", project, {{"id", omit}});
  write("delete_vo_line", project, {{"id", add}});
  EXPECT_EQ(write_error("delete_vo_line", project, {{"id", add}})["message"], "Line not found.");
  add_line(v, line("add", "1", "1"));
  // The query has no filter on deleted rows and still finds a single line, so deleted lines leave
  // the table and the next sort is worked out from those that remain.
  EXPECT_EQ(sql(fmt::format("SELECT sort FROM variation_items WHERE variation_id = {}", v)), "1");
}

TEST_F(VariationsTest, ApprovalMakesItemsInTheVariationsBill) {
  std::int32_t v = save_header("VO-001");
  // −5 × 120 = −600 and 3 × (150 − 120) = 90, so submitting records −510.00, stored as −51000
  // cents.
  add_line(v, line("omit", "5", "0", item, "Pits"));
  add_line(v, line("rate", "3", "150", item));
  transition(v, "submit");
  EXPECT_EQ(sql(fmt::format("SELECT status, submitted_amount_c FROM variations WHERE id = {}", v)), "pending|-51000");
  transition(v, "approve", "2025-02-01");

  Json row = listed(v);
  EXPECT_EQ(row["status"], "approved");
  EXPECT_EQ(row["approvedDate"], "2025-02-01");
  EXPECT_EQ(row["integrated"], true);
  EXPECT_EQ(sql("SELECT no, name, kind, sort FROM bills WHERE kind = 'vo'"), "VO|Variations|vo|1");
  // Each line becomes one item. The omission is a negative quantity at the item's rate, −5 × 120;
  // the rate change is its quantity at the difference in rate, 3 × 30. The BOQ therefore moves by
  // the same −510.00 as the variation. Refs number the lines and sorts step by 10.
  EXPECT_EQ(sql(fmt::format("SELECT section, ref, description, unit, qty_s, rate_s, sort, variation_id = {} "
                            "FROM boq_items WHERE variation_id IS NOT NULL ORDER BY sort", v)),
            "VO-001|VO-001.1|Omit: Pits||-50000|1200000|0|1\n"
            "VO-001|VO-001.2|Rate change: Work||30000|300000|10|1");
  EXPECT_EQ(sql(fmt::format("SELECT COUNT(*) FROM variation_items WHERE variation_id = {} AND created_item_id "
                            "IS NOT NULL", v)),
            "2");

  // Locked while approved.
  EXPECT_EQ(write_error("save_vo_line", project, {{"variationId", v}, {"line", line("Bad", "1", "1")}})["message"],
            "An approved variation is locked. Reopen it to change it.");
  std::int32_t first_line = std::stoi(sql(fmt::format("SELECT MIN(id) FROM variation_items WHERE variation_id = {}", v)));
  EXPECT_EQ(write_error("delete_vo_line", project, {{"id", first_line}})["message"], "An approved variation is locked.");

  // A second approval reuses the bill and continues its sorts.
  std::int32_t w = save_header("VO-002");
  add_line(w, line("add", "1", "10"));
  transition(w, "submit");
  transition(w, "approve");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM bills WHERE kind = 'vo'"), "1");
  // Sorts 0 and 10 are taken by the items of VO-001, so this one gets 20.
  EXPECT_EQ(sql(fmt::format("SELECT ref, sort FROM boq_items WHERE variation_id = {}", w)), "VO-002.1|20");
  EXPECT_EQ(sql(fmt::format("SELECT approved_date = date('now', 'localtime') FROM variations WHERE id = {}", w)), "1");
}

TEST_F(VariationsTest, AnApprovedVariationKeepsTheRatesItWasApprovedAt) {
  // Omit 1 of the item at 120, change the rate of 2 to 130.
  std::int32_t v = save_header("VO-1");
  add_line(v, line("omit", "1", "0", item));
  add_line(v, line("rate", "2", "130", item));
  transition(v, "submit");
  transition(v, "approve", "2025-02-01");
  // −1 × 120 + 2 × (130 − 120) = −100.00.
  EXPECT_EQ(listed(v)["amount"], "-100.00");
  // Raises the item's rate after approval. Valued at 150 the variation would be worth −190.00, so
  // the unchanged −100.00 below shows that the approved rate is the one in use.
  BoqTest::edit(project, Json::array({Json{{"itemId", item}, {"field", "rate"}, {"value", "150"}}}));
  // The register and the lines agree with the BOQ items approval made: -1 @ 120 and 2 @ 10.
  EXPECT_EQ(listed(v)["amount"], "-100.00");
  const Json lines = ok("get_variation", {{"id", v}})["lines"];
  EXPECT_EQ(lines[0]["originalRate"], "120");
  EXPECT_EQ(lines[0]["amount"], "-120.00");
  EXPECT_EQ(lines[1]["amount"], "20.00");
  EXPECT_EQ(sql(fmt::format("SELECT qty_s, rate_s FROM boq_items WHERE variation_id = {} ORDER BY sort", v)),
            "-10000|1200000\n20000|100000");
  // Reopened, it values its lines at the rate of today again.
  transition(v, "reopen");
  // −1 × 150 + 2 × (130 − 150) = −190.00.
  EXPECT_EQ(listed(v)["amount"], "-190.00");
}

TEST_F(VariationsTest, TheItemsAnApprovedVariationMadeKeepItsFiguresUntilItIsReopened) {
  // Add 3 × 14,250.75, omit 20 of the item at 134.25: 40,067.25.
  sql(fmt::format("UPDATE boq_items SET rate_s = 1342500 WHERE id = {}", item));
  std::int32_t v = save_header("VO-001");
  // 3 × 14,250.75 = 42,752.25, less 20 × 134.25 = 2,685.00 for the omission, leaves 40,067.25.
  add_line(v, line("add", "3", "14250.75"));
  add_line(v, line("omit", "20", "0", item));
  transition(v, "submit");
  transition(v, "approve", "2025-02-01");
  EXPECT_EQ(listed(v)["amount"], "40067.25");
  const std::int32_t made = std::stoi(sql("SELECT id FROM boq_items WHERE ref = 'VO-001.1'"));
  // Taken before the refused edits and compared after them, to show that quantity, rate and
  // deletion mark are unchanged on both items.
  const std::string kept = sql(fmt::format("SELECT qty_s, rate_s, deleted_at FROM boq_items WHERE variation_id = {}", v));
  const std::string refusal =
      "BOQ item VO-001.1 was made by the approved variation VO-001: it keeps the approved figures until the "
      "variation is reopened.";
  // Either figure alone would make the BOQ differ from the amount the register shows, so both are
  // refused, as is deleting the item.
  for (const char* field : {"rate", "qty"}) {
    EXPECT_EQ(BoqTest::edit_error(project, Json::array({Json{{"itemId", made}, {"field", field}, {"value", "15000"}}}))
                  ["message"],
              refusal)
        << field;
  }
  EXPECT_EQ(write_error("delete_boq_items", project, {{"projectId", project}, {"ids", {made}}})["message"], refusal);
  EXPECT_EQ(sql(fmt::format("SELECT qty_s, rate_s, deleted_at FROM boq_items WHERE variation_id = {}", v)), kept);
  // Its texts may still be worded.
  BoqTest::edit(project, Json::array({Json{{"itemId", made}, {"field", "description"}, {"value", "Stair"}}}));
  // Reopened, the variation takes its items back.
  transition(v, "reopen");
  // Reopening marks the item as deleted and keeps its row, hence the filter on deleted_at.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM boq_items WHERE ref = 'VO-001.1' AND deleted_at IS NULL"), "0");
}

TEST_F(VariationsTest, SameBillIntegrationFollowsTheChangedItem) {
  std::int32_t other_bill = add_bill_of(project, "2", "Superstructure", "measured", 1);
  std::int32_t v = save_header("VO-7", {{"integration", "same"}, {"billId", other_bill}});
  // An omission goes into its item's own bill, right after it at 20 + 1 = 21, whatever bill the
  // header names. The addition names no item, so it goes into the header's bill, which is still
  // empty, at sort 0.
  add_line(v, line("omit", "1", "0", item));
  add_line(v, line("add", "2", "5"));
  transition(v, "submit");
  transition(v, "approve");
  EXPECT_EQ(sql(fmt::format("SELECT bill_id = {}, sort FROM boq_items WHERE ref = 'VO-7.1'", bill)), "1|21");
  EXPECT_EQ(sql(fmt::format("SELECT bill_id = {}, sort FROM boq_items WHERE ref = 'VO-7.2'", other_bill)), "1|0");

  // Without a bill for added work, or with that bill deleted since, nothing is made.
  std::int32_t w = save_header("VO-8", {{"integration", "same"}});
  add_line(w, line("add", "1", "1"));
  transition(w, "submit");
  std::int32_t before = version(project);
  EXPECT_EQ(transition_error(w, "approve")["message"], "Choose the bill for added work (integration in the same bill).");
  EXPECT_EQ(version(project), before);
  std::int32_t x = save_header("VO-9", {{"integration", "same"}, {"billId", other_bill}});
  // This line needs no bill from the header, but the addition after it does. The count of 0 at the
  // end shows that a failed approval leaves no item behind, not even for the line that could be
  // placed.
  add_line(x, line("omit", "1", "0", item));
  add_line(x, line("add", "1", "1"));
  transition(x, "submit");
  // The bill was valid when the header was saved, so approval has to look it up again.
  sql(fmt::format("UPDATE bills SET deleted_at = 'now' WHERE id = {}", other_bill));
  before = version(project);
  EXPECT_EQ(transition_error(x, "approve")["message"], "Bill not found.");
  EXPECT_EQ(version(project), before);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM boq_items WHERE ref LIKE 'VO-8%' OR ref LIKE 'VO-9%'"), "0");
  EXPECT_EQ(listed(x)["status"], "pending");
}

TEST_F(VariationsTest, TransitionsRefuseWrongPairsBadDatesAndClaimedReopens) {
  std::int32_t v = save_header("VO-1");
  struct Case {
    const char* action;
    Json on;
    const char* message;
  };
  // Action names are case-sensitive. The last case has both a bad date and no lines and is
  // answered about the date, so that check comes first; 30 February has the right shape but is no
  // real day.
  const Case cases[] = {
      {"approve", nullptr, "Cannot approve a variation that is draft."},
      {"withdraw", nullptr, "Cannot withdraw a variation that is draft."},
      {"Approve", nullptr, "Cannot Approve a variation that is draft."},
      {"submit", nullptr, "Add at least one line before submitting."},
      {"submit", "2024-02-30", "Date must be a date (YYYY-MM-DD)."},
  };
  for (const Case& c : cases) {
    const std::int32_t before = version(project);
    EXPECT_EQ(transition_error(v, c.action, c.on)["message"], c.message) << c.action;
    EXPECT_EQ(version(project), before);
  }
  add_line(v, line("add", "1", "100"));
  // A blank date counts as none.
  transition(v, "submit", " ");
  EXPECT_EQ(transition_error(v, "delete")["message"], "Cannot delete a variation that is pending.");
  transition(v, "approve", "2025-03-01");
  EXPECT_EQ(sql("SELECT action, before, after FROM audit_events ORDER BY id DESC LIMIT 1"),
            R"(approve|{"status":"pending"}|{"date":"2025-03-01"})");
  std::int32_t created = std::stoi(sql(fmt::format("SELECT id FROM boq_items WHERE variation_id = {}", v)));

  // A quantity in a deleted application does not count; one in a live application does.
  std::int32_t deleted = add_period(project, 1, "certified", "2025-03-31", true);
  set_period_qty(deleted, created, 0, 10000);
  // It can share number 1 with the deleted application. Here the quantity is submitted, not
  // approved, and the application is still a draft; that is enough to block reopening.
  std::int32_t live = add_period(project, 1, "draft", "2025-04-30");
  set_period_qty(live, created, 10000, 0);
  EXPECT_EQ(transition_error(v, "reopen")["message"],
            "This variation has been claimed in a payment application and cannot be reopened. Raise a new "
            "variation to adjust it.");
  EXPECT_EQ(sql(fmt::format("SELECT deleted_at IS NULL FROM boq_items WHERE id = {}", created)), "1");
  // The row stays with zeros in it, so it is a quantity other than zero that blocks reopening, not
  // the presence of a row.
  sql(fmt::format("UPDATE period_quantities SET sub_qty_s = 0 WHERE period_id = {}", live));
  transition(v, "reopen");
  EXPECT_EQ(sql(fmt::format("SELECT status, approved_date FROM variations WHERE id = {}", v)), "pending|NULL");
  EXPECT_EQ(sql(fmt::format("SELECT deleted_at IS NOT NULL FROM boq_items WHERE id = {}", created)), "1");
  EXPECT_EQ(listed(v)["integrated"], false);

  // Approving again makes new items with the same references.
  transition(v, "approve");
  // The first VO-1.1 is still in the table, marked deleted; without the filter two rows would come
  // back.
  EXPECT_EQ(sql(fmt::format("SELECT ref FROM boq_items WHERE variation_id = {} AND deleted_at IS NULL", v)),
            "VO-1.1");
}

}  // namespace
}  // namespace kv::testing
