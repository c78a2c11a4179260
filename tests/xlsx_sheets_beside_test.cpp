// The xlsx reader over many worksheets read beside one another: the answer is
// the read in order's, cell for cell; a refusal is the one the read in order
// meets first, whichever thread meets one; the budgets hold over the whole
// workbook; and the links found on the way are those read_cell_links reads.
#include <gtest/gtest.h>

#include <charconv>
#include <optional>

#include "base/parts.hpp"
#include "import/cell_links.hpp"
#include "import/workbook.hpp"
#include "import/xml_parts.hpp"
#include "import/zip_reader.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_files.hpp"

namespace kv::import {
namespace {

// A worksheet of a package written part by part: its name and XML, none
// for a part the package lacks; `rels` its relationship part, if any.
struct BesideSheet {
  std::string name;
  std::optional<std::string> xml;
  std::string rels = {};
};

std::filesystem::path beside_package(const std::filesystem::path& path, const std::vector<BesideSheet>& sheets,
                                     const std::string& strings = "", const std::string& styles = "") {
  std::string list, rels;
  std::vector<std::pair<std::string, std::string>> parts;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    list += R"(<sheet name=")" + sheets[i].name + R"(" sheetId=")" + n + R"(" r:id="rId)" + n + R"("/>)";
    rels += R"(<Relationship Id="rId)" + n + R"(" Type="http://x/worksheet" Target="worksheets/sheet)" + n +
            R"(.xml"/>)";
    if (sheets[i].xml) parts.emplace_back("xl/worksheets/sheet" + n + ".xml", *sheets[i].xml);
    if (!sheets[i].rels.empty()) parts.emplace_back("xl/worksheets/_rels/sheet" + n + ".xml.rels", sheets[i].rels);
  }
  parts.emplace_back("xl/workbook.xml",
                     R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
                     "<sheets>" + list + "</sheets></workbook>");
  parts.emplace_back("xl/_rels/workbook.xml.rels", "<Relationships>" + rels + "</Relationships>");
  if (!strings.empty()) parts.emplace_back("xl/sharedStrings.xml", strings);
  if (!styles.empty()) parts.emplace_back("xl/styles.xml", styles);
  test::write_zip(path, parts);
  return path;
}

std::string beside_sheet_xml(const std::string& rows, const std::string& rest = "") {
  return R"(<worksheet xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheetData>)" +
         rows + "</sheetData>" + rest + "</worksheet>";
}

// Every cell, formula and range of the workbook as text, numbers exactly.
std::string workbook_dump(const WorkbookData& wb) {
  std::string out = wb.date1904 ? "1904\n" : "1900\n";
  for (const Sheet& s : wb.sheets) {
    out += fmt::format("sheet {} at {},{} {}x{}\n", s.name, s.cells.first_row, s.cells.first_col, s.cells.width,
                       s.cells.row_count);
    for (const SheetRow& row : s.cells.stored_rows) {
      for (const RowCell& cell : row.cells) {
        const CellValue& v = cell.value;
        char number[64];
        auto end = std::to_chars(number, number + sizeof number, v.number).ptr;
        out += fmt::format("{},{} {} {} {} {} {} {}\n", row.index, cell.col, int(v.type), v.flag, int(v.error),
                           v.integer, std::string_view(number, std::size_t(end - number)), v.text);
      }
    }
    for (const auto& [pos, formula] : s.formulas) out += fmt::format("={},{} {}\n", pos.first, pos.second, formula);
  }
  return out;
}

class XlsxBeside : public ::testing::Test {
 protected:
  test::TempDir dir;
};

TEST_F(XlsxBeside, SheetsReadBesideOneAnotherGiveTheReadInOrder) {
  // Sheets of unequal weight, so that the threads take them in changing
  // order: shared and inline strings, dates, formulas, links, rows out of
  // order and a position stored twice (the last value stays).
  std::string strings = "<sst>";
  for (int i = 0; i < 50; ++i) strings += "<si><t>shared " + std::to_string(i) + "</t></si>";
  strings += "</sst>";
  const std::string styles = R"(<styleSheet><cellXfs><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs></styleSheet>)";
  auto rows_of = [](int count, int seed) {
    std::string rows;
    for (int r = 1; r <= count; ++r) {
      const std::string n = std::to_string(r);
      rows += R"(<row r=")" + n + R"("><c r="A)" + n + R"(" t="s"><v>)" + std::to_string((r * 7 + seed) % 50) +
              R"(</v></c><c r="B)" + n + R"("><v>)" + std::to_string(r * 1.25 + seed) + R"(</v></c><c r="C)" + n +
              R"(" t="inlineStr"><is><t>row )" + n + R"(</t></is></c><c r="D)" + n + R"("><f>B)" + n + R"(*2</f><v>)" +
              std::to_string(r * 2.5) + R"(</v></c><c r="E)" + n + R"(" s="1"><v>)" + std::to_string(45000 + r) +
              R"(</v></c></row>)";
    }
    return rows;
  };
  const std::string backwards = R"(<row r="9"><c r="C9"><v>3</v></c><c r="A9"><v>1</v></c></row>)"
                                R"(<row r="2"><c r="B2" t="b"><v>1</v></c><c r="B2" t="str"><v>last</v></c></row>)";
  const std::string link_rels =
      R"(<Relationships><Relationship Id="L1" Target="https://example.com/one"/></Relationships>)";
  const std::string links = R"(<hyperlinks><hyperlink ref="C2" r:id="L1"/><hyperlink ref="A3" location="'Six'!A1"/>)"
                            R"(</hyperlinks>)";
  auto path = beside_package(dir / "many.xlsx",
                             {{"One", beside_sheet_xml(rows_of(3000, 1), links), link_rels},
                              {"Two", beside_sheet_xml(rows_of(10, 2))},
                              {"Empty", beside_sheet_xml("")},
                              {"Four", beside_sheet_xml(rows_of(1500, 4) + backwards)},
                              {"Five", beside_sheet_xml(backwards)},
                              {"Six", beside_sheet_xml(rows_of(700, 6), links), link_rels},
                              {"Seven", beside_sheet_xml(rows_of(2, 7))}},
                             strings, styles);
  ReadParts in_order_links;
  auto in_order = read_xlsx(path, {1, &in_order_links});
  ASSERT_TRUE(in_order) << in_order.error().text;
  const std::string expected = workbook_dump(*in_order);
  ASSERT_EQ(in_order->sheets.size(), 7u);
  EXPECT_EQ(in_order->sheets[4].cells.at(0, 1).text, "last");
  for (std::size_t parts : {2, 3, 4, 8}) {
    ReadParts found;
    auto beside = read_xlsx(path, {parts, &found});
    ASSERT_TRUE(beside) << parts << " parts: " << beside.error().text;
    EXPECT_EQ(workbook_dump(*beside), expected) << parts << " parts";
    EXPECT_EQ(read_cell_links(path.string(), found), read_cell_links(path.string())) << parts << " parts";
    EXPECT_EQ(found.size(), in_order_links.size()) << parts << " parts";
  }
}

TEST_F(XlsxBeside, ARefusalIsTheOneTheReadInOrderMeetsFirst) {
  const std::string good = beside_sheet_xml(R"(<row r="1"><c r="A1"><v>1</v></c></row>)");
  const std::string malformed = "<worksheet><sheetData><row><c><v>1</v></row></sheetData></worksheet>";
  const std::string bad_number = beside_sheet_xml(R"(<row r="1"><c r="A1"><v>x1</v></c></row>)");
  const std::string bad_ref = beside_sheet_xml(R"(<row r="1"><c r="11"><v>1</v></c></row>)");
  // One string of 32,000 characters shown 1,250 times a sheet: each sheet is
  // within the text budget, four together are past it.
  const std::string strings = "<sst><si><t>" + std::string(32000, 'x') + "</t></si></sst>";
  std::string shown;
  for (int r = 1; r <= 1250; ++r) {
    shown += R"(<row r=")" + std::to_string(r) + R"("><c r="A)" + std::to_string(r) + R"(" t="s"><v>0</v></c></row>)";
  }
  // 4.1 million elements a sheet: two together are past the XML budget.
  std::string many = "<a/>";
  while (many.size() < 4'100'000 * 4) many += many;
  const std::string elements =
      "<worksheet><sheetData/><extLst>" + many.substr(0, 4'100'000 * 4) + "</extLst></worksheet>";
  struct Case {
    std::string name;
    std::vector<std::optional<std::string>> sheets;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"malformed third", {good, good, malformed, good, bad_ref},
       "xl/worksheets/sheet3.xml: malformed XML: Start-end tags mismatch at byte 40"},
      {"bad number second", {good, bad_number, good, malformed, good}, "sheet S2: cell A1 holds no number: x1"},
      {"bad reference last", {good, good, good, good, bad_ref}, "sheet S5: bad cell reference 11"},
      {"missing part before malformed", {good, std::nullopt, good, malformed},
       "sheet S2: the part xl/worksheets/sheet2.xml is missing"},
      {"malformed before missing part", {good, malformed, good, std::nullopt},
       "xl/worksheets/sheet2.xml: malformed XML: Start-end tags mismatch at byte 40"},
      {"text past the budget over four sheets",
       {beside_sheet_xml(shown), beside_sheet_xml(shown), beside_sheet_xml(shown), beside_sheet_xml(shown), good},
       "sheet S4: the workbook holds more than 128 MiB of cell text"},
      {"elements past the budget over two sheets", {good, elements, elements, good},
       "the workbook holds more than 8000000 XML elements"},
  };
  for (const Case& c : cases) {
    std::vector<BesideSheet> sheets;
    for (std::size_t i = 0; i < c.sheets.size(); ++i) sheets.push_back({"S" + std::to_string(i + 1), c.sheets[i]});
    auto path = beside_package(dir / "refused.xlsx", sheets, strings);
    for (std::size_t parts : {1, 4}) {
      auto read = read_xlsx(path, {parts});
      ASSERT_FALSE(read) << c.name << ", " << parts << " parts";
      EXPECT_EQ(read.error().text, c.error) << c.name << ", " << parts << " parts";
    }
  }
}

TEST_F(XlsxBeside, TheLinksFoundOnTheWayAreThoseReadCellLinksReads) {
  const std::string rels = R"(<Relationships><Relationship Id="L1" Target="https://example.com/a"/></Relationships>)";
  const std::string linked = beside_sheet_xml(
      R"(<row r="1"><c r="A1"><v>1</v></c></row>)",
      R"(<hyperlinks><hyperlink ref="B2" r:id="L1"/><hyperlink ref="C3:D4" location="Two!A1"/></hyperlinks>)");
  // Text read_xlsx never looks at, which is no UTF-8: read_cell_links leaves the sheet out.
  const std::string not_text = "<worksheet><sheetPr codeName=\"\xff\"/><sheetData/></worksheet>";
  // A link where no worksheet keeps one is read all the same, past text the
  // parse shortens in place.
  const std::string odd =
      R"(<worksheet><sheetPr codeName="a&#0;b"/><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>x &amp; y</t>)"
      R"(</is></c></row><hyperlink ref="E5" location="Odd!A1"/></sheetData></worksheet>)";
  auto parts_by_part = beside_package(dir / "parts.xlsx", {{"One", linked, rels},
                                                           {"Two", beside_sheet_xml("")},
                                                           {"Three", not_text},
                                                           {"Four", odd},
                                                           {"Five", linked}});
  auto written = dir / "written.xlsx";
  test::write_xlsx(written, {{"A", {{std::string("a")}}, {{2, 6, "https://www.example.com/x", "shown"}}},
                             {"B", {{1.0}}},
                             {"C", {{2.0}}, {{0, 0, "internal:B!A1", "to B"}, {4, 1, "https://example.com/y", "y"}}}});
  // A workbook part where read_cell_links does not look for one gives no links.
  auto elsewhere = dir / "elsewhere.xlsx";
  test::write_zip(elsewhere,
                  {{"_rels/.rels", R"(<Relationships><Relationship Id="r" Type="http://x/officeDocument" )"
                                   R"(Target="book/main.xml"/></Relationships>)"},
                   {"book/main.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="S" r:id="a"/></sheets></workbook>)"},
                   {"book/_rels/main.xml.rels",
                    R"(<Relationships><Relationship Id="a" Target="s.xml"/></Relationships>)"},
                   {"book/s.xml", linked}});
  EXPECT_EQ(read_cell_links(parts_by_part.string()),
            (CellLinks{{"One", {{{1, 1}, "https://example.com/a"}, {{2, 2}, "Two!A1"}}},
                       {"Two", {}},
                       {"Four", {{{4, 4}, "Odd!A1"}}},
                       {"Five", {{{2, 2}, "Two!A1"}}}}));
  for (const auto& path : {parts_by_part, written, elsewhere}) {
    for (std::size_t parts : {1, 4}) {
      ReadParts found;
      ASSERT_TRUE(read_xlsx(path, {parts, &found})) << path << ", " << parts << " parts";
      EXPECT_EQ(read_cell_links(path.string(), found), read_cell_links(path.string()))
          << path << ", " << parts << " parts";
    }
    CellLinks links;
    ASSERT_TRUE(open_workbook(path, links)) << path;
    EXPECT_EQ(links, read_cell_links(path.string())) << path;
  }
}

// Sheets beside one another count in budgets of their own over one shared
// total, which they add to every kSharedCellStep cells (kSharedTextStep
// bytes) and when finished.
TEST(SharedCellBudgets, TheLimitsHoldOverEverySheetTogether) {
  struct Case {
    std::string name;
    std::uint64_t others_cells, others_text;  // what the other sheets have added so far
    std::uint64_t cells, text_bytes;           // what this sheet puts: cells of a text so long
    std::optional<std::uint64_t> refused_at;   // the cell put() refuses, none when it is finish()
    std::string error;                         // empty when the sheet is read
  };
  const std::string cells_past = "the workbook holds more than 2000000 cells";
  const std::string text_past = "the workbook holds more than 128 MiB of cell text";
  const Case cases[] = {
      {"within", kMaxCells - kSharedCellStep, 0, kSharedCellStep, 100, std::nullopt, ""},
      {"past the cells at a step", kMaxCells - 10, 0, kSharedCellStep, 100, kSharedCellStep, cells_past},
      {"past the cells when finished", kMaxCells - 3, 0, 4, 100, std::nullopt, cells_past},
      {"past the text at a step", 0, kMaxCellTextBytes - 1000, 2000, 1000, kSharedTextStep / 1000 + 1, text_past},
      {"past the text when finished", 0, kMaxCellTextBytes - 1000, 2, 1000, std::nullopt, text_past},
  };
  for (const Case& c : cases) {
    SharedCellBudget shared;
    shared.cells = c.others_cells;
    shared.text_bytes = c.others_text;
    CellBudget own;
    own.shared = &shared;
    SheetBuilder builder("S", &own);
    std::optional<std::uint64_t> refused_at;
    std::string error;
    for (std::uint32_t k = 0; k < c.cells && !refused_at; ++k) {
      if (auto put = builder.put(k, 0, CellValue::string(std::string(c.text_bytes, 'x'))); !put) {
        refused_at = k + 1;
        error = put.error();
      }
    }
    if (!refused_at) {
      auto sheet = std::move(builder).finish();
      if (!sheet) error = sheet.error();
    }
    EXPECT_EQ(refused_at, c.refused_at) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

// Readers opened beside one another count what they inflate toward one total.
TEST_F(XlsxBeside, ZipReadersBesideOneAnotherShareOneTotal) {
  test::write_zip(dir / "small.zip", {{"three", "abc"}, {"one", "a"}});
  auto zip = ZipReader::open(dir / "small.zip");
  ASSERT_TRUE(zip);
  auto beside = ZipReader::open_beside(dir / "small.zip", *zip);
  ASSERT_TRUE(beside);
  const std::string past = "the package is larger than 512 MiB when inflated";
  ASSERT_TRUE(zip->count_read(kMaxZipTotalBytes - 2));
  auto three = beside->read(*beside->find("three"));
  ASSERT_FALSE(three);
  EXPECT_EQ(three.error(), past);
  // A refused read counts nothing, so the room it did not take is still there.
  EXPECT_EQ(zip->count_read(3).error(), past);
  EXPECT_EQ(*beside->read(*beside->find("one")), "a");
  EXPECT_EQ(*zip->read(*zip->find("one")), "a");
  EXPECT_FALSE(beside->read(*beside->find("one")));
}

// The start tags counted in chunks of 64 bytes: a tag or its slash at every
// edge of a chunk counts as the plain definition says.
TEST(StartTags, AreCountedAcrossEveryChunkEdge) {
  auto plain = [](std::string_view text) {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) n += text[i] == '<' && (i + 1 == text.size() || text[i + 1] != '/');
    return n;
  };
  for (std::size_t size : {0, 1, 2, 63, 64, 65, 127, 128, 129, 200}) {
    for (std::size_t at = 0; at + 1 < std::max<std::size_t>(size, 2); ++at) {
      for (const char* pair : {"<", "</", "<<", "/<"}) {
        std::string text(size, 'x');
        for (std::size_t k = 0; pair[k] && at + k < size; ++k) text[at + k] = pair[k];
        ASSERT_EQ(count_start_tags(text), plain(text)) << "size " << size << ", at " << at << ", " << pair;
      }
    }
  }
  // Past the limit the count stops early, still above it; within it, it is exact.
  std::string many;
  for (int i = 0; i < 100000; ++i) many += "<a/>";
  EXPECT_EQ(count_start_tags(many, 100000), 100000u);
  EXPECT_GT(count_start_tags(many, 99999), 99999u);
  EXPECT_LT(count_start_tags(many, 1000), 100000u);
}

}  // namespace
}  // namespace kv::import
