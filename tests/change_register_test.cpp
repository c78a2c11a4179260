// The variation register workbook through the export command, read back by
// an independent reader (openpyxl): formulas, cached values and the log.
#include "support/change_fixture.hpp"
#include "support/workbook_files.hpp"

namespace kv::testing {
namespace {

// Exports the variation register to a real workbook and checks what a separate reader finds in it.
// Tests insert variations and lines by SQL, run the export through exported(), and look up cells
// by sheet and coordinate. The script opens the workbook twice, once for formulas and once for
// cached values, so each cell comes back as a pair: index 0 is the content and index 1 the cached
// value. openpyxl doesn't calculate formulas, so the cached values are the ones the export wrote.
// Empty cells are left out, so a missing key means an empty cell.
constexpr const char* kDump = R"PY(
import json, sys, openpyxl
path = sys.argv[1]
wf = openpyxl.load_workbook(path)
wv = openpyxl.load_workbook(path, data_only=True)
out = {"sheets": wf.sheetnames, "active": wf.active.title, "cells": {}}
for ws in wf.worksheets:
    cells = {}
    for row in ws.iter_rows():
        for c in row:
            if c.value is None:
                continue
            cells[c.coordinate] = [c.value, wv[ws.title][c.coordinate].value]
    out["cells"][ws.title] = cells
print(json.dumps(out))
)PY";

class RegisterTest : public ChangeTest {
 protected:
  void SetUp() override {
    ChangeTest::SetUp();
    project = add_contract_project("P1");
    sql(fmt::format("UPDATE projects SET name = 'Tower' WHERE id = {}", project));
  }
  // Inserts the row directly, so a test can pick any status and date without going through the
  // steps that lead there. The approved date is left for the test to set.
  std::int32_t variation(const std::string& ref, const std::string& status, const std::string& date) {
    return id_of(sql(fmt::format(
        "INSERT INTO variations (uuid, project_id, ref, title, reason, date, status, created_at, updated_at) "
        "VALUES ('{}', {}, '{}', 'T {}', 'R', '{}', '{}', 'now', 'now') RETURNING id",
        new_ulid(), project, ref, ref, date, status)));
  }
  // Quantity and rate are given times 10000. Without an item the link is NULL and the line has no
  // original rate to fall back on.
  void vo_line(std::int32_t v, const std::string& mode, std::int64_t qty_s, std::int64_t rate_s,
               std::optional<std::int32_t> item = std::nullopt) {
    sql(fmt::format("INSERT INTO variation_items (uuid, variation_id, boq_item_id, description, unit, qty_s, rate_s, "
                    "mode, sort) VALUES ('{}', {}, {}, 'D', 'm', {}, {}, '{}', 1)",
                    new_ulid(), v, item ? std::to_string(*item) : "NULL", qty_s, rate_s, mode));
  }
  Json exported() {
    auto path = file("register.xlsx");
    ok("export_vo_register", {{"projectId", project}, {"path", path.string()}});
    return Json::parse(test::run_python(tmp.path(), kDump, {path.string()}));
  }
  std::int32_t project = 0;
};

TEST_F(RegisterTest, AnEmptyProjectHasItsTotalsInRowsFourToSeven) {
  Json book = exported();
  EXPECT_EQ(book["sheets"], (Json{"VO register", "VO lines"}));
  EXPECT_EQ(book["active"], "VO register");
  Json lines = book["cells"]["VO lines"];
  EXPECT_EQ(lines["A1"][0], "P1 — Tower — variation lines");
  EXPECT_EQ(lines["H2"][0], "Amount");
  EXPECT_FALSE(lines.contains("A3"));
  Json reg = book["cells"]["VO register"];
  EXPECT_EQ(reg["A1"][0], "P1 — Tower — variation register");
  EXPECT_FALSE(reg.contains("A3"));
  // The total's caption uses the stored status, while the SUMIF criterion uses the label, because
  // the label is what column E shows.
  const char* statuses[] = {"approved", "pending", "draft", "rejected"};
  const char* labels[] = {"Approved", "Pending", "Draft", "Rejected"};  // the statuses as the window labels them
  for (int i = 0; i < 4; ++i) {
    std::string row = std::to_string(4 + i);
    EXPECT_EQ(reg["I" + row][0], std::string("Total ") + statuses[i]);
    // With no variations the range still covers the empty row 3, so the formula stays valid and
    // gives 0.
    EXPECT_EQ(reg["J" + row][0], fmt::format("=SUMIF($E$3:$E$3,\"{}\",$J$3:$J$3)", labels[i]));
    EXPECT_EQ(reg["J" + row][1], 0);
  }
  EXPECT_EQ(sql("SELECT type, file LIKE '%register.xlsx' FROM exports"), "vo_register|1");
}

TEST_F(RegisterTest, EachVariationSumsItsOwnLines) {
  std::int32_t bill = add_bill(project, "1");
  std::int32_t item = add_item(project, bill, {.ref = "1.1", .rate_s = 125000});
  // References that differ only by case are two variations; neither takes the other's lines.
  std::int32_t upper = variation("VO-1", "draft", "2025-01-01");
  std::int32_t lower = variation("vo-1", "pending", "2025-01-02");
  // An asterisk is a wildcard in SUMIF, so a sum keyed on this reference would take in the other
  // variations' lines. It has none of its own and must come to zero.
  std::int32_t empty = variation("VO-*", "approved", "2025-01-03");
  sql(fmt::format("UPDATE variations SET approved_date = '2025-02-01', integration = 'same' WHERE id = {}", empty));
  // The line's own rate of 99 must not appear: an omit is priced at the linked item's 12.5, giving
  // -4 x 12.5 = -50.
  vo_line(upper, "omit", 40000, 990000, item);
  vo_line(upper, "rate", 100000, 150000);
  vo_line(lower, "add", 20000, 15000);
  Json book = exported();
  Json lines = book["cells"]["VO lines"];
  EXPECT_EQ(lines["A3"][0], "VO-1");
  EXPECT_EQ(lines["B3"][0], "Omit");
  EXPECT_EQ(lines["C3"][0], "1.1");
  EXPECT_EQ(lines["F3"][0], -4);
  EXPECT_EQ(lines["G3"][0], 12.5);
  EXPECT_EQ(lines["H3"][0], "=ROUND(F3*G3,2)");
  EXPECT_EQ(lines["H3"][1], -50);
  EXPECT_EQ(lines["B4"][0], "Rate change");
  // No item is linked, so there is no original rate to subtract and the full 15 is used: 10 x 15 =
  // 150.
  EXPECT_EQ(lines["G4"][0], 15);
  EXPECT_EQ(lines["B5"][0], "Add");
  EXPECT_EQ(lines["H5"][1], 3);

  Json reg = book["cells"]["VO register"];
  // Each variation sums a fixed block of rows on the lines sheet, so its lines must be written
  // together. Here -50 + 150 = 100.
  EXPECT_EQ(reg["J3"][0], "=ROUND(SUM('VO lines'!$H$3:$H$4),2)");
  EXPECT_EQ(reg["J3"][1], 100);
  EXPECT_EQ(reg["J4"][0], "=ROUND(SUM('VO lines'!$H$5:$H$5),2)");
  EXPECT_EQ(reg["J4"][1], 3);
  // A variation without lines has no block to point at, so it gets a plain zero formula.
  EXPECT_EQ(reg["J5"][0], "=0");
  EXPECT_EQ(reg["F3"][0], "Separate VO bill");
  EXPECT_EQ(reg["F5"][0], "Same bill");
  EXPECT_EQ(reg["G5"][0], "2025-02-01");
  EXPECT_FALSE(reg.contains("H3"));  // no age unless pending
  EXPECT_TRUE(reg["H4"][0].is_number());
  EXPECT_EQ(reg["I3"][0], 2);
  EXPECT_FALSE(reg.contains("A6"));
  // Three variations fill rows 3 to 5 and row 6 stays empty, so the totals start at row 7.
  EXPECT_EQ(reg["I7"][0], "Total approved");
  EXPECT_EQ(reg["J8"][0], "=SUMIF($E$3:$E$5,\"Pending\",$J$3:$J$5)");
  EXPECT_EQ(reg["J8"][1], 3);
  // Row 9 is the draft total, which takes only the 100 of VO-1.
  EXPECT_EQ(reg["J9"][1], 100);
}

TEST_F(RegisterTest, AnUnwritablePathIsADatabaseErrorAndIsNotLogged) {
  // The folder "missing" is never created, so the workbook can't be written there.
  Json refused = error("export_vo_register",
                       {{"projectId", project}, {"path", (tmp.path() / "missing" / "r.xlsx").string()}});
  EXPECT_EQ(refused["kind"], "database");
  EXPECT_TRUE(refused["message"].get<std::string>().starts_with("Could not write the workbook: ")) << refused;
  // The export log lists only workbooks that were written, so a failed export must leave no row.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM exports"), "0");
}

}  // namespace
}  // namespace kv::testing
