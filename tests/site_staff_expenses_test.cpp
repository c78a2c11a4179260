// Positions, staff and attendance; expenses and cost categories; through the
// dispatcher against a small workspace.
#include <fmt/format.h>

#include "support/site_fixture.hpp"

namespace kv::testing {
namespace {

class Attendance : public SiteTest {
 protected:
  // A valid position by default; a test overrides just the fields it is about, and any key in
  // changes replaces the default.
  static Json position(const std::string& rate, const Json& changes = Json::object()) {
    Json p = {{"title", "Foreman"}, {"unit", "day"}, {"rate", rate}, {"itemId", nullptr}};
    for (const auto& [key, value] : changes.items()) p[key] = value;
    return p;
  }
  static Json member(std::int32_t position_id, const Json& changes = Json::object()) {
    // The ID number is padded with spaces so that the listing can show it trimmed.
    Json s = {{"name", "Ali"}, {"idNo", " 12 "}, {"positionId", position_id}, {"start", nullptr}, {"end", nullptr}};
    for (const auto& [key, value] : changes.items()) s[key] = value;
    return s;
  }
  static Json cell(std::int32_t staff, const std::string& date, const std::string& units) {
    return Json{{"staffId", staff}, {"date", date}, {"units", units}};
  }
  // All edits travel in one call, so they are stored or refused together.
  Json set(const Json& edits) { return change("set_attendance", project, {{"edits", edits}}); }
  // Returns only the message of a call that is expected to fail.
  std::string set_error(const Json& edits) {
    return change_error("set_attendance", project, {{"edits", edits}})["message"].get<std::string>();
  }
  Json month(const std::string& m) { return ok("attendance_month", {{"projectId", project}, {"month", m}}); }
};

TEST_F(Attendance, TheMonthValuesUnitsAtTheRateOfEachMembersPosition) {
  std::int32_t foreman = save("save_position", "position", position("250.5"));
  std::int32_t mason = save("save_position", "position", position("100", {{"title", "Mason"}}));
  // The rate is small enough for the moment of rounding to change the result.
  std::int32_t tiny = save("save_position", "position", position("0.005", {{"title", "Boy"}}));
  // Nobody holds this position: it must be listed but have no entry among the values.
  save("save_position", "position", position("1", {{"title", "Idle"}}));
  std::int32_t ali = save("save_staff", "staff", member(foreman));
  std::int32_t bo = save("save_staff", "staff", member(mason, {{"name", "Bo"}}));
  std::int32_t cy = save("save_staff", "staff", member(mason, {{"name", "Cy"}}));
  std::int32_t di = save("save_staff", "staff", member(tiny, {{"name", "Di"}}));
  // Ali's entries on 31 January and 1 March lie just outside the month, while Bo's on 29 February
  // is the last day of a leap-year month. Cy's date is written without its leading zero and is
  // stored in full form.
  EXPECT_EQ(set({cell(ali, "2024-02-01", "3"), cell(bo, "2024-02-29", "1.5"), cell(cy, "2024-2-10", "2.25"),
                 cell(di, "2024-02-01", "1"), cell(di, "2024-02-02", "1"), cell(di, "2024-02-03", "1"),
                 cell(ali, "2024-03-01", "9"), cell(ali, "2024-01-31", "9")}),
            Json(nullptr));
  Json m = month("2024-02");
  EXPECT_EQ(m["units"][std::to_string(ali)], (Json{{"2024-02-01", "3"}}));
  EXPECT_EQ(m["units"][std::to_string(cy)], (Json{{"2024-02-10", "2.25"}}));
  // The foreman's 3 x 250.5 gives 751.50. Bo and Cy share a position, so (1.5 + 2.25) x 100 gives
  // 375.00. Di's three days at 0.005 make 0.015, shown as 0.02; rounding day by day would have
  // given 0.03.
  EXPECT_EQ(m["values"], (Json{{std::to_string(foreman), "751.50"}, {std::to_string(mason), "375.00"},
                               {std::to_string(tiny), "0.02"}}));  // only the month's sum is rounded
  ASSERT_EQ(m["positions"].size(), 4u);
  // Boy was saved third and is listed first, so positions do not come in the order of entry.
  EXPECT_EQ(m["positions"][0], (Json{{"id", tiny}, {"title", "Boy"}, {"unit", "day"}, {"rate", "0.005"}, {"itemId", nullptr}}));
  EXPECT_EQ(m["staff"][0], (Json{{"id", ali}, {"name", "Ali"}, {"idNo", "12"}, {"positionId", foreman},
                                 {"start", nullptr}, {"end", nullptr}}));
  // A month without attendance answers an empty object, not null.
  EXPECT_EQ(month("2024-12")["units"], Json::object());

  // A removed member no longer counts; its rows stay.
  ok("delete_staff", {{"id", ali}, {"version", version(project)}});
  // Ali was the only foreman, so without him the position drops out of the values altogether.
  EXPECT_FALSE(month("2024-02")["values"].contains(std::to_string(foreman)));
  EXPECT_EQ(sql(fmt::format("SELECT count(*) FROM attendance WHERE staff_id = {}", ali)), "3");
  // Removing a member leaves no staff event under any action other than save.
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events WHERE entity = 'staff' AND action != 'save'"), "0");
  EXPECT_EQ(error("delete_staff", {{"id", ali}, {"version", version(project)}})["message"], "Record not found.");
  // A full date is refused as well: the argument has to be a year and a month.
  for (const char* bad : {"2024-13", "2024-02-15", ""}) {
    EXPECT_EQ(error("attendance_month", {{"projectId", project}, {"month", bad}})["message"],
              "Month must be a date (YYYY-MM-DD).");
  }
}

TEST_F(Attendance, CellsAreCheckedEditByEditAndAFailingCallKeepsNothing) {
  std::int32_t pos = save("save_position", "position", position("1"));
  std::int32_t ali = save("save_staff", "staff", member(pos));
  // A member of the other project, under a position of that project, for the foreign-id case
  // below.
  std::int32_t theirs = save("save_staff", "staff",
                             member(save("save_position", "position", position("1"), other)), other);
  set({cell(ali, "2024-02-01", "0.33335"), cell(ali, "2024-02-02", "31"), cell(ali, "2024-02-03", "0"),
       cell(ali, "2024-02-04", "5"), cell(ali, "2024-02-04", "4"), cell(ali, "2024-02-05", " ")});
  // Units are stored times 10000 and rounded: 0.33335 becomes 3333.5 and then 3334. The limit of
  // 31 is itself allowed. "0" is stored as a row, whereas a blank cell leaves none. For 4 February
  // the call holds two edits, and the later one, 4, wins.
  EXPECT_EQ(sql(fmt::format("SELECT group_concat(date || '=' || units_s, ' ') FROM attendance WHERE staff_id = {}", ali)),
            "2024-02-01=3334 2024-02-02=310000 2024-02-03=0 2024-02-04=40000");
  set(Json::array({cell(ali, "2024-02-03", "")}));
  // Clearing a cell deletes its row, which keeps "not entered" apart from an entered 0.
  EXPECT_EQ(sql("SELECT count(*) FROM attendance WHERE date = '2024-02-03'"), "0");
  // One event covers the whole call: it has no entity id and records the number of cells.
  EXPECT_EQ(last_audit(), "attendance|NULL|edit|{\"cells\":1}");

  struct Case {
    Json edit;
    std::string message;
  };
  // 31.0001 is the smallest step above the limit at four decimals. A member of another project and
  // an id that does not exist get different messages.
  const Case cases[] = {
      {cell(ali, "2024-02-09", "31.0001"), "Units must be between 0 and 31."},
      {cell(ali, "2024-02-09", "-0.5"), "Units must be between 0 and 31."},
      {cell(ali, "2024-02-09", "abc"), "Units must be a number."},
      {cell(ali, "2024/02/09", "1"), "Date must be a date (YYYY-MM-DD)."},
      {cell(theirs, "2024-02-09", "1"), "Staff member not found."},
      {cell(999, "2024-02-09", "1"), "Record not found."},
  };
  std::int32_t v = version(project);
  for (const Case& c : cases) {
    // A valid edit goes first in each call, so the bad one fails after a change that would have to
    // be undone.
    EXPECT_EQ(set_error({cell(ali, "2024-02-01", "7"), c.edit}), c.message) << c.edit.dump();
  }
  EXPECT_EQ(version(project), v);
  // Still the 0.33335 from the start and not the 7 that each refused call tried to write.
  EXPECT_EQ(sql("SELECT units_s FROM attendance WHERE date = '2024-02-01'"), "3334");
  set(Json::array());
  // An empty list of edits is accepted and still leaves an audit event, with 0 cells.
  EXPECT_EQ(last_audit(), "attendance|NULL|edit|{\"cells\":0}");
}

TEST_F(Attendance, PositionsAndStaffAreCheckedBeforeTheirWrite) {
  std::int32_t theirs = save("save_position", "position", position("1"), other);
  struct Case {
    Json position;
    std::string message;
  };
  // The first case has two faults and must name the title. Units are matched exactly, so neither
  // "Day" nor "days" passes.
  const Case positions[] = {
      {position("1", {{"title", " "}, {"unit", "x"}}), "Position title is required."},
      {position("1", {{"unit", "Day"}}), "Unit must be day, week or month."},
      {position("1", {{"unit", "days"}}), "Unit must be day, week or month."},
      {position("1", {{"itemId", foreign_item}}), "BOQ item not found."},
      {position("x"), "Rate must be a number."},
      {position("1", {{"id", theirs}}), "Position not found."},
  };
  for (const Case& c : positions) EXPECT_EQ(save_error("save_position", "position", c.position), c.message);
  std::int32_t p = save("save_position", "position", position(" 1,500 ", {{"title", " Mason "}, {"itemId", item}}));
  // The title is trimmed and the rate loses its spaces and comma: 1500 x 10000 = 15000000.
  EXPECT_EQ(sql(fmt::format("SELECT title, rate_s, item_id FROM positions WHERE id = {}", p)),
            fmt::format("Mason|15000000|{}", item));
  // The audit image keeps the request as received, with the spaces and the comma that the table no
  // longer has.
  EXPECT_EQ(last_audit(), fmt::format("position|{}|save|{{\"id\":null,\"itemId\":{},\"rate\":\" 1,500 \",\"title\":"
                                      "\" Mason \",\"unit\":\"day\"}}", p, item));

  // Removed before the cases run, so that editing a deleted member can be tried with otherwise
  // valid fields.
  std::int32_t removed = save("save_staff", "staff", member(p));
  ok("delete_staff", {{"id", removed}, {"version", version(project)}});
  // The same struct serves again; its position field holds a staff member here.
  const Case staff[] = {
      {member(p, {{"name", "  "}}), "Name is required."},
      {member(theirs), "Position not found."},
      {member(999), "Record not found."},
      {member(p, {{"start", "2024/01/05"}}), "Start must be a date (YYYY-MM-DD)."},
      {member(p, {{"end", "x"}}), "End must be a date (YYYY-MM-DD)."},
      {member(p, {{"id", removed}}), "Record not found."},
  };
  for (const Case& c : staff) EXPECT_EQ(save_error("save_staff", "staff", c.position), c.message);
  // The end lies before the start and is still stored: each date is checked for its form, not
  // against the other.
  std::int32_t s = save("save_staff", "staff", member(p, {{"name", " Di "}, {"start", "2024-5-1"}, {"end", "2024-01-01"}}));
  // The column name end is quoted because END is an SQL keyword.
  EXPECT_EQ(sql(fmt::format("SELECT name, start, \"end\" FROM staff WHERE id = {}", s)), "Di|2024-05-01|2024-01-01");
  EXPECT_EQ(last_audit(), fmt::format("staff|{}|save|{{\"name\":\" Di \"}}", s));
}

class Expenses : public SiteTest {
 protected:
  // A valid expense by default, with the description padded to show trimming. Budget and remaining
  // may be null; the actual amount is given as text.
  static Json expense(const Json& changes = Json::object()) {
    Json e = {{"itemId", nullptr},   {"costCategory", "material"}, {"description", " Cement "}, {"vendor", "V"},
              {"docRef", "INV-1"},   {"date", "2024-03-05"},       {"budget", nullptr},         {"actual", "0"},
              {"remaining", nullptr}, {"status", "approved"}};
    for (const auto& [key, value] : changes.items()) e[key] = value;
    return e;
  }
};

TEST_F(Expenses, AmountsAreStoredInHundredthsAndListedWithTwoDecimals) {
  struct Case {
    Json changes;
    std::string actual, budget, remaining;
  };
  // Amounts round to two decimals with halves away from zero, so 0.005 gives 0.01 and -0.005 gives
  // -0.01. A blank remaining amount is null, but a budget of "0" is a real 0.00. A blank actual
  // amount becomes 0.00 instead of null.
  const Case cases[] = {
      {{{"actual", "12,5"}}, "125.00", "null", "null"},
      {{{"actual", "0.005"}, {"budget", "0"}, {"remaining", " "}}, "0.01", "\"0.00\"", "null"},
      {{{"actual", "-0.005"}, {"budget", "1e3"}, {"remaining", "-2"}}, "-0.01", "\"1000.00\"", "\"-2.00\""},
      {{{"actual", ""}}, "0.00", "null", "null"},
  };
  for (const Case& c : cases) {
    // Emptied for each case, so the list holds exactly the expense just saved.
    sql("DELETE FROM expenses");
    Json changes = c.changes;
    changes["date"] = "2024-3-5";
    std::int32_t id = save("save_expense", "expense", expense(changes));
    Json listed = ok("list_expenses", {{"projectId", project}});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], id);
    EXPECT_EQ(listed[0]["actual"], c.actual);
    // Comparing the dumped JSON tells a null from a text, since texts keep their quotes.
    EXPECT_EQ(listed[0]["budget"].dump(), c.budget);
    EXPECT_EQ(listed[0]["remaining"].dump(), c.remaining);
    EXPECT_EQ(listed[0]["date"], "2024-03-05");
    EXPECT_EQ(listed[0]["description"], "Cement");
  }
  // The loop leaves a single row, that of the last case, whose blank actual amount appears
  // unchanged in the audit image.
  std::int32_t last = std::stoi(sql("SELECT id FROM expenses"));
  EXPECT_EQ(last_audit(), fmt::format("expense|{}|save|{{\"actual\":\"\",\"budget\":null,\"costCategory\":\"material\","
                                      "\"date\":\"2024-3-5\",\"description\":\" Cement \",\"docRef\":\"INV-1\",\"id\":null,"
                                      "\"itemId\":null,\"remaining\":null,\"status\":\"approved\",\"vendor\":\"V\"}}", last));
  // Listed by date, then entry.
  std::int32_t later = save("save_expense", "expense", expense({{"date", "2024-04-01"}}));
  // Saved last but dated 2024-03-05, so it belongs after the loop's expense of the same day and
  // before the one in April.
  std::int32_t same = save("save_expense", "expense", expense());
  Json listed = ok("list_expenses", {{"projectId", project}});
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[1]["id"], same);
  EXPECT_EQ(listed[2]["id"], later);
  ok("delete_expense", {{"id", later}, {"version", version(project)}});
  // A deletion is logged without an image of the record.
  EXPECT_EQ(last_audit(), fmt::format("expense|{}|delete|NULL", later));
  EXPECT_EQ(error("delete_expense", {{"id", later}, {"version", version(project)}})["message"], "Record not found.");
}

TEST_F(Expenses, ARefusedExpenseNamesItsFirstFault) {
  std::int32_t theirs = save("save_expense", "expense", expense(), other);
  struct Case {
    Json changes;
    std::string message;
  };
  // The BOQ item is checked before the category, and the category before the status. Both texts
  // must match exactly, including case and spaces. The foreign id comes with valid fields, so the
  // record itself is what gets refused.
  const Case cases[] = {
      {{{"itemId", foreign_item}, {"costCategory", "x"}}, "BOQ item not found."},
      {{{"costCategory", "Labour"}, {"status", "x"}}, "Unknown cost category."},
      {{{"costCategory", "labour "}}, "Unknown cost category."},
      {{{"status", "Approved"}}, "Unknown status."},
      {{{"status", " paid"}}, "Unknown status."},
      {{{"date", "2024-02-30"}}, "Date must be a date (YYYY-MM-DD)."},
      {{{"actual", "x"}}, "Actual must be a number."},
      {{{"budget", "x"}}, "Budget must be a number."},
      {{{"remaining", "x"}}, "Remaining must be a number."},
      {{{"actual", "1e20"}}, "value 100000000000000000000 does not fit in a 64-bit scaled integer"},
      {{{"id", theirs}}, "Expense not found."},
  };
  std::int32_t v = version(project);
  for (const Case& c : cases) EXPECT_EQ(save_error("save_expense", "expense", expense(c.changes)), c.message);
  // None of the refused saves may raise the version.
  EXPECT_EQ(version(project), v);
}

TEST_F(Expenses, CostCategoriesNeedReadAccessToExpenses) {
  Json five = ok("cost_categories", {{"projectId", project}});
  // A project without categories of its own in the table still gets five.
  ASSERT_EQ(five.size(), 5u);
  EXPECT_EQ(five[0], (Json{{"key", "labour"}, {"name", "Labour"}}));
  EXPECT_EQ(five[4]["key"], "other");
  // Inserted directly for this project: it must come first here and must not appear in the other
  // project, which keeps its five.
  sql(fmt::format("INSERT INTO cost_categories (project_id, key, name) VALUES ({}, 'prelims', 'Preliminaries')", project));
  EXPECT_EQ(ok("cost_categories", {{"projectId", project}})[0]["key"], "prelims");
  EXPECT_EQ(ok("cost_categories", {{"projectId", other}}).size(), 5u);
  // The new key has to be accepted as the category of an expense as well, not just listed.
  save("save_expense", "expense", expense({{"costCategory", "prelims"}}));

  sign_in(add_member("est", project));  // estimators have no access to expenses
  EXPECT_EQ(error("cost_categories", {{"projectId", project}})["kind"], "forbidden");
}

}  // namespace
}  // namespace kv::testing
