// The shared workbook writer: sheet names, widths, cell writes and the sheet
// frame, checked on the functions and on the XML of the files it writes.
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include "export/workbook_writer.hpp"
#include "import/zip_reader.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_files.hpp"

namespace kv::xlsx {
namespace {

// The entry comes back as a result around an optional, so both layers are tested before the text
// is taken. A missing entry records a failure and gives an empty string, which lets the caller's
// remaining checks run.
std::string part(const std::filesystem::path& file, const std::string& name) {
  auto zip = import::ZipReader::open(file);
  EXPECT_TRUE(zip) << zip.error();
  auto text = zip->read_named(name);
  EXPECT_TRUE(text && *text) << name;
  return text && *text ? **text : std::string();
}

TEST(SheetNames, FollowTheNameRule) {
  struct Case {
    std::vector<std::string> wished;
    std::vector<std::string> given;
  };
  const std::string forty(40, 'x');
  const std::string a30(30, 'a');
  // The apostrophe is character 31, so it survives the cut to 31 characters and then stands at the
  // end, where a sheet name may not have one. Trimming after the cut leaves the 30 letters.
  const std::string apostrophe_31 = a30 + "'tail";
  // The suffix counts towards the limit of 31: " (2)" takes four characters, so 27 of the forty
  // remain.
  const std::string x27_2 = std::string(27, 'x').append(" (2)");
  // Duplicates are found without regard to case, also beyond ASCII, but each name keeps its own
  // spelling. A name with nothing left after trimming becomes "Sheet".
  const Case cases[] = {
      {{"Summary", "summary", "SUMMARY"}, {"Summary", "summary (2)", "SUMMARY (3)"}},
      {{forty, forty}, {std::string(31, 'x'), x27_2}},
      {{apostrophe_31}, {a30}},
      {{"A/B: C?"}, {"A-B- C-"}},
      {{" ' '' "}, {"Sheet"}},
      {{"[x]"}, {"-x-"}},
      {{"' spaced'"}, {" spaced"}},
      {{"Tab\there\x01"}, {"Tabhere"}},
      {{"Ärger", "ärger"}, {"Ärger", "ärger (2)"}},
  };
  for (const auto& c : cases) {
    // Each case starts with no names taken; within a case the set carries over, so later wishes
    // collide with earlier ones.
    UsedSheetNames used;
    for (std::size_t i = 0; i < c.wished.size(); ++i) {
      EXPECT_EQ(unique_sheet_name(c.wished[i], used), c.given[i]) << c.wished[i];
    }
  }
}

TEST(TextWidth, CountsCharactersOfTheLongestLine) {
  // The width is 1.1 per character plus 2: "abc" gives 3 * 1.1 + 2 = 5.3. Characters count, not
  // bytes, so the three Arabic letters also give 5.3 although they take six bytes.
  const std::pair<std::string, double> cases[] = {
      {"", 2.0},        {"abc", 5.3},           {"ab\nabcd", 6.4},   {"ab\r\nabcd\n", 6.4},
      {"عمل", 5.3},    {"éé", 4.2},            {"\n", 2.0},
  };
  for (const auto& [text, width] : cases) EXPECT_NEAR(text_width(text), width, 1e-9) << text;
}

TEST(CellRefs, AreBijectiveBase26) {
  // Row and column count from 0, and the letters have no zero digit. Column 27 is the 28th, 1 * 26
  // + 2, hence AB; column 701 is the 702nd, 26 * 26 + 26, hence ZZ. The last case is the sheet's
  // bottom right corner.
  const std::tuple<std::uint32_t, std::uint32_t, std::string> cases[] = {
      {0, 0, "A1"}, {9, 27, "AB10"}, {0, 25, "Z1"}, {0, 26, "AA1"}, {0, 701, "ZZ1"}, {0, 702, "AAA1"},
      {1048575, 16383, "XFD1048576"},
  };
  for (const auto& [row, col, ref] : cases) EXPECT_EQ(cell_ref(row, col), ref);
}

TEST(CleanText, DropsControlCharactersButLineFeeds) {
  // The literal is split after \x7f and \x85 because a hex escape would take the following e or f
  // as another digit.
  EXPECT_EQ(clean_text("a\tb\rc\nd\x7f" "e\xc2\x85" "f"), "abc\ndef");
  EXPECT_EQ(clean_text("bad \xff byte"), "bad \xEF\xBF\xBD byte");
  EXPECT_EQ(decimal_or_zero("12.50"), Decimal::from_c(1250));
  EXPECT_EQ(decimal_or_zero(""), Decimal(0));
  // A comma is no decimal sign here, and the text gives zero rather than the 1 before it.
  EXPECT_EQ(decimal_or_zero("1,5"), Decimal(0));
}

TEST(CleanText, IntoAReusedBufferGivesWhatCleanTextGives) {
  // Plain texts, texts to clean and the empty text, one after another in one buffer.
  const std::string texts[] = {"a longer plain text, with \"quotes\" and a\nline feed", "x\ty", "", "caf\xc3\xa9",
                               "\x01", "bad \xff", "~ ok", "short"};
  // The old content must be replaced, not appended to, and a long text followed by a short one
  // must leave no tail.
  std::string buffer = "left over";
  for (const std::string& text : texts) {
    clean_text_into(buffer, text);
    EXPECT_EQ(buffer, clean_text(text)) << text;
  }
}

TEST(Formulas, GetFutureFunctionPrefixesAndDynamicArrays) {
  // Names inside string literals and quoted sheet names stay as they are. A formula that already
  // carries a prefix comes out unchanged, XOR included.
  const std::pair<std::string, std::string> cases[] = {
      {"=SUM(A1:A3)", "SUM(A1:A3)"},
      {"{=SUM(A1:A3)}", "SUM(A1:A3)"},
      {"=IFS(A1>0,1,TRUE,0)", "_xlfn.IFS(A1>0,1,TRUE,0)"},
      {"STDEV.S(A1:A9)+\"IFS(\"", "_xlfn.STDEV.S(A1:A9)+\"IFS(\""},
      {"_xlfn.IFS(A1,1)+XOR(A1,A2)", "_xlfn.IFS(A1,1)+XOR(A1,A2)"},
      {"SORT(UNIQUE(A1:A9))", "_xlfn._xlws.SORT(_xlfn.UNIQUE(A1:A9))"},
      {"'IFS(x'!A1", "'IFS(x'!A1"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(expand_future_functions(in), out) << in;
  EXPECT_TRUE(uses_dynamic_array("_xlfn._xlws.SORT(A1:A3)"));
  EXPECT_FALSE(uses_dynamic_array("SUM(A1:A3)"));
}

class SheetWriterTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  // Members are initialised in declaration order, so dir has to stay above path.
  std::filesystem::path path = dir / "out.xlsx";
};

TEST_F(SheetWriterTest, TracksWidthsAndWritesTheFrame) {
  auto wb = Workbook::create(path);
  ASSERT_TRUE(wb);
  WorkbookStyles styles = workbook_styles(*wb);
  auto ws = wb->add_sheet("Data");
  ASSERT_TRUE(ws);
  auto sheet = begin_sheet(*ws, styles, "A title long enough to spill over", {"Ref", "A much longer header", "Q"});
  ASSERT_TRUE(sheet);
  ASSERT_EQ(sheet->widths.size(), 3u);
  // "Ref" would need 5.3, so the minimum of 8 holds, and the long title above it does not widen
  // the column.
  EXPECT_DOUBLE_EQ(sheet->widths[0], 8.0);
  EXPECT_NEAR(sheet->widths[1], 20 * 1.1 + 2, 1e-9);
  ASSERT_TRUE(write_number_cell(*sheet, 2, 2, *parse_decimal("1234.5"), styles.quantity));
  // This is 3 more than the 8.6 that the six characters of 1234.5 would get as text.
  EXPECT_NEAR(sheet->widths[2], 11.6, 1e-9);
  // The result is the caller's number and is not calculated: C3 holds 1234.5, yet 2500 is stored
  // beside the formula. The leading equals sign is dropped.
  ASSERT_TRUE(write_formula_cell(*sheet, 2, 3, "=ROUND(C3*2,2)", *parse_decimal("2500.00"), styles.money));
  ASSERT_TRUE(write_formula_cell(*sheet, 3, 3, "ROUND(C3*2,2)", *parse_decimal("0.10"), styles.money));
  ASSERT_TRUE(write_text_cell(*sheet, 2, 7, std::string(100, 'd')));
  ASSERT_TRUE(write_text_cell(*sheet, 3, 0, ""));
  // Writing to column 7 extends the list to eight entries; the skipped columns get the default 8.
  ASSERT_EQ(sheet->widths.size(), 8u);
  EXPECT_DOUBLE_EQ(sheet->widths[5], 8.0);
  // 100 * 1.1 + 2 = 112: the tracked width is still uncapped here.
  EXPECT_NEAR(sheet->widths[7], 112.0, 1e-9);
  // Rows end at 1048575, columns at 16383 and a text at 32767 characters; each of these three
  // writes is one past its limit.
  auto outside = write_text_cell(*sheet, 1048576, 0, "x");
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().text, "Worksheet row or column index out of range.");
  EXPECT_FALSE(write_text_cell(*sheet, 0, 16384, "x"));
  EXPECT_FALSE(write_text_cell(*sheet, 4, 0, std::string(32768, 'x')));
  finish_sheet(std::move(*sheet));
  ASSERT_TRUE(wb->save());

  std::string xml = part(path, "xl/worksheets/sheet1.xml");
  EXPECT_NE(xml.find(R"(<pane ySplit="2" topLeftCell="A3" activePane="bottomLeft" state="frozen"/>)"),
            std::string::npos);
  EXPECT_NE(xml.find(R"(<pageSetUpPr fitToPage="1"/>)"), std::string::npos);
  EXPECT_NE(xml.find(R"(orientation="landscape")"), std::string::npos);
  EXPECT_NE(xml.find(R"(fitToHeight="0")"), std::string::npos);
  EXPECT_NE(xml.find("<f>ROUND(C3*2,2)</f><v>2500</v>"), std::string::npos);
  EXPECT_NE(xml.find("<f>ROUND(C3*2,2)</f><v>0.1</v>"), std::string::npos);
  // Column H capped at 70; column A8 never widened keeps its 8.
  EXPECT_NE(xml.find(R"(<col min="8" max="8" width="70.7109375")"), std::string::npos) << xml.substr(0, 1200);
  EXPECT_EQ(xml.find(R"(r="A4")"), std::string::npos);  // the empty text left the cell blank
  EXPECT_NE(part(path, "xl/workbook.xml").find(R"(<definedName name="_xlnm.Print_Titles" localSheetId="0">Data!$2:$2</definedName>)"),
            std::string::npos);
  std::string styles_xml = part(path, "xl/styles.xml");
  for (const char* code : {"#,##0.00", "#,##0.0000"}) {
    EXPECT_NE(styles_xml.find(std::string("formatCode=\"") + code + "\""), std::string::npos) << code;
  }
  EXPECT_NE(styles_xml.find(R"(<sz val="14"/><color rgb="FF4B5832"/><name val="Arial"/>)"), std::string::npos);
}

TEST_F(SheetWriterTest, ASaveThatCannotCreateTheFileReturnsTheWriterError) {
  // The missing folder goes unnoticed by create and add_sheet; the error first appears in save.
  auto wb = Workbook::create(dir / "missing" / "folder" / "x.xlsx");
  ASSERT_TRUE(wb);
  ASSERT_TRUE(wb->add_sheet("A"));
  auto saved = wb->save();
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().text.find("Error creating output xlsx file"), std::string::npos) << saved.error().text;
}

}  // namespace
}  // namespace kv::xlsx
