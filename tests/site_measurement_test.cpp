// Inspection requests, measurement sheets and the measured quantity per item,
// through the dispatcher against a small workspace.
#include <fmt/format.h>

#include <functional>
#include <map>

#include "repo/site/measured_qty.hpp"
#include "support/site_fixture.hpp"

namespace kv::testing {
namespace {

using Site = SiteTest;

TEST_F(Site, ARequestIsStoredInItsNormalFormAndListedByDateThenNumber) {
  std::int32_t v = version(project);
  Json id = change("save_ir", project,
                   {{"ir", ir({{"no", " IR-002 "}, {"itemId", item}, {"qty", "1,250.5"}, {"status", "approved"},
                               {"date", " 2024-3-5 "}})}});
  EXPECT_TRUE(id.is_number());
  EXPECT_EQ(version(project), v + 1);
  // Saved second but listed first: it shares its date with IR-002 and has the lower number. A
  // blank quantity is stored as 0, and an approval date is kept even though the status is
  // submitted.
  save("save_ir", "ir", ir({{"no", "IR-001"}, {"qty", ""}, {"date", "2024-03-05"}, {"approvedDate", "2024-4-1"}}));
  save("save_ir", "ir", ir({{"no", "IR-000"}, {"date", "2024-03-06"}}));
  Json list = ok("list_irs", {{"projectId", project}});
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (Json{{"id", list[0]["id"]}, {"no", "IR-001"}, {"itemId", nullptr}, {"location", "Block A"},
                           {"qty", "0"}, {"status", "submitted"}, {"date", "2024-03-05"},
                           {"approvedDate", "2024-04-01"}, {"remarks", ""}}));
  EXPECT_EQ(list[1]["id"], id);
  EXPECT_EQ(list[1]["qty"], "1250.5");
  EXPECT_EQ(list[1]["date"], "2024-03-05");
  EXPECT_EQ(list[1]["approvedDate"], "2024-03-05");  // approved without a date takes its date
  EXPECT_EQ(list[2]["no"], "IR-000");
  // The audit image is the request as received, keys in alphabetical order.
  EXPECT_EQ(sql(fmt::format("SELECT after FROM audit_events WHERE entity_id = {} AND entity = 'inspection_request'",
                            id.get<int>())),
            fmt::format("{{\"approvedDate\":null,\"date\":\" 2024-3-5 \",\"id\":null,\"itemId\":{},\"location\":"
                        "\"Block A\",\"no\":\" IR-002 \",\"qty\":\"1,250.5\",\"remarks\":\"\",\"status\":\"approved\"}}",
                        item));
}

TEST_F(Site, ARefusedRequestNamesItsFirstFaultAndWritesNothing) {
  // A BOQ item marked as deleted must be refused just like one of another project.
  std::int32_t deleted = add_item(project, bill, {.ref = "D"});
  sql(fmt::format("UPDATE boq_items SET deleted_at = 'x' WHERE id = {}", deleted));
  struct Case {
    Json changes;
    std::string message;
  };
  // Cases with two faults fix the order of the checks: number before status, and BOQ item before
  // date. Status is matched exactly, including case. 2024-02-30 has the right form but is no real
  // day. 1e20 does parse as a number and fails only when it is scaled for storage, hence the
  // different message.
  const Case cases[] = {
      {{{"no", "  "}}, "IR number is required."},
      {{{"status", "Approved"}}, "Status must be submitted, approved or rejected."},
      {{{"status", " approved"}, {"no", ""}}, "IR number is required."},
      {{{"itemId", foreign_item}}, "BOQ item not found."},
      {{{"itemId", deleted}, {"date", "x"}}, "BOQ item not found."},
      {{{"date", "2024-02-30"}}, "IR date must be a date (YYYY-MM-DD)."},
      {{{"date", ""}}, "IR date must be a date (YYYY-MM-DD)."},
      {{{"approvedDate", "2024/03/05"}}, "Approval date must be a date (YYYY-MM-DD)."},
      {{{"qty", "ten"}}, "Quantity must be a number."},
      {{{"qty", "1e20"}}, "value 100000000000000000000 does not fit in a 64-bit scaled integer"},
  };
  std::int32_t v = version(project);
  for (const Case& c : cases) {
    // A stale version with a bad field answers the field.
    EXPECT_EQ(error("save_ir", {{"projectId", project}, {"version", v - 1}, {"ir", ir(c.changes)}})["message"],
              c.message)
        << c.changes.dump();
  }
  EXPECT_EQ(version(project), v);
  // Neither a request nor an audit event may remain from the refused saves.
  EXPECT_EQ(sql("SELECT count(*) FROM inspection_requests"), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events WHERE entity = 'inspection_request'"), "0");
}

TEST_F(Site, EditsAndDeletesFindOnlyLiveRecordsOfTheirProject) {
  // One request in each project, to tell a foreign id from a deleted one in the messages below.
  std::int32_t theirs = save("save_ir", "ir", ir(), other);
  std::int32_t mine = save("save_ir", "ir", ir());
  std::int32_t v = version(project);
  EXPECT_EQ(save_error("save_ir", "ir", ir({{"id", theirs}})), "IR not found.");
  // With valid fields and a live record, the old version is what gets refused, and the answer
  // carries the current version.
  EXPECT_EQ(error("save_ir", {{"projectId", project}, {"version", v - 1}, {"ir", ir({{"id", mine}})}}),
            (Json{{"kind", "conflict"}, {"message", "Someone saved a newer copy of this project."},
                  {"currentVersion", v}}));
  EXPECT_EQ(version(project), v);

  // Both sheets point at the request, so its deletion has to release more than one link.
  std::int32_t s1 = save("save_sheet", "sheet", sheet(item, Json::array(), {{"irId", mine}}));
  std::int32_t s2 = save("save_sheet", "sheet", sheet(item, Json::array(), {{"irId", mine}}));
  EXPECT_EQ(ok("delete_ir", {{"id", mine}, {"version", version(project)}}), Json(nullptr));
  // The sheets outlive their request; only their link to it is cleared.
  EXPECT_EQ(sql(fmt::format("SELECT count(*) FROM measurement_sheets WHERE ir_id IS NULL AND id IN ({}, {})", s1, s2)),
            "2");
  EXPECT_EQ(ok("list_irs", {{"projectId", project}}), Json::array());
  EXPECT_EQ(last_audit(), fmt::format("inspection_request|{}|delete|NULL", mine));
  // A deleted id answers "Record not found." for deleting, editing and linking alike, whereas an
  // id that lives in the other project answers "IR not found."
  EXPECT_EQ(error("delete_ir", {{"id", mine}, {"version", version(project)}})["message"], "Record not found.");
  EXPECT_EQ(save_error("save_ir", "ir", ir({{"id", mine}})), "Record not found.");
  EXPECT_EQ(save_error("save_sheet", "sheet", sheet(item, Json::array(), {{"irId", mine}})), "Record not found.");
  EXPECT_EQ(save_error("save_sheet", "sheet", sheet(item, Json::array(), {{"irId", theirs}})), "IR not found.");

  // The same check for sheets: this one belongs to the other project and cannot be edited through
  // this one.
  std::int32_t sheet_id = save("save_sheet", "sheet", sheet(foreign_item), other);
  EXPECT_EQ(save_error("save_sheet", "sheet", sheet(item, Json::array(), {{"id", sheet_id}})), "Sheet not found.");
  ok("delete_sheet", {{"id", s1}, {"version", version(project)}});
  EXPECT_EQ(error("delete_sheet", {{"id", s1}, {"version", version(project)}})["message"], "Record not found.");
}

TEST_F(Site, ASheetQuantityIsComputedFromItsLines) {
  struct Case {
    Json dims;
    std::string qty;  // or the message
  };
  // A line multiplies its count, dimensions and factor, with blanks taken as 1, but a line with
  // text only in its description or factor gives 0. Each line is rounded to four decimals, halves
  // away from zero, before the sum: 0.001 x 0.05 = 0.00005 gives 0.0001, while two lines of
  // 0.00004 give 0 and not 0.0001. Commas are dropped, so "1,5" is 15 and a lone "," counts as
  // blank. Size is refused at three points: 1e40 is not read as a number, 1e28 x 1e28 overflows
  // the product, and 1e20 fails on storage.
  const Case cases[] = {
      {Json::array(), "0"},
      {{line({{"l", "0.001"}, {"w", "0.05"}})}, "0.0001"},
      {{line({{"n", "-1"}, {"l", "0.001"}, {"w", "0.05"}})}, "-0.0001"},
      {{line({{"l", "0.00004"}}), line({{"l", "0.00004"}})}, "0"},
      {{line({{"l", "1,5"}})}, "15"},
      {{line({{"l", "1,250"}}), line({{"n", " 2 "}})}, "1252"},
      {{line({{"n", ","}})}, "1"},
      {{line({{"desc", "nothing"}, {"factor", "2"}})}, "0"},
      {{line({{"n", "3"}}), line({{"l", "2.5"}, {"factor", "2"}})}, "8"},
      {{line({{"l", "1e3"}})}, "1000"},
      {{line({{"n", "2"}}), line({{"factor", "abc"}})}, "Line 2: \"abc\" is not a number"},
      {{line({{"n", " 1,x "}})}, "Line 1: \" 1,x \" is not a number"},
      {{line({{"n", "1e40"}})}, "Line 1: \"1e40\" is not a number"},
      {{line({{"n", "1e28"}, {"l", "1e28"}})}, "Line 1: the quantity is too large."},
      {{line({{"n", "1e20"}})}, "value 100000000000000000000 does not fit in a 64-bit scaled integer"},
  };
  for (const Case& c : cases) {
    // The version is read again for each case because every successful save raises it.
    Reply r = call("save_sheet", {{"projectId", project}, {"version", version(project)}, {"sheet", sheet(item, c.dims)}});
    if (r.status != Reply::Status::Ok) {
      EXPECT_EQ(r.value["message"], c.qty) << c.dims.dump();
      // A refused case has its message in the qty field, and there is no sheet to look up.
      continue;
    }
    Json listed = ok("list_sheets", {{"projectId", project}});
    Json found;
    // Sheets of earlier cases stay in the list, so the one just saved is found by its id.
    for (const Json& s : listed) if (s["id"] == r.value) found = s;
    EXPECT_EQ(found["qty"], c.qty) << c.dims.dump();
    // The lines come back as they were typed, commas and spaces included; only the quantity is
    // computed.
    EXPECT_EQ(found["dims"], c.dims);
  }
}

TEST_F(Site, ARefusedSheetNamesItsFirstFault) {
  struct Case {
    Json changes;
    std::string message;
  };
  // The order of the checks is number, status, BOQ item, date and then the lines: in the last case
  // the bad date is named although a line is unreadable too. A trailing space is enough to make a
  // status unknown.
  const Case cases[] = {
      {{{"no", " "}, {"status", "x"}}, "Sheet number is required."},
      {{{"status", "Approved"}}, "Unknown status."},
      {{{"status", "draft "}}, "Unknown status."},
      {{{"itemId", foreign_item}, {"date", ""}}, "BOQ item not found."},
      {{{"date", ""}}, "Sheet date must be a date (YYYY-MM-DD)."},
      {{{"date", "2024-13-01"}, {"dims", {line({{"n", "x"}})}}}, "Sheet date must be a date (YYYY-MM-DD)."},
  };
  for (const Case& c : cases) {
    Json in = sheet(item);
    for (const auto& [key, value] : c.changes.items()) in[key] = value;
    // The version is a fixed 0, since these fields are checked before it matters.
    EXPECT_EQ(error("save_sheet", {{"projectId", project}, {"version", 0}, {"sheet", in}})["message"], c.message);
  }
  // A number where a line holds text is a malformed argument.
  Json bad = sheet(item, Json::array({Json{{"desc", ""}, {"n", 1}, {"l", ""}, {"w", ""}, {"h", ""}, {"factor", ""}}}));
  Reply rejected = call("save_sheet", {{"projectId", project}, {"version", version(project)}, {"sheet", bad}});
  // A wrong JSON type is turned down as Rejected, unlike a text that does not parse, which comes
  // back as an error with a message for its line.
  EXPECT_EQ(rejected.status, Reply::Status::Rejected);
  EXPECT_NE(rejected.value.dump().find("expected a string"), std::string::npos) << rejected.value.dump();
  EXPECT_EQ(sql("SELECT count(*) FROM measurement_sheets"), "0");
}

TEST_F(Site, SheetsListByDateThenNumberAndKeepUnreadableLinesOutOfTheList) {
  std::int32_t nine = save("save_sheet", "sheet", sheet(item, Json::array({line({{"n", "2"}})}), {{"no", "9"}, {"date", " 2024-3-5 "}}));
  std::int32_t ten = save("save_sheet", "sheet", sheet(item2, Json::array(), {{"no", " 10 "}, {"status", "approved"}}));
  // The audit image holds the number as received, spaces included, beside the computed quantity.
  EXPECT_EQ(last_audit(), fmt::format("measurement_sheet|{}|create|{{\"no\":\" 10 \",\"qty\":\"0\",\"status\":\"approved\"}}", ten));
  // Written past the dispatcher, since a save would refuse it: this stored line has a description
  // but none of its other fields.
  sql(fmt::format("UPDATE measurement_sheets SET dims = '[{{\"desc\":\"\"}}]' WHERE id = {}", nine));
  Json list = ok("list_sheets", {{"projectId", project}});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], ten);
  // The lines that cannot be read are listed as an empty array, but the quantity stays at the
  // stored 2 because listing does not compute it again.
  EXPECT_EQ(list[1], (Json{{"id", nine}, {"no", "9"}, {"itemId", item}, {"location", ""}, {"dims", Json::array()},
                           {"qty", "2"}, {"status", "draft"}, {"date", "2024-03-05"}, {"irId", nullptr}}));
  // The 99 sent by the caller is ignored; without lines the quantity becomes 0.
  change("save_sheet", project, {{"sheet", sheet(item, Json::array(), {{"id", nine}, {"qty", "99"}})}});
  EXPECT_EQ(last_audit(), fmt::format("measurement_sheet|{}|update|{{\"no\":\"MS-001\",\"qty\":\"0\",\"status\":\"draft\"}}", nine));
}

// Measured quantities straight from the repository: rows made in SQL.
class Measured : public SiteTest {
 public:
  using SiteTest::foreign_item;
  using SiteTest::item;
  using SiteTest::item2;
  using SiteTest::other;

  // Quantities are given times 10000, so 15000 is 1.5. An item id of 0 writes NULL, a project of 0
  // means the test's own, and an approval date is put in quotes unless it is the default NULL.
  std::int32_t add_ir(std::int32_t item_id, std::int64_t qty_s, std::string status, std::string date,
                      std::string approved = "NULL", std::int32_t in = 0) {
    return id_of(sql(fmt::format(
        "INSERT INTO inspection_requests (uuid, project_id, no, item_id, qty_s, status, date, approved_date, "
        "created_at, updated_at) VALUES ('{}', {}, 'IR', {}, {}, '{}', '{}', {}, 'now', 'now') RETURNING id",
        new_ulid(), in ? in : project, item_id ? std::to_string(item_id) : "NULL", qty_s, status, date,
        approved == "NULL" ? approved : "'" + approved + "'")));
  }
  std::int32_t add_sheet(std::int32_t item_id, std::int64_t qty_s, std::string status, std::string date,
                         std::int32_t ir_id = 0, std::int32_t in = 0) {
    // As with requests, zeros stand for defaults: no linked request and the test's own project.
    // The row skips the save command, so its quantity need not match any lines.
    return id_of(sql(fmt::format(
        "INSERT INTO measurement_sheets (uuid, project_id, no, item_id, qty_s, status, date, ir_id, created_at, "
        "updated_at) VALUES ('{}', {}, 'MS', {}, {}, '{}', '{}', {}, 'now', 'now') RETURNING id",
        new_ulid(), in ? in : project, item_id, qty_s, status, date, ir_id ? std::to_string(ir_id) : "NULL")));
  }
  void drop(std::string_view table, std::int32_t id) {
    // Marks the row as deleted and leaves it in the table, which is the state the query has to
    // leave out.
    sql(fmt::format("UPDATE {} SET deleted_at = 'x' WHERE id = {}", table, id));
  }
  // "item=qty" entries in item order.
  std::string measured(std::string_view cutoff) {
    auto conn = workspace_connection(state);
    auto map = measured_qty_by_item(**conn, project, cutoff);
    EXPECT_TRUE(map) << map.error().message;
    // The ordered map gives the text a fixed order whatever order the result comes in. Any item
    // other than the first prints as B, so a foreign item that slipped in would show up and fail
    // the comparison.
    std::map<std::int32_t, std::string> sorted;
    for (const auto& [id, qty] : *map) sorted[id] = decimal_text(qty);
    std::string out;
    for (const auto& [id, qty] : sorted) out += fmt::format("{}{}={}", out.empty() ? "" : " ", id == item ? "A" : "B", qty);
    return out;
  }
};

TEST_F(Measured, CountsApprovedSheetsAndRequestsUpToTheCutOffDay) {
  struct Case {
    std::function<void(Measured&)> make;
    std::string expected;
  };
  // Each case fills empty tables and is measured at 2024-03-31. That day itself still counts; the
  // next one does not.
  const Case cases[] = {
      {[](Measured& t) { t.add_sheet(t.item, 15000, "approved", "2024-03-31"); }, "A=1.5"},
      {[](Measured& t) { t.add_sheet(t.item, 15000, "approved", "2024-04-01"); }, ""},
      {[](Measured& t) {  // a draft sheet after the cut-off, through its request approved before it
         // The sheet's own status and date would leave it out, but its request was approved on 30
         // March. The sheet's 2 is counted, not the request's 9.
         std::int32_t r = t.add_ir(t.item, 90000, "approved", "2024-03-01", "2024-03-30");
         t.add_sheet(t.item, 20000, "draft", "2024-05-01", r);
       }, "A=2"},
      {[](Measured& t) {  // only rejected live sheets: nothing at all
         // A live sheet, even a rejected one, stops the request's own 9 from being counted in its
         // place.
         std::int32_t r = t.add_ir(t.item, 90000, "approved", "2024-03-01");
         t.add_sheet(t.item, 20000, "rejected", "2024-03-01", r);
       }, ""},
      {[](Measured& t) {  // its sheets all deleted: its own quantity
         // Once the sheet is deleted the request has no live sheets, so its own quantity counts
         // again.
         std::int32_t r = t.add_ir(t.item, 90000, "approved", "2024-03-01");
         t.drop("measurement_sheets", t.add_sheet(t.item, 20000, "approved", "2024-03-01", r));
       }, "A=9"},
      {[](Measured& t) {  // a sheet of a deleted request counts by its own status
         // With the request deleted, its approval no longer carries the submitted sheet; the
         // approved sheet on the second item still counts.
         std::int32_t r = t.add_ir(t.item, 90000, "approved", "2024-03-01");
         t.add_sheet(t.item, 20000, "submitted", "2024-03-01", r);
         t.add_sheet(t.item2, 30000, "approved", "2024-03-01", r);
         t.drop("inspection_requests", r);
       }, "B=3"},
      {[](Measured& t) {
         // The approval date decides when there is one, so this request falls after the cut-off
         // although its date is in March. The next has none and counts by its own date, on the
         // last allowed day. The one without an item and the submitted one add nothing.
         t.add_ir(t.item, 10000, "approved", "2024-03-01", "2024-04-01");
         t.add_ir(t.item2, 10000, "approved", "2024-03-31");
         t.add_ir(0, 10000, "approved", "2024-03-01");
         t.add_ir(t.item, 10000, "submitted", "2024-03-01");
       }, "B=1"},
      {[](Measured& t) {  // sums, negatives, a zero entry; deleted rows and other projects left out
         // 15000 - 5000 leaves 10000, so A=1. On the second item a sheet of 5000 and a request of
         // -5000 cancel out, and the item stays in the result with 0 instead of dropping out.
         t.add_sheet(t.item, 15000, "approved", "2024-03-01");
         t.add_sheet(t.item, -5000, "approved", "2024-03-02");
         t.add_sheet(t.item2, 5000, "approved", "2024-03-01");
         t.add_ir(t.item2, -5000, "approved", "2024-03-01");
         t.drop("measurement_sheets", t.add_sheet(t.item, 70000, "approved", "2024-03-01"));
         t.add_sheet(t.foreign_item, 70000, "approved", "2024-03-01", 0, t.other);
       }, "A=1 B=0"},
  };
  for (const Case& c : cases) {
    // Sheets point at requests through ir_id, so they are cleared first.
    sql("DELETE FROM measurement_sheets");
    sql("DELETE FROM inspection_requests");
    c.make(*this);
    EXPECT_EQ(measured("2024-03-31"), c.expected) << c.expected;
  }
}

}  // namespace
}  // namespace kv::testing
