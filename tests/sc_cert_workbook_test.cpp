// The subcontract certificate workbook as an independent reader (openpyxl)
// sees it: the worked example's sheet, title, headers, line and summary
// formulas, every cached value equal to the certificate view's figures and the
// formulas evaluated from the sheet's own cells giving them again; a
// certificate without lines; an unwritable path; two exports, two log rows.
#include <gtest/gtest.h>

#include "base/decimal.hpp"
#include "support/subcontract_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_files.hpp"

namespace kv::testing {
namespace {

// Dumps every cell (formula, cached value) and evaluates each formula from the
// sheet's own cells with exact decimals (ROUND half away from zero).
constexpr const char* kCertDump = R"PY(
import json, re, sys, openpyxl
from decimal import Decimal, ROUND_HALF_UP
path = sys.argv[1]
wf = openpyxl.load_workbook(path)
wv = openpyxl.load_workbook(path, data_only=True)
ws = wf.worksheets[0]
cells = {}
for row in ws.iter_rows():
    for c in row:
        if c.value is not None:
            cells[c.coordinate] = {"v": c.value if isinstance(c.value, str) else str(c.value),
                                   "c": str(wv[ws.title][c.coordinate].value), "fmt": c.number_format}
def num(x):
    return x if isinstance(x, Decimal) else Decimal(str(x if x is not None else 0))
def value(ref):
    v = ws[ref].value
    if isinstance(v, str) and v.startswith("="):
        return evaluate(v[1:])
    return num(v)
def ROUND(x, n):
    return num(x).quantize(Decimal(1).scaleb(-n), rounding=ROUND_HALF_UP)
def SUMPRODUCT(a, b):
    return sum((num(x) * num(y) for x, y in zip(a, b)), Decimal(0))
def IF(c, a, b):
    return a if c else b
def MIN(*xs):
    return min(num(x) for x in xs)
def rng(a, b):
    col = a[0]
    return [value(col + str(r)) for r in range(int(a[1:]), int(b[1:]) + 1)]
def evaluate(f):
    f = re.sub(r"([A-Z])(\d+):([A-Z])(\d+)", r"rng('\1\2','\3\4')", f)
    f = re.sub(r"(?<![A-Za-z'])([A-I])(\d+)(?![\d'])", r"value('\1\2')", f)
    return eval(f)
evaluated = {}
for ref, c in cells.items():
    if c["v"].startswith("="):
        evaluated[ref] = str(ROUND(evaluate(c["v"][1:]), 4).normalize())
print(json.dumps({"sheets": wf.sheetnames, "cells": cells, "evaluated": evaluated}))
)PY";

// Exports certificates to a temporary directory and compares what Python reads back with the
// certificate view. For each filled cell the script returns its content, cached value and number
// format, and for each formula a separately evaluated result. The exported helper joins the
// command and the script, and plain brings the view's money text to the form a cell has. Title and
// headers take rows 1 and 2, lines start in row 3, and the input and summary blocks move down with
// the number of lines, so the expected addresses differ between tests.
class ScCertWorkbookTest : public SubcontractFixture {
 protected:
  // The script opens the workbook twice, once for formulas and once for cached values. Since
  // openpyxl does not calculate, a cached figure is there only if the export wrote it. Empty cells
  // are left out of the result, which lets tests check for blanks with contains.
  Json exported(std::int32_t cert_id, const std::string& name) {
    ok("export_sc_cert_excel", {{"id", cert_id}, {"path", (dir / name).string()}});
    return Json::parse(test::run_python(dir.path(), kCertDump, {(dir / name).string()}));
  }
  // The text must parse as a decimal, because the result is dereferenced without a check.
  static std::string plain(const Json& money) {  // "1246.05" -> "1246.05", "-49.60" -> "-49.6", "0.00" -> "0"
    return decimal_text(*parse_decimal(money.get<std::string>()));
  }
  test::TempDir dir;
};

TEST_F(ScCertWorkbookTest, WorkedExampleHasItsLayoutFormulasAndCachedFigures) {
  add_worked_lines();
  // The package name is set because the title shows it in brackets after the subcontractor.
  sql(fmt::format("UPDATE subcontracts SET package = 'Structural steel' WHERE id = {}", sc));
  worked_example();
  // Both certificates go to the same file name. That works because each export is already parsed
  // into memory before the next one overwrites it.
  for (std::int32_t id : {c1, c2}) {
    const Json d = cert(id);
    const Json wb = exported(id, "c.xlsx");
    const Json& cells = wb["cells"];
    EXPECT_EQ(wb["sheets"], Json::array({"Certificate"}));
    EXPECT_EQ(cells["A1"]["v"], fmt::format("SC-001 — Steel Co (Structural steel) — certificate {} (cut-off {})",
                                            d["summary"]["no"].get<int>(), d["summary"]["cutoff"].get<std::string>()));
    const char* headers[] = {"Item", "Description", "Unit", "Subcontract qty", "Rate", "Previous",
                             "This certificate", "To date", "Amount to date"};
    // Column 0 gives A2 and column 8 gives I2.
    for (int col = 0; col < 9; ++col) EXPECT_EQ(cells[std::string(1, char('A' + col)) + "2"]["v"], headers[col]);
    EXPECT_EQ(cells["G3"]["v"], "=H3-F3");
    EXPECT_EQ(cells["I3"]["v"], "=ROUND(H3*E3,2)");
    EXPECT_EQ(cells["G4"]["v"], "=H4-F4");
    EXPECT_EQ(cells["I4"]["c"], plain(d["lines"][1]["amountCum"]));
    EXPECT_EQ(cells["I3"]["c"], plain(d["lines"][0]["amountCum"]));
    // A quantity is compared as the view gives it, without the trimming that money needs.
    EXPECT_EQ(cells["G3"]["c"], d["lines"][0]["thisQty"]);
    // Two lines: inputs in rows 6 to 13, the summary in rows 15 to 23, its lettered lines in order.
    const struct {
      const char* label_cell;
      const char* label;
      std::string value;
    } inputs[] = {{"H6", "Subcontract value", "1235.5"}, {"H7", "Retention %", "10"},
                  {"H8", "Retention limit % of value", "5"}, {"H9", "Advance recovery %", "20"},
                  {"H10", "VAT %", "15"}, {"H11", "Advance paid to the cut-off", plain(d["adv"])},
                  {"H12", "Deductions to date", plain(d["dedCum"])}, {"H13", "Previous net to date", plain(d["prevNet"])}};
    for (const auto& in : inputs) {
      EXPECT_EQ(cells[in.label_cell]["v"], in.label);
      // Skipping the first character of the label's address drops the H, so "H12" leads to the
      // value in "I12".
      std::string value_cell = "I" + std::string(in.label_cell + 1);
      EXPECT_EQ(cells[value_cell]["c"], in.value) << value_cell;
      EXPECT_EQ(cells[value_cell]["fmt"], "#,##0.00") << value_cell;
    }
    // Retention is a percentage of the gross, capped by a percentage of the subcontract value.
    // With 10, 5 and a value of 1235.5 the cap is 61.775, rounded to 61.78, so it takes over once
    // a tenth of the gross exceeds that. A limit of zero means no cap. Advance recovery likewise
    // never exceeds the advance paid.
    const struct {
      const char* row;
      const char* label;
      const char* formula;
      Json figure;
    } summary[] = {
        {"15", "A  Work done", "=ROUND(SUMPRODUCT(H3:H4,E3:E4),2)", d["a"]},
        {"17", "C  Gross (A + B)", "=I15+I16", d["c"]},
        {"18", "Retention", "=IF(I8>0,MIN(ROUND(I17*I7/100,2),ROUND(I6*I8/100,2)),ROUND(I17*I7/100,2))", d["ret"]},
        {"19", "Advance recovery", "=IF(I11>0,MIN(I11,ROUND(I17*I9/100,2)),0)", d["rec"]},
        {"20", "Net to date", "=ROUND(I17-I18-I19-I12,2)", d["summary"]["netCum"]},
        {"21", "Net this certificate", "=I20-I13", d["summary"]["net"]},
        {"22", "VAT", "=ROUND(I21*I10/100,2)", d["summary"]["vat"]},
        {"23", "Amount due", "=I21+I22", d["summary"]["due"]},
    };
    for (const auto& s : summary) {
      std::string at = std::string("I") + s.row;
      EXPECT_EQ(cells[std::string("H") + s.row]["v"], s.label);
      EXPECT_EQ(cells[at]["v"], s.formula) << at;
      EXPECT_EQ(cells[at]["c"], plain(s.figure)) << at;
      // Checks the formula itself: the cached figure could be right while the references point at
      // the wrong cells.
      EXPECT_EQ(wb["evaluated"][at], plain(s.figure)) << at << " evaluated from the sheet";
    }
    // Materials on site is checked apart from the loop above, which expects a formula for each of
    // its rows.
    EXPECT_EQ(cells["H16"]["v"], "B  Materials on site");
    EXPECT_EQ(cells["I16"]["c"], plain(d["b"]));
    EXPECT_EQ(cells["I16"]["fmt"], "#,##0.00");
    // Rows 5 and 14 stay blank to separate the lines, the inputs and the summary.
    EXPECT_FALSE(cells.contains("H14"));
    EXPECT_FALSE(cells.contains("H5"));
  }
  // One log row for each pass of the loop, even though both wrote to the same path.
  EXPECT_EQ(sql("SELECT type, COUNT(*) FROM exports GROUP BY type"), "sc_certificate|2");
}

TEST_F(ScCertWorkbookTest, ACertifiedCertificateOpensAtTheTermsAndValueItWasIssuedWith) {
  add_worked_lines();
  worked_example();
  // Taken before the subcontract changes, so it holds the figures the certificate must keep.
  const Json issued = cert(c1);
  EXPECT_EQ(issued["terms"]["vatPct"], "15");
  // Later terms, a later agreed value and a later rate.
  sql(fmt::format("UPDATE subcontracts SET retention_pct_s = 50000, retention_limit_pct_s = 100000, "
                  "vat_pct_s = 50000, value_c = 500000, pay_days = 5 WHERE id = {}", sc));
  // The agreed rate becomes 20, as rates are stored times 10,000. The issued certificate must not
  // pick it up.
  sql(fmt::format("UPDATE subcontract_lines SET rate_s = 200000 WHERE id = {}", l1));
  const Json now = cert(c1);
  EXPECT_EQ(now["terms"], issued["terms"]);
  const Json wb = exported(c1, "issued.xlsx");
  const Json& cells = wb["cells"];
  const std::pair<const char*, std::string> inputs[] = {
      {"I6", plain(issued["terms"]["value"])}, {"I7", "10"}, {"I8", "5"}, {"I9", "20"}, {"I10", "15"}};
  for (const auto& [at, value] : inputs) EXPECT_EQ(cells[at]["c"], value) << at;
  EXPECT_EQ(wb["evaluated"]["I23"], plain(issued["summary"]["due"]));
  // Work done is evaluated from the quantity and rate cells, so this fails if the sheet carries
  // the new rate instead of the issued one.
  EXPECT_EQ(wb["evaluated"]["I15"], plain(issued["a"]));
  // A record kept before the days to pay were keeps its terms, with the subcontract's days.
  sql(fmt::format("UPDATE sc_certificates SET issued = json_remove(issued, '$.terms.payDays') WHERE id = {}", c1));
  EXPECT_EQ(cert(c1)["terms"]["vatPct"], "15");
  EXPECT_EQ(cert(c1)["terms"]["payDays"], 5);
  // A draft follows the subcontract's terms of today.
  EXPECT_EQ(cert(c2)["terms"]["vatPct"], "5");
  // The value is stored in hundredths, so the 500000 set above reads as 5000.00.
  EXPECT_EQ(cert(c2)["terms"]["value"], "5000.00");
  EXPECT_EQ(cert(c2)["terms"]["payDays"], 5);
}

TEST_F(ScCertWorkbookTest, TenLinesPutTheInputsAndTheSummaryBelowThem) {
  // Ten lines fill rows 3 to 12. The inputs start two rows below the last line, at 14, and the
  // summary nine rows after that, at 23.
  for (int i = 0; i < 10; ++i) add_line(sc, "1", "1");
  const Json cells = exported(started_cert(sc, "2026-01-31"), "ten.xlsx")["cells"];
  // Lookups fall back to an empty string, so a missing cell shows up as a failed comparison
  // instead of an access to a key that is not there.
  auto formula = [&](const char* at) { return cells.value(at, Json::object()).value("v", ""); };
  EXPECT_EQ(formula("I12"), "=ROUND(H12*E12,2)");
  EXPECT_FALSE(cells.contains("H13"));
  EXPECT_EQ(formula("H14"), "Subcontract value");
  EXPECT_EQ(formula("H21"), "Previous net to date");
  EXPECT_FALSE(cells.contains("H22"));
  EXPECT_EQ(formula("H24"), "B  Materials on site");
  // Compared with the two-line sheet, each input and summary reference moves down by eight rows:
  // the retention percentage goes from I7 to I15 and the advance paid from I11 to I19.
  const std::pair<const char*, const char*> summary[] = {
      {"I23", "=ROUND(SUMPRODUCT(H3:H12,E3:E12),2)"},
      {"I25", "=I23+I24"},
      {"I26", "=IF(I16>0,MIN(ROUND(I25*I15/100,2),ROUND(I14*I16/100,2)),ROUND(I25*I15/100,2))"},
      {"I27", "=IF(I19>0,MIN(I19,ROUND(I25*I17/100,2)),0)"},
      {"I28", "=ROUND(I25-I26-I27-I20,2)"},
      {"I29", "=I28-I21"},
      {"I30", "=ROUND(I29*I18/100,2)"},
      {"I31", "=I29+I30"},
  };
  for (const auto& [at, f] : summary) EXPECT_EQ(formula(at), f) << at;
}

TEST_F(ScCertWorkbookTest, ACertificateWithoutLinesKeepsRowThreeEmpty) {
  std::int32_t id = started_cert(sc, "2026-01-31");
  const Json cells = exported(id, "empty.xlsx")["cells"];
  EXPECT_FALSE(cells.contains("A3"));
  // With no lines the inputs start at row 4, two below the headers, and the summary at row 13.
  EXPECT_EQ(cells.value("H4", Json::object()).value("v", ""), "Subcontract value");
  EXPECT_EQ(cells.value("H13", Json::object()).value("v", ""), "A  Work done");
  // The range still covers the empty row 3, because a range that ended above its start would take
  // in the header row.
  EXPECT_EQ(cells.value("I13", Json::object()).value("v", ""), "=ROUND(SUMPRODUCT(H3:H3,E3:E3),2)");
  EXPECT_EQ(cells.value("I21", Json::object()).value("v", ""), "=I19+I20");
}

TEST_F(ScCertWorkbookTest, AnUnwritablePathRecordsNothing) {
  std::int32_t id = started_cert(sc, "2026-01-31");
  Json e = error("export_sc_cert_excel", {{"id", id}, {"path", "/nonexistent-dir/x/c.xlsx"}});
  EXPECT_EQ(e["kind"], "database");
  // Only the start of the message is fixed; what follows is not compared.
  EXPECT_TRUE(e["message"].get<std::string>().starts_with("Could not write the workbook: ")) << e.dump();
  // The export is logged only when the workbook was written.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM exports"), "0");
  // The path is writable this time, so the refusal comes from the unknown certificate id.
  EXPECT_EQ(error("export_sc_cert_excel", {{"id", 9999}, {"path", (dir / "x.xlsx").string()}})["message"],
            "Certificate not found.");
}

}  // namespace
}  // namespace kv::testing
