// The payment workbooks as an independent reader (openpyxl) sees them: the
// certificate's sheets, formulas and cached results for the valuation example,
// an application without items under a zero retention limit, a past
// certificate with stored net but no VAT, and the IPA / IPC calendar.
#include <gtest/gtest.h>

#include "export/valuation/ipc_workbook.hpp"
#include "support/period_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_files.hpp"

namespace kv::testing {
namespace {

// Exports certificates and calendars to real files and checks what a reader finds in them, not
// what the writer was asked to do. In a typical test an application is driven through its states,
// an export command saves a workbook in the temporary folder, and this script turns it into JSON.
// openpyxl gives either formulas or cached results per load, so the file is loaded twice and both
// stand side by side as v and c. Several tests also recalculate the formulas and compare them with
// the cached figures. Cells without a value are left out, so contains() tells a blank from a zero.
constexpr const char* kDump = R"PY(
import json, sys, openpyxl
path = sys.argv[1]
wf = openpyxl.load_workbook(path)
wv = openpyxl.load_workbook(path, data_only=True)
out = {"sheets": wf.sheetnames, "active": wf.active.title, "data": {}}
for ws in wf.worksheets:
    cells = {}
    for row in ws.iter_rows():
        for c in row:
            if c.value is not None:
                cells[c.coordinate] = {"v": c.value, "c": wv[ws.title][c.coordinate].value, "fmt": c.number_format,
                                       "bold": bool(c.font.b)}
    widths = {k: d.width for k, d in ws.column_dimensions.items()}
    out["data"][ws.title] = {"cells": cells, "widths": widths, "rows": ws.max_row}
print(json.dumps(out))
)PY";

// The three items make an original contract sum of 9,734.99: 100 × 12.345 = 1,234.50, 3.3333 ×
// 150.15 = 500.49 and 1 × 8,000. The retention limit and the advance are percentages of that sum,
// so changing an item here moves the expected figures of the tests below.
class PaymentWorkbooksTest : public PeriodTest {
 protected:
  void SetUp() override {
    PeriodTest::SetUp();
    project = add_valued_project();
    // The _s columns hold four decimals as an integer, so 100000 is 10. These are retention 10
    // with a limit of 5, advance 10, recovery 20 and VAT 15. Quantities and rates use the same
    // scale: 33333 is 3.3333 and 1501500 is 150.15.
    settings(project, "retention_pct_s = 100000, retention_limit_pct_s = 50000, advance_pct_s = 100000, "
                      "recovery_pct_s = 200000, vat_pct_s = 150000");
    bill = add_bill(project, "1");
    i1 = add_item(project, bill, {.ref = "1.1", .qty_s = 1000000, .rate_s = 123450, .sort = 1});
    i2 = add_item(project, bill, {.ref = "1.2", .qty_s = 33333, .rate_s = 1501500, .sort = 2});
    i3 = add_item(project, bill, {.ref = "1.3", .qty_s = 10000, .rate_s = 80000000, .sort = 3});
    sql(fmt::format("UPDATE boq_items SET basis = 'lumpsum' WHERE id = {}", i3));
  }

  // The worked example: applied 2585.73, certified 2207.56.
  std::int32_t certified_application() {
    // The order of the steps matters: applied figures are accepted only in a draft and certified
    // materials only once submitted, so the sub edits come before submit and the appr edits after
    // it. Item 1.2 gets no appr edit and is still certified at 0.1, because submission carries the
    // applied quantity over.
    const std::int32_t ipa = started(project, "2025-01-31");
    quantities(ipa, Json::array({edit(i1, "sub", "qty", "42"), edit(i2, "sub", "qty", "0.1"), edit(i3, "sub", "pct", "30")}));
    values(ipa, {{"mos", "350"}, {"ded", "50"}});
    transition(ipa, "submit", "2025-02-03");
    quantities(ipa, Json::array({edit(i1, "appr", "qty", "40.4"), edit(i3, "appr", "pct", "25")}));
    values(ipa, {{"mosAppr", "300"}});
    transition(ipa, "certify", "2025-02-20");
    return ipa;
  }

  Json dump(const std::filesystem::path& path) {
    return Json::parse(test::run_python(dir.path(), kDump, {path.string()}));
  }
  // A repeated name exports to the same path again and adds another row to exports, which the
  // first test counts on.
  Json exported_ipc(std::int32_t period, const std::string& name) {
    ok("export_ipc_excel", {{"periodId", period}, {"path", (dir / name).string()}});
    return dump(dir / name);
  }
  // The workbook's formulas recalculated by an evaluator of their own, by sheet and cell.
  Json recalculated(const std::string& name) {
    // dump reports the results the writer stored, while this works them out from the formulas. A
    // wrong formula beside a right cached number shows up only here.
    return Json::parse(test::recalculated_workbook(dir.path(), dir / name));
  }
  Json exported_calendar(std::int32_t project_id, const std::string& name) {
    ok("export_calendar_excel", {{"projectId", project_id}, {"path", (dir / name).string()}});
    return dump(dir / name);
  }

  test::TempDir dir;
  std::int32_t project = 0, bill = 0, i1 = 0, i2 = 0, i3 = 0;
};

// The keys stand in sheet order, not alphabetical order: index n is row n + 3, so a is in row 3, k
// in row 9 between f and hc, and j in row 14. Moving a key shifts every line comparison that uses
// this list.
constexpr const char* kLineKeys[] = {"a", "b", "c", "d", "e", "f", "k", "hc", "g", "h", "i", "j"};

// stod stops at the first character it cannot read, so this needs amounts without thousands
// separators: "1,000.00" would give 1.
double money(const Json& text) { return std::stod(text.get<std::string>()); }

TEST_F(PaymentWorkbooksTest, CertificateOfTheValuationExample) {
  const std::int32_t ipa = certified_application();
  const Json d = detail(ipa);
  const std::string path = (dir / "ipc.xlsx").string();
  const Json wb = exported_ipc(ipa, "ipc.xlsx");
  EXPECT_EQ(wb["sheets"], Json::array({"IPC 1 items", "IPC 1 summary"}));
  EXPECT_EQ(wb["active"], "IPC 1 summary");

  // A reference into wb, which has to outlive it. The test that reads two exports in turn copies
  // the cells instead, because its workbooks are temporaries.
  const Json& s = wb["data"]["IPC 1 summary"]["cells"];
  EXPECT_EQ(s["A1"]["v"], "P1 — Project P1 — Payment application 1 — " +
                             sql(fmt::format("SELECT currency FROM projects WHERE id = {}", project)));
  // One formula for each pattern, taken from column C (applied), D (certified) or E (the
  // difference). The terms block exists once, in C19 to C24, so both columns reach it through
  // absolute references. Row 7 on the applied side is MIN(10 % of 3,283.51, 5 % of 9,734.99), that
  // is 328.35 and not the limit of 486.75.
  const struct {
    const char* cell;
    const char* formula;
  } formulas[] = {
      // The items at quantity × rate, those valued at an amount by their amount column.
      {"C3", "=ROUND(SUMPRODUCT(('IPC 1 items'!F3:F5=\"C\")*('IPC 1 items'!O3:O5=\"\")*'IPC 1 items'!H3:H5*'IPC 1 items'!E3:E5)+SUMPRODUCT(('IPC 1 items'!F3:F5=\"C\")*'IPC 1 items'!O3:O5),2)"},
      {"D4", "=ROUND(SUMPRODUCT(('IPC 1 items'!F3:F5=\"V\")*('IPC 1 items'!P3:P5=\"\")*'IPC 1 items'!L3:L5*'IPC 1 items'!E3:E5)+SUMPRODUCT(('IPC 1 items'!F3:F5=\"V\")*'IPC 1 items'!P3:P5),2)"},
      {"C6", "=ROUND(C3+C4+C5,2)"},
      {"C7", "=ROUND(MIN(C6*$C$20/100,$C$19*$C$21/100),2)"},
      {"D8", "=ROUND(MIN($C$19*$C$22/100,D6*$C$23/100),2)"},
      {"C10", "=ROUND(C6-C7-C8-C9,2)"},
      {"C12", "=ROUND(C10-C11,2)"},
      {"D13", "=ROUND(D12*$C$24/100,2)"},
      {"D14", "=ROUND(D12+D13,2)"},
      {"E14", "=D14-C14"},
  };
  // Row 3 adds two groups: items with a blank amount cell count at quantity × rate, the others at
  // their amount. Only the total is rounded, so 518.49 + 15.015 + 2,400 = 2,933.505 becomes
  // 2,933.51.
  for (const auto& f : formulas) EXPECT_EQ(s[f.cell]["v"], f.formula) << f.cell;
  // Every line's cached result is the detail's own figure, on both bases; C and K and G are plain numbers.
  for (std::size_t k = 0; k < 12; ++k) {
    const std::string row = std::to_string(k + 3);
    EXPECT_EQ(s["C" + row]["c"], money(d["applied"][kLineKeys[k]])) << row;
    EXPECT_EQ(s["D" + row]["c"], money(d["certified"][kLineKeys[k]])) << row;
    // Column E has no ROUND, so subtracting two doubles may leave a trace in the last places. The
    // rounded lines above can be compared exactly.
    EXPECT_NEAR(s["E" + row]["c"].get<double>(),
                money(d["certified"][kLineKeys[k]]) - money(d["applied"][kLineKeys[k]]), 1e-9) << row;
  }
  // Applied: 3,283.51 less retention 328.35, recovery 656.70 and deductions 50 is 2,248.46, and
  // VAT adds 337.27. Certified: 2,813.75 less 281.38, 562.75 and 50 is 1,919.62, and VAT adds
  // 287.94.
  EXPECT_EQ(s["C14"]["c"], 2585.73);
  EXPECT_EQ(s["D14"]["c"], 2207.56);
  EXPECT_TRUE(s["D14"]["bold"]);
  EXPECT_EQ(s["C5"]["v"], 350);
  EXPECT_EQ(s["D5"]["v"], 300);
  EXPECT_EQ(s["C9"]["v"], 50);
  EXPECT_EQ(s["A10"]["v"], "Hc");
  EXPECT_EQ(s["B10"]["v"], "Net to date (D − E − F − K)");
  EXPECT_EQ(s["B16"]["v"], "Status: Certified · cut-off 2025-01-31");
  // The terms block.
  EXPECT_EQ(s["B18"]["v"], "Contract terms");
  EXPECT_TRUE(s["B18"]["bold"]);
  // The summary formulas address these rows by position from row 19, so the order here and the
  // references there must change together. Percentages are held as 10, not 0.10, which is why the
  // formulas divide by 100.
  const std::vector<std::pair<std::string, double>> terms = {{"Original contract sum", 9734.99}, {"Retention %", 10},
                                                             {"Retention limit % of contract", 5},
                                                             {"Advance % of contract", 10},
                                                             {"Advance recovery % of gross", 20}, {"VAT %", 15}};
  for (std::size_t k = 0; k < terms.size(); ++k) {
    const std::string row = std::to_string(k + 19);
    EXPECT_EQ(s["B" + row]["v"], terms[k].first);
    EXPECT_EQ(s["C" + row]["v"], terms[k].second);
  }
  EXPECT_NEAR(wb["data"]["IPC 1 summary"]["widths"]["B"].get<double>(), 42.71, 0.01);  // 42 characters with the cell padding

  // The items sheet: values and their formulas; the lump-sum item at 30 % and 25 %.
  const Json& it = wb["data"]["IPC 1 items"]["cells"];
  EXPECT_EQ(it["A1"]["v"], "P1 — Project P1 — IPC 1 (cut-off 2025-01-31) — items");
  EXPECT_EQ(it["N2"]["v"], "Certified value");
  EXPECT_EQ(it["A3"]["v"], "1.1");
  EXPECT_EQ(it["F3"]["v"], "C");
  EXPECT_EQ(it["H3"]["v"], 42);
  EXPECT_EQ(it["L3"]["v"], 40.4);
  EXPECT_EQ(it["I3"]["v"], "=H3-G3");
  EXPECT_EQ(it["I3"]["c"], 42);
  EXPECT_EQ(it["J3"]["v"], "=ROUND(H3*E3,2)");
  // Item values are rounded row by row, so adding them need not give the summary's first line:
  // certified, 498.74 + 15.02 + 2,000 is 2,513.76 against 2,513.75 there.
  EXPECT_EQ(it["J3"]["c"], money(d["items"][0]["subValue"]));
  // The percentage column holds a fraction, unlike the whole percentages of the terms block.
  EXPECT_EQ(it["M5"]["c"], 0.25);
  EXPECT_EQ(it["N5"]["c"], money(d["items"][2]["apprValue"]));
  EXPECT_EQ(it["H3"]["fmt"], "#,##0.0000");

  // Logged once per export with the path as sent; nothing else changes.
  const std::string before = sql("SELECT version FROM projects");
  exported_ipc(ipa, "ipc.xlsx");
  EXPECT_EQ(sql("SELECT type, file FROM exports ORDER BY id"), "ipc|" + path + "\nipc|" + path);
  EXPECT_EQ(sql("SELECT version FROM projects"), before);
}

// An amount seldom has an exact quantity of four decimals: 120,000 of 350,000 is 0.342857…, kept
// as 0.3429, and 0.3429 × 350,000 is 120,015.00. The amount therefore needs columns of its own.
TEST_F(PaymentWorkbooksTest, ASumValuedAtAnAmountIsWrittenAsThatAmount) {
  const std::int32_t sum = add_item(project, bill, {.ref = "PS1", .qty_s = 10000, .rate_s = 3500000000, .sort = 4,
                                                    .description = "Provisional sum"});
  const std::int32_t ipa = started(project, "2025-01-31");
  quantities(ipa, Json::array({edit(i1, "sub", "qty", "42"), edit(sum, "sub", "value", "120000")}));
  // No certified edit follows, so the equal figures in O6 and P6 show that submission carries an
  // applied amount over just as it does a quantity.
  transition(ipa, "submit", "2025-02-03");
  transition(ipa, "certify", "2025-02-20");
  const Json wb = exported_ipc(ipa, "sum.xlsx");
  const Json& it = wb["data"]["IPC 1 items"]["cells"];
  EXPECT_EQ(it["A6"]["v"], "PS1");
  EXPECT_EQ(it["O2"]["v"], "Applied amount");
  EXPECT_EQ(it["P2"]["v"], "Certified amount");
  // The quantity is the application's own; the amount stands in the amount
  // column, which the value and the lines take it from.
  EXPECT_EQ(it["H6"]["v"], 0.3429);
  EXPECT_EQ(it["I6"]["v"], "=H6-G6");
  EXPECT_EQ(it["O6"]["v"], 120000);
  EXPECT_EQ(it["P6"]["v"], 120000);
  EXPECT_EQ(it["J6"]["v"], "=ROUND(O6,2)");
  EXPECT_EQ(it["J6"]["c"], 120000);
  EXPECT_EQ(it["N6"]["v"], "=ROUND(P6,2)");
  EXPECT_EQ(it["N6"]["c"], 120000);
  EXPECT_EQ(it["J3"]["v"], "=ROUND(H3*E3,2)");
  // The cell has to be blank, not 0: the summary takes quantity × rate only where the amount
  // equals an empty text, so a zero would drop the item from the total.
  EXPECT_FALSE(it.contains("O3"));
  // Recalculated, the sheet gives the application's own figures, not 120,015.00 for the sum.
  const Json d = detail(ipa);
  const Json again = recalculated("sum.xlsx");
  EXPECT_EQ(again["IPC 1 items"]["J6"], 120000);
  EXPECT_EQ(again["IPC 1 items"]["N6"], 120000);
  for (std::size_t k = 0; k < 12; ++k) {
    const std::string row = std::to_string(k + 3);
    // Rows the recalculation does not return are skipped, such as materials on site and deductions
    // where they are plain inputs.
    if (again["IPC 1 summary"].contains("C" + row)) {
      EXPECT_EQ(again["IPC 1 summary"]["C" + row], money(d["applied"][kLineKeys[k]])) << row;
      EXPECT_EQ(again["IPC 1 summary"]["D" + row], money(d["certified"][kLineKeys[k]])) << row;
    }
  }
  EXPECT_EQ(again["IPC 1 summary"]["C3"], 120518.49);  // 42 × 12.345 + 120,000
}

TEST_F(PaymentWorkbooksTest, SumsValuedAtTheirInstructionsRecalculateToTheCertificate) {
  // Every formula of an exported application recalculated gives its cached figure.
  auto recalculates_to_cached = [&](std::int32_t period, const std::string& name) {
    // Walks the cells that the recalculation returned and looks each one up in the dump, so it
    // covers both sheets without a list of formulas to maintain.
    const Json cached = exported_ipc(period, name);
    const Json again = recalculated(name);
    for (const auto& [sheet, cells] : again.items()) {
      for (const auto& [at, value] : cells.items()) {
        EXPECT_NEAR(value.get<double>(), cached["data"][sheet]["cells"][at]["c"].get<double>(), 1e-9)
            << name << " " << sheet << "!" << at;
      }
    }
    return again;
  };
  auto instruct = [&](std::int32_t on, std::int32_t item, const char* amount) {
    // The version is read at the moment of the call, because the commands before it have raised
    // it.
    ok("save_instruction", {{"projectId", on}, {"version", version(on)},
                            {"instruction", {{"id", nullptr}, {"itemId", item}, {"ref", "IN-1"}, {"date", "2025-01-10"},
                                             {"description", ""}, {"amount", amount}, {"qty", nullptr}}}});
  };
  // An unpriced sum: retention and advance 0, VAT 15, the sum 1 × 0 and blockwork 10 × 55.5.
  const std::int32_t p = add_valued_project("P4");
  settings(p, "retention_pct_s = 0, advance_pct_s = 0, vat_pct_s = 150000");
  const std::int32_t b = add_bill(p, "1");
  const std::int32_t ps = add_item(p, b, {.ref = "1.1", .qty_s = 10000, .rate_s = 0, .sort = 1,
                                          .description = "Provisional sum"});
  const std::int32_t block = add_item(p, b, {.ref = "1.2", .qty_s = 100000, .rate_s = 555000, .sort = 2,
                                             .description = "Blockwork"});
  // At a rate of 0 no quantity can stand for 999.99, so the certificate depends on the amount
  // alone: 999.99 + 3 × 55.5 = 1,166.49, and VAT of 174.97 makes 1,341.46.
  instruct(p, ps, "999.99");
  const std::int32_t ipa = started(p, "2025-01-31");
  period_ok("update_draft", ipa, {{"source", "ps"}});
  quantities(ipa, Json::array({edit(block, "sub", "qty", "3")}));
  transition(ipa, "submit", "2025-02-03");
  transition(ipa, "certify", "2025-02-20");
  EXPECT_EQ(detail(ipa)["certified"]["a"], "1166.49");
  EXPECT_EQ(detail(ipa)["certified"]["j"], "1341.46");
  const Json again = recalculates_to_cached(ipa, "unpriced.xlsx")["IPC 1 summary"];
  EXPECT_EQ(again["D3"], 1166.49);
  EXPECT_EQ(again["D14"], 1341.46);

  // A priced sum whose rate changes after its first certificate: the next
  // application's quantities and this period stay its own.
  const std::int32_t priced = add_item(project, bill, {.ref = "PS1", .qty_s = 10000, .rate_s = 3500000000, .sort = 4,
                                                       .description = "Provisional sum"});
  instruct(project, priced, "120000");
  const std::int32_t first = started(project, "2025-01-31");
  period_ok("update_draft", first, {{"source", "ps"}});
  transition(first, "submit", "2025-02-03");
  transition(first, "certify", "2025-02-20");
  const std::int32_t second = started(project, "2025-02-28");
  period_ok("update_draft", second, {{"source", "ps"}});
  // The rate goes from 350,000 to 400,000 after both applications took in the sum, and both are
  // exported only afterwards, so each must still agree with its own cached figures. The BoqTest::
  // prefix selects the edit of the bill; plain edit in these tests builds a quantity entry.
  BoqTest::edit(project, Json::array({Json{{"itemId", priced}, {"field", "rate"}, {"value", "400000"}}}));
  recalculates_to_cached(first, "first.xlsx");
  recalculates_to_cached(second, "second.xlsx");
}

TEST_F(PaymentWorkbooksTest, ACertifiedCertificateRecalculatesToItsIssuedFigures) {
  // Retention 10 (limit 5), advance 10 (recovery 20), VAT 15; 42 of 12.345 and 30 % of 8,000 applied.
  const std::int32_t ipa = started(project, "2025-01-31");
  quantities(ipa, Json::array({edit(i1, "sub", "qty", "42"), edit(i3, "sub", "pct", "30")}));
  values(ipa, {{"mos", "350"}, {"ded", "50"}});
  transition(ipa, "submit", "2025-02-03");
  transition(ipa, "certify", "2025-02-20");
  // 2,918.49 + 350 = 3,268.49, less 326.85, 653.70 and 50, is 2,237.94, and VAT of 335.69 gives
  // 2,573.63. The comparisons after the change of terms rest on this figure, so the test stops if
  // it is off.
  ASSERT_EQ(detail(ipa)["certified"]["j"], "2573.63");
  // Starts from the current terms so that only three of them change. The certificate must go on
  // showing 10, 10 and 15, or its formulas would recalculate to something other than the amount
  // issued.
  Json t = ok("get_terms", {{"projectId", project}});
  t["retentionPct"] = "5";
  t["advancePct"] = "0";
  t["vatPct"] = "5";
  ok("update_terms", {{"projectId", project}, {"version", version(project)}, {"terms", t}});

  const Json wb = exported_ipc(ipa, "issued.xlsx");
  const Json& s = wb["data"]["IPC 1 summary"]["cells"];
  EXPECT_EQ(s["C20"]["v"], 10);
  EXPECT_EQ(s["C22"]["v"], 10);
  EXPECT_EQ(s["C24"]["v"], 15);
  const Json again = recalculated("issued.xlsx")["IPC 1 summary"];
  EXPECT_EQ(again["C14"], 2573.63);
  EXPECT_EQ(again["D14"], 2573.63);
  const Json d = detail(ipa);
  for (std::size_t k = 0; k < 12; ++k) {
    const std::string row = std::to_string(k + 3);
    if (!again.contains("D" + row)) continue;
    EXPECT_EQ(again["C" + row], money(d["applied"][kLineKeys[k]])) << row;
    EXPECT_EQ(again["D" + row], money(d["certified"][kLineKeys[k]])) << row;
  }
}

TEST_F(PaymentWorkbooksTest, NoItemsZeroRetentionLimitAndAPastCertificate) {
  // An application without items on a contract whose retention is capped at 0 %.
  const std::int32_t empty = add_valued_project("P2");
  settings(empty, "retention_pct_s = 100000, retention_limit_pct_s = 0");
  const std::int32_t ipa = started(empty, "2025-01-31");
  values(ipa, {{"mos", "1000"}});
  Json s = exported_ipc(ipa, "empty.xlsx")["data"]["IPC 1 summary"]["cells"];
  // Without items the ranges still span row 3, the blank row below the headings. A range from row
  // 3 back to row 2 would be read as rows 2 to 3 and take in the headings.
  EXPECT_EQ(s["C3"]["v"], "=ROUND(SUMPRODUCT(('IPC 1 items'!F3:F3=\"C\")*('IPC 1 items'!O3:O3=\"\")*'IPC 1 items'!H3:H3*'IPC 1 items'!E3:E3)+SUMPRODUCT(('IPC 1 items'!F3:F3=\"C\")*'IPC 1 items'!O3:O3),2)");
  EXPECT_EQ(s["D3"]["v"], "=ROUND(SUMPRODUCT(('IPC 1 items'!F3:F3=\"C\")*('IPC 1 items'!P3:P3=\"\")*'IPC 1 items'!L3:L3*'IPC 1 items'!E3:E3)+SUMPRODUCT(('IPC 1 items'!F3:F3=\"C\")*'IPC 1 items'!P3:P3),2)");
  EXPECT_EQ(s["C6"]["c"], 1000);
  // A limit of 0 is a real cap, not a missing one: retention is the smaller of 10 % of 1,000 and
  // 0, hence 0.
  EXPECT_EQ(s["C21"]["v"], 0);
  EXPECT_EQ(s["C7"]["c"], 0);
  EXPECT_EQ(s["D5"]["v"], 1000);  // no certified materials on site: the applied figure

  // A past certificate with its net stored and its VAT derived.
  const std::int32_t past = add_valued_project("P3");
  settings(past, "vat_pct_s = 150000");
  // The net is given and the VAT left null, so the VAT is derived: 15 % of 10,400 is 1,560.
  Reply r = call("add_history_period", {{"projectId", past}, {"version", version(past)}, {"cutoff", "2024-06-30"},
                                        {"status", "certified"}, {"certifiedAt", "2024-07-05"}, {"ipcRef", "IPC-7"},
                                        {"hist", {{"wd", "10000"}, {"vo", "1500"}, {"claims", "0"}, {"mos", "500"},
                                                  {"gross", "12000"}, {"ret", "600"}, {"adv", "1000"}, {"ded", "0"},
                                                  {"net", "10400"}, {"vat", nullptr}}}});
  ASSERT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
  const Json d = detail(r.value.get<std::int32_t>());
  s = exported_ipc(r.value.get<std::int32_t>(), "past.xlsx")["data"]["IPC 1 summary"]["cells"];
  // The formula flag tells stored lines from computed ones: the rows listed down to g are plain
  // numbers, while h, i and j build on them. is_string() can decide this because openpyxl returns
  // a formula as text.
  const struct {
    const char* row;
    const char* key;
    bool formula;
  } rows[] = {{"3", "a", false}, {"6", "d", false}, {"9", "k", false}, {"10", "hc", false},
              {"11", "g", false}, {"12", "h", true}, {"13", "i", true}, {"14", "j", true}};
  for (const auto& row : rows) {
    const Json& cell = s[std::string("C") + row.row];
    EXPECT_EQ(cell["v"].is_string(), row.formula) << row.row << " " << cell.dump();
    EXPECT_EQ(cell["c"], money(d["applied"][row.key])) << row.row;
  }
  EXPECT_EQ(s["C10"]["v"], 10400);
  EXPECT_EQ(s["C13"]["v"], "=ROUND(C12*$C$24/100,2)");
  EXPECT_EQ(s["B16"]["v"], "Status: Certified · cut-off 2024-06-30 · IPC-7");
}

// A sheet name in a formula stands in single quotes, with its own quotes doubled. A name of two
// quotes becomes six: four from the doubling and the outer pair.
TEST_F(PaymentWorkbooksTest, SheetNamesInFormulasAreQuoted) {
  const struct {
    const char* name;
    const char* quoted;
  } cases[] = {{"IPC 3 items", "'IPC 3 items'"}, {"O'Brien's (2)", "'O''Brien''s (2)'"}, {"''", "''''''"}};
  for (const auto& c : cases) EXPECT_EQ(quoted_sheet_name(c.name), c.quoted);
}

TEST_F(PaymentWorkbooksTest, CalendarWithTotalsAndWithoutApplications) {
  const std::int32_t ipa1 = certified_application();
  // A part payment, so that outstanding is neither zero nor the full amount: 2,207.56 − 1,000 =
  // 1,207.56.
  pay(ipa1, "2025-03-10", "1000");
  const std::int32_t ipa2 = started(project, nullptr);
  quantities(ipa2, Json::array({edit(i1, "sub", "qty", "60")}));
  const Json view = periods(project);
  ASSERT_EQ(view["periods"].size(), 2u);
  const Json wb = exported_calendar(project, "calendar.xlsx");
  EXPECT_EQ(wb["sheets"], Json::array({"IPA-IPC calendar"}));
  const Json& c = wb["data"]["IPA-IPC calendar"]["cells"];
  EXPECT_EQ(c["A1"]["v"], "P1 — Project P1 — IPA / IPC calendar (" + view["currency"].get<std::string>() + ")");
  EXPECT_EQ(c["N2"]["v"], "Overdue");
  EXPECT_EQ(c["A3"]["v"], 1);
  EXPECT_EQ(c["A3"]["fmt"], "General");
  EXPECT_EQ(c["C3"]["v"], "certified");
  EXPECT_EQ(c["G3"]["v"], "2025-02-20");
  EXPECT_EQ(c["K3"]["v"], 2207.56);
  EXPECT_EQ(c["L3"]["v"], 1000);
  EXPECT_EQ(c["M3"]["v"], "=ROUND(K3-L3,2)");
  EXPECT_EQ(c["M3"]["c"], 1207.56);
  // The draft: nothing certified, outstanding 0 whatever its figures.
  EXPECT_EQ(c["C4"]["v"], "draft");
  EXPECT_FALSE(c.contains("E4"));
  EXPECT_EQ(c["K4"]["v"], 0);
  EXPECT_EQ(c["M4"]["v"], 0);
  EXPECT_EQ(c["C5"]["v"], "Total");
  EXPECT_EQ(c["J5"]["v"], "=SUM(J3:J4)");
  EXPECT_NEAR(c["J5"]["c"].get<double>(), money(view["periods"][0]["applied"]) + money(view["periods"][1]["applied"]),
              1e-9);
  EXPECT_EQ(c["K5"]["c"], 2207.56);
  EXPECT_EQ(c["M5"]["c"], 1207.56);
  EXPECT_TRUE(c["M5"]["bold"]);
  // Unlike the certificate export, the calendar export leaves no row in exports.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM exports"), "0");

  const Json none = exported_calendar(add_valued_project("P2"), "none.xlsx")["data"]["IPA-IPC calendar"];
  // The title and the headings alone: without applications there is no total row, whose SUM would
  // have nothing to span.
  EXPECT_EQ(none["rows"], 2);
}

TEST_F(PaymentWorkbooksTest, RefusalsWriteNoFileAndLogNothing) {
  const std::int32_t ipa = started(project, "2025-01-31");
  // The ids are valid and only the folder is missing, so the failure comes from writing the file.
  // The checks fix just the start of the message and leave the detail after it open.
  const std::string missing = (dir / "no-such-folder" / "ipc.xlsx").string();
  for (const auto& [name, args] : std::vector<std::pair<const char*, Json>>{
           {"export_ipc_excel", {{"periodId", ipa}, {"path", missing}}},
           {"export_calendar_excel", {{"projectId", project}, {"path", missing}}}}) {
    Reply r = call(name, args);
    EXPECT_EQ(r.value["kind"], "database") << name;
    EXPECT_TRUE(r.value["message"].get<std::string>().starts_with("Could not write the workbook: ")) << r.value.dump();
  }
  // An id past the only application: the lookup fails first, and no file may appear even though
  // this path could be written.
  EXPECT_EQ(call("export_ipc_excel", {{"periodId", ipa + 100}, {"path", (dir / "x.xlsx").string()}}).value,
            error_of("notFound", "Payment application not found."));
  EXPECT_EQ(sql("SELECT COUNT(*) FROM exports"), "0");
  EXPECT_FALSE(std::filesystem::exists(dir / "x.xlsx"));
}

}  // namespace
}  // namespace kv::testing
