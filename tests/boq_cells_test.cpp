// edit_boq_cells through the dispatcher: stored values, refusals, the edit
// batch it leaves, and the patch it answers with.
#include <functional>

#include <fmt/ranges.h>

#include "support/boq_fixture.hpp"

namespace kv::testing {
namespace {

// Drives edit_boq_cells on a project whose one bill and one item SetUp makes anew for each test,
// then reads the outcome from three sides: the stored columns, the edit log and audit rows, and
// the patch the command returns. The tests share the ids kept in the fixture and build edits with
// cell. Most go through edit or edit_error, which take no version; where the version itself
// matters, error or ok is called with a number of the test's own. Later tests hold patches against
// a fresh view, and a long edit list against short ones.
class BoqCellsTest : public BoqTest {
 protected:
  // The base SetUp runs first because the inserts below need what it prepares. The item starts at
  // quantity 2 and rate 5, as both columns hold the figure times 10,000; snapshots below expect
  // exactly 20000 and 50000.
  void SetUp() override {
    BoqTest::SetUp();
    project = add_project();
    bill = add_bill(project, "1");
    item = add_item(project, bill, {.ref = "1.001", .qty_s = 20000, .rate_s = 50000});
  }
  // SQLite's quote() keeps NULL, an empty text and a number apart: they come back as NULL, '' and
  // a bare number, so a cleared budget cannot pass for an empty text.
  std::string column(const std::string& name, std::int32_t id) {
    return sql(fmt::format("SELECT quote({}) FROM boq_items WHERE id = {}", name, id));
  }
  // Without an owner the row's project_id is SQL NULL, and the field can be used on this fixture's
  // items; with another project's id it is refused as not found. The options go into the statement
  // between single quotes as they are, so they must be JSON without a single quote.
  std::int32_t add_udf(const std::string& type, const std::string& options = "[]",
                       std::optional<std::int32_t> owner = std::nullopt) {
    return id_of(sql(fmt::format("INSERT INTO udfs (uuid, project_id, name, type, options, created_at, updated_at) "
                                 "VALUES ('{}', {}, 'F', '{}', '{}', 'now', 'now') RETURNING id",
                                 new_ulid(), owner ? std::to_string(*owner) : "NULL", type, options)));
  }
  // Zero until SetUp fills them. GoogleTest makes a new fixture object per test, so ids never
  // carry over from one test to the next.
  std::int32_t project = 0, bill = 0, item = 0;
};

// The cases run one after another on the same item, so order matters: a clearing case follows one
// that set the same column, and would prove nothing if the column were already empty.
TEST_F(BoqCellsTest, EachKeyStoresItsColumnByItsRule) {
  std::int32_t resource = id_of(sql(fmt::format(
      "INSERT INTO resources (uuid, project_id, name, created_at, updated_at) VALUES ('{}', {}, 'QS', 'now', 'now') RETURNING id",
      new_ulid(), project)));
  // The stored text is what quote() returns for the column, so texts carry their single quotes and
  // numbers do not.
  struct Case {
    const char* field;
    Json value;
    const char* column;
    std::string stored;
  };
  // Quantities and rates are stored times 10,000, budgets times 100: "1,234.5" gives 12345000 and
  // "1e3" gives 10000000. Halves round away from zero: -0.00005 is -0.5 of a unit and becomes -1,
  // while 12.345 is 1234.5 and becomes 1235. ID, unit and activity code are trimmed, but
  // description, section and remarks keep their spaces. Only "true" in lower case and "1" set the
  // summary flag here; "True" and "yes" clear it.
  const Case cases[] = {
      {"qty", "1,234.5", "qty_s", "12345000"},
      {"qty", nullptr, "qty_s", "0"},
      {"rate", "1e3", "rate_s", "10000000"},
      {"qty", "-0.00005", "qty_s", "-1"},
      {"budget", "12.345", "budget_c", "1235"},
      {"budget", "   ", "budget_c", "NULL"},
      {"feePct", "2.5", "fee_pct_s", "25000"},
      {"basis", " lumpsum ", "basis", "'lumpsum'"},
      {"basis", "", "basis", "NULL"},
      {"resourceId", std::to_string(resource), "resource_id", std::to_string(resource)},
      {"resourceId", "abc", "resource_id", "NULL"},
      {"ref", "  A.1  ", "ref", "'A.1'"},
      {"ref", nullptr, "ref", "''"},
      {"description", "  Kept as sent ", "description", "'  Kept as sent '"},
      {"unit", " m3 ", "unit", "'m3'"},
      {"activityCode", " ACT-1 ", "activity_code", "'ACT-1'"},
      {"section", " S ", "section", "' S '"},
      {"remarks", " r ", "remarks", "' r '"},
      {"isSummary", "true", "is_summary", "1"},
      {"isSummary", "True", "is_summary", "0"},
      {"isSummary", "1", "is_summary", "1"},
      {"isSummary", "yes", "is_summary", "0"},
  };
  for (const Case& c : cases) {
    edit(project, Json::array({cell(item, c.field, c.value)}));
    EXPECT_EQ(column(c.column, item), c.stored) << c.field << " = " << c.value.dump();
  }
  // A project starts at version 1 and each accepted call adds one, so the 22 cases end at 23.
  EXPECT_EQ(version(project), 1 + int(std::size(cases)));
}

// Every refusal must leave no trace: not in the item, the version, the edit log or the audit
// events.
TEST_F(BoqCellsTest, RefusalsWriteNothing) {
  // This summary has a live sub-item, which is what makes clearing its flag refusable further
  // down.
  std::int32_t child_parent = add_item(project, bill, {.sort = 10, .summary = true});
  add_item(project, bill, {.parent = child_parent, .sort = 20});
  std::int32_t other = add_project("P2");
  std::int32_t foreign_udf = add_udf("text", "[]", other);
  // The row exists but is marked deleted, so the lookup must go beyond a matching id.
  std::int32_t deleted_resource = id_of(sql(fmt::format(
      "INSERT INTO resources (uuid, name, created_at, updated_at, deleted_at) VALUES ('{}', 'X', 'now', 'now', 'now') RETURNING id",
      new_ulid())));
  std::int32_t type = id_of(sql(fmt::format(
      "INSERT INTO code_types (uuid, name, created_at, updated_at) VALUES ('{}', 'T', 'now', 'now') RETURNING id", new_ulid())));
  std::int32_t type2 = id_of(sql(fmt::format(
      "INSERT INTO code_types (uuid, name, created_at, updated_at) VALUES ('{}', 'T2', 'now', 'now') RETURNING id", new_ulid())));
  // The value is a real one, but belongs to the second type. The case offers it under the first,
  // so the pair has to be checked and not just the value's id.
  std::int32_t value2 = id_of(sql(fmt::format(
      "INSERT INTO code_values (uuid, type_id, code, created_at, updated_at) VALUES ('{}', {}, 'V', 'now', 'now') RETURNING id",
      new_ulid(), type2)));
  struct Case {
    Json edit;
    const char* kind;
    std::string message;
  };
  // 1000000000000000 times 10,000 is 10^19, past the 64-bit limit of about 9.22 × 10^18. The ID of
  // 60 letters and a space is refused although trimming would bring it to 60, so the length is
  // measured before the trim.
  const Case cases[] = {
      {cell(item, "amount", "1"), "invalid", "The field amount cannot be edited here."},
      {cell(item, "udf:x", "1"), "invalid", "Unknown field."},
      {cell(item, "code:", "1"), "invalid", "Unknown field."},
      {cell(item, "udf:999", "1"), "notFound", "User-defined field not found."},
      {cell(item, "udf:" + std::to_string(foreign_udf), "1"), "notFound", "User-defined field not found."},
      {cell(item, "qty", "1000000000000000"), "invalid", "value 1000000000000000 does not fit in a 64-bit scaled integer"},
      {cell(item, "rate", "ten"), "invalid", "Rate must be a number."},
      {cell(item, "ref", std::string(60, 'x') + " "), "invalid", "BOQ ID is too long (60 characters at most)."},
      {cell(item, "basis", "LUMPSUM"), "invalid", "Unknown valuation basis."},
      {cell(item, "resourceId", std::to_string(deleted_resource)), "notFound", "Resource not found."},
      {cell(item, "code:" + std::to_string(type), std::to_string(value2)), "notFound", "Code value not found."},
      {cell(child_parent, "isSummary", "0"), "invalid", "This summary item has sub-items. Outdent or delete them first."},
  };
  for (const Case& c : cases) {
    // A valid edit before the refused one is rolled back with it.
    Json e = edit_error(project, Json::array({cell(item, "description", "changed"), c.edit}));
    EXPECT_EQ(e["kind"], c.kind) << c.edit.dump();
    EXPECT_EQ(e["message"], c.message) << c.edit.dump();
  }
  // The rows added by the fixture's helpers neither raise the version nor write to the log, so 1
  // and the zero counts below hold only if all the refused calls were undone in full.
  EXPECT_EQ(version(project), 1);
  EXPECT_EQ(column("description", item), "'Item'");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM edit_log"), "0");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events"), "0");
  // Summary set on an item with sub-items is accepted.
  edit(project, Json::array({cell(child_parent, "isSummary", "1")}));
}

// Each call sends version 42 while the project is at 1. A bad item must still answer notFound, and
// only a list whose items are all good gets as far as the version conflict.
TEST_F(BoqCellsTest, ItemsAreCheckedBeforeTheVersion) {
  std::int32_t other = add_project("P2");
  std::int32_t foreign = add_item(other, add_bill(other, "9"), {});
  std::int32_t deleted = add_item(project, bill, {.sort = 10});
  // Any non-NULL deleted_at marks the row as deleted; the text itself is not read as a time.
  sql(fmt::format("UPDATE boq_items SET deleted_at = 'x' WHERE id = {}", deleted));
  for (std::int32_t id : {foreign, deleted, 999}) {
    Json e = error("edit_boq_cells", {{"projectId", project}, {"version", 42},
                                      {"edits", Json::array({cell(item, "qty", "1"), cell(id, "qty", "1")})}});
    // The whole answer is compared, so a currentVersion key slipping into a notFound error would
    // fail here.
    EXPECT_EQ(e.dump(), R"({"kind":"notFound","message":"BOQ item not found."})");
  }
  Json stale = error("edit_boq_cells", {{"projectId", project}, {"version", 42}, {"edits", Json::array({cell(item, "qty", "1")})}});
  EXPECT_EQ(stale["kind"], "conflict");
  EXPECT_EQ(stale["currentVersion"], 1);
  // An empty list writes nothing, keeps the version, and needs no current version.
  Json patch = ok("edit_boq_cells", {{"projectId", project}, {"version", 42}, {"edits", Json::array()}});
  EXPECT_EQ(patch["version"], 1);
  EXPECT_TRUE(patch["items"].empty());
  EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events"), "0");
}

// A list of one edit is logged as "edit", a longer one as "edit_many". The four edits of the
// second call leave three log rows: one for the item, whose description is written twice, and one
// for each write of the user-defined field.
TEST_F(BoqCellsTest, OneBatchPerCallWithOneItemSnapshotPerItem) {
  std::int32_t udf = add_udf("list", R"(["Red","Blue"])");
  edit(project, Json::array({cell(item, "qty", "3")}));
  edit(project, Json::array({cell(item, "description", "first"), cell(item, "description", "second"),
                             cell(item, "udf:" + std::to_string(udf), "Red"), cell(item, "udf:" + std::to_string(udf), " Blue ")}));
  EXPECT_EQ(sql("SELECT label, group_concat(\"table\") FROM edit_log GROUP BY batch_id ORDER BY MIN(id)"),
            "edit|boq_items\nedit_many|boq_items,udf_values,udf_values");
  // The item's one snapshot is its state before the first edit of the batch.
  EXPECT_EQ(sql("SELECT json_extract(before, '$.description'), json_extract(after, '$.description'), "
                "json_extract(before, '$.qty_s') FROM edit_log WHERE label = 'edit_many' AND \"table\" = 'boq_items'"),
            "Item|second|30000");
  // Both after images show Blue, the state at the end of the batch, while the before images step
  // along: {} for the first write, then Red. An after image taken at each write would give Red in
  // the first row.
  EXPECT_EQ(sql("SELECT before, after FROM edit_log WHERE \"table\" = 'udf_values' ORDER BY id"),
            fmt::format("{{}}|{{\"{0}\":\"Blue\"}}\n{{\"{0}\":\"Red\"}}|{{\"{0}\":\"Blue\"}}", udf));
  // The audit event counts logged rows, not edits sent, hence 3 for four edits.
  EXPECT_EQ(sql("SELECT action, json_extract(after, '$.rows') FROM audit_events ORDER BY id"), "edit|1\nedit_many|3");
  // Snapshots are compact, keys in byte order, scaled integers as numbers.
  EXPECT_EQ(sql("SELECT before FROM edit_log ORDER BY id LIMIT 1"),
            fmt::format(R"({{"activity_code":"","basis":null,"bill_id":{},"budget_c":null,"deleted_at":null,)"
                        R"("description":"Item","fee_pct_s":null,"is_summary":0,"parent_id":null,"qty_s":20000,)"
                        R"("rate_s":50000,"ref":"1.001","remarks":"","resource_id":null,"section":"","sort":0,"unit":""}})",
                        bill));
}

// Clearing takes the key out of the item's map instead of leaving a null there. A code cell sent
// "abc" is cleared, not refused, just as a resource id is.
TEST_F(BoqCellsTest, UdfAndCodeCellsSetAndClear) {
  std::int32_t date = add_udf("date");
  std::int32_t type = id_of(sql(fmt::format(
      "INSERT INTO code_types (uuid, name, created_at, updated_at) VALUES ('{}', 'T', 'now', 'now') RETURNING id", new_ulid())));
  std::int32_t value = id_of(sql(fmt::format(
      "INSERT INTO code_values (uuid, type_id, code, created_at, updated_at) VALUES ('{}', {}, 'V', 'now', 'now') RETURNING id",
      new_ulid(), type)));
  const std::string d = "udf:" + std::to_string(date);
  const std::string c = "code:" + std::to_string(type);
  EXPECT_EQ(edit_error(project, Json::array({cell(item, d, "2024-13-01")}))["message"], "Dates are YYYY-MM-DD.");
  // The leap day passes once trimmed, while the month 13 above is refused. Field values come back
  // as texts, and codes as the bare id of the value, both keyed by the id of their field or type.
  Json patch = edit(project, Json::array({cell(item, d, " 2024-02-29 "), cell(item, c, std::to_string(value))}));
  EXPECT_EQ(patch["items"][0]["udf"].dump(), fmt::format(R"({{"{}":"2024-02-29"}})", date));
  EXPECT_EQ(patch["items"][0]["codes"].dump(), fmt::format(R"({{"{}":{}}})", type, value));
  patch = edit(project, Json::array({cell(item, d, nullptr), cell(item, c, "abc")}));
  EXPECT_EQ(patch["items"][0]["udf"].dump(), "{}");
  EXPECT_EQ(patch["items"][0]["codes"].dump(), "{}");
}

TEST_F(BoqCellsTest, ThePatchSendsTheChangedItemsTheirAncestorsAndEverythingShared) {
  std::int32_t b2 = add_bill(project, "2", 1);
  // A chain of three summaries over one leaf, plus a separate item in the same bill that the patch
  // must not list.
  std::int32_t top = add_item(project, b2, {.ref = "A", .sort = 0, .summary = true});
  std::int32_t mid = add_item(project, b2, {.ref = "m", .parent = top, .sort = 10, .summary = true});
  std::int32_t low = add_item(project, b2, {.ref = "l", .parent = mid, .sort = 20, .summary = true});
  std::int32_t leaf = add_item(project, b2, {.ref = "1.001", .qty_s = 10000, .rate_s = 10000, .parent = low, .sort = 30});
  add_item(project, b2, {.ref = "other", .qty_s = 10000, .rate_s = 10000, .sort = 40});

  Json patch = edit(project, Json::array({cell(leaf, "qty", "2.5"), cell(leaf, "rate", "4")}));
  std::vector<std::int32_t> ids;
  for (const Json& i : patch["items"]) ids.push_back(i["id"]);
  // The two edits hit the same leaf, and the order is top down, so neither edit order nor the walk
  // up from the leaf may show through.
  EXPECT_EQ(ids, (std::vector<std::int32_t>{top, mid, low, leaf}));  // once each, in view order
  // 2.5 × 4 = 10.00 for the leaf, and the same for each summary above it, as the leaf is the only
  // priced item below them.
  for (std::int32_t id : ids) EXPECT_EQ(item_in(patch, id)["amount"], "10.00");
  EXPECT_TRUE(patch["removed"].empty());
  EXPECT_FALSE(patch["reload"].get<bool>());
  EXPECT_TRUE(patch["canUndo"].get<bool>());
  EXPECT_FALSE(patch["canRedo"].get<bool>());
  EXPECT_EQ(patch["bills"].size(), 2u);
  // The untouched item adds 1 × 1 = 1.00 to the chain's 10.00, so bill totals cover items the
  // patch leaves out.
  EXPECT_EQ(patch["bills"][1]["amount"], "11.00");

  // The patch agrees with a view loaded at the same moment.
  Json v = view(project);
  for (const Json& i : patch["items"]) EXPECT_EQ(i, item_in(v, i["id"]));
  EXPECT_EQ(patch["version"], v["version"]);
  for (const char* key : {"bills", "totals", "duplicates", "canUndo", "canRedo"}) EXPECT_EQ(patch[key], v[key]) << key;
  // IDs are compared across bills: the fixture's item in the first bill and the leaf in the second
  // share 1.001.
  EXPECT_EQ(patch["duplicates"].dump(), fmt::format(R"({{"1.001":[{},{}]}})", item, leaf));
  // The keys of the patch, in order.
  std::vector<std::string> keys;
  for (auto it = patch.begin(); it != patch.end(); ++it) keys.push_back(it.key());
  // The names are not in alphabetical order, so this holds only while Json keeps keys in the order
  // they were added.
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "items", "removed", "sorts", "bills", "totals", "duplicates",
                                            "canUndo", "canRedo", "reload"}));
  EXPECT_TRUE(patch["sorts"].empty());  // a cell edit moves no item
}

// A long edit list is written column by column; it must store, log and undo
// exactly what the same edits sent a few at a time do.
TEST_F(BoqCellsTest, ALongEditListStoresLogsAndUndoesAsShortOnesDo) {
  constexpr int kItems = 70;  // 4 edits each: well above the bulk size
  std::vector<std::int32_t> bulk, few;
  for (int i = 0; i < kItems; ++i) {
    bulk.push_back(add_item(project, bill, {.ref = fmt::format("B{}", i), .qty_s = 10000, .sort = 10 + i}));
    few.push_back(add_item(project, bill, {.ref = fmt::format("B{}", i), .qty_s = 10000, .sort = 10 + i}));
  }
  // Five edits per item, 350 in the long list. Quotes, a backslash, a tab, a non-ASCII letter and
  // a control character all need correct handling in the logged JSON. Quantity comes twice, so
  // item 3 must end at 30000 and not 12345000.
  auto edits_of = [](std::int32_t id, int i) {
    return Json::array({cell(id, "description", fmt::format("Say \"{}\" \\ tab\there \u00e9 \x01", i)),
                        cell(id, "qty", "1,234.5"), cell(id, "rate", i % 2 ? nullptr : Json("7")),
                        cell(id, i % 3 ? "remarks" : "budget", i % 3 ? "line\nbreak" : "   "),
                        cell(id, "qty", std::to_string(i))});  // the last value of a cell wins
  };
  Json long_list = Json::array();
  for (int i = 0; i < kItems; ++i) {
    edit(project, edits_of(few[i], i));
    for (const Json& e : edits_of(bulk[i], i)) long_list.push_back(e);
  }
  // Without quote() a NULL budget would turn the row's whole concatenation into NULL, and
  // group_concat would skip that row unseen.
  const char* kState = "SELECT group_concat(quote(description) || quote(qty_s) || quote(rate_s) || "
                       "quote(budget_c) || quote(remarks), '|') FROM boq_items";
  // Taken when the short edits are done and the long one is not, so one undo of the long batch
  // must lead back to exactly this state.
  const std::string before = sql(kState);
  edit(project, long_list);
  // The log's own checks hold again on the connection the edit ran on (the pool hands it out next).
  EXPECT_EQ(sql("PRAGMA ignore_check_constraints"), "0");
  const std::string columns = "ref, description, unit, qty_s, rate_s, budget_c, remarks, is_summary";
  auto rows = [&](const std::vector<std::int32_t>& ids) {
    std::string out;
    for (std::int32_t id : ids) out += sql(fmt::format("SELECT {} FROM boq_items WHERE id = {}", columns, id)) + "\n";
    return out;
  };
  EXPECT_EQ(rows(bulk), rows(few));
  // One log row per item, in the list's order, with the same before and after images.
  auto logged = [&](const std::vector<std::int32_t>& ids, const std::string& label) {
    return sql(fmt::format("SELECT group_concat(json_remove(before, '$.sort') || json_remove(after, '$.sort'), '|') "
                           "FROM (SELECT before, after FROM edit_log WHERE label = '{}' AND row_id IN ({}) ORDER BY id)",
                           label, fmt::join(ids, ",")));
  };
  EXPECT_EQ(logged(bulk, "edit_many"), logged(few, "edit_many"));
  // Comparing the joined ids catches a second row for an item, a missing one and a changed order
  // at once.
  EXPECT_EQ(sql(fmt::format("SELECT group_concat(row_id) FROM (SELECT row_id FROM edit_log WHERE row_id IN ({}) "
                            "ORDER BY id)", fmt::join(bulk, ","))),
            fmt::format("{}", fmt::join(bulk, ",")));
  undo(project);
  EXPECT_EQ(sql(kState), before);
}

}  // namespace
}  // namespace kv::testing

namespace kv::testing {
namespace {

// Runs a chain of edits, undos and redos on top of a large history, checking after each that the
// patch equals what a full load gives.
TEST_F(BoqCellsTest, PatchesAgreeWithAFreshLoadAfterALongHistoryAndFromOneToTheNext) {
  std::int32_t top = add_item(project, bill, {.ref = "A", .sort = 10, .summary = true});
  std::int32_t leaf = add_item(project, bill, {.ref = "A.1", .qty_s = 10000, .rate_s = 20000, .parent = top, .sort = 20});
  std::int32_t other = add_item(project, bill, {.ref = "A.2", .qty_s = 30000, .rate_s = 10000, .parent = top, .sort = 30});
  std::int32_t someone = add_member("someone", project);
  // 20,000 done rows of the caller and of another user, older than every edit below.
  sql(fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                  "INSERT INTO edit_log (project_id, user_id, batch_id, \"table\", row_id, before, after, at, label) "
                  "SELECT {0}, CASE WHEN i % 2 = 0 THEN {1} ELSE {2} END, 'old' || (i / 10), 'boq_items', {3}, "
                  "'{{\"qty_s\":1}}', '{{\"qty_s\":2}}', 'then', 'edit' FROM n",
                  project, admin_id, someone, other));
  // Rows inserted straight into the log get no batch entries, so they are made here. Grouping by
  // user matters: batch old1 holds rows 10 to 19, five from each user, and so needs two entries.
  sql("INSERT INTO edit_batches (batch_id, project_id, user_id) SELECT batch_id, project_id, user_id FROM edit_log "
      "GROUP BY project_id, user_id, batch_id ORDER BY MIN(id)");
  view(project);  // the figures of this version are now at hand

  // Loading the view here also means the next step starts right after a load, unless the step
  // itself makes a further edit first.
  auto agree = [&](const Json& patch, const std::string& step) {
    Json v = view(project);
    EXPECT_EQ(patch["version"], v["version"]) << step;
    for (const Json& i : patch["items"]) EXPECT_EQ(i, item_in(v, i["id"])) << step;
    for (const char* key : {"bills", "totals", "duplicates", "canUndo", "canRedo"}) {
      EXPECT_EQ(patch[key], v[key]) << step << " " << key;
    }
  };
  // The step is kept as a function so that it runs in its turn in the loop. Run while the table is
  // built, every patch but the last would be compared with a later state.
  struct Step {
    const char* label;
    std::function<Json()> run;
  };
  // The steps build on each other: the first undo takes back quantity 7, the second takes back
  // unit m3, and the redo restores m3. The empty list then has to report the undo and redo state
  // those steps left.
  const Step steps[] = {
      {"quantity", [&] { return edit(project, Json::array({cell(leaf, "qty", "2.5")})); }},
      {"rate, then a shared BOQ ID",
       [&] { return edit(project, Json::array({cell(other, "rate", "3"), cell(other, "ref", "1.001")})); }},
      {"summary flag", [&] { return edit(project, Json::array({cell(item, "isSummary", "true")})); }},
      {"texts alone", [&] {
         return edit(project, Json::array({cell(leaf, "description", "Dig"), cell(other, "remarks", "r")}));
       }},
      {"a quantity right after a text", [&] {
         // No view is loaded between these two edits, so the quantity's patch has to be right
         // directly after a change that touched only a text.
         edit(project, Json::array({cell(other, "unit", "m3")}));
         return edit(project, Json::array({cell(other, "qty", "7")}));
       }},
      {"undo", [&] { return undo(project); }},
      {"undo again", [&] { return undo(project); }},
      {"redo", [&] { return undo(project, true); }},
      {"no edits", [&] { return edit(project, Json::array()); }},
      {"after a load", [&] {
         view(project);
         return edit(project, Json::array({cell(leaf, "qty", "-1")}));
       }},
  };
  for (const Step& s : steps) agree(s.run(), s.label);
  // The caller's edits leave another user's history alone.
  EXPECT_EQ(sql(fmt::format("SELECT COUNT(*) FROM edit_log WHERE user_id = {}", someone)), "10000");
}

}  // namespace
}  // namespace kv::testing
