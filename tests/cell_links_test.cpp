// The hyperlink reader: cell references, relationship tables, and links read
// straight from xlsx packages, with every failure absorbed.
#include <gtest/gtest.h>

#include "import/cell_links.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_files.hpp"

namespace kv::import {
namespace {

using Pos = std::pair<std::uint32_t, std::uint32_t>;

// Positions are zero-based and row first, so C5 becomes {4, 2}. Column letters count in base 26
// with A as 1: AB is 1 × 26 + 2 = 28, hence index 27, and XFD is 16384, hence 16383. Dollar signs,
// lower case and a plus before the row are accepted; a minus, row 0, a missing row, trailing
// characters and a row too large for the type each give nullopt.
TEST(CellRef, ParsesLettersAndRow) {
  const std::pair<std::string, std::optional<Pos>> cases[] = {
      {"A1", Pos{0, 0}},   {"$C$5", Pos{4, 2}},   {"c5", Pos{4, 2}},      {"AB+10", Pos{9, 27}},
      {"XFD1048576", Pos{1048575, 16383}},       {"5C", std::nullopt},   {"C0", std::nullopt},
      {"C", std::nullopt}, {"C+", std::nullopt},  {"C-5", std::nullopt},  {"C5x", std::nullopt},
      {"", std::nullopt},  {"C99999999999", std::nullopt},
  };
  for (const auto& [ref, pos] : cases) EXPECT_EQ(parse_cell_ref(ref), pos) << ref;
}

// A repeated Id keeps the last Target, so "a" ends as "two". Attribute names are matched by case,
// which drops the lower-case id, and an entry without a Target is dropped too.
TEST(Relationships, KeepIdAndTargetExactly) {
  auto rels = read_relationships(std::string(
      R"(<Relationships><Relationship Id="a" Target="one"/><Relationship id="b" Target="lower"/>)"
      R"(<Relationship Id="a" Target="two"/><Relationship Id="c"/><Relationship Id="d" Target="x&amp;y"/>)"));
  EXPECT_EQ(rels, (std::map<std::string, std::string>{{"a", "two"}, {"d", "x&y"}}));
  // An absent relationships part reads as an empty table, not as an error.
  EXPECT_TRUE(read_relationships(std::nullopt).empty());
  // A parse error keeps what came before it.
  auto partial = read_relationships(std::string(R"(<R><Relationship Id="a" Target="t"/><Relationship Id=)"));
  EXPECT_EQ(partial, (std::map<std::string, std::string>{{"a", "t"}}));
}

class LinkFiles : public ::testing::Test {
 protected:
  test::TempDir dir;
};

// Sheet targets resolve against xl/ unless they start with a slash. NoPart points at a part the
// package lacks, NoRel at an unknown id, and the last sheet has no name; none of the three gets an
// entry, while Two was read and keeps an empty one.
TEST_F(LinkFiles, LinksOfAPackageWrittenPartByPart) {
  auto path = dir / "links.xlsx";
  test::write_zip(
      path,
      {{"xl/workbook.xml",
        R"(<workbook xmlns:r="r"><sheets><sheet name="One" r:id="rId1"/><sheet name="Two" r:id="rId2"/>)"
        R"(<sheet name="NoPart" r:id="rId3"/><sheet name="NoRel" r:id="rId9"/><sheet r:id="rId1"/></sheets></workbook>)"},
       {"xl/_rels/workbook.xml.rels",
        R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/>)"
        R"(<Relationship Id="rId2" Target="/xl/worksheets/sheet2.xml"/>)"
        R"(<Relationship Id="rId3" Target="other/sheet.xml"/></Relationships>)"},
       {"xl/worksheets/sheet1.xml",
        R"(<worksheet xmlns:r="r"><hyperlinks><hyperlink ref="$C$5" r:id="L1"/>)"
        R"(<hyperlink ref="D6:E7" location="Two!A1"/><hyperlink ref="E1" r:id="missing" location="Fallback!B2"/>)"
        R"(<hyperlink ref="5C" location="skipped"/><hyperlink location="no ref"/><hyperlink ref="F1"/>)"
        R"(</hyperlinks></worksheet>)"},
       {"xl/worksheets/_rels/sheet1.xml.rels",
        R"(<Relationships><Relationship Id="L1" Target="https://example.com/a?b=1&amp;c=2"/></Relationships>)"},
       {"xl/worksheets/sheet2.xml", "<worksheet/>"}});
  CellLinks links = read_cell_links(path.string());
  // The range D6:E7 stands at its first cell, {5, 3}. E1 names a relationship that does not exist,
  // so its location is used instead. The links with a bad ref, with no ref and with no destination
  // (F1) are left out.
  EXPECT_EQ(links, (CellLinks{
                       {"One", {{{4, 2}, "https://example.com/a?b=1&c=2"}, {{5, 3}, "Two!A1"}, {{0, 4}, "Fallback!B2"}}},
                       {"Two", {}},
                   }));
}

TEST_F(LinkFiles, WorkbookWithLinksFromTheWriterLibrary) {
  auto path = dir / "written.xlsx";
  // The row and column given to the writer come back unchanged, so both sides count from zero; the
  // display text "shown" is not part of a link.
  test::write_xlsx(path, {{"Links", {{std::string("text")}}, {{2, 6, "https://www.example.com/x", "shown"}}}});
  CellLinks links = read_cell_links(path.string());
  EXPECT_EQ(links, (CellLinks{{"Links", {{{2, 6}, "https://www.example.com/x"}}}}));
}

// A file in another format, bytes that are no zip, a zip without a workbook and a path that does
// not exist all end in an empty result; an exception would fail the test.
TEST_F(LinkFiles, OtherFilesGiveNoLinks) {
  test::write_file(dir / "text.xlsx", "not a zip");
  test::write_zip(dir / "empty.xlsx", {{"other.xml", "<x/>"}});
  for (auto path : {test::fixture("boq_sample.xls"), test::fixture("boq_sample.ods"), dir / "text.xlsx",
                    dir / "empty.xlsx", dir / "missing.xlsx"}) {
    EXPECT_TRUE(read_cell_links(path.string()).empty()) << path;
  }
}

}  // namespace
}  // namespace kv::import
