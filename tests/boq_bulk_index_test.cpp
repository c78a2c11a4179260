// Bulk BOQ writes (pasted rows, find and replace, undo and redo, renumbering)
// keep the full-text index exactly in step, and leave its triggers as stored.
#include "support/boq_fixture.hpp"

namespace kv::testing {
namespace {

class BoqBulkIndexTest : public BoqTest {
 protected:
  std::string matches(const std::string& query) {
    return sql(fmt::format("SELECT COUNT(*) FROM boq_items_fts WHERE boq_items_fts MATCH '{}'", query));
  }
  void expect_in_step(const std::string& step) {
    EXPECT_EQ(sql("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'boq_items_fts_%'"), "3")
        << step;
    EXPECT_EQ(sql("INSERT INTO boq_items_fts (boq_items_fts) VALUES ('integrity-check')"), "") << step;
  }
};

TEST_F(BoqBulkIndexTest, LargeBatchesLeaveTheIndexAsTheTriggersWould) {
  std::int32_t project = add_project();
  std::int32_t bill = add_bill(project, "1");
  add_item(project, bill, {.ref = "K", .description = "Kept granite"});
  Json rows = Json::array();
  for (int i = 0; i < 100; ++i) {
    rows.push_back({{"billNo", "1"}, {"ref", fmt::format("R{}", i)}, {"description", fmt::format("Brickwork course {}", i)},
                    {"unit", "m2"}, {"qty", "1"}, {"rate", "2"}, {"remarks", i % 2 ? "facing" : ""},
                    {"isSubItem", false}, {"isSummary", false}});
  }
  change("append_boq_rows", project, {{"billId", bill}, {"rows", rows}});
  expect_in_step("paste");
  EXPECT_EQ(matches("brickwork"), "100");
  EXPECT_EQ(matches("facing"), "50");
  EXPECT_EQ(matches("granite"), "1");

  Json request = {{"find", "Brickwork"}, {"replace", "Blockwork"}, {"fields", {"description"}},
                  {"matchCase", true},   {"wholeCell", false},     {"itemIds", Json::array()}};
  EXPECT_EQ(change("find_replace_boq", project, {{"request", request}})["changed"], 100);
  expect_in_step("replace");
  EXPECT_EQ(matches("brickwork"), "0");
  EXPECT_EQ(matches("blockwork"), "100");

  undo(project);
  expect_in_step("undo");
  EXPECT_EQ(matches("brickwork"), "100");
  EXPECT_EQ(matches("blockwork"), "0");
  undo(project, true);
  expect_in_step("redo");
  EXPECT_EQ(matches("blockwork"), "100");

  change("renumber_bill", project, {{"billId", bill}});
  expect_in_step("renumber");
  EXPECT_EQ(matches("ref:R1"), "0");
  EXPECT_EQ(matches("ref:\"001\""), "1");
  EXPECT_EQ(matches("granite"), "1");
}

TEST_F(BoqBulkIndexTest, ACopiedProjectsItemsReachTheIndexAsTheTriggersWould) {
  std::int32_t project = add_project();
  std::int32_t bill = add_bill(project, "1");
  Json rows = Json::array();
  for (int i = 0; i < 100; ++i) {
    rows.push_back({{"billNo", "1"}, {"ref", fmt::format("R{}", i)}, {"description", fmt::format("Brickwork course {}", i)},
                    {"unit", "m2"}, {"qty", "1"}, {"rate", "2"}, {"remarks", i % 2 ? "facing" : ""},
                    {"isSubItem", false}, {"isSummary", false}});
  }
  change("append_boq_rows", project, {{"billId", bill}, {"rows", rows}});
  ok("copy_project", {{"id", project}, {"code", "COPY"}, {"name", "Copy"}});
  expect_in_step("copy");
  EXPECT_EQ(matches("brickwork"), "200");
  EXPECT_EQ(matches("facing"), "100");
}

TEST_F(BoqBulkIndexTest, AppendedRowsLogTheSameHistoryInOneRunAsInShortPastes) {
  // One paste of 100 rows (one run of new ids) against the same rows in two
  // pastes of 50 (row by row); ids, bills and parents compared from each
  // paste's first item on.
  std::int32_t whole = add_project("A"), split = add_project("B");
  std::int32_t bill_a = add_bill(whole, "1"), bill_b = add_bill(split, "1");
  Json rows = Json::array();
  for (int i = 0; i < 100; ++i) {
    rows.push_back({{"billNo", nullptr}, {"ref", fmt::format("{}.{}", i / 10, i % 10)},
                    {"description", fmt::format("Wall \"type\" {}\tback\\slash é", i)}, {"unit", i % 10 ? "m2" : ""},
                    {"qty", fmt::format("{}.5", i)}, {"rate", i % 3 ? "12.25" : ""}, {"remarks", i % 4 ? "" : "see note"},
                    {"isSubItem", i % 10 != 0}, {"isSummary", i % 10 == 0}});
  }
  change("append_boq_rows", whole, {{"billId", bill_a}, {"rows", rows}});
  for (int from : {0, 50}) {
    Json half(rows.begin() + from, rows.begin() + from + 50);
    change("append_boq_rows", split, {{"billId", bill_b}, {"rows", half}});
  }
  auto history = [&](std::int32_t project) {
    return sql(fmt::format(
        "WITH f AS (SELECT MIN(row_id) AS first FROM edit_log WHERE project_id = {0}) "
        "SELECT group_concat((e.row_id - f.first) || '|' || COALESCE(e.before, '-') || '|' || "
        "json_set(e.after, '$.bill_id', 0, '$.parent_id', json_extract(e.after, '$.parent_id') - f.first), '\n') "
        "FROM (SELECT * FROM edit_log WHERE project_id = {0} ORDER BY id) e, f",
        project));
  };
  EXPECT_EQ(history(whole), history(split));
  EXPECT_EQ(sql(fmt::format("SELECT COUNT(*) FROM edit_log e JOIN boq_items i ON i.id = e.row_id "
                            "WHERE e.project_id = {} AND e.before IS NULL AND json_extract(e.after, '$.sort') = i.sort",
                            whole)),
            "100");

  // Undo and redo of the run keep the index in step.
  undo(whole);
  expect_in_step("undo of the paste");
  undo(whole, true);
  expect_in_step("redo of the paste");

  // Every fourth item changes: ids with gaps between them.
  Json request = {{"find", "see note"}, {"replace", "see sketch"}, {"fields", {"remarks"}},
                  {"matchCase", true},  {"wholeCell", true},         {"itemIds", Json::array()}};
  EXPECT_EQ(change("find_replace_boq", whole, {{"request", request}})["changed"], 25);
  expect_in_step("replace with gaps");
  EXPECT_EQ(matches("sketch"), "25");
  EXPECT_EQ(matches("note"), "25");
}

TEST_F(BoqBulkIndexTest, ALongPasteStoresEachRowsOwnTextsIdsAndHeadings) {
  // Rows go in many to a statement: each keeps its own cleaned texts, takes
  // the id SQLite would give it (one past the highest, here another
  // project's), and its sub-items point at its own heading, across bills and
  // a bill the paste makes on the way.
  std::int32_t other = add_project("O");
  sql(fmt::format("INSERT INTO boq_items (id, uuid, project_id, bill_id, created_at, updated_at) "
                  "VALUES (700, 'FAR', {}, {}, 'now', 'now')",
                  other, add_bill(other, "1")));
  std::int32_t project = add_project();
  add_bill(project, "1");
  Json rows = Json::array();
  std::string expected;
  for (int i = 0; i < 150; ++i) {
    const bool heading = i % 10 == 0;
    const std::string bill = i < 80 ? "1" : "2";
    rows.push_back({{"billNo", bill}, {"ref", fmt::format("{}.{}\x01", i / 10, i % 10)},
                    {"description", fmt::format("Course\t{} of wall", i)}, {"unit", fmt::format("m\x02{}", i % 3)},
                    {"qty", "1"}, {"rate", "2"}, {"remarks", fmt::format("\x7fnote {}", i)},
                    {"isSubItem", !heading}, {"isSummary", heading}});
    const int parent = heading ? -1 : 701 + i / 10 * 10;
    expected += fmt::format("{}|{}|{}.{}|Course{} of wall|m{}|note {}|{}\n", 701 + i, bill, i / 10, i % 10, i, i % 3,
                            i, parent);
  }
  expected.pop_back();
  change("append_boq_rows", project, {{"rows", rows}});
  EXPECT_EQ(sql(fmt::format("SELECT group_concat(i.id || '|' || b.no || '|' || i.ref || '|' || i.description || '|' "
                            "|| i.unit || '|' || i.remarks || '|' || COALESCE(i.parent_id, -1), char(10)) "
                            "FROM (SELECT * FROM boq_items WHERE project_id = {} ORDER BY id) i "
                            "JOIN bills b ON b.id = i.bill_id",
                            project)),
            expected);
  expect_in_step("long paste");
  EXPECT_EQ(matches("wall"), "150");
}

TEST_F(BoqBulkIndexTest, ARefusedBatchLeavesTriggersAndIndexAsTheyWere) {
  std::int32_t project = add_project();
  std::int32_t bill = add_bill(project, "1");
  Json rows = Json::array();
  for (int i = 0; i < 100; ++i) {
    rows.push_back({{"billNo", "1"}, {"ref", ""}, {"description", "Screed"}, {"unit", ""},
                    {"qty", i == 99 ? "ten" : "1"}, {"rate", "0"}, {"remarks", ""}, {"isSubItem", false},
                    {"isSummary", false}});
  }
  Json e = change_error("append_boq_rows", project, {{"billId", bill}, {"rows", rows}});
  EXPECT_EQ(e["message"], "Row 100: quantity must be a number.");
  expect_in_step("refused");
  EXPECT_EQ(matches("screed"), "0");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM boq_items"), "0");
}

TEST_F(BoqBulkIndexTest, ALongPasteAnswersTheFirstFailureInRowOrder) {
  // The rows' own checks run in parts side by side: whichever part finds its
  // failure first, the answer is the first failing row's, and within a row
  // its bill is judged before its texts and figures, its texts before them.
  constexpr int kRows = 17'000;  // four parts
  struct Fault {
    int row;  // 0-based
    std::string key, value;
  };
  struct Case {
    std::vector<Fault> faults;
    std::string message;  // its start
  };
  const std::string long_ref(61, 'R');
  const Case cases[] = {
      {{{16'000, "qty", "ten"}, {6'000, "rate", "x"}}, "Row 6001: rate must be a number."},
      {{{4'300, "qty", "ten"}, {4'249, "qty", "eleven"}}, "Row 4250: quantity must be a number."},
      {{{9'500, "qty", "ten"}, {9'000, "billNo", ""}}, "Row 9001: choose a bill."},
      {{{12'000, "qty", "ten"}, {12'000, "billNo", ""}}, "Row 12001: choose a bill."},
      {{{300, "qty", "ten"}, {300, "ref", long_ref}}, "Row 301: BOQ ID is too long (60 characters at most)."},
      {{{16'999, "rate", "1e40"}}, "Row 17000: "},
  };
  std::int32_t project = add_project();
  add_bill(project, "1");
  for (const Case& c : cases) {
    Json rows = Json::array();
    for (int i = 0; i < kRows; ++i) {
      rows.push_back({{"billNo", "1"}, {"ref", ""}, {"description", "Screed"}, {"unit", ""}, {"qty", "1"},
                      {"rate", "0"}, {"remarks", ""}, {"isSubItem", false}, {"isSummary", false}});
    }
    for (const Fault& f : c.faults) rows[f.row][f.key] = f.value;
    Json e = change_error("append_boq_rows", project, {{"rows", rows}});
    const std::string message = e["message"].get<std::string>();
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
  }
  EXPECT_EQ(sql("SELECT COUNT(*) FROM boq_items"), "0");
  expect_in_step("refused long pastes");
}

}  // namespace
}  // namespace kv::testing
