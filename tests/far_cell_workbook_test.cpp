// A workbook of a few cells whose used range is the whole grid (one cell at
// XFD1048576, or IV65536 in the old binary format) through every reader and
// the commands built on them: the near cells read as they would without the
// far one, and the far cell is read where a reader takes it.
#include <gtest/gtest.h>

#include "ai/document_text.hpp"
#include "domain/change/fee_schedule.hpp"
#include "import/boq/file.hpp"
#include "import/boq/update_rows.hpp"
#include "import/boq/workbook_reader.hpp"
#include "import/change/fee_schedule_rows.hpp"
#include "import/dashboard/inputs_sheets.hpp"
#include "import/pricing/rate_workbook.hpp"
#include "import/site/ir_log.hpp"
#include "import/subcontracts/application.hpp"
#include "import/workbook.hpp"
#include "import/workbook_check.hpp"
#include "support/far_cell_files.hpp"
#include "support/period_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_files.hpp"

namespace kv::testing {
namespace {

// Each test gets a freshly written workbook. The assertion in SetUp is fatal, so a test body never
// runs against a file that could not be written.
class FarCellWorkbook : public PeriodTest {
 protected:
  void SetUp() override {
    PeriodTest::SetUp();
    ASSERT_TRUE(test::write_far_cell_xlsx(path));
  }
  // dir must stay declared above path: members are initialised in order of declaration, and path
  // is built from dir.
  test::TempDir dir;
  std::filesystem::path path = dir / "far.xlsx";
};

TEST_F(FarCellWorkbook, TheSheetHoldsItsStoredCellsOverTheWholeGrid) {
  auto book = import::open_workbook(path);
  ASSERT_TRUE(book) << book.error();
  const import::SheetCells& cells = book->sheets[0].cells;
  // The grid spans 1,048,576 by 16,384 places, over 17 billion, far too many to hold one by one.
  // Height and width describe the range, while stored_rows holds only rows that have cells.
  EXPECT_EQ(cells.height(), 1'048'576u);
  EXPECT_EQ(cells.width, 16'384u);
  ASSERT_EQ(cells.stored_rows.size(), 3u);
  // Indexes count from zero, so the last row, 1,048,576, is 1,048,575 and column XFD is 16,383.
  // That row stores its one cell without padding on the left.
  EXPECT_EQ(cells.stored_rows[2].index, 1'048'575u);
  EXPECT_EQ(cells.stored_rows[2].cells.size(), 1u);
  EXPECT_EQ(cells.at(1'048'575, 16'383).text, "far");
  EXPECT_EQ(cells.at(1, 2).text, "Concrete in walls");
  // A place inside the range with nothing stored reads as an empty cell, so callers can ask for
  // any position in the grid.
  EXPECT_TRUE(cells.at(500'000, 8'000).empty());
  EXPECT_TRUE(import::check_workbook_file(path).empty());
}

TEST_F(FarCellWorkbook, CommandsReadTheNearRowsAndTheFarOne) {
  const Json preview = ok("preview_boq_import", {{"path", path.string()}});
  // Only the near item becomes a row of the preview; neither the far cell nor the empty stretch
  // before it adds one.
  ASSERT_EQ(preview["rows"].size(), 1u) << preview.dump();
  EXPECT_EQ(preview["rows"][0]["ref"], "1.1");
  EXPECT_EQ(preview["rows"][0]["qty"], "2.5");
  EXPECT_EQ(preview["rows"][0]["rate"], "100");

  const std::int32_t project = add_valued_project();
  const Json takeover = ok("import_takeover", {{"projectId", project}, {"path", path.string()}});
  EXPECT_EQ(takeover["certificates"], 1) << takeover.dump();
  // The far row is a row of the sheet too: it holds no cut-off.
  ASSERT_EQ(takeover["findings"].size(), 1u) << takeover.dump();
  EXPECT_EQ(takeover["findings"][0]["area"], "IPC valuations, row 3");
  EXPECT_EQ(takeover["findings"][0]["text"], "The cut-off is not a date.");
  // The row without a date is reported as a finding and does not stop the good row, whose cut-off
  // is stored.
  EXPECT_EQ(sql("SELECT cutoff FROM periods"), "2026-01-31");

  const Json updates = {{"projectId", project}, {"version", version(project)}, {"path", path.string()}};
  // This workbook has no item keys. The reader returns an empty list for it, as the next test
  // checks, and the command turns that into the message.
  EXPECT_EQ(error("import_boq_updates", updates)["message"], import::kNoItemKeys);
}

// One near row feeds all these readers: its headings include IR no, Item, Qty, Rate, Stage and
// Amount, and each reader picks the columns it knows. A single result each time shows that the far
// row was not taken for another entry.
TEST_F(FarCellWorkbook, EachSubsystemsReaderTakesItsRowsNearA1) {
  auto book = import::open_workbook(path);
  ASSERT_TRUE(book);
  auto irs = import::read_ir_log(*book, "2026-01-01");
  ASSERT_TRUE(irs) << irs.error();
  ASSERT_EQ(irs->size(), 1u);
  EXPECT_EQ((*irs)[0].no, "IR-1");
  EXPECT_EQ((*irs)[0].number, 2u);
  EXPECT_EQ((*irs)[0].qty, "2.5");

  // Two steps: the import side reads the rows from the file, then the domain side interprets them
  // as stages. Each can fail, so each is asserted before its result is used.
  auto schedule = import::read_schedule_rows(path);
  ASSERT_TRUE(schedule) << schedule.error();
  auto stages = change::read_fee_schedule(*schedule);
  ASSERT_TRUE(stages);
  ASSERT_EQ(stages->size(), 1u);
  EXPECT_EQ((*stages)[0].name, "Design");
  EXPECT_EQ(decimal_text((*stages)[0].amount), "250");

  auto rates = read_rate_workbook(path);
  ASSERT_TRUE(rates) << rates.error();
  ASSERT_EQ(rates->size(), 1u);
  EXPECT_EQ((*rates)[0].code, "1.1");
  EXPECT_EQ(decimal_text((*rates)[0].rate), "100");

  auto claims = read_sc_application(path);
  ASSERT_TRUE(claims) << claims.error();
  ASSERT_EQ(claims->size(), 1u);
  EXPECT_EQ((*claims)[0].reference, "1.1");
  EXPECT_EQ(decimal_text((*claims)[0].qty), "2.5");

  EXPECT_TRUE(import::read_update_rows(path)->empty());

  auto inputs = import::read_input_sheets(path.string());
  ASSERT_TRUE(inputs) << inputs.error();
  ASSERT_EQ(inputs->size(), 2u);
  ASSERT_EQ((*inputs)[0].rows.size(), 3u);
  // The row is third in the list but keeps its true index in the sheet, so a position in the list
  // must not be used as a row number.
  EXPECT_EQ((*inputs)[0].rows[2].index, 1'048'575u);
  EXPECT_EQ((*inputs)[0].rows[2].at(16'383), "far");

  // The document text keeps a row's cells in their columns, the far one after 16,383 tabs.
  auto text = ai::ai_document_text(path);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with("\n[sheet Bill 1]\nIR no\tItem\tDescription\tUnit\tQty\tRate\tStage\tAmount\t\t"));
  // 16,383 tabs stand for the columns before XFD, which puts the text in the last column of its
  // line.
  EXPECT_NE(text->find("\n" + std::string(16'383, '\t') + "far\n"), std::string::npos);
}

TEST_F(FarCellWorkbook, AnOldBinaryWorkbookReadsItsFarCellAndTheRestAsBefore) {
  // Built from the sample by moving its title cell to IV65536, the last place in the old format's
  // grid of 65,536 rows by 256 columns.
  const std::string bytes = test::far_cell_xls(test::file_text(test::fixture("boq_sample.xls")));
  ASSERT_FALSE(bytes.empty());
  test::write_file(dir / "far.xls", bytes);
  auto book = import::open_workbook(dir / "far.xls");
  ASSERT_TRUE(book) << book.error();
  const import::SheetCells& cells = book->sheets[0].cells;
  EXPECT_EQ(cells.height(), 65'536u);
  EXPECT_EQ(cells.width, 256u);
  EXPECT_EQ(cells.at(65'535, 255).text, "Contract 12/2024");
  // The title's former place must now be empty, which shows that the cell was moved and not
  // copied.
  EXPECT_TRUE(cells.at(1, 0).empty());
  // The title moved away; the bill reads the same.
  auto far = import::read_boq_workbook(*book, {});
  auto sample = import::read_boq_workbook(test::fixture("boq_sample.xls"));
  ASSERT_TRUE(far && sample);
  // The count is checked first because two empty lists would also compare equal; with four rows on
  // one side the comparison means something.
  EXPECT_EQ(far->rows.size(), 4u);
  EXPECT_TRUE(far->rows == sample->rows);
}

}  // namespace
}  // namespace kv::testing
