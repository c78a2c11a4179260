// Workbooks crafted to cost far more to read than they weigh are refused early
// with the reader's reason, before their trees or texts are built.
#include <gtest/gtest.h>

#include "repo/files/kvx_text.hpp"
#include "support/boq_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_files.hpp"

namespace kv::testing {
namespace {

// Writes the smallest workbook the tests need, one sheet named S, with the shared strings and the
// sheet XML taken as given. It hands the path back so that a case table can build its files in
// place.
std::filesystem::path xlsx_with(const std::filesystem::path& path, const std::string& strings, const std::string& sheet) {
  test::write_zip(path, {{"xl/workbook.xml",
                          R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
                          R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
                         {"xl/_rels/workbook.xml.rels",
                          R"(<Relationships><Relationship Id="rId1" Type="http://x/worksheet" )"
                          R"(Target="worksheets/sheet1.xml"/></Relationships>)"},
                         {"xl/sharedStrings.xml", strings},
                         {"xl/worksheets/sheet1.xml", sheet}});
  return path;
}

class ReaderBudgets : public BoqTest {
 protected:
  test::TempDir dir;
};

TEST_F(ReaderBudgets, OversizedPartsAndAmplifiedTextAreRefused) {
  // 100 MiB of the five-byte element "<si/>" comes to about 20.9 million elements, well past the
  // 8,000,000 the refusal names, while such repetition deflates to very little.
  std::string many;
  many.reserve(100u << 20);
  many += "<sst>";
  while (many.size() < (100u << 20)) many += "<si/>";
  many += "</sst>";
  std::string sparse_cells = "<worksheet><sheetData>";
  // Each of the 5,000 rows holds one cell that points at shared string 0, so the sheet itself
  // stays small whatever the length of that string.
  for (int r = 1; r <= 5000; ++r) sparse_cells += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" t=\"s\"><v>0</v></c></row>";
  sparse_cells += "</sheetData></worksheet>";
  const std::string long_text = "<sst><si><t>" + std::string(32000, 'x') + "</t></si></sst>";
  struct Case {
    std::filesystem::path file;
    std::string reason;
  };
  // The second case multiplies 32,000 characters by 5,000 cells: 160,000,000 bytes against the
  // 134,217,728 of 128 MiB, so the total is passed at the 4,195th cell. Its reason names the
  // sheet; the element count of the first is refused for the workbook as a whole.
  const Case cases[] = {
      {xlsx_with(dir / "strings.xlsx", many, sparse_cells), "the workbook holds more than 8000000 XML elements"},
      // One string of 32,000 characters shown in 5,000 cells.
      {xlsx_with(dir / "shown.xlsx", long_text, sparse_cells), "sheet S: the workbook holds more than 128 MiB of cell text"},
  };
  for (const Case& c : cases) {
    // The files must stay under 2 MiB on disk, or the cases would no longer show a small file that
    // is costly to read.
    EXPECT_LT(std::filesystem::file_size(c.file), 2u << 20) << c.file;
    Json e = error("preview_boq_import", {{"path", c.file.string()}});
    EXPECT_EQ(e["message"], "Cannot read the workbook: " + c.reason) << c.file;
  }
}

TEST_F(ReaderBudgets, ItemTextsKeepTheCellEditLimits) {
  std::int32_t project = add_project();
  std::int32_t bill = add_bill(project, "1");
  // The item form names its bill by id; the row form below names it by number and adds remarks and
  // isSubItem. Both carry the same three texts under test.
  auto item = [&](const std::string& ref, const std::string& description, const std::string& unit) {
    return Json{{"billId", bill}, {"ref", ref},     {"description", description}, {"unit", unit},
                {"qty", "1"},     {"rate", "1"},    {"isSummary", false}};
  };
  auto row = [&](const std::string& ref, const std::string& description, const std::string& unit) {
    return Json{{"billNo", "1"}, {"ref", ref}, {"description", description}, {"unit", unit}, {"qty", "1"},
                {"rate", "1"},   {"remarks", ""}, {"isSubItem", false}, {"isSummary", false}};
  };
  struct Case {
    std::string ref, description, unit, message;
  };
  // The first three cases stand one character past their limit, with the other texts valid, so the
  // message can come from one field alone. The 10 MiB description must get the same plain refusal
  // as the one of 20,001 characters.
  const Case cases[] = {
      {std::string(61, 'r'), "d", "m", "BOQ ID is too long (60 characters at most)."},
      {"r", std::string(20001, 'd'), "m", "Description is too long (20,000 characters at most)."},
      {"r", "d", std::string(21, 'u'), "Unit is too long (20 characters at most)."},
      {"r", std::string(10u << 20, 'd'), "m", "Description is too long (20,000 characters at most)."},
  };
  for (const Case& c : cases) {
    // Both ways of adding an item must refuse with the same text; the appended rows put the row
    // number, counted from 1, before it.
    EXPECT_EQ(change_error("add_boq_item", project, {{"item", item(c.ref, c.description, c.unit)}})["message"], c.message);
    EXPECT_EQ(change_error("append_boq_rows", project, {{"billId", bill}, {"rows", Json::array({row(c.ref, c.description, c.unit)})}})["message"],
              "Row 1: " + c.message);
  }
  // None of the refused calls may leave an item behind, which also makes the count of 1 below
  // belong to the accepted item.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM boq_items"), "0");
  // The limits are inclusive: 60, 20,000 and 20 characters at once are accepted.
  change("add_boq_item", project, {{"item", item(std::string(60, 'r'), std::string(20000, 'd'), std::string(20, 'u'))}});
  EXPECT_EQ(sql("SELECT COUNT(*) FROM boq_items"), "1");
}

// A project file is held to what it weighs: its text to a hundred times its
// deflated bytes, each table to four rows a deflated byte; a file past either
// is refused whole, before its rows are built, and nothing is created.
TEST_F(ReaderBudgets, AProjectFileHoldsWhatItsSizeAllows) {
  // Builds a project file whose single table repeats one row text the given number of times; the
  // project itself is one row with code P.
  auto file_of = [&](const std::string& name, const std::string& table, const std::string& row, std::size_t rows) {
    std::string text = R"({"project":{"columns":["code"],"rows":[["P"]]},"tables":{")" + table +
                       R"(":{"columns":["staff_id","date","hours"],"rows":[)";
    // Room for each row and its comma, and for the four closing characters, so the long text is
    // not copied again as it grows.
    text.reserve(text.size() + rows * (row.size() + 1) + 4);
    // The inner += returns the text itself, so the row lands after its comma; the first row gets
    // none.
    for (std::size_t i = 0; i < rows; ++i) (text += i ? "," : "") += row;
    text += "]}}}";
    const auto path = dir / name;
    test::write_zip(path, {{"manifest.json", R"({"format":"kvx","version":1})"}, {"project.json", text}});
    return path;
  };
  struct Case {
    std::filesystem::path file;
    bool refused;
  };
  // The first case is 2,000,000 rows of 18 characters and a comma. The other two stand one past
  // and exactly on the smallest row budget, so they pin the limit as inclusive.
  const Case cases[] = {
      // 38 MB of text in some 106 KB.
      {file_of("attendance.kvx", "attendance", R"([1,"2024-01-01",8])", 2'000'000), true},
      // Text well within the budget, rows past it in one table.
      {file_of("empty-rows.kvx", "attendance", "[]", kvx::kMinBudgetRows + 1), true},
      {file_of("few-rows.kvx", "attendance", "[]", kvx::kMinBudgetRows), false},
  };
  for (const Case& c : cases) {
    EXPECT_LT(std::filesystem::file_size(c.file), 128u << 10) << c.file;
    const Json args = {{"path", c.file.string()}};
    if (c.refused) {
      // Reading the file's details and importing it must refuse with the same text; the import
      // uses the code X, which the count after the loop looks for.
      EXPECT_EQ(error("read_kvx_info", args)["message"], kvx::kOversizedProjectFile) << c.file;
      EXPECT_EQ(error("import_kvx_new", {{"path", c.file.string()}, {"epsNodeId", 1}, {"code", "X"}, {"name", "X"}})["message"],
                kvx::kOversizedProjectFile)
          << c.file;
    } else {
      EXPECT_EQ(ok("read_kvx_info", args)["code"], "P") << c.file;
    }
  }
  EXPECT_EQ(sql("SELECT COUNT(*) FROM projects WHERE code = 'X'"), "0");
  // The budget grows with the file and stops at the largest plausible project.
  EXPECT_EQ(kvx::file_budget(0).text_bytes, kvx::kMinBudgetText);
  // One MiB allows 100 MiB of text and, on the next line, 4,194,304 rows, both between the floor
  // and the cap.
  EXPECT_EQ(kvx::file_budget(1u << 20).text_bytes, 100u << 20);
  EXPECT_EQ(kvx::file_budget(1u << 20).table_rows, 4u << 20);
  // A hundred times 2^40 bytes would be 100 TiB, so the cap answers instead. The 64-bit literal is
  // needed, since a 32-bit one cannot be shifted by 40.
  EXPECT_EQ(kvx::file_budget(1ull << 40).text_bytes, kvx::kMaxProjectBytes);
  EXPECT_EQ(kvx::file_budget(1ull << 40).table_rows, kvx::kMaxTableRows);
}

}  // namespace
}  // namespace kv::testing
