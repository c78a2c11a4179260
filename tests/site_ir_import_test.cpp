// The inspection-request log import: how cells read, and the import command
// through the dispatcher with small xlsx files written by the test.
#include <cmath>

#include <fmt/format.h>

#include "import/site/ir_log.hpp"
#include "support/site_fixture.hpp"
#include "support/workbook_files.hpp"

namespace kv::testing {
namespace {

using import::CellValue;

TEST(IrLogCells, ReadAsTheLogShowsThem) {
  struct Case {
    CellValue cell;
    bool date1904;
    std::string text;
  };
  // Date serials drop their time part, so 45352.75 reads as 2024-03-01. The 1904 system starts
  // 1462 days later, so 43890 there is the same day (43890 + 1462 = 45352). Serials 59 and 61 sit
  // on either side of 60, the 29 February 1900 that Excel counts although it did not exist.
  // Serials out of range, booleans, durations and empty cells read as blank, but a NaN reads as
  // "0".
  const Case cases[] = {
      {CellValue::int64(-7), false, "-7"},
      {CellValue::floating(7.0), false, "7"},
      {CellValue::floating(12.34567), false, "12.3457"},
      {CellValue::floating(12.50), false, "12.5"},
      {CellValue::floating(NAN), false, "0"},
      {CellValue::string("  IR-1 \t"), false, "IR-1"},
      {CellValue::date_time(45352.75), false, "2024-03-01"},
      {CellValue::date_time(43890), true, "2024-03-01"},
      {CellValue::date_time(1), false, "1900-01-01"},
      {CellValue::date_time(59), false, "1900-02-28"},
      {CellValue::date_time(61), false, "1900-03-01"},
      {CellValue::date_time(-3), false, ""},
      {CellValue::date_time(3e6), false, ""},
      {CellValue::iso(CellValue::Type::DateTimeIso, "2024-03-05T10:00:00"), false, "2024-03-05"},
      {CellValue::boolean(true), false, ""},
      {CellValue::iso(CellValue::Type::DurationIso, "PT1H"), false, ""},
      {CellValue(), false, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(import::ir_cell_text(c.cell, c.date1904), c.text);
}

class IrImport : public SiteTest {
 protected:
  std::string log(const std::vector<std::vector<test::TestCell>>& rows, std::vector<test::TestSheet> more = {}) {
    // The counter gives each workbook of a test its own file name, so a later log does not
    // overwrite an earlier one.
    std::string path = file(fmt::format("log{}.xlsx", ++files)).string();
    // The log goes in front of the extra sheets, which makes it the first sheet of the workbook.
    more.insert(more.begin(), test::TestSheet{"Log", rows});
    test::write_xlsx(path, more);
    return path;
  }
  Reply import(const std::string& path, std::int32_t v = -1) {
    // A negative version stands for the project's current one, so a stale version passed on
    // purpose must still be zero or more.
    return call("import_irs", {{"projectId", project}, {"version", v < 0 ? version(project) : v}, {"path", path}});
  }
  int files = 0;
};

using S = std::string;

TEST_F(IrImport, RowsAddOrUpdateRequestsInOneChange) {
  // This request has the same number as the last row in another letter case, and remarks that the
  // log has no column for.
  std::int32_t kept = save("save_ir", "ir", ir({{"no", "ir-003"}, {"remarks", "keep"}, {"date", "2024-01-01"}}));
  // The "Date approved" column fills the request's date and "Approved" its approval date. The row
  // without a number is skipped before its unknown reference ZZ could fail the import.
  std::string path = log({
      {S("Notes"), S("IR no"), S("BOQ"), S("Location"), S("Qty"), S("Status"), S("Date approved"), S("Approved")},
      {S("n"), S("IR-001"), S("a1"), S(" Blk "), 12.34567, S("APPROVED"), S("2024-03-01"), S("")},
      {S(""), S(""), S("ZZ")},
      {S(""), S("ir-002"), S(""), S(""), 7.0, S("Pending"), S("2024-03-02")},
      {S(""), S("IR-003"), S("A2"), S(""), S(""), S("rej"), S("2024-03-03"), S("2024-03-04")},
  });
  std::int32_t v = version(project);
  Reply r = import(path);
  ASSERT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
  EXPECT_EQ(r.value, (Json{{"added", 2}, {"updated", 1}}));
  // Three rows raise the version by one, not by three.
  EXPECT_EQ(version(project), v + 1);
  // Quantities are stored times 10000, so 12.34567 becomes 123457. IR-001 is approved with a blank
  // approval date and takes its own date. IR-003 takes the spelling of the log but keeps its
  // remarks.
  EXPECT_EQ(sql("SELECT no, coalesce(item_id, '-'), location, qty_s, status, date, coalesce(approved_date, '-'), "
                "remarks FROM inspection_requests ORDER BY id"),
            fmt::format("IR-003|{}||0|rejected|2024-03-03|2024-03-04|keep\n"
                        "IR-001|{}|Blk|123457|approved|2024-03-01|2024-03-01|\n"
                        "ir-002|-||70000|submitted|2024-03-02|-|",
                        item2, item));
  EXPECT_EQ(sql(fmt::format("SELECT count(*) FROM inspection_requests WHERE id = {}", kept)), "1");
  // The first create comes from the save above; the other three events follow the order of the
  // rows.
  EXPECT_EQ(sql("SELECT group_concat(action, ',') FROM (SELECT action FROM audit_events "
                "WHERE entity = 'inspection_request' ORDER BY id)"),
            "create,create,create,update");

  // All three numbers now exist, so the same file only updates.
  Reply again = import(path);
  EXPECT_EQ(again.value, (Json{{"added", 0}, {"updated", 3}}));
}

TEST_F(IrImport, AFailingRowOrAStaleVersionKeepsNothing) {
  const std::vector<test::TestCell> header = {S("IR no"), S("BOQ ID"), S("Date")};
  struct Case {
    std::vector<std::vector<test::TestCell>> rows;
    std::string message;
  };
  // Row numbers are those of the sheet: the header is row 1 and blank rows count, so the fault
  // after an empty row 3 is reported in row 4. In the first two cases a good row comes before the
  // bad one, to show that it is rolled back too. A header without a number column answers with the
  // list of expected headers.
  const Case cases[] = {
      {{header, {S("IR-1"), S("A1"), S("2024-03-01")}, {S("IR-2"), S("zz"), S("2024-03-01")}},
       "Row 3: BOQ ID ZZ not found."},
      {{header, {S("IR-1"), S(""), S("2024-03-01")}, {S(""), S(""), S("")}, {S("IR-2"), S(""), S("05/03/2024")}},
       "Row 4: IR date must be a date (YYYY-MM-DD)."},
      {{{S("Ref"), S("Date")}, {S("A1"), S("2024-03-01")}}, std::string(import::kIrLogHeaders)},
  };
  std::int32_t v = version(project);
  for (const Case& c : cases) EXPECT_EQ(import(log(c.rows)).value["message"], c.message);
  // The row itself is valid here, so the old version is the one reason left to refuse it.
  Reply stale = import(log({header, {S("IR-1"), S("A1"), S("2024-03-01")}}), v - 1);
  EXPECT_EQ(stale.value, (Json{{"kind", "conflict"}, {"message", "Someone saved a newer copy of this project."},
                               {"currentVersion", v}}));
  EXPECT_EQ(version(project), v);
  EXPECT_EQ(sql("SELECT count(*) FROM inspection_requests"), "0");

  // Only the first sheet is read; a header row alone changes nothing, whatever the version.
  EXPECT_EQ(import(log({}, {test::TestSheet{"Two", {header, {S("IR-1")}}}})).value["message"],
            std::string(import::kIrLogHeaders));
  EXPECT_EQ(import(log({header}), v - 1).value, (Json{{"added", 0}, {"updated", 0}}));
  EXPECT_TRUE(import(file("none.xlsx").string()).value["message"].get<std::string>().starts_with(
      "Cannot read the workbook: "));

  sign_in(add_member("est", project));  // no access to measurement: refused before the file is read
  EXPECT_EQ(import(file("none.xlsx").string()).value["kind"], "forbidden");
}

TEST_F(IrImport, AMissingDateIsTodayAndAHeaderOfItsOwnWinsOverAPrefix) {
  Reply r = import(log({{S("No."), S("IR no")}, {S("x"), S("IR-9")}}));
  ASSERT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
  // IR-9 comes from the "IR no" column although "No." stands before it. The day is compared in
  // local time, and the columns the log lacks leave the status submitted and the quantity 0.
  EXPECT_EQ(sql("SELECT no, date = strftime('%Y-%m-%d', 'now', 'localtime'), status, qty_s FROM inspection_requests"),
            "IR-9|1|submitted|0");
}

}  // namespace
}  // namespace kv::testing
