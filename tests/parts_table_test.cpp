// Every path that runs work in parts answers as the single pass does: each at
// sizes just below and above each of its splits, with refusals at the first
// and the last place of its input, answers what the pool forced to no thread
// answers, and of several refusals the one of the earliest place.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "base/parts.hpp"
#include "commands/boq/import_wire.hpp"
#include "commands/files/project_backup.hpp"
#include "domain/schedule/xer_schedule.hpp"
#include "import/boq/workbook_reader.hpp"
#include "support/boq_fixture.hpp"
#include "support/project_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_files.hpp"

namespace kv::testing {
namespace {

// A workspace of its own for one run of a path, so that every run starts
// from the same rows and ids.
template <class Fixture>
struct Space : Fixture {
  // The test framework does not create this object, so nothing else calls SetUp for it. The base
  // depends on the template parameter, hence the explicit this->.
  Space() { this->SetUp(); }
  // TearDown runs here while the fixture part is still whole, since base classes are destroyed
  // after this body.
  ~Space() override { this->TearDown(); }
  // The framework's test class leaves TestBody pure virtual, so an empty one is needed before a
  // Space can be created as a plain local object.
  void TestBody() override {}
  using Fixture::call;
  using Fixture::sql;
};

// The using declarations make these fixture members public here, so that the free functions below
// can call them.
struct BoqSpace : Space<BoqTest> {
  using BoqTest::add_bill;
  using BoqTest::add_project;
  using BoqTest::version;
};

struct ProjectSpace : Space<ProjectTest> {
  using ProjectTest::create_project;
};

// Turns a whole reply into one string, so that comparing two runs compares every field. PartsRow
// looks for the "refused" prefix to tell a refusal from an answer.
std::string answer_of(const Reply& r) {
  return (r.status == Reply::Status::Ok ? "ok " : "refused ") + r.value.dump();
}

// Where refusals are placed in a run's input.
enum Edge { kFirst, kLast, kBoth, kNone };
bool at_first(Edge e) { return e == kFirst || e == kBoth; }
bool at_last(Edge e) { return e == kLast || e == kBoth; }

// A path's row: the runner paths it goes through, its sizes with the paths
// that split at each, and its answers at a size, one per Edge.
struct Row {
  std::string name;
  // The set is exact: at that size the listed paths must split and all others must not. A pair
  // such as {8191, {}} therefore checks that nothing splits just below the threshold.
  std::vector<std::pair<std::size_t, std::set<PartPath>>> sizes;
  bool refuses = true;           // a refusal can be placed at its edges
  bool first_names_place = true;  // the first place's refusal differs from the last's
  // Must return four strings in the order of Edge, since the test indexes them by its values. A
  // row without refusals may leave the first three empty, as preview_list does.
  std::function<std::vector<std::string>(std::size_t)> run;
};

// n items A1..An of one bill, rate 1 and quantity 1, in a fresh project.
std::vector<std::int32_t> seed_items(BoqSpace& s, std::int32_t& project, std::size_t n, std::string_view description) {
  project = s.add_project();
  const std::int32_t bill = s.add_bill(project, "1");
  // The recursive query counts i from 1 to n and inserts all items in one statement. Its first row
  // is produced whatever n is, so n must be at least 1. The description goes into the SQL text as
  // it stands and must hold no single quote.
  s.sql(fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
                    "INSERT INTO boq_items (uuid, project_id, bill_id, ref, description, qty_s, rate_s, sort, "
                    "is_summary, created_at, updated_at) SELECT 'u' || i, {}, {}, 'A' || i, '{}', 10000, 10000, i, 0, "
                    "'now', 'now' FROM n",
                    n, project, bill, description));
  std::vector<std::int32_t> ids;
  // Ids are read back in sort order, one to a line, so that ids.front() is item A1 and ids.back()
  // is item An.
  std::istringstream lines(s.sql("SELECT id FROM boq_items ORDER BY sort"));
  for (std::string line; std::getline(lines, line);) ids.push_back(std::stoi(line));
  return ids;
}

// Reads what was stored, beside what was replied: the items, and the before and after states in
// the edit log. Ordering by id makes a difference in the order of writing show up as well.
std::string boq_state(BoqSpace& s) {
  return s.sql("SELECT id, bill_id, ref, description, qty_s, rate_s, sort FROM boq_items ORDER BY id") + "\n" +
         s.sql("SELECT \"table\", row_id, before, after FROM edit_log ORDER BY id");
}

// All four edges share one workspace, and kNone comes last because it is the one meant to change
// the rows. The state read after it would also show anything that a refused call left behind.
std::vector<std::string> cell_edits(std::size_t n) {
  BoqSpace s;
  std::int32_t project = 0;
  const std::vector<std::int32_t> ids = seed_items(s, project, n, "Item");
  std::vector<std::string> out;
  for (Edge e : {kFirst, kLast, kBoth, kNone}) {
    Json edits = Json::array();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      std::string rate = "2";
      if (i == 0 && at_first(e)) rate = "1e10";  // beyond a rate's range
      // A different fault from the one in the first place, so that the message tells which of the
      // two was reported.
      if (i + 1 == ids.size() && at_last(e)) rate = "abc";
      edits.push_back(cell(ids[i], "rate", rate));
    }
    // The version is read again for each call, so that a change made by an earlier one does not
    // make this request stale.
    Reply r = s.call("edit_boq_cells", {{"projectId", project}, {"version", s.version(project)}, {"edits", edits}});
    out.push_back(answer_of(r) + (e == kNone ? boq_state(s) : ""));
  }
  return out;
}

std::vector<std::string> find_replace(std::size_t n) {
  BoqSpace s;
  std::int32_t project = 0;
  const std::vector<std::int32_t> ids = seed_items(s, project, n, "x");
  // An item whose description the replacement makes too long.
  const std::string long_text(10000, 'x');
  std::vector<std::string> out;
  for (Edge e : {kFirst, kLast, kBoth, kNone}) {
    // Clears the long text that the previous edge left, so that each round has only its own
    // refusals. Without it kNone would still meet the long descriptions.
    s.sql(fmt::format("UPDATE boq_items SET description = 'x'"));
    // Replacing each "x" with "yyy" turns these 10000 characters into 30000. The same text is used
    // at both ends, so the two refusals read alike and the row sets first_names_place to false.
    if (at_first(e)) s.sql(fmt::format("UPDATE boq_items SET description = '{}' WHERE id = {}", long_text, ids.front()));
    if (at_last(e)) s.sql(fmt::format("UPDATE boq_items SET description = '{}' WHERE id = {}", long_text, ids.back()));
    Json request = {{"find", "x"},         {"replace", "yyy"},      {"fields", Json::array({"description"})},
                    {"matchCase", false},  {"wholeCell", false},    {"itemIds", ids}};
    Reply r = s.call("find_replace_boq", {{"projectId", project}, {"version", s.version(project)}, {"request", request}});
    out.push_back(answer_of(r) + (e == kNone ? boq_state(s) : ""));
  }
  return out;
}

// Only the ref and the quantity vary between rows. All name bill "1", so a caller places a refusal
// through the quantity alone.
Json paste_row(std::size_t i, const std::string& qty) {
  return Json{{"billNo", "1"}, {"ref", fmt::format("P{}", i)}, {"description", "Pasted"}, {"unit", "m"},
              {"qty", qty},    {"rate", "3"},                   {"remarks", ""},           {"isSubItem", false},
              {"isSummary", false}};
}

// The three refused pastes run before the good one, so the project must still be empty when kNone
// is reached. A refused paste that left rows behind would show in the state appended there.
std::vector<std::string> paste(std::size_t n) {
  BoqSpace s;
  const std::int32_t project = s.add_project();
  const std::int32_t bill = s.add_bill(project, "1");
  std::vector<std::string> out;
  for (Edge e : {kFirst, kLast, kBoth, kNone}) {
    Json rows = Json::array();
    for (std::size_t i = 0; i < n; ++i) {
      std::string qty = "2";
      if (i == 0 && at_first(e)) qty = "1e11";  // beyond a quantity's range
      if (i + 1 == n && at_last(e)) qty = "abc";
      rows.push_back(paste_row(i, qty));
    }
    // Into the project without items: the reply is made from the rows written.
    Reply r = s.call("append_boq_rows",
                     {{"projectId", project}, {"version", s.version(project)}, {"billId", bill}, {"rows", rows}});
    out.push_back(answer_of(r) + (e == kNone ? boq_state(s) : ""));
  }
  return out;
}

// The rows of a preview imported into a project without items: its figures
// and reply's items are made from the rows written.
std::vector<std::string> import_preview(std::size_t n) {
  BoqSpace s;
  const std::int32_t project = s.add_project();
  std::vector<std::string> out;
  for (Edge e : {kFirst, kLast, kBoth, kNone}) {
    Json rows = Json::array();
    for (std::size_t i = 0; i < n; ++i) {
      std::string qty = "2";
      if (i == 0 && at_first(e)) qty = "1e11";
      if (i + 1 == n && at_last(e)) qty = "abc";
      rows.push_back(paste_row(i, qty));
    }
    // The preview is built by hand instead of being read from a file. Its single bill has the
    // number "1" that every row names, and its item count is n to agree with the rows.
    Json preview = {{"rows", rows},
                    {"bills", Json::array({{{"no", "1"}, {"name", "New"}, {"items", n}, {"computed", ""}, {"stated", ""}}})},
                    {"findings", Json::array()}};
    Reply r = s.call("import_boq_preview", {{"projectId", project}, {"version", s.version(project)}, {"preview", preview}});
    out.push_back(answer_of(r) + (e == kNone ? boq_state(s) : ""));
  }
  return out;
}

std::vector<std::string> preview_list(std::size_t n) {
  boq::ImportPreview preview;
  for (std::size_t i = 0; i < n; ++i) {
    // The quotes in the description have to be escaped in the JSON text, so row 7 holds Row \"7\"
    // in the dump. That makes the comparison cover escaping within each part.
    preview.rows.push_back({"1", fmt::format("R{}", i), fmt::format("Row \"{}\"", i), "m", "1.5", "2", "", false, false});
  }
  // There is nothing to refuse in a list, so only the kNone place is filled and the row has
  // refuses set to false.
  return {"", "", "", import_preview_reply(preview).dump()};
}

// Each sheet a bill of three rows; a row whose quantity is no number is
// a finding of its sheet and row.
std::vector<std::string> workbook(std::size_t sheets) {
  test::TempDir dir;
  std::vector<std::string> out;
  for (Edge e : {kFirst, kLast, kBoth, kNone}) {
    std::vector<test::TestSheet> list;
    for (std::size_t k = 0; k < sheets; ++k) {
      test::TestSheet sheet{fmt::format("Bill {}", k + 1), {}};
      sheet.rows.push_back({std::string("Item"), std::string("Description"), std::string("Unit"), std::string("Qty"),
                            std::string("Rate")});
      for (int r = 0; r < 3; ++r) {
        test::TestCell qty = 2.0 + r;
        // The first fault is in the first row of the first sheet and the last one in the third row
        // of the last sheet. With a single sheet, kBoth thus still has two faulty rows. Such a
        // text gives a finding in a preview that is still returned, which is why this row does not
        // expect refusals.
        if ((k == 0 && r == 0 && at_first(e)) || (k + 1 == sheets && r == 2 && at_last(e))) qty = std::string("about");
        sheet.rows.push_back({fmt::format("{}.{}", k + 1, r + 1), fmt::format("Work {}", r), std::string("m"), qty, 4.0});
      }
      list.push_back(std::move(sheet));
    }
    // The edge number in the name gives each round a file of its own: book0.xlsx for kFirst up to
    // book3.xlsx for kNone.
    const auto path = dir / fmt::format("book{}.xlsx", int(e));
    test::write_xlsx(path, list);
    auto preview = import::read_boq_workbook(path);
    out.push_back(preview ? import_preview_reply(*preview).dump() : "refused " + preview.error());
  }
  return out;
}

// n activities, each with one assignment of its own.
std::vector<std::string> xer(std::size_t n) {
  std::vector<std::string> out;
  for (Edge e : {kFirst, kLast, kBoth, kNone}) {
    XerTables tables;
    XerTable task({"task_id", "wbs_id", "task_code", "task_name", "phys_complete_pct", "target_drtn_hr_cnt",
                   "target_start_date", "target_end_date"});
    XerTable rsrc({"task_id", "target_cost", "target_start_date", "target_end_date"});
    for (std::size_t i = 0; i < n; ++i) {
      // Both places get the same percentage beyond the range, yet the table expects their refusals
      // to differ, so the message has to depend on the place.
      const std::string pct = (i == 0 && at_first(e)) || (i + 1 == n && at_last(e)) ? "1000.01" : "50";
      // The day stays within 1 to 28, so it exists in every month. For i = 30 the month is 1 + 6
      // and the day 1 + 2, giving 2024-07-03.
      const std::string day = fmt::format("2024-{:02}-{:02}", 1 + i % 12, 1 + i % 28);
      task.begin_row();
      // Cells are added by position, so these eight values must keep the order of the column names
      // given to the TASK table above.
      for (const std::string& v : {fmt::format("T{}", i), std::string("W1"), fmt::format("A{}", i),
                                   fmt::format("Activity {}", i), pct, std::string("8"), day + " 08:00",
                                   day + " 17:00"}) {
        task.add_cell(v);
      }
      rsrc.begin_row();
      // The costs differ from one activity to the next, as 7.25 for i = 7, so a cost given to the
      // wrong activity changes the text. The assignment's own dates are left empty.
      for (const std::string& v : {fmt::format("T{}", i), fmt::format("{}.25", i), std::string(), std::string()}) {
        rsrc.add_cell(v);
      }
    }
    tables.replace("TASK", std::move(task));
    tables.replace("TASKRSRC", std::move(rsrc));
    const auto records = build_schedule_records(tables);
    if (!records) {
      out.push_back("refused " + records.error().message);
      continue;
    }
    // Writes the totals first and then each record in the order returned, so that both a wrong sum
    // and parts joined in the wrong order make the texts differ.
    std::string text = fmt::format("{} {} {} {}\n", records->header.cost_c, records->header.activities,
                                   records->header.start.value_or(""), records->header.finish.value_or(""));
    for (const ActivityRecord& a : records->activities) {
      text += fmt::format("{} {} {}\n", a.ext_id, a.pct_complete_s, a.cost_c);
    }
    for (const CostMonthRecord& m : records->cost_months) text += fmt::format("{} {} {}\n", m.activity_ext, m.month, m.cost_c);
    out.push_back(text);
  }
  return out;
}

std::vector<std::string> register_list(std::size_t n) {
  ProjectSpace s;
  const auto project = s.create_project("P1")["id"].get<std::int32_t>();
  // Amounts vary with i so that swapped rows can be seen. Row 123 gets ref PO-00123, committed
  // 123.23 from 123 % 100, and invoiced 4.00 from 123 % 7.
  s.sql(fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
                    "INSERT INTO register_rows (uuid, project_id, register, ref, data, sort, created_at, updated_at) "
                    "SELECT 'u' || i, {}, 'commitments', printf('PO-%05d', i), json_object('committed', "
                    "printf('%d.%02d', i, i % 100), 'invoiced', printf('%d.00', i % 7)), i, 'x', 'x' FROM n",
                    n, project));
  return {"", "", "", answer_of(s.call("list_register", {{"projectId", project}, {"register", "commitments"}}))};
}

// n workbooks written; one whose folder is missing cannot be.
std::vector<std::string> backup_workbooks(std::size_t n) {
  test::TempDir dir;
  std::vector<std::string> out;
  for (Edge e : {kFirst, kLast, kBoth, kNone}) {
    std::vector<backup::BackupWorkbook> list;
    std::vector<std::filesystem::path> files;
    for (std::size_t i = 0; i < n; ++i) {
      list.push_back({fmt::format("book{}.xlsx", i), backup::BoqContent{}});
      const bool missing = (i == 0 && at_first(e)) || (i + 1 == n && at_last(e));
      // The folder "missing" is never created, so opening a file in it fails, while "." stays in
      // the temporary folder. Index and edge in the name keep the rounds apart. With n = 1 the
      // first three edges all fail on the same file.
      files.push_back(dir.path() / (missing ? "missing" : ".") / fmt::format("book{}-{}.xlsx", i, int(e)));
    }
    const backup::Heading heading{"P1", "P1 — Project", "SAR"};
    // The result holds a message when a workbook could not be written and is empty on success, so
    // a true value means failure here.
    const auto failed = backup::write_backup_workbooks(list, files, heading, backup::backup_workers(n));
    out.push_back(failed ? "refused " + *failed : "written");
  }
  return out;
}

const std::vector<Row>& rows() {
  using P = PartPath;
  // Sizes come in pairs around a threshold, such as 8191 and 8192. A changed threshold in the code
  // under test makes PartsRow fail until the sizes here follow. Paste stops at 8191, and the
  // splits that begin at 8192 for written rows are covered by the import row.
  static const std::vector<Row> table = {
      {"cell edits",
       {{63, {}}, {64, {}}, {8191, {}}, {8192, {P::CellStatesBefore, P::CellStatesAfter}}},
       true, true, cell_edits},
      {"find and replace",
       {{63, {}}, {64, {}}, {8191, {}}, {8192, {P::CellStatesBefore, P::CellStatesAfter}}},
       true, false, find_replace},
      {"paste",
       {{4095, {}},
        {4096, {P::PasteChecks}},
        {8191, {P::PasteChecks}}},
       true, true, paste},
      {"import into an empty project",
       {{4095, {}},
        {4096, {P::PasteChecks}},
        {8191, {P::PasteChecks}},
        {8192, {P::PasteChecks, P::PastedStates, P::ViewItems}}},
       true, true, import_preview},
      {"import preview list", {{8191, {}}, {8192, {P::PreviewRows}}}, false, false, preview_list},
      {"workbook import",
       {{1, {}}, {2, {P::WorkbookSheets, P::WorkbookBills}}, {5, {P::WorkbookSheets, P::WorkbookBills}}},
       false, false, workbook},
      {"xer work-out",
       {{2047, {}}, {2048, {P::XerAssignments}}, {8191, {P::XerAssignments}},
        {8192, {P::XerAssignments, P::XerActivities}}},
       true, true, xer},
      {"register list", {{4095, {}}, {4096, {P::RegisterRows, P::RegisterRowsText}}}, false, false, register_list},
      {"backup workbooks", {{1, {}}, {2, {P::BackupWorkbooks}}, {5, {P::BackupWorkbooks}}}, true, true,
       backup_workbooks},
  };
  return table;
}

// Takes a copy of the split counter of every path, indexed by the path's enum value. This relies
// on kPartPathNames having one entry per path in enum order.
std::array<std::uint64_t, kPartPathNames.size()> splits_now() {
  std::array<std::uint64_t, kPartPathNames.size()> out{};
  for (std::size_t p = 0; p < out.size(); ++p) out[p] = part_path_split_count(static_cast<PartPath>(p));
  return out;
}

// Guards the table itself: a path added to the enum and its names without a row that splits it
// fails here by name.
TEST(PartsTable, EveryPathInPartsIsARowOfTheTable) {
  std::set<PartPath> covered;
  for (const Row& row : rows()) {
    for (const auto& [n, paths] : row.sizes) covered.insert(paths.begin(), paths.end());
  }
  for (std::size_t p = 0; p < kPartPathNames.size(); ++p) {
    EXPECT_TRUE(covered.contains(static_cast<PartPath>(p))) << "no row splits " << kPartPathNames[p];
  }
}

// A row a test, so that the rows spread over the suite's shards.
class PartsRow : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PartsRow, AnswersAsTheSinglePassWithTheFirstRefusalInInputOrder) {
  {
    const Row& row = rows()[GetParam()];
    for (const auto& [n, paths] : row.sizes) {
      SCOPED_TRACE(fmt::format("{} at {}", row.name, n));
      std::vector<std::string> single;
      {
        // The inner scope ends this pool setting before the next one is made. The run also comes
        // before the first snapshot of the counters, so it cannot affect the split check.
        ScopedWorkPool none(0);
        single = row.run(n);
      }
      const auto before = splits_now();
      std::vector<std::string> parted;
      {
        ScopedWorkPool pool(kMostParts - 1);  // a thread for every part but the caller's
        parted = row.run(n);
      }
      const auto after = splits_now();
      for (std::size_t p = 0; p < kPartPathNames.size(); ++p) {
        // Only whether the counter moved matters, not by how much, since one run goes through its
        // path up to four times.
        const bool split = after[p] != before[p];
        // Checks both directions: a listed path that stayed whole fails, and so does an unlisted
        // one that split.
        EXPECT_EQ(split, paths.contains(static_cast<PartPath>(p))) << kPartPathNames[p];
      }
      // Stops before the entries are read by edge, which needs all four to be there.
      ASSERT_EQ(parted.size(), 4u);
      for (Edge e : {kFirst, kLast, kBoth, kNone}) EXPECT_EQ(parted[e], single[e]) << "edge " << int(e);
      // Two runs that both refuse valid input would still be equal, so the run without faults must
      // really have answered. The cut to 400 characters keeps a failure readable.
      EXPECT_FALSE(parted[kNone].starts_with("refused")) << parted[kNone].substr(0, 400);
      if (!row.refuses) continue;
      for (Edge e : {kFirst, kLast, kBoth}) EXPECT_TRUE(parted[e].starts_with("refused")) << "edge " << int(e);
      // With faults at both ends, the one from the first place must win, however the parts happen
      // to finish.
      EXPECT_EQ(parted[kBoth], parted[kFirst]);
      // Shows that the check above can tell the two places apart. A single item is both the first
      // and the last, so there is nothing to compare at n = 1.
      if (row.first_names_place && n > 1) EXPECT_NE(parted[kFirst], parted[kLast]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, PartsRow, ::testing::Range<std::size_t>(0, rows().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           // Test names may hold only letters, digits and underscores, so "cell
                           // edits" becomes cell_edits.
                           std::string name;
                           // The cast is needed because isalnum is undefined for a negative char
                           // value.
                           for (char c : rows()[info.param].name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace kv::testing
