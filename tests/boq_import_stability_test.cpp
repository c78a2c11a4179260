// Workbooks that import right keep importing exactly as they did: the
// committed fixtures and the layouts the reader tests write, each reduced to
// its bills, a digest of its rows and where its findings point.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "import/boq/workbook_reader.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_files.hpp"

namespace kv::import {
namespace {

using test::Formula;
using test::TestCell;

// Makes a text cell, even for something like "2.1" or "1,000" that looks like a number. The
// std::string is built explicitly so the cell holds text rather than a pointer.
TestCell st(const char* text) { return std::string(text); }
TestCell nu(double d) { return d; }
// Holds a column's place: the total row in sample.xlsx needs three of these after its text so that
// 56667.5 lands under Amount.
const TestCell blank{};

// FNV-1a over every field of every row, in order.
std::uint64_t rows_digest(const std::vector<boq::ImportRow>& rows) {
  // The seed, the multiplier and the field order below are all baked into the expected numbers;
  // changing one means new digests for every case.
  std::uint64_t h = 1469598103934665603ull;
  auto add = [&](std::string_view text) {
    // Read as unsigned char so bytes above 0x7f, such as those of a dash in UTF-8, are not
    // sign-extended before the XOR. The product wraps modulo 2^64, which is defined for unsigned
    // types.
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    // A separator ends each field; without it "12" then "3" would feed the same bytes as "1" then
    // "23".
    h = (h ^ 0x1f) * 1099511628211ull;
  };
  for (const auto& r : rows) {
    // A missing bill number is hashed as byte 1, which keeps it apart from one that is present but
    // empty.
    add(r.bill_no.value_or("\x01"));
    add(r.reference);
    add(r.description);
    add(r.unit);
    add(r.qty);
    add(r.rate);
    add(r.remarks);
    add(r.is_sub_item ? "s" : "-");
    add(r.is_summary ? "h" : "-");
  }
  return h;
}

// Findings contribute severity and area but not their text, so a reworded message passes while a
// moved, added or reordered finding fails.
std::string preview_summary(const boq::ImportPreview& p) {
  std::string out = std::to_string(p.rows.size()) + " rows " + std::to_string(rows_digest(p.rows));
  for (const auto& b : p.bills) {
    out += "; bill " + b.no + "|" + b.name + "|" + std::to_string(b.items) + "|" + b.computed + "|" + b.stated;
  }
  for (const auto& f : p.findings) out += "; " + f.severity + "@" + f.area;
  return out;
}

TEST(BoqImportStability, WorkbooksThatImportedBeforeImportTheSame) {
  test::TempDir dir;
  auto sample = dir / "sample.xlsx";
  // Computed is 43767.5 + 12500 = 56267.50, because "approx. 10" on row 8 gives no quantity to
  // multiply. Stated also takes that row's amount of 400, giving 56667.50.
  test::write_xlsx(
      sample, {{"Bill 2 - Earthworks",
                {{st("Project X — Bill of quantities")},
                 {st("Contract 12/2024")},
                 {},
                 {st("Item No."), st("Description of work"), st("Unit"), st("Qty."), st("Rate (SAR)"),
                  st("Amount (SAR)"), st("Remarks")},
                 {st("2"), st("Excavation")},
                 {st("2.1"), st("Excavate in ordinary soil"), st("m3"), nu(1250.5), nu(35), Formula{"D6*E6", 43767.5},
                  st("see drawings")},
                 {st("2.2"), st("Backfill"), st("m3"), st("1,000"), nu(12.5), nu(12500)},
                 {st("3"), st("Disposal"), st("load"), st("approx. 10"), nu(40), nu(400)},
                 {blank, st("Total carried to summary"), blank, blank, blank, nu(56667.5)}},
                {{5, 6, "https://example.com/drawings", "see drawings"}}},
               {"Notes", {{st("Just notes")}}}});
  // Computed is 2×500 + 1×0 + three children at 1 = 1003.00, so neither the 0.9 of the "totally"
  // row nor the 25 of the row without a description is counted. Stated is 1000.90, the one amount
  // on the sheet. The bill is B7 after the sheet, not the 7A in its Bill column.
  auto rules = dir / "rules.xlsx";
  test::write_xlsx(
      rules, {{"B7",
               {{st("Bill"), st("Ref"), st("Description"), st("Qty"), st("Rate"), st("Amount"), st("Links")},
                {st("7A"), st("1"), st("Walls"), nu(2), nu(500), nu(1000.9)},
                {blank, st("TOTAL x"), st("kept? no")},
                {blank, st("2"), st("totally: the description begins with total"), nu(1), nu(0.9)},
                {blank, blank, st("Total for the page")},
                {blank, blank, blank, nu(5), nu(5)},
                {blank, st("20"), st("Heading without separator"), blank, blank},
                {blank, st("200"), st("Not a sub-item"), nu(1), nu(0), blank,
                 Formula{"HYPERLINK(\"https://x\",\"Doc\")", 0}},
                {blank, st("3"), st("Heading"), blank, blank},
                {blank, st("3/1"), st("Child"), nu(1), nu(1)},
                {blank, st("3/1.a"), st("Grandchild"), nu(1), nu(1)},
                {blank, st("3-2"), st("Child two"), nu(1), nu(1)}}},
              {"Only totals", {{st("Description"), st("Unit"), st("Qty")}, {st("Total")}}}});
  // A priced bill with a rate and two amount-like columns, and a rounded rate.
  auto priced = dir / "priced.xlsx";
  // 120×85.125 + 240×22.33333 = 15574.9992, expected as 15574.99: cut, not rounded. Stated adds
  // the Amount column, 10215 + 5360 = 15575.00; the running Total column would have given 25790.
  test::write_xlsx(
      priced, {{"Bill 4",
                {{st("No"), st("Description"), st("Unit"), st("Qty"), st("Unit rate"), st("Amount"), st("Total")},
                 {st("1"), st("Blockwork"), st("m2"), nu(120), nu(85.125), nu(10215), nu(10215)},
                 {st("2"), st("Plaster"), st("m2"), nu(240), nu(22.33333), nu(5360), nu(15575)}}}});
  struct Case {
    std::filesystem::path path;
    std::string before;
  };
  // The .ods and .xls fixtures must agree to the digest. The written sample.xlsx shares their
  // bills and findings but has a digest of its own.
  const Case cases[] = {
      {test::fixture("boq_sample.ods"), "4 rows 10747989150173371730; bill 2|Bill 2 - Earthworks|4|56267.50|56667.50; warning@Bill 2 - Earthworks row 8; warning@Bill 2 - Earthworks; info@Notes"},
      {test::fixture("boq_sample.xls"), "4 rows 10747989150173371730; bill 2|Bill 2 - Earthworks|4|56267.50|56667.50; warning@Bill 2 - Earthworks row 8; warning@Bill 2 - Earthworks; info@Notes"},
      {sample, "4 rows 15869441475188642906; bill 2|Bill 2 - Earthworks|4|56267.50|56667.50; warning@Bill 2 - Earthworks row 8; warning@Bill 2 - Earthworks; info@Notes"},
      {rules, "7 rows 5600611906701321329; bill B7|B7|7|1003.00|1000.90; bill Only|Only totals|0|0.00|0.00; warning@B7"},
      {priced, "2 rows 10385717370433714302; bill 4|Bill 4|2|15574.99|15575.00; info@Quantities and rates"},
  };
  for (const auto& c : cases) {
    auto preview = read_boq_workbook(c.path);
    // Stops the whole test on a failed read, since the next line dereferences the preview. A mere
    // difference in the summary lets the remaining workbooks run.
    ASSERT_TRUE(preview) << c.path << ": " << preview.error();
    EXPECT_EQ(preview_summary(*preview), c.before) << c.path;
  }
}

}  // namespace
}  // namespace kv::import
