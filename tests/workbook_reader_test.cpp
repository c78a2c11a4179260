// The workbook reader over every format it opens: committed files saved by a
// spreadsheet program (.xls, .ods), xlsx and xlsb packages written here, the
// choice of format by extension, and the refusal of damaged or oversized files.
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>

#include "import/boq/workbook_reader.hpp"
#include "import/workbook.hpp"
#include "import/zip_reader.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_files.hpp"

namespace kv::import {
namespace {

using test::TestCell;

// Row by row over the used range, each row up to its last stored cell.
std::vector<std::vector<std::string>> texts(const Sheet& sheet) {
  // One entry for each row of the used range. Rows without cells are not among the stored ones and
  // stay as empty lists.
  std::vector<std::vector<std::string>> out(sheet.cells.height());
  for (const SheetRow& row : sheet.cells.stored_rows) {
    for (const RowCell& cell : row.cells) {
      // Widens the row up to this cell and leaves skipped columns as "". This relies on the cells
      // of a row coming in ascending columns, since a smaller column later on would cut off what
      // is already there.
      out[row.index].resize(cell.col + 1);
      out[row.index][cell.col] = cell_text(cell.value);
    }
  }
  return out;
}

// The BOQ sheet of the committed fixtures, as cell texts over its used range.
const std::vector<std::vector<std::string>> kSampleTexts = {
    {"Project X — Bill of quantities"},
    {"Contract 12/2024"},
    {},
    {"Item No.", "Description of work", "Unit", "Qty.", "Rate (SAR)", "Amount (SAR)", "Remarks"},
    {"2", "Excavation"},
    {"2.1", "Excavate in ordinary soil", "m3", "1250.5", "35", "43767.5", "see drawings"},
    {"2.2", "Backfill", "m3", "1,000", "12.5", "12500"},
    {"3", "Disposal", "load", "approx. 10", "40", "400"},
    {"", "Total carried to summary", "", "", "", "56667.5"},
};

// The same sheet saved in two formats must read the same, so one table of expected texts serves
// both files.
TEST(WorkbookFixtures, OdsAndXlsSavedByASpreadsheetProgramRead) {
  for (const char* name : {"boq_sample.ods", "boq_sample.xls"}) {
    SCOPED_TRACE(name);
    auto wb = open_workbook(test::fixture(name));
    ASSERT_TRUE(wb) << wb.error();
    ASSERT_EQ(wb->sheets.size(), 2u);
    EXPECT_EQ(wb->sheets[0].name, "Bill 2 - Earthworks");
    EXPECT_EQ(wb->sheets[1].name, "Notes");
    // Numbers come out as plain digits, while a quantity typed as text, such as "1,000" or
    // "approx. 10", keeps its wording.
    EXPECT_EQ(texts(wb->sheets[0]), kSampleTexts);
  }
  auto ods = open_workbook(test::fixture("boq_sample.ods"));
  ASSERT_TRUE(ods);
  // The key counts rows and columns from zero, so {5, 5} is F6, the amount 1250.5 × 35 = 43767.5.
  // The formula is kept in the file's own notation.
  EXPECT_EQ(ods->sheets[0].formulas.at({5, 5}), "of:=[.D6]*[.E6]");
}

class ReaderFiles : public ::testing::Test {
 protected:
  // The test framework makes a new fixture object for each test, so files of the same name in two
  // tests do not meet.
  test::TempDir dir;

  // Writes a package with a single sheet S. The workbook names the sheet by rId1 and the
  // relationships lead from that id to the sheet's part, so the two ids must stay equal.
  std::filesystem::path minimal_xlsx(const std::string& name, const std::string& sheet_xml,
                                     const std::string& strings_xml = "", const std::string& styles_xml = "") {
    std::vector<std::pair<std::string, std::string>> parts = {
        {"[Content_Types].xml", "<Types/>"},
        {"xl/workbook.xml",
         R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
         R"(<sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<Relationships><Relationship Id="rId1" Type="http://x/worksheet" Target="worksheets/sheet1.xml"/>)"
         R"(</Relationships>)"},
        {"xl/worksheets/sheet1.xml", sheet_xml},
    };
    // The optional parts are added under their usual paths and are not named in the relationships
    // above; the test of cell types relies on the reader finding them there.
    if (!strings_xml.empty()) parts.emplace_back("xl/sharedStrings.xml", strings_xml);
    if (!styles_xml.empty()) parts.emplace_back("xl/styles.xml", styles_xml);
    auto path = dir / name;
    test::write_zip(path, parts);
    return path;
  }
};

// The sheet's tags carry a namespace prefix throughout, so the reader must go by the local names.
TEST_F(ReaderFiles, XlsxCellsOfEveryType) {
  // The t attribute decides how a value is read: as an index into the shared strings, a truth
  // value, an error, a date text, or text in place. F2 has no type but style 1, which leads to the
  // second cell format, from there to number format 164, and so to dd/mm/yyyy: its number is a
  // date.
  auto path = minimal_xlsx(
      "types.xlsx",
      R"(<x:worksheet xmlns:x="main"><x:sheetData>)"
      R"(<x:row r="2"><x:c r="B2" t="s"><x:v>0</x:v></x:c><x:c r="C2"><x:v>0.1</x:v></x:c>)"
      R"(<x:c r="D2" t="b"><x:v>1</x:v></x:c><x:c r="E2" t="e"><x:v>#DIV/0!</x:v></x:c>)"
      R"(<x:c r="F2" s="1"><x:v>45292</x:v></x:c><x:c r="G2" t="d"><x:v>2024-03-01</x:v></x:c></x:row>)"
      R"(<x:row r="3"><x:c r="B3" t="inlineStr"><x:is><x:t>  padded  </x:t></x:is></x:c>)"
      R"(<x:c r="C3"><x:f>SUM(C2:C2)</x:f><x:v>3.0000000000000004</x:v></x:c>)"
      R"(<x:c r="D3" t="str"><x:f>"a"&amp;"b"</x:f><x:v>ab</x:v></x:c><x:c r="E3" t="s"><x:v>1</x:v></x:c></x:row>)"
      R"(</x:sheetData></x:worksheet>)",
      R"(<sst><si><t>shared</t></si><si><r><t>rich </t></r><r><t>text_x000D_</t></r><rPh><t>ignored</t></rPh></si></sst>)",
      R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode="dd/mm/yyyy"/></numFmts>)"
      R"(<cellXfs><xf numFmtId="0"/><xf numFmtId="164"/></cellXfs></styleSheet>)");
  auto wb = open_workbook(path);
  ASSERT_TRUE(wb) << wb.error();
  const Sheet& s = wb->sheets.at(0);
  // Counted from zero: the used range begins at B2, so both are 1, and columns B to G make the
  // width 6.
  EXPECT_EQ(s.cells.first_row, 1u);
  EXPECT_EQ(s.cells.first_col, 1u);
  EXPECT_EQ(s.cells.width, 6u);
  // The texts differ from the file in places: 3.0000000000000004 reads as 3, the padding is
  // trimmed, the error has the reader's own name, and the phonetic run is left out of the rich
  // text.
  EXPECT_EQ(texts(s), (std::vector<std::vector<std::string>>{
                          {"shared", "0.1", "true", "#Div0", "45292", "2024-03-01"},
                          {"padded", "3", "ab", "rich text"},
                      }));
  // Positions here count from the corner of the used range, so (0, 4) is F2, the cell whose style
  // makes it a date.
  EXPECT_EQ(s.cells.at(0, 4).type, CellValue::Type::DateTime);
  // The cell itself keeps the carriage return that _x000D_ stands for; the trimming happens in
  // cell_text.
  EXPECT_EQ(s.cells.at(1, 3).text, "rich text\r");
  // Formulas are keyed by the position on the sheet, not within the used range: {2, 2} is C3.
  EXPECT_EQ(s.formulas.at({2, 2}), "SUM(C2:C2)");
}

TEST(CellText, FollowsTheTextRules) {
  // Fractions are cut to six places: 0.0000125 goes down to 12 millionths and 0.0000135 up to 14,
  // so both end in an even digit. 1e20 is written in full without an exponent, while 1e300, NaN
  // and infinity all read as "0".
  const std::pair<CellValue, std::string> cases[] = {
      {CellValue{}, ""},
      {CellValue::string("  x y \n"), "x y"},
      {CellValue::int64(-42), "-42"},
      {CellValue::floating(12.5), "12.5"},
      {CellValue::floating(3.0), "3"},
      {CellValue::floating(0.1), "0.1"},
      {CellValue::floating(2.675), "2.675"},
      {CellValue::floating(0.0000125), "0.000012"},
      {CellValue::floating(0.0000135), "0.000014"},
      {CellValue::floating(1e20), "100000000000000000000"},
      {CellValue::floating(1e300), "0"},
      {CellValue::floating(std::numeric_limits<double>::quiet_NaN()), "0"},
      {CellValue::floating(std::numeric_limits<double>::infinity()), "0"},
      {CellValue::boolean(false), "false"},
      {CellValue::date_time(45292.25), "45292.25"},
      {CellValue::iso(CellValue::Type::DurationIso, "PT12H30M00S"), "PT12H30M00S"},
      {CellValue::err(CellError::GettingData), "#GettingData"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(cell_text(value), text) << text;
}

TEST_F(ReaderFiles, FormatIsChosenByExtensionElseTriedInTurn) {
  auto xlsx = dir / "plain.xlsx";
  // The copies below hold the same bytes under other names, so a difference in the outcome can
  // come from the name alone.
  test::write_xlsx(xlsx, {{"One", {{std::string("a"), 2.0}}}});
  std::filesystem::copy_file(xlsx, dir / "UPPER.XLSX");
  std::filesystem::copy_file(xlsx, dir / "noextension");
  // The extension data belongs to no format, so this file opens only if the formats are tried in
  // turn. The .XLS beside it tests that the case of an extension is ignored.
  std::filesystem::copy_file(test::fixture("boq_sample.ods"), dir / "sample.data");
  std::filesystem::copy_file(test::fixture("boq_sample.xls"), dir / "sample.XLS");
  for (const char* name : {"plain.xlsx", "UPPER.XLSX", "noextension"}) {
    auto wb = open_workbook(dir / name);
    ASSERT_TRUE(wb) << name << ": " << wb.error();
    EXPECT_EQ(texts(wb->sheets.at(0)), (std::vector<std::vector<std::string>>{{"a", "2"}})) << name;
  }
  for (const char* name : {"sample.data", "sample.XLS"}) {
    auto wb = open_workbook(dir / name);
    ASSERT_TRUE(wb) << name << ": " << wb.error();
    EXPECT_EQ(wb->sheets.at(0).name, "Bill 2 - Earthworks");
  }
  test::write_file(dir / "notes.txt", "just some text, not a workbook");
  test::write_file(dir / "fake.xlsx", "just some text, not a workbook");
  // The same text fails in two ways. As .txt each format is tried and none fits, so no format is
  // detected; as .xlsx the extension settles the format and the zip reader's own reason is given.
  // A missing file gives the same reason whatever its extension.
  const std::pair<std::string, std::string> failures[] = {
      {"notes.txt", "Cannot detect file format"},
      {"fake.xlsx", "Not a zip archive"},
      {"missing.xlsx", "No such file or directory"},
      {"missing.txt", "No such file or directory"},
  };
  for (const auto& [name, error] : failures) {
    auto wb = open_workbook(dir / name);
    ASSERT_FALSE(wb) << name;
    EXPECT_EQ(wb.error(), error) << name;
  }
  // xls and ods by extension must be of that kind.
  auto wrong = open_workbook_as(xlsx, WorkbookFormat::Xls);
  ASSERT_FALSE(wrong);
  // Naming the format rules out any fallback: the file is a good xlsx, yet it is refused as an
  // xls.
  EXPECT_EQ(wrong.error(), "not an Excel 97-2003 workbook (no compound file signature)");
}

TEST_F(ReaderFiles, DamagedOrOversizedFilesAreRefusedWithAReason) {
  struct Case {
    std::string name;
    std::string sheet_xml;
    std::string error;
  };
  // Each reason names the place. In the first, </row> arrives while <c> is open, and its name
  // starts at byte 40 counted from zero. Row 1048577 is one past the last row, "11" has no column
  // letters, and shared string 3 is asked for in a package without shared strings.
  const Case cases[] = {
      {"malformed.xlsx", "<worksheet><sheetData><row><c><v>1</v></row></sheetData></worksheet>",
       "xl/worksheets/sheet1.xml: malformed XML: Start-end tags mismatch at byte 40"},
      {"outside.xlsx", R"(<worksheet><sheetData><row><c r="A1048577"><v>1</v></c></row></sheetData></worksheet>)",
       "sheet S: sheet S has a cell outside the sheet (row 1048577, column 1)"},
      {"badref.xlsx", R"(<worksheet><sheetData><row><c r="11"><v>1</v></c></row></sheetData></worksheet>)",
       "sheet S: bad cell reference 11"},
      {"badstring.xlsx", R"(<worksheet><sheetData><row><c r="A1" t="s"><v>3</v></c></row></sheetData></worksheet>)",
       "sheet S: shared string 3 is missing"},
      {"badnumber.xlsx", R"(<worksheet><sheetData><row><c r="A1"><v>x1</v></c></row></sheetData></worksheet>)",
       "sheet S: cell A1 holds no number: x1"},
      // Longer than any cell a spreadsheet writes (and than a stored text may be).
      {"longtext.xlsx",
       R"(<worksheet><sheetData><row><c r="B2" t="inlineStr"><is><t>)" + std::string(32768, 'x') +
           R"(</t></is></c></row></sheetData></worksheet>)",
       "sheet S: cell B2: the text is longer than 32,767 characters"},
  };
  for (const auto& c : cases) {
    auto wb = open_workbook(minimal_xlsx(c.name, c.sheet_xml));
    ASSERT_FALSE(wb) << c.name;
    EXPECT_EQ(wb.error(), c.error) << c.name;
  }
  // The longest text a cell holds is read whole, in characters, not bytes.
  const std::string longest = [] {
    std::string t;
    // The letter takes two bytes in UTF-8, so the text is 65,534 bytes long; a limit counted in
    // bytes would refuse it.
    for (int i = 0; i < 32767; ++i) t += "\u0639";
    return t;
  }();
  auto full = open_workbook(minimal_xlsx(
      "longest.xlsx", R"(<worksheet><sheetData><row><c r="A1" t="inlineStr"><is><t>)" + longest +
                          R"(</t></is></c></row></sheetData></worksheet>)"));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->sheets[0].cells.at(0, 0).text, longest);
  // A sheet listed twice is no workbook a spreadsheet program writes.
  test::write_zip(dir / "twice.xlsx",
                  {{"xl/workbook.xml",
                    R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
                    R"(<sheet name="S" sheetId="1" r:id="rId1"/><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
                   {"xl/_rels/workbook.xml.rels",
                    R"(<Relationships><Relationship Id="rId1" Type="http://x/worksheet" Target="worksheets/sheet1.xml"/>)"
                    R"(</Relationships>)"},
                   {"xl/worksheets/sheet1.xml", "<worksheet><sheetData/></worksheet>"}});
  auto twice = open_workbook(dir / "twice.xlsx");
  ASSERT_FALSE(twice);
  // Both entries lead to the same part, which would otherwise be read as two sheets of one name.
  EXPECT_EQ(twice.error(), "the workbook lists the sheet S twice");
  // Far-apart cells are fine: only the cells that rows hold are laid out.
  auto sparse = open_workbook(minimal_xlsx(
      "sparse.xlsx", R"(<worksheet><sheetData><row r="1"><c r="A1"><v>1</v></c></row>)"
                     R"(<row r="1048576"><c r="XFD1048576"><v>2</v></c></row></sheetData></worksheet>)"));
  ASSERT_TRUE(sparse) << sparse.error();
  // The used range runs from A1 to XFD1048576, about 17 thousand million positions, though only
  // two cells are stored. A reader that laid out the whole range would run out of memory here.
  EXPECT_EQ(sparse->sheets[0].cells.height(), 1048576u);
  EXPECT_EQ(sparse->sheets[0].cells.width, 16384u);

  // An OpenDocument sheet of 16,384 columns × 1,000 repeated rows of one value: 16 million cells, past the budget.
  test::write_zip(dir / "bomb.ods",
                  {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                   {"content.xml",
                    R"(<office:document-content xmlns:office="o" xmlns:table="t"><office:body><office:spreadsheet>)"
                    R"(<table:table table:name="Big"><table:table-row table:number-rows-repeated="1000">)"
                    R"(<table:table-cell table:number-columns-repeated="16384" office:value-type="float" office:value="1"/>)"
                    R"(</table:table-row></table:table></office:spreadsheet></office:body></office:document-content>)"}});
  auto bomb = open_workbook(dir / "bomb.ods");
  ASSERT_FALSE(bomb);
  EXPECT_EQ(bomb.error(), "sheet Big: the workbook holds more than 2000000 cells");
  // The import built on this reader passes the reason on behind its own opening words.
  auto preview = read_boq_workbook(dir / "bomb.ods");
  ASSERT_FALSE(preview);
  EXPECT_EQ(preview.error(), "Cannot read the workbook: sheet Big: the workbook holds more than 2000000 cells");
}

TEST_F(ReaderFiles, ZipEntriesAreReadUpToTheirCeiling) {
  // Three MiB of zeros shrink to very little in the archive, so the limit has to be applied to
  // what comes out, not to the stored size.
  test::write_zip(dir / "big.zip", {{"zeros", std::string(3 << 20, '\0')}, {"small", "abc"}});
  auto zip = ZipReader::open(dir / "big.zip");
  ASSERT_TRUE(zip);
  auto index = zip->find("zeros");
  ASSERT_TRUE(index);
  // A ceiling of 1 MiB for an entry of 3 MiB. The read fails as a whole instead of giving back the
  // first part.
  auto refused = zip->read(*index, 1 << 20);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "zeros is larger than 1 MiB when inflated");
  // Without a ceiling of its own the same entry is read in full, which shows that the refusal came
  // from the limit and not from the archive.
  EXPECT_EQ(zip->read(*index)->size(), std::size_t(3 << 20));
  // The second argument makes the lookup ignore case. The result has two layers: the outer tells
  // whether reading worked, the inner whether there is such an entry.
  EXPECT_EQ(**zip->read_named("SMALL", true), "abc");
  // A name that is not found is no error: the outer result is good and the inner one empty.
  EXPECT_FALSE(*zip->read_named("SMALL"));
}

// --- xlsb -----------------------------------------------------------------------------

std::string record(std::uint32_t type, const std::string& payload) {
  // Builds one record: type, size, payload. A type below 0x80 takes one byte. A larger one takes
  // two, the low seven bits first with the high bit set, so 156 becomes 9C 01.
  std::string out;
  if (type < 0x80) {
    out += char(type);
  } else {
    out += char((type & 0x7F) | 0x80);
    out += char(type >> 7);
  }
  std::uint32_t size = std::uint32_t(payload.size());
  // The size goes out seven bits at a time, lowest first, with the high bit set while more follow:
  // 200 becomes C8 01. The loop runs at least once, so an empty payload still gets its size byte
  // of 0.
  do {
    unsigned char b = size & 0x7F;
    size >>= 7;
    if (size) b |= 0x80;
    out += char(b);
  } while (size);
  return out + payload;
}
// This and the helpers below copy the value's bytes from memory. The file format is little-endian,
// so they rely on a machine that is too.
std::string u32(std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string u16(std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); }
std::string f64(double d) { return std::string(reinterpret_cast<const char*>(&d), 8); }
// The count in front is in UTF-16 units, not bytes; each unit then takes two bytes.
std::string wide(const std::u16string& s) {
  return u32(std::uint32_t(s.size())) + std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2);
}
// The opening of a cell record: its column, then the index of its style. The row is not in it; it
// comes from the row record before.
std::string cell(std::uint32_t col, std::uint32_t style) { return u32(col) + u32(style); }

TEST_F(ReaderFiles, XlsbRecordsOfEveryCellType) {
  // The sheet's name has a letter outside ASCII, so the conversion from UTF-16 is tested along
  // with the lookup by rId1.
  std::string workbook = record(156, u32(0) + u32(1) + wide(u"rId1") + wide(u"Sheet Ω"));
  std::string rels =
      R"(<Relationships><Relationship Id="rId1" Type="http://x/worksheet" Target="worksheets/sheet1.bin"/>)"
      R"(<Relationship Id="rId2" Type="http://x/sharedStrings" Target="sharedStrings.bin"/>)"
      R"(<Relationship Id="rId3" Type="http://x/styles" Target="/xl/styles.bin"/></Relationships>)";
  std::string strings = record(159, u32(1) + u32(1)) + record(19, std::string(1, '\0') + wide(u"shared"));
  // Two cell formats are listed, the first with number format 0 and the second with 164, which is
  // given here as yyyy-mm-dd. A cell of style 1 is therefore a date.
  std::string styles = record(44, u16(164) + wide(u"yyyy-mm-dd")) + record(617, u32(2)) +
                       record(47, u16(0xFFFF) + u16(0) + std::string(12, '\0')) +
                       record(47, u16(0xFFFF) + u16(164) + std::string(12, '\0')) + record(618, "");
  // The packed numbers use their two lowest bits as flags: 2 marks a whole number and 1 a value to
  // be divided by 100. So 42 with flag 2 reads as 42, and -1234 with both flags as -12.34. The
  // second row record has index 2, which leaves row 1 without cells.
  std::string sheet = record(0, u32(0) + std::string(13, '\0')) + record(2, cell(0, 0) + u32((42u << 2) | 2u)) +
                      record(2, cell(1, 0) + u32(((std::uint32_t)(-1234) << 2) | 3u)) +
                      record(5, cell(2, 0) + f64(2.675)) + record(6, cell(3, 0) + wide(u"inline")) +
                      record(7, cell(4, 0) + u32(0)) + record(4, cell(5, 0) + "\x01") +
                      record(3, cell(6, 0) + "\x07") + record(1, cell(7, 0)) +
                      record(0, u32(2) + std::string(13, '\0')) + record(5, cell(0, 1) + f64(45292)) +
                      record(9, cell(1, 0) + f64(7) + u16(0) + u32(3) + "\x1e\x07\x00");
  test::write_zip(dir / "cells.xlsb", {{"xl/workbook.bin", workbook},
                                       {"xl/_rels/workbook.bin.rels", rels},
                                       {"xl/sharedStrings.bin", strings},
                                       {"xl/styles.bin", styles},
                                       {"xl/worksheets/sheet1.bin", sheet}});
  auto wb = open_workbook(dir / "cells.xlsb");
  ASSERT_TRUE(wb) << wb.error();
  ASSERT_EQ(wb->sheets.size(), 1u);
  EXPECT_EQ(wb->sheets[0].name, "Sheet Ω");
  // The first row ends at the error in column 6: the record at column 7 has no value and leaves no
  // text. The row that was skipped appears as an empty list.
  EXPECT_EQ(texts(wb->sheets[0]), (std::vector<std::vector<std::string>>{
                                      {"42", "-12.34", "2.675", "inline", "shared", "true", "#Div0"},
                                      {},
                                      {"45292", "7"},
                                  }));
  // The number 45292 counts as a date only through style 1; its text is still the bare number.
  EXPECT_EQ(wb->sheets[0].cells.at(2, 0).type, CellValue::Type::DateTime);
  // The same package under another name is found by trying the formats.
  std::filesystem::copy_file(dir / "cells.xlsb", dir / "cells.bin");
  EXPECT_TRUE(open_workbook(dir / "cells.bin"));
  // A record cut short refuses the file.
  test::write_zip(dir / "cut.xlsb", {{"xl/workbook.bin", workbook},
                                     {"xl/_rels/workbook.bin.rels", rels},
                                     {"xl/sharedStrings.bin", strings},
                                     {"xl/worksheets/sheet1.bin", sheet.substr(0, sheet.size() - 2)}});
  // The last record still states its full size while two of its bytes are gone, so the reader must
  // compare the size with what is left.
  auto cut = open_workbook(dir / "cut.xlsb");
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), "sheet Sheet Ω: truncated record");
}

// A number cell without a value (NaN, an infinity) is no number in any format:
// it reads as the text a spreadsheet shows for it, whatever its style.
TEST_F(ReaderFiles, NumbersWithoutAValueReadAsTheirErrorText) {
  // Style 1 uses number format 14, a built-in date format, for the case of a date cell that holds
  // no number.
  auto xlsx = [&](const std::string& name, const std::string& cell) {
    return minimal_xlsx(name, "<worksheet><sheetData><row r=\"1\">" + cell + "</row></sheetData></worksheet>", "",
                        R"(<styleSheet><cellXfs><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs></styleSheet>)");
  };
  // The value goes into the attribute just as given, so a case can write what a spreadsheet would
  // not.
  auto ods = [&](const std::string& name, const std::string& value) {
    test::write_zip(dir / name,
                    {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                     {"content.xml", R"(<office:document-content xmlns:office="o" xmlns:table="t"><office:body>)"
                                     R"(<office:spreadsheet><table:table table:name="S"><table:table-row>)"
                                     R"(<table:table-cell office:value-type="float" office:value=")" + value +
                                         R"("/></table:table-row></table:table></office:spreadsheet></office:body>)"
                                         R"(</office:document-content>)"}});
    return dir / name;
  };
  // A sheet of one row with the single cell record given, and no strings or styles.
  auto xlsb = [&](const std::string& name, const std::string& cell_record) {
    test::write_zip(dir / name,
                    {{"xl/workbook.bin", record(156, u32(0) + u32(1) + wide(u"rId1") + wide(u"S"))},
                     {"xl/_rels/workbook.bin.rels",
                      R"(<Relationships><Relationship Id="rId1" Type="http://x/worksheet" Target="worksheets/sheet1.bin"/>)"
                      R"(</Relationships>)"},
                     {"xl/worksheets/sheet1.bin", record(0, u32(0) + std::string(13, '\0')) + cell_record}});
    return dir / name;
  };
  // The fixture's one RK number (F9, 56667.5) made a NaN: the high bits of a double, with no flag bits.
  auto xls_nan = [&] {
    std::string bytes = test::file_text(test::fixture("boq_sample.xls"));
    // Searches for the record by its head: type, length, row 8, column 5. The value starts ten
    // bytes on, after these eight and two more for the style.
    std::size_t at = bytes.find(std::string("\x7e\x02\x0a\x00\x08\x00\x05\x00", 8));
    // Were the record not found, the copy would stay unchanged and F9 would still read as a
    // number, so the expectations below would fail and not pass unnoticed.
    if (at != std::string::npos) bytes.replace(at + 10, 4, u32(0x7FF80000u));
    test::write_file(dir / "nan.xls", bytes);
    return dir / "nan.xls";
  };
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::filesystem::path file;
    std::uint32_t row, col;
  };
  // Each format is given its value in the ways it can hold one: as text in xlsx and ods, as a full
  // double or a packed number in xlsb, and packed in xls. 0x7FF00000 has all exponent bits set and
  // no fraction, so as the high half of a double it is infinity.
  const Case cases[] = {
      {xlsx("nan.xlsx", R"(<c r="A1"><v>NaN</v></c>)"), 0, 0},
      {xlsx("inf.xlsx", R"(<c r="A1"><v>inf</v></c>)"), 0, 0},
      {xlsx("minus.xlsx", R"(<c r="A1"><v>-Infinity</v></c>)"), 0, 0},
      {xlsx("date.xlsx", R"(<c r="A1" s="1"><v>nan</v></c>)"), 0, 0},
      {ods("nan.ods", "NaN"), 0, 0},
      {ods("inf.ods", "-inf"), 0, 0},
      {xlsb("real.xlsb", record(5, cell(0, 0) + f64(nan))), 0, 0},
      {xlsb("formula.xlsb", record(9, cell(0, 0) + f64(-inf) + u16(0) + u32(0))), 0, 0},
      {xlsb("rk.xlsb", record(2, cell(0, 0) + u32(0x7FF00000u))), 0, 0},
      {xls_nan(), 8, 5},
  };
  for (const Case& c : cases) {
    auto wb = open_workbook(c.file);
    ASSERT_TRUE(wb) << c.file << ": " << wb.error();
    const CellValue& value = wb->sheets[0].cells.at(c.row, c.col);
    // The cell must be a string, neither a number nor an error, so code that reads quantities
    // cannot take it for a figure.
    EXPECT_EQ(value.type, CellValue::Type::String) << c.file;
    EXPECT_EQ(value.text, kNotFiniteText) << c.file;
  }
}

// The binary formats keep a cell's error as a code: the .xls formula results
// and the .xlsb cells read every code alike, an unknown one as #N/A.
TEST_F(ReaderFiles, BinaryErrorCodesReadAlikeInXlsAndXlsb) {
  auto xlsb = [&](const std::string& name, const std::string& cell_record) {
    test::write_zip(dir / name,
                    {{"xl/workbook.bin", record(156, u32(0) + u32(1) + wide(u"rId1") + wide(u"S"))},
                     {"xl/_rels/workbook.bin.rels",
                      R"(<Relationships><Relationship Id="rId1" Type="http://x/worksheet" Target="worksheets/sheet1.bin"/>)"
                      R"(</Relationships>)"},
                     {"xl/worksheets/sheet1.bin", record(0, u32(0) + std::string(13, '\0')) + cell_record}});
    return dir / name;
  };
  // The fixture's formula at F6 (a FORMULA record of 33 bytes, row 5, column
  // 5), its cached result made an error: result type 2, the code, 0xFFFF.
  const std::string sample = test::file_text(test::fixture("boq_sample.xls"));
  const std::size_t formula = sample.find(std::string("\x06\x00\x21\x00\x05\x00\x05\x00", 8));
  // Needed before the offsets are used: adding 10 to npos wraps round to 9, and the bytes near the
  // start of the file would be overwritten.
  ASSERT_NE(formula, std::string::npos);
  auto xls = [&](const std::string& name, std::uint8_t code) {
    std::string bytes = sample;
    // The result field is eight bytes, starting after the record's four-byte head and six bytes of
    // row, column and style. The lengths are given explicitly because a plain literal would end at
    // its first zero byte.
    bytes.replace(formula + 10, 8, std::string("\x02\x00", 2) + char(code) + std::string("\x00\x00\x00\xff\xff", 5));
    test::write_file(dir / name, bytes);
    return dir / name;
  };
  // Taken from the reader's own table, so a code added there is tested here without further work.
  std::vector<std::pair<std::uint8_t, CellError>> codes(kBinaryCellErrors.begin(), kBinaryCellErrors.end());
  codes.emplace_back(0x01, CellError::NA);  // no code of the formats
  // The loop below tests only what the table lists and would pass with an entry missing, so this
  // one is asked for by name.
  ASSERT_NE(std::find(codes.begin(), codes.end(), std::pair<std::uint8_t, CellError>{0x2B, CellError::GettingData}),
            codes.end());
  for (const auto& [code, error] : codes) {
    const std::string tag = std::to_string(code);
    struct Case {
      std::filesystem::path file;
      std::uint32_t row, col;
    };
    // Each code is tried in three places: a plain xlsb cell, an xlsb formula's result and an xls
    // formula's result. The code is part of the file name, which keeps the files of different
    // rounds apart.
    const Case cases[] = {
        {xlsb("cell" + tag + ".xlsb", record(3, cell(0, 0) + char(code))), 0, 0},
        {xlsb("formula" + tag + ".xlsb", record(11, cell(0, 0) + char(code) + u16(0) + u32(0))), 0, 0},
        {xls("formula" + tag + ".xls", code), 5, 5},
    };
    for (const Case& c : cases) {
      auto wb = open_workbook(c.file);
      ASSERT_TRUE(wb) << c.file << ": " << wb.error();
      const CellValue& value = wb->sheets[0].cells.at(c.row, c.col);
      EXPECT_EQ(value.type, CellValue::Type::Error) << c.file;
      // Compared by name, so a failure prints a readable error and not a bare number.
      EXPECT_EQ(cell_error_name(value.error), cell_error_name(error)) << c.file;
    }
  }
}

}  // namespace
}  // namespace kv::import

namespace kv::import {
namespace {

// A directory entry whose name claims more than its 64-byte field, which the
// xls library would read past, is refused before the library sees the file.
TEST(DamagedWorkbooks, AnXlsWithABadDirectoryIsRefusedUpFront) {
  test::TempDir dir;
  std::string bytes = test::file_text(test::fixture("boq_sample.xls"));
  std::uint32_t dir_sector;
  // The header holds the number of the first directory sector at 0x30. It is copied out byte by
  // byte because the text's buffer need not be aligned for an integer.
  std::memcpy(&dir_sector, bytes.data() + 0x30, 4);
  // Sectors are 512 bytes and the header takes the place of one, so sector n starts at (n + 1) ×
  // 512. Entries are 128 bytes each.
  std::size_t entry = (std::size_t(dir_sector) + 1) * 512 + 128;  // the second entry
  // The length of the name is a two-byte field at 0x40, and this is its high byte. 0x38 there adds
  // 14,336 to the 18 already in the low byte, which gives the 14,354 of the message.
  bytes[entry + 0x41] = 0x38;
  test::write_file(dir / "bad.xls", bytes);
  auto wb = open_workbook(dir / "bad.xls");
  ASSERT_FALSE(wb);
  EXPECT_EQ(wb.error(), "the workbook is damaged: a directory entry has a name of 14354 bytes");
}

// Damaged copies of every format: each must be read or refused, never crash.
TEST(DamagedWorkbooks, AreReadOrRefusedButNeverCrashTheReader) {
  test::TempDir dir;
  auto xlsx = dir / "sample.xlsx";
  test::write_xlsx(xlsx, {{"S", {{std::string("Description"), std::string("Unit"), std::string("Qty")},
                                 {std::string("x"), std::string("m"), 1.5}}}});
  // The fixed seed makes each run damage the same bytes, so a failure can be repeated.
  std::mt19937 rng(5);
  for (const auto& source : {xlsx, test::fixture("boq_sample.xls"), test::fixture("boq_sample.ods")}) {
    const std::string original = test::file_text(source);
    for (int round = 0; round < 60; ++round) {
      std::string bytes = original;
      // Between one and eight bytes are overwritten, going by the round: round 0 changes one and
      // round 7 eight. The same place may be hit twice.
      for (int k = 0; k < 1 + round % 8; ++k) bytes[rng() % bytes.size()] = char(rng());
      // Every tenth round the copy is also cut at a random length, which may be zero, so missing
      // ends are tried as well as wrong bytes.
      if (round % 10 == 9) bytes.resize(rng() % bytes.size());
      // The extension is kept so that the damaged copy goes to the reader of its own format. Each
      // round writes over the file of the round before.
      auto damaged = dir / ("damaged" + source.extension().string());
      test::write_file(damaged, bytes);
      auto wb = open_workbook(damaged);
      (void)read_cell_links(damaged.string());
      // Either outcome is accepted, since some damage falls where it does no harm. A refusal must
      // give a reason, though, and a crash would end the whole run.
      if (!wb) {
        EXPECT_FALSE(wb.error().empty());
      }
    }
  }
}

}  // namespace
}  // namespace kv::import
