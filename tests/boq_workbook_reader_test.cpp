// Reading a BOQ workbook into an import preview: header captions, headings
// and sub-items, skipped rows, findings, links and HYPERLINK formulas, over
// workbooks written here and the committed fixtures.
#include <gtest/gtest.h>

#include "import/boq/workbook_reader.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_files.hpp"

namespace kv::import {
namespace {

using boq::ImportBill;
using boq::ImportFinding;
using boq::ImportRow;
using test::Formula;
using test::TestCell;

TestCell s(const char* text) { return std::string(text); }
TestCell n(double d) { return d; }
const TestCell _{};

}  // namespace
}  // namespace kv::import

namespace kv::boq {
void PrintTo(const ImportRow& r, std::ostream* os) {
  *os << "{" << (r.bill_no ? *r.bill_no : "null") << "|" << r.reference << "|" << r.description << "|" << r.unit
      << "|" << r.qty << "|" << r.rate << "|" << r.remarks << "|" << r.is_sub_item << r.is_summary << "}";
}
void PrintTo(const ImportBill& b, std::ostream* os) {
  *os << "{" << b.no << "|" << b.name << "|" << b.items << "|" << b.computed << "|" << b.stated << "}";
}
}  // namespace kv::boq

namespace kv::import {
namespace {

TEST(Captions, ClassifyByWordsAndPrefixes) {
  const std::pair<std::string, std::optional<ColumnKind>> cases[] = {
      {"Item No.", ColumnKind::Ref},         {"Description of work", ColumnKind::Description},
      {"UNIT", ColumnKind::Unit},            {"Qty.", ColumnKind::Qty},
      {"Rate (SAR)", ColumnKind::Rate},      {"Amount (SAR)", ColumnKind::Amount},
      {"  Remarks..  ", ColumnKind::Remarks}, {"Bill No", ColumnKind::Bill},
      {"Korvata item key (do not edit)", ColumnKind::Key},
      {"BOQ ID", ColumnKind::Ref},           {"Total", ColumnKind::Amount},
      {"Description (English)", ColumnKind::Description},
      {"Rate per m3", ColumnKind::Rate},     {"Amount due", ColumnKind::Amount},
      {"Quantity (net)", ColumnKind::Qty},   {"Qtys", ColumnKind::Qty},
      {"Level", std::nullopt},               {"Unit price", ColumnKind::Rate},
      {"Price each", std::nullopt},          {"", std::nullopt},
  };
  for (const auto& [caption, kind] : cases) EXPECT_EQ(classify_caption(caption), kind) << caption;
}

SheetCells grid(const std::vector<std::vector<std::string>>& rows) {
  SheetCells cells;
  cells.row_count = std::uint32_t(rows.size());
  for (std::uint32_t r = 0; r < rows.size(); ++r) {
    SheetRow row{r, {}};
    for (std::uint32_t c = 0; c < rows[r].size(); ++c) {
      if (!rows[r][c].empty()) row.cells.push_back({c, CellValue::string(rows[r][c])});
    }
    if (!row.cells.empty()) cells.stored_rows.push_back(std::move(row));
    cells.width = std::max<std::uint32_t>(cells.width, std::uint32_t(rows[r].size()));
  }
  return cells;
}

TEST(Header, NeedsADescriptionAndThreeKindsInTheFirst40Rows) {
  auto header = classify_header(grid({{"Title"}, {"Description", "Unit"}, {"Item", "Unit", "Qty"},
                                      {"", "Details", "Description", "Unit", "Qty", "Qty"}}));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->row, 3u);
  EXPECT_EQ(header->column(ColumnKind::Description), 1u);
  EXPECT_EQ(header->column(ColumnKind::Qty), 4u);
  EXPECT_FALSE(header->column(ColumnKind::Ref));

  std::vector<std::vector<std::string>> rows(40, std::vector<std::string>{"x"});
  rows.push_back({"Item", "Description", "Unit"});
  EXPECT_FALSE(classify_header(grid(rows)));
  rows.erase(rows.begin());
  EXPECT_TRUE(classify_header(grid(rows)));
}

TEST(Texts, NumericTextJoinAndBillNumbers) {
  for (const char* yes : {"1,250.5", " 12 ", "-3", "+4", ".5", "5.", "1e3", "INF", "nan", "Infinity", "1e999"}) {
    EXPECT_TRUE(is_numeric_text(yes)) << yes;
  }
  for (const char* no : {"", " , ", "approx. 10", "1.2.3", "--1", "+-1", "0x10", "nan(1)", "12 m"}) {
    EXPECT_FALSE(is_numeric_text(no)) << no;
  }
  const std::tuple<std::string, std::string, std::string> joins[] = {
      {"  ", "https://x", "https://x"},
      {" https://x ", "https://x", "https://x"},
      {"see https://x now", "https://x", "see https://x now"},
      {"see drawings ", "https://x", "see drawings — https://x"},
  };
  for (const auto& [a, b, joined] : joins) EXPECT_EQ(join_description(a, b), joined);
  EXPECT_EQ(remarks_with_link("drawings at www.x.com", "https://www.x.com"), "drawings at www.x.com");
  EXPECT_EQ(remarks_with_link("drawings at www.x.com", "https://www.y.com"), "drawings at www.x.com — https://www.y.com");
  const std::pair<std::string, std::string> bills[] = {
      {"Bill 3 - Concrete", "3"}, {"Summary", "Summary"}, {"Bill", "Bill"}, {" BillBill 4B x", "4B"},
      {"bill 5", "bill"},
  };
  for (const auto& [name, no] : bills) EXPECT_EQ(sheet_bill_number(name), no) << name;
}

TEST(HyperlinkFormulas, GiveTheFriendlyNameAndTheLocation) {
  const std::tuple<std::string, std::string, std::optional<std::string>> cases[] = {
      {"shown", R"(=HYPERLINK("https://x/a,b","Spec sheet"))", "Spec sheet — https://x/a,b"},
      {"", R"(HYPERLINK("https://x"))", "https://x"},
      {"shown", R"(=hyperlink("https://x"))", "shown — https://x"},
      {"shown", R"(of:=HYPERLINK("https://x";"Name"))", "Name — https://x"},
      {"shown", R"(=HYPERLINK("https://x)", std::nullopt},
      {"shown", "=SUM(A1)", std::nullopt},
  };
  for (const auto& [text, formula, remarks] : cases) {
    EXPECT_EQ(remarks_from_hyperlink_formula(text, formula), remarks) << formula;
  }
}

ImportRow row(const char* bill, const char* ref, const char* desc, const char* unit, const char* qty,
              const char* rate, const char* remarks = "", bool sub = false, bool summary = false) {
  return ImportRow{std::string(bill), ref, desc, unit, qty, rate, remarks, sub, summary};
}

class BoqWorkbooks : public ::testing::Test {
 protected:
  test::TempDir dir;
};

// The committed sample as every format reads it.
TEST_F(BoqWorkbooks, TheSampleGivesHeadingsSubItemsAndFindings) {
  auto xlsx = dir / "sample.xlsx";
  test::write_xlsx(
      xlsx, {{"Bill 2 - Earthworks",
              {{s("Project X — Bill of quantities")},
               {s("Contract 12/2024")},
               {},
               {s("Item No."), s("Description of work"), s("Unit"), s("Qty."), s("Rate (SAR)"), s("Amount (SAR)"),
                s("Remarks")},
               {s("2"), s("Excavation")},
               {s("2.1"), s("Excavate in ordinary soil"), s("m3"), n(1250.5), n(35), Formula{"D6*E6", 43767.5},
                s("see drawings")},
               {s("2.2"), s("Backfill"), s("m3"), s("1,000"), n(12.5), n(12500)},
               {s("3"), s("Disposal"), s("load"), s("approx. 10"), n(40), n(400)},
               {_, s("Total carried to summary"), _, _, _, n(56667.5)}},
              {{5, 6, "https://example.com/drawings", "see drawings"}}},
             {"Notes", {{s("Just notes")}}}});
  const std::vector<ImportFinding> findings = {
      {"warning", "Bill 2 - Earthworks row 8", "Quantity or rate is not a number (\"approx. 10\", \"40\"); imported as 0.",
       "Correct the value in the BOQ after import."},
      {"warning", "Bill 2 - Earthworks", "Qty × rate gives 56267.50 but the amount column totals 56667.50.",
       "Check rounding or lump-sum lines in the source BOQ."},
      {"info", "Notes", "No BOQ header row found; sheet skipped.",
       "Add a header row with Item / Description / Unit / Qty / Rate."},
  };
  struct Case {
    std::filesystem::path path;
    std::string remarks;  // links are read from xlsx packages only
  };
  const Case cases[] = {
      {xlsx, "see drawings — https://example.com/drawings"},
      {test::fixture("boq_sample.ods"), "see drawings"},
      {test::fixture("boq_sample.xls"), "see drawings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto preview = read_boq_workbook(c.path);
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_EQ(preview->rows, (std::vector<ImportRow>{
                                 row("2", "2", "Excavation", "", "", "", "", false, true),
                                 row("2", "2.1", "Excavate in ordinary soil", "m3", "1250.5", "35", c.remarks.c_str(), true),
                                 row("2", "2.2", "Backfill", "m3", "1000", "12.5", "", true),
                                 row("2", "3", "Disposal", "load", "", "40"),
                             }));
    EXPECT_EQ(preview->bills, (std::vector<ImportBill>{{"2", "Bill 2 - Earthworks", 4, "56267.50", "56667.50"}}));
    EXPECT_EQ(preview->findings, findings);
  }
}

TEST_F(BoqWorkbooks, RowRulesBillColumnsAndReconciliation) {
  auto path = dir / "rules.xlsx";
  test::write_xlsx(
      path, {{"B7",
              {{s("Bill"), s("Ref"), s("Description"), s("Qty"), s("Rate"), s("Amount"), s("Links")},
               {s("7A"), s("1"), s("Walls"), n(2), n(500), n(1000.9)},
               {_, s("TOTAL x"), s("kept? no")},
               {_, s("2"), s("totally: the description begins with total"), n(1), n(0.9)},
               {_, _, s("Total for the page")},
               {_, _, _, n(5), n(5)},
               {_, s("20"), s("Heading without separator"), _, _},
               {_, s("200"), s("Not a sub-item"), n(1), n(0), _, Formula{"HYPERLINK(\"https://x\",\"Doc\")", 0}},
               {_, s("3"), s("Heading"), _, _},
               {_, s("3/1"), s("Child"), n(1), n(1)},
               {_, s("3/1.a"), s("Grandchild"), n(1), n(1)},
               {_, s("3-2"), s("Child two"), n(1), n(1)}}},
             {"Only totals", {{s("Description"), s("Unit"), s("Qty")}, {s("Total")}}}});
  auto preview = read_boq_workbook(path);
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->rows, (std::vector<ImportRow>{
                               row("7A", "1", "Walls", "", "2", "500"),
                               row("B7", "20", "Heading without separator", "", "", ""),
                               row("B7", "200", "Not a sub-item", "", "1", "0", "Doc — https://x"),
                               row("B7", "3", "Heading", "", "", "", "", false, true),
                               row("B7", "3/1", "Child", "", "1", "1", "", true),
                               row("B7", "3/1.a", "Grandchild", "", "1", "1", "", true),
                               row("B7", "3-2", "Child two", "", "1", "1", "", true),
                           }));
  // 1000 + 0 + 0 + 1 + 1 + 1 = 1003.00 against 1000.90 stated.
  EXPECT_EQ(preview->bills, (std::vector<ImportBill>{{"B7", "B7", 7, "1003.00", "1000.90"},
                                                     {"Only", "Only totals", 0, "0.00", "0.00"}}));
  ASSERT_EQ(preview->findings.size(), 1u);
  EXPECT_EQ(preview->findings[0].text, "Qty × rate gives 1003.00 but the amount column totals 1000.90.");
}

TEST_F(BoqWorkbooks, ReconciliationAllowsADifferenceOfOne) {
  for (double rate : {1000.9, 1001.01}) {
    auto path = dir / "r.xlsx";
    test::write_xlsx(path, {{"S", {{s("Description"), s("Qty"), s("Rate"), s("Amount")},
                                   {s("Lump"), n(1), n(rate), n(1000)}}}});
    auto preview = read_boq_workbook(path);
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_EQ(preview->findings.size(), rate == 1000.9 ? 0u : 1u) << rate;
  }
}

TEST_F(BoqWorkbooks, WorkbooksWithoutRowsFail) {
  auto path = dir / "none.xlsx";
  test::write_xlsx(path, {{"Notes", {{s("Nothing here")}}}});
  auto preview = read_boq_workbook(path);
  ASSERT_FALSE(preview);
  EXPECT_EQ(preview.error(), kNoBoqRows);
  auto missing = read_boq_workbook(dir / "missing.xlsx");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Cannot read the workbook: No such file or directory");
}

}  // namespace
}  // namespace kv::import

#include "domain/boq/updates.hpp"

namespace kv::boq {
namespace {

TEST(UpdateMatching, NumbersCompareByValueAndTextsAsTheyAre) {
  const std::tuple<std::string, std::string, bool> cases[] = {
      {"12.5", "12.5000", true}, {"", "0", true},      {"1,250", "1250", true}, {" 3 ", "3", true},
      {"1e3", "1000", true},     {"1.23456", "1.2346", false}, {"abc", "abc", true}, {"abc", "0", false},
  };
  for (const auto& [a, b, equal] : cases) EXPECT_EQ(numbers_equal(a, b), equal) << a << " / " << b;
}

TEST(UpdateMatching, RowsWithOneKeyAreBothComparedWithTheStoredItem) {
  ItemRow item;
  item.id = 7;
  item.reference = "1.1";
  item.description = "Walls";
  item.unit = "m2";
  item.qty_s = 125000;
  ItemRow summary = item;
  summary.id = 8;
  summary.is_summary = true;
  std::unordered_map<std::string, std::int32_t> keys = {{"K7", 7}, {"K8", 8}, {"K9", 9}};
  std::vector<UpdateRow> rows = {
      {"K7", " 1.1 ", "Walls, rendered", "m3", "12.5", std::nullopt, std::nullopt},
      {"K7", std::nullopt, "Walls, painted", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"K8", "1.1", "Walls", "m2", "99", "99", ""},
      {"K9", "x", "x", "x", "1", "1", "x"},  // a key of no loaded item
      {"nope", "", "", "", "", "", ""},
  };
  UpdateMatch m = match_update_rows(rows, keys, {item, summary});
  EXPECT_EQ(m.unknown_keys, 2);
  EXPECT_EQ(m.edits, (std::vector<UpdateEdit>{{7, "description", "Walls, rendered"},
                                              {7, "unit", "m3"},
                                              {7, "description", "Walls, painted"}}));
}

}  // namespace
}  // namespace kv::boq
