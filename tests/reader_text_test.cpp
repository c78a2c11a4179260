// Text a workbook reader hands on is valid UTF-8 without NUL characters: a file
// that holds other bytes is refused naming the sheet and cell, and nothing of
// it reaches a project.
#include <gtest/gtest.h>

#include "base/json_text.hpp"
#include "base/wire_text.hpp"
#include "import/workbook.hpp"
#include "support/boq_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_files.hpp"

namespace kv::testing {
namespace {

// A one-sheet xlsx whose sheet name, shared string and inline cell text are
// written into the XML as given (references and raw bytes included).
void write_raw_xlsx(const std::filesystem::path& path, const std::string& sheet_name, const std::string& shared,
                    const std::string& inline_text) {
  test::write_zip(
      path,
      {{"xl/workbook.xml",
        R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
        R"(<sheet name=")" + sheet_name + R"(" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
       {"xl/_rels/workbook.xml.rels",
        R"(<Relationships><Relationship Id="rId1" Type="http://x/worksheet" Target="worksheets/sheet1.xml"/>)"
        R"(</Relationships>)"},
       {"xl/sharedStrings.xml", "<sst><si><t>Ref</t></si><si><t>" + shared + "</t></si></sst>"},
       {"xl/worksheets/sheet1.xml",
        R"(<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c></row>)"
        R"(<row r="2"><c r="B2" t="s"><v>1</v></c><c r="C2" t="inlineStr"><is><t>)" + inline_text +
            R"(</t></is></c></row></sheetData></worksheet>)"}});
}

class ReaderText : public BoqTest {
 protected:
  test::TempDir dir;
};

TEST_F(ReaderText, TextThatIsNoCharacterIsRefusedNamingSheetAndCell) {
  struct Case {
    std::string sheet, shared, inline_text, message;
  };
  const std::string prefix = "Cannot read the workbook: ";
  const Case cases[] = {
      {"S", "\xFF\xFE", "ok", "sheet S: cell B2: the text is not valid UTF-8"},
      {"S", "a&#xD800;b", "ok", "sheet S: cell B2: the text is not valid UTF-8"},
      {"S", "&#x110000;", "ok", "sheet S: cell B2: the text is not valid UTF-8"},
      {"S", "&#99999999999;", "ok", "sheet S: cell B2: the text is not valid UTF-8"},
      {"S", "cut&#0;here", "ok", "sheet S: cell B2: the text is not valid UTF-8"},
      {"S", std::string("raw\0nul", 7), "ok", "sheet S: cell B2: the text is not valid UTF-8"},
      {"S", "fine", "\xC0\xAF", "sheet S: cell C2: the text is not valid UTF-8"},
      {"Bad&#0;", "fine", "ok", "the sheet name Bad\xEF\xBF\xBD is not valid UTF-8"},
      {"Bad\xFF", "\xFF", "ok", "sheet Bad\xEF\xBF\xBD: cell B2: the text is not valid UTF-8"},
  };
  int n = 0;
  for (const Case& c : cases) {
    auto path = dir / ("t" + std::to_string(++n) + ".xlsx");
    write_raw_xlsx(path, c.sheet, c.shared, c.inline_text);
    Json e = error("preview_boq_import", {{"path", path.string()}});
    EXPECT_EQ(e["message"], prefix + c.message) << n;
  }
  // Valid references still read.
  auto good = dir / "good.xlsx";
  write_raw_xlsx(good, "S&#x20AC;", "&#x1F600;&amp;&#65;", "x");
  auto read = import::open_workbook(good);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->sheets[0].name, "S\xE2\x82\xAC");
  EXPECT_EQ(read->sheets[0].cells.at(1, 1).text, "\xF0\x9F\x98\x80&A");
}

TEST_F(ReaderText, AnUpdateWorkbookWithBytesThatAreNoTextChangesNothing) {
  std::int32_t project = add_project();
  std::int32_t bill = add_bill(project, "1");
  add_item(project, bill, {.ref = "A", .qty_s = 10000});
  auto path = dir / "update.xlsx";
  ok("export_boq_excel", {{"projectId", project}, {"path", path.string()}, {"forEditing", true}});
  // The exported description of A becomes FF FE in the shared strings.
  test::run_python(dir.path(),
                   "import sys, zipfile\nsrc = zipfile.ZipFile(sys.argv[1])\nparts = {n: src.read(n) for n in src.namelist()}\n"
                   "src.close()\nparts['xl/sharedStrings.xml'] = parts['xl/sharedStrings.xml'].replace(b'>Item<', b'>\\xff\\xfe<')\n"
                   "out = zipfile.ZipFile(sys.argv[1], 'w')\nfor n, b in parts.items(): out.writestr(n, b)\nout.close()\n",
                   {path.string()});
  const std::int32_t v = version(project);
  Json e = error("import_boq_updates", {{"projectId", project}, {"version", v}, {"path", path.string()}});
  EXPECT_TRUE(e["message"].get<std::string>().starts_with("Cannot read the workbook: sheet ")) << e;
  EXPECT_NE(e["message"].get<std::string>().find("the text is not valid UTF-8"), std::string::npos) << e;
  EXPECT_EQ(version(project), v);
  EXPECT_EQ(call("load_boq", {{"projectId", project}}).status, Reply::Status::Ok);
}

TEST(WireText, TextThatIsNotUtf8GoesOutWithReplacementCharacters) {
  EXPECT_EQ(wire_text(Json{{"name", "a\xFF\xFE" "b"}}), "{\"name\":\"a\xEF\xBF\xBD\xEF\xBF\xBD" "b\"}");
  EXPECT_EQ(wire_text(Json("plain")), "\"plain\"");
}

// Plain text is found a word at a time: a byte that needs the library's
// writing is seen wherever it falls in a long string.
TEST(WireText, AStringIsWrittenAsTheLibraryWritesItWhereverItsSpecialByteFalls) {
  for (std::string_view special : {"\"", "\\", "\n", "\x1f", "\x7f", "\xc3\xa9", "\xff", "/"}) {
    for (std::size_t at = 0; at <= 20; ++at) {
      const std::string text = std::string(at, 'a') + std::string(special) + std::string(20 - at, 'b');
      std::string out;
      put_json_string(out, text);
      EXPECT_EQ(out, compact_json(Json(text))) << at;
    }
  }
}

}  // namespace
}  // namespace kv::testing
