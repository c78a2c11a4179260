// The BOQ workbook as an independent reader (openpyxl) sees it: sheets and
// their order, formulas with cached results, number formats, hidden columns,
// links; and read back by this system's own reader into the same bills and items.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "export/boq/workbook.hpp"
#include "import/boq/workbook_reader.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_files.hpp"

namespace kv {
namespace {

using boq::BillRow;
using boq::BoqView;
using boq::ItemRow;

constexpr const char* kDump = R"PY(
import json, sys, openpyxl
path = sys.argv[1]
wf = openpyxl.load_workbook(path)
wv = openpyxl.load_workbook(path, data_only=True)
out = {"sheets": wf.sheetnames, "active": wf.active.title, "data": {}}
for ws in wf.worksheets:
    cached = wv[ws.title]
    cells = {}
    for row in ws.iter_rows():
        for c in row:
            if c.value is None:
                continue
            v = cached[c.coordinate].value
            e = {"v": c.value, "c": v, "fmt": c.number_format, "bold": bool(c.font.b),
                 "indent": c.alignment.indent, "wrap": bool(c.alignment.wrap_text), "top": c.alignment.vertical}
            if c.hyperlink is not None:
                e["link"] = c.hyperlink.target
            cells[c.coordinate] = e
    cols = {k: {"width": d.width, "hidden": bool(d.hidden)} for k, d in ws.column_dimensions.items()}
    out["data"][ws.title] = {"cells": cells, "cols": cols, "freeze": ws.freeze_panes,
                             "titles": ws.print_title_rows, "landscape": ws.page_setup.orientation,
                             "fitToPage": bool(ws.sheet_properties.pageSetUpPr.fitToPage),
                             "fitWidth": ws.page_setup.fitToWidth or 1, "fitHeight": ws.page_setup.fitToHeight}
print(json.dumps(out))
)PY";

ItemRow item(std::int32_t id, std::int32_t bill, std::optional<std::int32_t> parent, const char* ref,
             const char* description, std::int64_t qty_s, std::int64_t rate_s, const char* amount, bool summary = false,
             const char* remarks = "") {
  ItemRow r;
  r.id = id;
  r.bill_id = bill;
  r.parent_id = parent;
  r.reference = ref;
  r.description = description;
  r.unit = "m2";
  r.qty_s = qty_s;
  r.rate_s = rate_s;
  r.amount = *parse_decimal(amount);
  r.is_summary = summary;
  r.remarks = remarks;
  return r;
}

BillRow bill(std::int32_t id, const char* no, const char* name, const char* amount) {
  BillRow b;
  b.id = id;
  b.no = no;
  b.name = name;
  b.amount = *parse_decimal(amount);
  return b;
}

BoqView sample_view() {
  BoqView v;
  v.bills = {bill(10, "1", "Site works", "8552.68"), bill(11, "2", "O'Brien's works", "0.00"),
             bill(12, "1", "Site works", "1.00")};
  v.items = {
      item(100, 10, std::nullopt, "1", "Site clearance", 0, 0, "8550.00", true),
      item(101, 10, 100, "1.1", "Clear vegetation", 25000000, 15000, "3750.00", false,
           "see (www.example.com/drawings) page 2"),
      item(102, 10, 100, "1.2", "Remove topsoil", 4000000, 120000, "4800.00", false, "HTTP://caps.example.com"),
      item(103, 10, std::nullopt, "2", "Heading item", 0, 0, "0.00"),
      item(104, 10, 999, "X", "Orphan\tline", 10000, 26750, "2.68"),
      item(105, 12, std::nullopt, "9", "Other", 10000, 10000, "1.00"),
  };
  v.totals.original = *parse_decimal("8553.68");
  v.totals.variations = Decimal(0);
  return v;
}

class BoqExport : public ::testing::Test {
 protected:
  test::TempDir dir;
  Json dump(const std::filesystem::path& path) { return Json::parse(test::run_python(dir.path(), kDump, {path.string()})); }
};

TEST_F(BoqExport, AnIndependentReaderSeesFormulasCachedValuesAndFormats) {
  auto path = dir / "boq.xlsx";
  ItemKeys keys = {{100, "KEY100"}, {101, "KEY101"}, {102, "KEY102"}, {103, "KEY103"}, {105, "KEY105"}};
  ASSERT_TRUE(export_boq_workbook(sample_view(), "P1 — Project One", path, &keys));
  Json wb = dump(path);
  EXPECT_EQ(wb["sheets"], Json::parse(R"J(["Bill 1 Site works","Bill 2 O'Brien's works","Bill 1 Site works (2)","Summary"])J"));
  EXPECT_EQ(wb["active"], "Summary");

  const Json& s1 = wb["data"]["Bill 1 Site works"];
  const Json& c = s1["cells"];
  EXPECT_EQ(c["A1"]["v"], "P1 — Project One — Bill 1 Site works");
  EXPECT_TRUE(c["A1"]["bold"]);
  std::vector<std::string> headers;
  for (const char* col : {"A2", "B2", "C2", "D2", "E2", "F2", "G2", "H2", "I2"}) headers.push_back(c[col]["v"]);
  EXPECT_EQ(headers, (std::vector<std::string>{"BOQ ID", "Description", "Unit", "Qty", "Rate", "Amount", "Remarks",
                                               "Level", "Korvata item key (do not edit)"}));
  // The summary item sums its children; its own quantity and rate are not written.
  EXPECT_EQ(c["F3"]["v"], "=SUM(F4,F5)");
  EXPECT_EQ(c["F3"]["c"], 8550);
  EXPECT_EQ(c["F3"]["fmt"], "#,##0.00");
  EXPECT_TRUE(c["F3"]["bold"]);
  EXPECT_FALSE(c.contains("D3"));
  EXPECT_FALSE(c.contains("E3"));
  EXPECT_EQ(c["D4"]["v"], 2500);
  EXPECT_EQ(c["D4"]["fmt"], "#,##0.0000");
  EXPECT_EQ(c["E4"]["v"], 1.5);
  EXPECT_EQ(c["E4"]["fmt"], "#,##0.00");
  EXPECT_EQ(c["F4"]["v"], "=ROUND(D4*E4,2)");
  EXPECT_EQ(c["F4"]["c"], 3750);
  // A heading that is no summary item: zeros and the ROUND formula.
  EXPECT_EQ(c["D6"]["v"], 0);
  EXPECT_EQ(c["F6"]["v"], "=ROUND(D6*E6,2)");
  // Levels: 0 at the top, 1 under the summary and for the item whose parent is elsewhere.
  EXPECT_EQ(c["H3"]["v"], 0);
  EXPECT_EQ(c["H4"]["v"], 1);
  EXPECT_EQ(c["H7"]["v"], 1);
  EXPECT_EQ(c["H7"]["fmt"], "General");
  EXPECT_EQ(c["B3"]["indent"], 0);
  EXPECT_TRUE(c["B3"]["wrap"]);
  EXPECT_EQ(c["B3"]["top"], "top");
  EXPECT_EQ(c["B4"]["indent"], 1);
  EXPECT_EQ(c["B7"]["v"], "Orphanline");
  EXPECT_EQ(c["F7"]["c"], 2.68);
  // Remarks with a web address become a link to it showing the whole remarks.
  EXPECT_EQ(c["G4"]["v"], "see (www.example.com/drawings) page 2");
  EXPECT_EQ(c["G4"]["link"], "https://www.example.com/drawings");
  EXPECT_TRUE(c["G4"]["wrap"]);
  EXPECT_FALSE(c["G5"].contains("link"));
  EXPECT_EQ(c["I3"]["v"], "KEY100");
  EXPECT_FALSE(c.contains("I7"));  // item 104 has no key
  // The total row adds only the top level: the orphan stays out.
  EXPECT_EQ(c["B9"]["v"], "Total Bill 1");
  EXPECT_TRUE(c["B9"]["bold"]);
  EXPECT_EQ(c["F9"]["v"], "=SUMIF(H3:H7,0,F3:F7)");
  EXPECT_EQ(c["F9"]["c"], 8552.68);
  const Json& cols = s1["cols"];
  EXPECT_EQ(cols["B"]["width"], 60.7109375);  // 60 characters, as the writer library stores them
  EXPECT_EQ(cols["G"]["width"], 40.7109375);
  EXPECT_TRUE(cols["H"]["hidden"]);
  EXPECT_TRUE(cols["I"]["hidden"]);
  EXPECT_FALSE(cols["A"]["hidden"]);
  EXPECT_EQ(s1["freeze"], "A3");
  EXPECT_EQ(s1["titles"], "$2:$2");
  EXPECT_TRUE(s1["fitToPage"]);
  EXPECT_EQ(s1["landscape"], "landscape");
  EXPECT_EQ(s1["fitWidth"], 1);
  EXPECT_EQ(s1["fitHeight"], 0);

  const Json& empty = wb["data"]["Bill 2 O'Brien's works"]["cells"];
  EXPECT_EQ(empty["B4"]["v"], "Total Bill 2");
  EXPECT_EQ(empty["F4"]["v"], "=0");
  EXPECT_EQ(empty["F4"]["c"], 0);

  const Json& sum = wb["data"]["Summary"]["cells"];
  EXPECT_EQ(sum["A1"]["v"], "P1 — Project One — BOQ summary");
  EXPECT_EQ(sum["A3"]["v"], "1");
  EXPECT_EQ(sum["B3"]["v"], "Site works");
  EXPECT_EQ(sum["C3"]["v"], "='Bill 1 Site works'!F9");
  EXPECT_EQ(sum["C3"]["c"], 8552.68);
  EXPECT_EQ(sum["C4"]["v"], "='Bill 2 O''Brien''s works'!F4");
  EXPECT_EQ(sum["C5"]["v"], "='Bill 1 Site works (2)'!F5");
  EXPECT_EQ(sum["D3"]["v"], "=IF(ROUND(C6,2)=0,0,C3/C6)");
  EXPECT_EQ(sum["D3"]["fmt"], "0.0%");
  EXPECT_NEAR(sum["D3"]["c"].get<double>(), 8552.68 / 8553.68, 1e-15);
  EXPECT_EQ(sum["B6"]["v"], "Total");
  EXPECT_EQ(sum["C6"]["v"], "=SUM(C3:C5)");
  EXPECT_EQ(sum["C6"]["c"], 8553.68);
  EXPECT_TRUE(sum["C6"]["bold"]);
  EXPECT_FALSE(wb["data"]["Summary"]["cols"].contains("H"));
}

TEST_F(BoqExport, ProjectsWithoutBillsAndGrandTotalsThatRoundToZero) {
  BoqView none;
  ASSERT_TRUE(export_boq_workbook(none, "P — Empty", dir / "none.xlsx"));
  Json wb = dump(dir / "none.xlsx");
  EXPECT_EQ(wb["sheets"], Json::parse(R"(["Summary"])"));
  const Json& c = wb["data"]["Summary"]["cells"];
  EXPECT_EQ(c["B3"]["v"], "Total");
  EXPECT_EQ(c["C3"]["v"], "=0");
  EXPECT_EQ(c["C3"]["c"], 0);

  BoqView tiny;
  tiny.bills = {bill(1, "1", "A", "0.00")};
  tiny.totals.original = *parse_decimal("0.004");
  ASSERT_TRUE(export_boq_workbook(tiny, "P", dir / "tiny.xlsx"));
  Json t = dump(dir / "tiny.xlsx");
  EXPECT_EQ(t["data"]["Summary"]["cells"]["D3"]["v"], "=IF(ROUND(C4,2)=0,0,C3/C4)");
  EXPECT_EQ(t["data"]["Summary"]["cells"]["D3"]["c"], 0);
  EXPECT_EQ(t["data"]["Bill 1 A"]["cols"].count("I"), 0u);  // no key column without keys
}

TEST(ChildrenSum, StaysWithinExcelLimits) {
  EXPECT_EQ(children_sum_formula({}), "0");
  EXPECT_EQ(children_sum_formula({3, 4, 8}), "SUM(F4,F5,F9)");
  std::vector<std::uint32_t> many;
  for (std::uint32_t r = 2; r < 302; ++r) many.push_back(r);
  many.push_back(400);
  EXPECT_EQ(children_sum_formula(many), "SUM(F3:F302,F401)");
  std::vector<std::uint32_t> scattered;
  for (std::uint32_t r = 0; r < 600; ++r) scattered.push_back(2 + 2 * r);
  std::string f = children_sum_formula(scattered);
  EXPECT_TRUE(f.starts_with("SUM(SUM(F3,F5,")) << f.substr(0, 40);
  EXPECT_LE(f.size(), 8192u);
  EXPECT_EQ(std::count(f.begin(), f.end(), '('), 4);  // the outer SUM over three groups of at most 255
}

// What the reader makes of the export: the same bills (number and name, even
// when sheet names had to change) and items, and no bill for the summary.
TEST_F(BoqExport, OurOwnExportReadsBackAsItsBillsAndItems) {
  auto path = dir / "roundtrip.xlsx";
  ASSERT_TRUE(export_boq_workbook(sample_view(), "P1 — Project One", path));
  auto preview = import::read_boq_workbook(path);
  ASSERT_TRUE(preview) << preview.error();
  ASSERT_EQ(preview->bills.size(), 3u);
  EXPECT_EQ(preview->bills[0].no, "1");
  EXPECT_EQ(preview->bills[0].name, "Site works");
  EXPECT_EQ(preview->bills[1].name, "O'Brien's works");
  EXPECT_EQ(preview->bills[1].items, 0);
  EXPECT_EQ(preview->bills[2].name, "Site works");
  EXPECT_EQ(preview->bills[0].computed, "8552.68");
  EXPECT_EQ(preview->bills[0].stated, "8552.68");
  EXPECT_TRUE(preview->findings.empty());
  ASSERT_EQ(preview->rows.size(), 6u);
  const auto& r = preview->rows;
  EXPECT_TRUE(r[0].is_summary);
  EXPECT_FALSE(r[0].is_sub_item);
  EXPECT_TRUE(r[1].is_sub_item);
  EXPECT_EQ(r[1].remarks, "see (www.example.com/drawings) page 2");
  EXPECT_EQ(r[1].qty, "2500");
  EXPECT_EQ(r[1].rate, "1.5");
  EXPECT_EQ(r[2].remarks, "HTTP://caps.example.com");
  EXPECT_FALSE(r[3].is_summary);
  EXPECT_EQ(r[3].qty, "0");
  EXPECT_EQ(r[4].rate, "2.675");
  EXPECT_EQ(r[5].bill_no, "1");
}

}  // namespace
}  // namespace kv
