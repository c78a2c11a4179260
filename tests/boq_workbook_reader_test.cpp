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

// A second table's header further right on the row ends the first table, but
// only when both parts are headers on their own.
TEST(Header, ASecondHeaderOnTheRowEndsTheTable) {
  struct Case {
    std::vector<std::string> captions;
    std::optional<std::size_t> unit, qty, rate, amount;
    std::vector<std::size_t> amounts;
  };
  const Case cases[] = {
      {{"", "Item", "Description", "Unit", "Qty", "", "Description", "Unit", "Rate", "Amount", "", "Description",
        "Unit", "Rate", "Amount"},
       3, 4, std::nullopt, std::nullopt, {}},
      {{"Item", "Description", "Unit", "Qty", "Rate", "Amount", "Item", "Description", "Unit", "Qty", "Rate", "Amount"},
       2, 3, 4, 5, {5}},
      // A second description beside the first is no second table: left of it stands no header.
      {{"Ref", "Description", "Description (Arabic)", "Unit", "Qty", "Rate"}, 3, 4, 5, std::nullopt, {}},
      // Two amount words without a description after them: one table.
      {{"No", "Description", "Unit", "QTY", "MAT.", "LAB.", "TOTAL", "AMOUNT"}, 2, 3, std::nullopt, 6, {6, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.captions.size());
    auto header = classify_header(grid({c.captions}));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->column(ColumnKind::Unit), c.unit);
    EXPECT_EQ(header->column(ColumnKind::Qty), c.qty);
    EXPECT_EQ(header->column(ColumnKind::Rate), c.rate);
    EXPECT_EQ(header->column(ColumnKind::Amount), c.amount);
    EXPECT_EQ(header->amount_columns, c.amounts);
  }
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
      {"warning", "Bill 2 - Earthworks", "Qty × rate gives 56,267.50 but the amount column totals 56,667.50.",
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
  EXPECT_EQ(preview->findings[0].text, "Qty × rate gives 1,003.00 but the amount column totals 1,000.90.");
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

// Material and labour rates, their sum captioned TOTAL and the line amount
// AMOUNT: TOTAL is the rate when QTY × TOTAL gives AMOUNT on most priced rows.
TEST_F(BoqWorkbooks, ARateCaptionedAsATotalIsReadAsTheRate) {
  auto path = dir / "parts.xlsx";
  auto sheet = [](double third_amount) {
    return test::TestSheet{
        "Bill 5",
        {{s("No"), s("Description"), s("Unit"), s("QTY"), s("MAT."), s("LAB."), s("TOTAL"), s("AMOUNT")},
         {s("1"), s("Concrete"), s("m3"), n(12.5), n(300), n(45.5), Formula{"E2+F2", 345.5}, Formula{"D2*G2", 4318.75}},
         // Rounded by the workbook to whole units.
         {s("2"), s("Formwork"), s("m2"), n(3), n(20), n(13.33), Formula{"E3+F3", 33.33}, n(100)},
         {s("3"), s("Lump sum"), s("item"), n(1), _, _, _, n(third_amount)},
         {s("4"), s("Rebar"), s("t"), s("1,200"), n(2500), n(500), n(3000), n(3600000)},
         {s("5"), s("Note without an amount")},
         {_, s("Total"), _, _, _, _, _, n(3608418.75)}}};
  };
  test::write_xlsx(path, {sheet(4000)});
  auto preview = read_boq_workbook(path);
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->rows, (std::vector<ImportRow>{
                               row("5", "1", "Concrete", "m3", "12.5", "345.5"),
                               row("5", "2", "Formwork", "m2", "3", "33.33"),
                               row("5", "3", "Lump sum", "item", "1", ""),
                               row("5", "4", "Rebar", "t", "1200", "3000"),
                               row("5", "5", "Note without an amount", "", "", ""),
                           }));
  // 4318.75 + 99.99 + 0 + 3600000 against 4318.75 + 100 + 4000 + 3600000.
  EXPECT_EQ(preview->bills, (std::vector<ImportBill>{{"5", "Bill 5", 5, "3604418.74", "3608418.75"}}));
  ASSERT_EQ(preview->findings.size(), 2u);
  EXPECT_EQ(preview->findings[0],
            (ImportFinding{"info", "Bill 5", "Column TOTAL was read as the rate: QTY × TOTAL = AMOUNT on 3 of 4 rows.",
                           "Check the rates in the preview; if TOTAL is not the unit rate, correct the column headers."}));
  EXPECT_EQ(preview->findings[1].text,
            "Qty × rate gives 3,604,418.74 but the amount column totals 3,608,418.75.");

  // When the products agree on no more than half of the priced rows, the
  // columns stay as their captions say.
  auto other = dir / "other.xlsx";
  test::TestSheet half = sheet(4000);
  half.rows[4][7] = n(3600001);
  test::write_xlsx(other, {half});
  auto plain = read_boq_workbook(other);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->rows[0].rate, "");
  EXPECT_EQ(plain->bills[0].stated, "3378.83");  // the TOTAL column, as before
  for (const auto& f : plain->findings) EXPECT_EQ(f.text.find("was read as the rate"), std::string::npos) << f.text;
}

// A scope table with labour and material tables to its right: the rows come
// from the first table alone. A bill without a quantity says so; a sheet
// without a header makes no bill.
TEST_F(BoqWorkbooks, TablesSideBySideAreReadUpToTheSecondHeader) {
  auto path = dir / "side.xlsx";
  test::write_xlsx(
      path,
      {{"Scope",
        {{_, s("Scope of works")},
         {_, s("Item"), s("Description"), s("Unit"), s("Qty"), _, s("Description"), s("Unit"), s("Rate"), s("Amount"),
          _, s("Description"), s("Unit"), s("Rate"), s("Amount")},
         {_, s("1"), s("Strip footings"), s("m3"), n(40), _, s("Mason"), s("day"), n(150), n(3000), _, s("Cement"),
          s("bag"), n(25), n(1250)},
         {_, s("2"), s("Ground slab"), s("m2"), n(200), _, s("Labourer"), s("day"), n(80), n(800)}}},
       {"Schedule",
        {{s("Item"), s("Description"), s("Unit"), s("Remarks"), _, s("Description"), s("Unit"), s("Rate")},
         {s("1"), s("Painting"), s("m2"), s("two coats"), _, s("Painter"), s("day"), n(120)}}},
       {"Cover", {{s("Tender for works")}, {s("Description of the project")}}}});
  auto preview = read_boq_workbook(path);
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->rows, (std::vector<ImportRow>{
                               row("Scope", "1", "Strip footings", "m3", "40", ""),
                               row("Scope", "2", "Ground slab", "m2", "200", ""),
                               row("Schedule", "1", "Painting", "m2", "", "", "two coats"),
                           }));
  EXPECT_EQ(preview->bills, (std::vector<ImportBill>{{"Scope", "Scope", 2, "0.00", "0.00"},
                                                     {"Schedule", "Schedule", 1, "0.00", "0.00"}}));
  EXPECT_EQ(preview->findings,
            (std::vector<ImportFinding>{
                {"warning", "Schedule", "No quantities were found in sheet Schedule: check the column headers.",
                 "The bill is not ticked for import; tick it to import its rows without quantities."},
                {"info", "Cover", "No BOQ header row found; sheet skipped.",
                 "Add a header row with Item / Description / Unit / Qty / Rate."}}));
}

TEST_F(BoqWorkbooks, FindingsWriteMoneyWithThousandsAndCountsInNumber) {
  auto path = dir / "money.xlsx";
  test::write_xlsx(path, {{"S", {{s("Description"), s("Qty"), s("Rate"), s("Amount")},
                                 {s("Lump"), n(1), n(277137222.38), n(1000)},
                                 {s("Odd"), n(1.23456), n(0), _}}}});
  auto preview = read_boq_workbook(path);
  ASSERT_TRUE(preview) << preview.error();
  ASSERT_EQ(preview->findings.size(), 2u);
  EXPECT_EQ(preview->findings[0].text, "Qty × rate gives 277,137,222.38 but the amount column totals 1,000.00.");
  EXPECT_EQ(preview->findings[1].text, "1 quantity or rate had more than 4 decimal places and was rounded to 4.");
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
