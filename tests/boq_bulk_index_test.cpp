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
      {{{512, "qty", "ten"}, {511, "rate", "x"}}, "Row 512: rate must be a number."},
      {{{16'999, "rate", "1e40"}}, "Row 17000: "},
  };
  std::int32_t project = add_project();
  add_bill(project, "1");
  Json sound = Json::array();
  for (int i = 0; i < kRows; ++i) {
    sound.push_back({{"billNo", "1"}, {"ref", ""}, {"description", "Screed"}, {"unit", ""}, {"qty", "1"},
                     {"rate", "0"}, {"remarks", ""}, {"isSubItem", false}, {"isSummary", false}});
  }
  for (const Case& c : cases) {
    Json rows = sound;
    for (const Fault& f : c.faults) rows[f.row][f.key] = f.value;
    Json e = change_error("append_boq_rows", project, {{"rows", rows}});
    const std::string message = e["message"].get<std::string>();
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
  }
  EXPECT_EQ(sql("SELECT COUNT(*) FROM boq_items"), "0");
  expect_in_step("refused long pastes");
}

// The undo history's state of an item row i, as json_object makes it.
const std::string kItemImage =
    "json_object('activity_code', i.activity_code, 'basis', i.basis, 'bill_id', i.bill_id, 'budget_c', i.budget_c, "
    "'deleted_at', i.deleted_at, 'description', i.description, 'fee_pct_s', i.fee_pct_s, 'is_summary', "
    "i.is_summary, 'parent_id', i.parent_id, 'qty_s', i.qty_s, 'rate_s', i.rate_s, 'ref', i.ref, 'remarks', "
    "i.remarks, 'resource_id', i.resource_id, 'section', i.section, 'sort', i.sort, 'unit', i.unit)";

// A long cell change logs each item's states as the very text json_object
// makes of its row before and after the change, whatever the row holds (every
// byte value but NUL in its texts, NULLs, negative and large integers), for every
// column written, with an item's column written twice, through find and
// replace and through a list of cell edits; undo and redo bring back exactly
// those rows.
TEST_F(BoqBulkIndexTest, ALongCellChangeLogsTheStatesJsonObjectMakesOfItsRows) {
  const std::string image = kItemImage;
  std::int32_t project = add_project();
  std::int32_t bill = add_bill(project, "1");
  std::vector<std::int32_t> items;
  std::int32_t parent = add_item(project, bill, {.ref = "P", .sort = 0, .summary = true, .description = "Heading"});
  for (int k = 0; k < 72; ++k) {
    items.push_back(add_item(project, bill, {.ref = fmt::format("R{}", k), .parent = k % 5 ? std::optional(parent) : std::nullopt,
                                             .sort = 10 + k * 10, .description = "Wall"}));
    const int b = 1 + (k * 4) % 252;  // 0x01 to 0xff (a stored NUL cannot come in through the commands)
    sql(fmt::format(
        "UPDATE boq_items SET description = 'Wall ' || CAST(x'{:02x}{:02x}{:02x}{:02x}' AS TEXT) || ' excavation', "
        "remarks = CAST(x'{:02x}' AS TEXT) || '\"q\" \\ excavation', section = 'S' || char(9) || '{}', unit = 'm²', "
        "activity_code = 'A-{}', budget_c = {}, basis = {}, fee_pct_s = {}, qty_s = {}, rate_s = {} WHERE id = {}",
        b, b + 1, b + 2, b + 3, 255 - b, k, k, k % 2 ? "NULL" : "-12345", k % 3 ? "NULL" : "'ps'",
        k % 4 ? "NULL" : "75000", k % 3 ? -123456789012 : k * 10000, k % 2 ? 10000 : 9007199254740993 / 1000000,
        items.back()));
  }
  sql("CREATE TABLE seen (id INTEGER PRIMARY KEY, state TEXT)");
  auto see = [&] { sql("DELETE FROM seen"); sql("INSERT INTO seen SELECT i.id, " + image + " FROM boq_items i"); };
  // The last batch's rows: each before state is the row as seen before it,
  // each after state the row as it is now; undo leaves the rows as seen.
  auto expect_logged = [&](const std::string& step, std::size_t rows) {
    const std::string batch = "(SELECT batch_id FROM edit_log ORDER BY id DESC LIMIT 1)";
    EXPECT_EQ(sql("SELECT COUNT(*) FROM edit_log WHERE batch_id = " + batch), std::to_string(rows)) << step;
    EXPECT_EQ(sql("SELECT group_concat(e.row_id) FROM edit_log e JOIN seen s ON s.id = e.row_id "
                  "WHERE e.batch_id = " + batch + " AND e.before IS NOT s.state"), "NULL") << step;
    EXPECT_EQ(sql("SELECT group_concat(e.row_id) FROM edit_log e JOIN boq_items i ON i.id = e.row_id "
                  "WHERE e.batch_id = " + batch + " AND e.after IS NOT " + image), "NULL") << step;
    sql("CREATE TABLE after_step AS SELECT i.id, " + image + " AS state FROM boq_items i");
    undo(project);
    EXPECT_EQ(sql("SELECT group_concat(i.id) FROM boq_items i JOIN seen s ON s.id = i.id WHERE s.state IS NOT " + image),
              "NULL") << step << ": undo";
    undo(project, true);
    EXPECT_EQ(sql("SELECT group_concat(i.id) FROM boq_items i JOIN after_step s ON s.id = i.id WHERE s.state IS NOT " +
                  image), "NULL") << step << ": redo";
    sql("DROP TABLE after_step");
    expect_in_step(step);
  };

  see();
  Json request = {{"find", "EXCAVATION"}, {"replace", "dig \"deep\" \\ \t"}, {"fields", {"description", "remarks", "section"}},
                  {"matchCase", false},   {"wholeCell", false},  {"itemIds", Json::array()}};
  EXPECT_EQ(change("find_replace_boq", project, {{"request", request}})["changed"], 144);
  expect_logged("find and replace", 72);

  see();
  Json edits = Json::array();
  const std::array<std::pair<const char*, const char*>, 13> cells = {{
      {"description", "Wall \"new\" \\ back\nline"}, {"ref", " R\"x "},      {"unit", "m³"},
      {"qty", "-2.5"},                                  {"rate", "1234.5678"}, {"budget", ""},
      {"feePct", "12.5"},                               {"basis", "lumpsum"},  {"resourceId", ""},
      {"activityCode", "AC-1"},                         {"section", "Sec é"},  {"remarks", "R\\x"},
      {"isSummary", "false"},
  }};
  for (std::size_t k = 0; k < items.size(); ++k) {
    const auto& [field, value] = cells[k % cells.size()];
    edits.push_back({{"itemId", items[k]}, {"field", field}, {"value", value}});
    // Some items have a second column written, some the same column twice.
    if (k % 7 == 0) edits.push_back({{"itemId", items[k]}, {"field", "budget"}, {"value", "99.5"}});
    for (const auto& [at, last] : {std::pair{0, "Last"}, {3, "7"}, {14, "R-last"}, {24, "Last remark"}}) {
      if (std::size_t(at) == k) edits.push_back({{"itemId", items[k]}, {"field", field}, {"value", last}});
    }
  }
  edit(project, edits);
  expect_logged("cell edits", 72);
}

// An import logs each new row's after state as the very text json_object
// makes of the row, whatever its texts hold: into an empty project (where the
// import writes the states itself) and into one with items; undo takes the
// rows out and redo brings back exactly them.
TEST_F(BoqBulkIndexTest, AnImportLogsTheStateJsonObjectMakesOfEachNewRow) {
  auto row = [](const char* bill, const char* ref, std::string description, const char* qty, const char* rate,
                std::string remarks, bool sub, bool summary) {
    return Json{{"billNo", bill},  {"ref", ref},   {"description", description}, {"unit", "m²"},
                {"qty", qty},      {"rate", rate}, {"remarks", remarks},         {"isSubItem", sub},
                {"isSummary", summary}};
  };
  Json rows = Json::array({row("1", " A ", "Substructure", "", "", "", false, true),
                           row("1", "A.1", " Say \"hi\"\\ \tto caf\xc3\xa9\r\nline\b\f\x1f ", "12.34567", "2,500",
                               "\\u0041 \"q\"", true, false),
                           row("1", "A.2", std::string("nul\0and\x01 bad \xff", 14), "0", "0", "حفر", true, false),
                           row("2", "B.1", "Walls", "-3", "99999999.99", "", false, false),
                           row(" 2 ", "B.2", "After a bill with spaces", "1", "1", "", true, false)});
  for (int i = 0; i < 70; ++i) {
    rows.push_back(row("3", fmt::format("C.{}", i).c_str(), fmt::format("Run {}", i), "1", "2", "", i % 3 == 1, i % 3 == 0));
  }
  const Json preview = {{"rows", rows}, {"bills", Json::array()}, {"findings", Json::array()}};
  const std::string batch = "(SELECT batch_id FROM edit_log ORDER BY id DESC LIMIT 1)";
  std::int32_t project = add_project();
  for (const char* step : {"into an empty project", "into a project with items"}) {
    SCOPED_TRACE(step);
    change("import_boq_preview", project, {{"preview", preview}});
    const std::string items = batch + " AND \"table\" = 'boq_items'";
    EXPECT_EQ(sql("SELECT COUNT(*) FROM edit_log WHERE batch_id = " + items), std::to_string(rows.size()));
    // The three bills the rows name are made by the first import only.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM edit_log WHERE \"table\" = 'bills' AND batch_id = " + batch),
              step == std::string_view("into an empty project") ? "3" : "0");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM edit_log WHERE batch_id = " + batch + " AND before IS NOT NULL"), "0");
    EXPECT_EQ(sql("SELECT group_concat(e.row_id) FROM edit_log e LEFT JOIN boq_items i ON i.id = e.row_id "
                  "WHERE e.batch_id = " + items + " AND e.after IS NOT " + kItemImage),
              "NULL");
    sql("CREATE TABLE after_step AS SELECT i.id, " + kItemImage + " AS state FROM boq_items i WHERE i.id IN "
        "(SELECT row_id FROM edit_log WHERE batch_id = " + batch + ")");
    undo(project);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM boq_items WHERE deleted_at IS NULL AND id IN (SELECT id FROM after_step)"), "0");
    undo(project, true);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM boq_items i JOIN after_step s ON s.id = i.id WHERE s.state IS " + kItemImage),
              std::to_string(rows.size()));
    sql("DROP TABLE after_step");
    expect_in_step(step);
  }
}

}  // namespace
}  // namespace kv::testing
