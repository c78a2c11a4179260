// BOQ lines from PDF text: the line patterns, the assembly of records, the
// preview with its headings, checks and bill totals, and reading generated PDFs.
#include <gtest/gtest.h>

#include "import/boq/file.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_files.hpp"

namespace kv::import {
namespace {

// Filled by position both in records() and in the expected lists, so a reordered member must be
// reordered there too. The defaulted comparison covers every member, page and heading included.
struct Rec {
  std::string ref, description, unit, qty, rate, amount;
  std::optional<std::string> bill_no, bill_name;
  std::uint32_t page;
  bool heading;
  bool operator==(const Rec&) const = default;
};

// Flattens the assembled lines in their order, so one vector comparison checks content, sequence
// and page numbers together.
std::vector<Rec> records(const std::vector<std::string>& pages) {
  std::vector<Rec> out;
  for (const auto& l : assemble_pdf_lines(pages)) {
    out.push_back({l.ref, l.description, l.unit, l.qty, l.rate, l.amount, l.bill_no, l.bill_name, l.page, l.heading});
  }
  return out;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Rec.
// An absent bill number or name prints as "-".
void PrintTo(const Rec& r, std::ostream* os) {
  *os << "{" << r.ref << "|" << r.description << "|" << r.unit << "|" << r.qty << "|" << r.rate << "|" << r.amount
      << "|" << r.bill_no.value_or("-") << "|" << r.bill_name.value_or("-") << "|" << r.page << "|" << r.heading << "}";
}

TEST(PdfLines, AreClassifiedFirstRuleFirst) {
  // Thousands separators go, so 1,250.50 becomes 1250.50. With only two numbers after the unit, as
  // in A1.2, they are quantity and rate and the amount stays empty. The indented line joins the
  // record above it without its spaces or carriage return. The page, collection and total lines
  // leave nothing behind, nor does the line of 200 letters. The last line of the first page sets
  // the bill for 2.1 on the second.
  auto got = records({
      "Bill No. 2 - Earthworks\n"
      "1.1 Excavation in ordinary soil m3 1,250.50 35.00 43,767.50\n"
      "A1.2 Supply and fix rebar t 12 4500\n"
      "  in two layers  \r\n"
      "Page 3 of 10\n"
      "Carried to collection\n"
      "TOTAL FOR BILL 2\n"
      "2 SUBSTRUCTURE\n"
      "3 Item 7\n"
      "Bill of Quantities\n",
      "continued on the next page\n"
      "2.1 Blinding m2 10 5\n" + std::string(200, 'x') + "\n",
  });
  const std::vector<Rec> want = {
      {"1.1", "Excavation in ordinary soil", "m3", "1250.50", "35.00", "43767.50", "2", "Earthworks", 1, false},
      {"A1.2", "Supply and fix rebar in two layers 3 Item 7", "t", "12", "4500", "", "2", "Earthworks", 1, false},
      {"2", "SUBSTRUCTURE", "", "", "", "", "2", "Earthworks", 1, true},
      {"2.1", "Blinding", "m2", "10", "5", "", "of", "Quantities", 2, false},
  };
  // "3 Item 7" is no heading (short, with a digit) and continues the record before it on its page.
  std::vector<Rec> fixed = want;
  // The list above has the text on A1.2; these two lines move it to SUBSTRUCTURE, the record
  // directly before it, and only the result is compared.
  fixed[1].description = "Supply and fix rebar in two layers";
  fixed[2].description = "SUBSTRUCTURE 3 Item 7";
  EXPECT_EQ(got, fixed);
}

// Figures are passed as text so that a test can give an empty amount or a rate such as "x". The
// bill name is left unset, which is why the preview falls back to "Bill 1".
PdfBoqLine item(const char* ref, const char* qty, const char* rate, const char* amount,
                std::optional<std::string> bill = "1", std::uint32_t page = 1) {
  PdfBoqLine l;
  l.ref = ref;
  l.description = std::string("Item ") + ref;
  l.unit = "m";
  l.qty = qty;
  l.rate = rate;
  l.amount = amount;
  l.bill_no = bill;
  l.page = page;
  return l;
}
// Sets no unit or figures; a heading is told apart by its flag.
PdfBoqLine heading(const char* ref, std::optional<std::string> bill = "1") {
  PdfBoqLine l;
  l.ref = ref;
  l.description = "Heading";
  l.bill_no = bill;
  l.heading = true;
  l.page = 1;
  return l;
}

TEST(PdfPreview, HeadingsSubItemsChecksAndBills) {
  auto preview = parse_pdf_boq(
      {heading("2"), item("1.9", "1", "1", ""), item("2.1", "3", "33.33", "100.00"), item("2.2", "3", "33.33", "100.01"),
       item("3", "1", "x", "5"), heading("4"), heading("5"), item("5.1", "2", "2", "4", std::nullopt), heading("6")},
      2);
  // Nine lines go in and seven rows come out: 2, 1.9, 2.1, 2.2, 3, 5 and 5.1.
  ASSERT_EQ(preview.rows.size(), 7u);
  EXPECT_TRUE(preview.rows[0].is_summary);
  EXPECT_EQ(preview.rows[0].reference, "2");
  EXPECT_FALSE(preview.rows[1].is_sub_item);  // 1.9 does not continue 2
  // The 1.9 in between does not end heading 2: 2.1 and 2.2 still count as its sub-items.
  EXPECT_TRUE(preview.rows[2].is_sub_item);
  EXPECT_TRUE(preview.rows[3].is_sub_item);
  EXPECT_FALSE(preview.rows[4].is_sub_item);
  // 4 is followed by the heading 5 and dropped; 6 comes last and is dropped too.
  EXPECT_EQ(preview.rows[5].reference, "5");
  EXPECT_TRUE(preview.rows[6].is_sub_item);
  EXPECT_FALSE(preview.rows[6].bill_no);
  EXPECT_EQ(preview.rows[2].remarks, "PDF page 1");
  // 3 × 33.33 is 99.99. Against 100.00 the gap of 0.01 is tolerated; against 100.01 the gap of
  // 0.02 is reported. The empty amount of 1.9 and the unreadable rate of 3 raise nothing.
  ASSERT_EQ(preview.findings.size(), 1u);
  EXPECT_EQ(preview.findings[0].severity, "warn");
  EXPECT_EQ(preview.findings[0].area, "Page 1, item 2.2");
  EXPECT_EQ(preview.findings[0].text, "Quantity × rate (3 × 33.33) does not match the amount 100.01.");
  // 5.1 has no bill number: it counts under bill 1 in the totals.
  ASSERT_EQ(preview.bills.size(), 1u);
  EXPECT_EQ(preview.bills[0].no, "1");
  EXPECT_EQ(preview.bills[0].name, "Bill 1");
  // Seven rows less the headings 2 and 5.
  EXPECT_EQ(preview.bills[0].items, 5);
  EXPECT_EQ(preview.bills[0].computed, "204.98");  // 1 + 99.99 + 99.99 + 0 + 4
  // 100.00 + 100.01 + 5 + 4. Item 3 adds its stated 5 although its rate "x" makes its computed
  // share 0.
  EXPECT_EQ(preview.bills[0].stated, "209.01");
}

TEST(PdfPreview, TotalsAreCutToTwoPlacesAndNothingFoundIsOneFinding) {
  auto preview = parse_pdf_boq({item("1", "1", "1", "1234.5"), item("2", "1", "1", "0.067")}, 1);
  // 1234.5 + 0.067 is 1234.567; rounding would give 1234.57.
  EXPECT_EQ(preview.bills[0].stated, "1234.56");
  // A lone heading has no item after it and is dropped, which leaves no rows. The second argument
  // is the page count quoted in the message.
  auto nothing = parse_pdf_boq({heading("1")}, 3);
  EXPECT_TRUE(nothing.rows.empty());
  EXPECT_TRUE(nothing.bills.empty());
  ASSERT_EQ(nothing.findings.size(), 1u);
  EXPECT_EQ(nothing.findings[0].severity, "bad");
  EXPECT_EQ(nothing.findings[0].text, "No BOQ items were recognised in 3 page(s).");
}

TEST(FileExtensions, AreTheTextAfterTheLastFullStop) {
  // The result is in lower case. A full stop that begins the name starts no extension, so ".pdf"
  // has none while ".a.pdf" has "pdf".
  const std::pair<std::string, std::string> cases[] = {
      {"/a/b.PDF", "pdf"}, {"x.tar.gz", "gz"}, {"..", ""}, {".pdf", ""}, {"a.", ""}, {"noext", ""}, {".a.pdf", "pdf"},
  };
  for (const auto& [path, ext] : cases) EXPECT_EQ(file_extension(path), ext) << path;
}

// GoogleTest builds a new fixture object for each test, so each one writes into its own directory.
class PdfFiles : public ::testing::Test {
 protected:
  test::TempDir dir;
};

TEST_F(PdfFiles, AGeneratedPdfIsReadIntoAPreview) {
  // The upper-case extension has to lead to the PDF reader just as "pdf" does.
  auto path = dir / "BOQ.PDF";
  test::write_text_pdf(path, {{"BILL OF QUANTITIES", "Bill No. 1 - Site works", "Item Description Unit Qty Rate Amount",
                               "1 SITE CLEARANCE", "1.1 Clear site vegetation m2 2,500 1.50 3,750.00",
                               "1.2 Remove topsoil m3 400 12 4,800.00", "Total carried to summary 8,550.00"},
                              {"Bill No. 2 - Concrete", "2.1 Blinding concrete m3 10.5 300 3,150.00"}});
  auto preview = read_boq_file(path);
  ASSERT_TRUE(preview) << preview.error().message;
  // Fatal because the checks below index the rows. The four are 1, 1.1, 1.2 and 2.1; the title,
  // column header and total line make none.
  ASSERT_EQ(preview->rows.size(), 4u);
  EXPECT_EQ(preview->rows[0].reference, "1");
  EXPECT_TRUE(preview->rows[0].is_summary);
  EXPECT_EQ(preview->rows[1].description, "Clear site vegetation");
  EXPECT_EQ(preview->rows[1].qty, "2500");
  EXPECT_TRUE(preview->rows[1].is_sub_item);
  EXPECT_EQ(preview->rows[3].bill_no, "2");
  EXPECT_EQ(preview->rows[3].remarks, "PDF page 2");
  ASSERT_EQ(preview->bills.size(), 2u);
  EXPECT_EQ(preview->bills[0].name, "Site works");
  // 2500 × 1.50 + 400 × 12 = 3750 + 4800, with the comma in "2,500" already removed.
  EXPECT_EQ(preview->bills[0].computed, "8550.00");
  EXPECT_EQ(preview->bills[1].stated, "3150.00");
  // Each stated amount equals its quantity times its rate, so there is nothing to report.
  EXPECT_TRUE(preview->findings.empty());
}

TEST_F(PdfFiles, UnreadableFilesFailWithTheirReason) {
  // Named as a PDF but holding plain text, so it can be opened but not parsed. The blank file
  // below is a real PDF whose single page has no lines, and the two missing files are never
  // written.
  test::write_file(dir / "fake.pdf", "this is not a pdf");
  test::write_text_pdf(dir / "blank.pdf", {{}});
  const std::pair<std::string, std::string> cases[] = {
      {"missing.pdf", "Cannot read the file: No such file or directory"},
      {"fake.pdf",
       "Cannot read the text of this PDF (the file is not a readable PDF). A scanned PDF needs the AI assistant or an "
       "Excel copy."},
      {"missing.xlsx", "Cannot read the workbook: No such file or directory"},
  };
  for (const auto& [name, message] : cases) {
    auto preview = read_boq_file(dir / name);
    ASSERT_FALSE(preview) << name;
    // Compares the whole error, so it must be of the invalid kind as well as carry the exact
    // message.
    EXPECT_EQ(preview.error(), CommandError::invalid(message)) << name;
  }
  // A scan's pages carry no text: a preview of no rows that says so, not a failure.
  auto blank = read_boq_file(dir / "blank.pdf");
  ASSERT_TRUE(blank) << blank.error().message;
  EXPECT_TRUE(blank->rows.empty());
  ASSERT_EQ(blank->findings.size(), 1u);
  EXPECT_EQ(blank->findings[0].text, "No BOQ items were recognised in 1 page(s).");
}

}  // namespace
}  // namespace kv::import
