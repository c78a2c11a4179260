// The BOQ view reply as the shells send it: after every kind of change, by
// this opening or by another connection, its text is byte for byte the text
// of a view read afresh without anything kept.
#include <sqlite3.h>

#include <functional>

#include "base/ready_json.hpp"
#include "base/wire_text.hpp"
#include "commands/boq/wire.hpp"
#include "repo/boq/view.hpp"
#include "support/boq_fixture.hpp"
#include "support/hang_guard.hpp"

namespace kv::testing {
namespace {

// Equal texts, or where the first difference lies (the texts run to megabytes).
::testing::AssertionResult same_text(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  // Starts up to 80 bytes ahead of the difference: at byte 500 the excerpt runs from 420 for 200
  // bytes. When one text is the start of the other, the position is the end of the shorter one,
  // which substr still accepts.
  const std::size_t from = at < 80 ? 0 : at - 80;
  return ::testing::AssertionFailure() << "first difference at byte " << at << "\n got: " << got.substr(from, 200)
                                       << "\nwant: " << want.substr(from, 200);
}

// A project with 71 items whose awkward ones sit at fixed places: items[1] has quotes and
// backslashes, items[2] text that is not UTF-8, items[3] and items[65] a resource, items[4] a code
// and a UDF value. The shell_ helpers give a command's reply as text, and the fresh_ and expect_
// helpers hold it against a view loaded with nothing kept. All of them act on the member project,
// so a test can point them at another project by changing it.
class BoqViewReplyTest : public BoqTest {
 protected:
  void SetUp() override {
    BoqTest::SetUp();
    project = add_project();
    bill = add_bill(project, "1");
    other_bill = add_bill(project, "2", 1);
    head = add_item(project, bill, {.ref = "A", .sort = 0, .summary = true, .description = "Head"});
    for (int i = 0; i < 70; ++i) {
      // The first 60 are sub-items of the head in the first bill with sorts 10 to 600; the last 10
      // are top-level items of the second bill with sorts 610 to 700. Quantities differ in the
      // fourth decimal, for example 1.0005 for items[5].
      items.push_back(add_item(project, i < 60 ? bill : other_bill,
                               {.ref = "x", .qty_s = 10000 + i, .rate_s = 25000, .parent = i < 60 ? std::optional(head) : std::nullopt,
                                .sort = 10 + 10 * i, .description = "Wall type " + std::to_string(i)}));
    }
    sql(fmt::format("UPDATE boq_items SET description = 'Say \"hi\"\\\\ \tto caf\xc3\xa9', remarks = 'r' WHERE id = {}",
                    items[1]));
    // C3 cannot be followed by 28 in UTF-8. The row puts text into the replies that cannot go out
    // as it is stored.
    sql(fmt::format("UPDATE boq_items SET description = CAST(X'4142C328' AS TEXT) WHERE id = {}", items[2]));
    resource = id_of(sql(fmt::format("INSERT INTO resources (uuid, project_id, name, created_at, updated_at) "
                                     "VALUES ('{}', {}, 'QS', 'now', 'now') RETURNING id",
                                     new_ulid(), project)));
    // One item in each bill.
    sql(fmt::format("UPDATE boq_items SET resource_id = {} WHERE id IN ({}, {})", resource, items[3], items[65]));
    std::int32_t type = id_of(sql(fmt::format("INSERT INTO code_types (uuid, project_id, name, created_at, updated_at) "
                                              "VALUES ('{}', {}, 'Zone', 'now', 'now') RETURNING id",
                                              new_ulid(), project)));
    code = id_of(sql(fmt::format("INSERT INTO code_values (uuid, type_id, code, created_at, updated_at) "
                                 "VALUES ('{}', {}, 'Z1', 'now', 'now') RETURNING id",
                                 new_ulid(), type)));
    // The same item also gets the UDF value below, so one item carries both kinds of attached
    // values.
    sql(fmt::format("INSERT INTO boq_item_codes (item_id, type_id, value_id) VALUES ({}, {}, {})", items[4], type, code));
    std::int32_t udf = id_of(sql(fmt::format("INSERT INTO udfs (uuid, project_id, name, type, created_at, updated_at) "
                                             "VALUES ('{}', {}, 'F', 'text', 'now', 'now') RETURNING id",
                                             new_ulid(), project)));
    sql(fmt::format("INSERT INTO udf_values (udf_id, item_id, value) VALUES ({}, {}, 'a \"b\"')", udf, items[4]));
  }

  // The reply text of a call as the shells send it.
  std::string shell_text(std::string_view name, const Json& args) {
    // The dispatcher lives for this one call, so whatever is kept from one reply to the next is
    // held in state.
    Reply r = Dispatcher(state, command_table()).call_for_shell(name, args);
    EXPECT_EQ(r.status, Reply::Status::Ok) << name << ": " << wire_text(r.value);
    return wire_text(r.value);
  }
  std::string shell_change(std::string_view name, Json args) {
    // Both are filled in at the moment of the call: steps that run later pick up the version the
    // earlier ones left.
    args["projectId"] = project;
    args["version"] = version(project);
    return shell_text(name, args);
  }
  // The view read afresh, with nothing kept, as text.
  std::string fresh_text(std::int32_t p = 0) {
    // The null last argument is what makes this the reference: the view is loaded with nothing
    // kept to draw on. A project of 0 stands for the fixture's own.
    auto conn = workspace_connection(state);
    auto view = boq::load_boq_view(**conn, admin_id, p ? p : project, nullptr);
    EXPECT_TRUE(view);
    return view ? wire_text(record_json(*view)) : "";
  }
  // A find and replace's answer: the patch after `changed` holds each of its
  // items, and the view's other members, as the view read afresh has them.
  void expect_patch_of_fresh(const std::string& text, int changed) {
    // The reply is {"changed":N,"patch":{...}}. Cutting off this prefix and the final brace leaves
    // the patch alone, so the count and the layout of the text around it are checked as well.
    const std::string prefix = fmt::format("{{\"changed\":{},\"patch\":", changed);
    ASSERT_EQ(text.substr(0, prefix.size()), prefix);
    expect_fresh_patch(Json::parse(text.substr(prefix.size(), text.size() - prefix.size() - 1)));
  }
  void expect_fresh_patch(const Json& patch) {
    const Json fresh = Json::parse(fresh_text());
    // An empty patch would pass the loop below without comparing anything.
    EXPECT_FALSE(patch["items"].empty());
    for (const Json& item : patch["items"]) EXPECT_EQ(item, item_in(fresh, item["id"]));
    for (const char* key : {"version", "bills", "totals", "duplicates", "canUndo", "canRedo"}) {
      EXPECT_EQ(patch[key], fresh[key]) << key;
    }
  }
  // A renumbering's answer: its BOQ IDs and sorts those of the fresh view,
  // and the rest as a patch gives it.
  void expect_fresh_refs_patch(const Json& patch) {
    const Json fresh = Json::parse(fresh_text());
    EXPECT_FALSE(patch["refs"].empty());
    // The keys of refs and sorts are item ids written as text, so they are turned back into
    // numbers for the lookup.
    for (const auto& [id, ref] : patch["refs"].items()) EXPECT_EQ(ref, item_in(fresh, std::stoi(id))["ref"]) << id;
    for (const auto& [id, sort] : patch["sorts"].items()) EXPECT_EQ(sort, item_in(fresh, std::stoi(id))["sort"]) << id;
    for (const char* key : {"version", "bills", "totals", "duplicates", "canUndo", "canRedo"}) {
      EXPECT_EQ(patch[key], fresh[key]) << key;
    }
  }
  // Runs SQL on a connection of its own, as another process would.
  void other_connection(const std::string& text) {
    sqlite3* db = nullptr;
    // Opens the database file directly, past the application's own connections, so nothing in this
    // process learns of the change except through the file.
    ASSERT_EQ(sqlite3_open_v2(file("Test.kvxdb").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // Waits for a lock held by the application's connections instead of failing at once with a
    // busy error.
    sqlite3_busy_timeout(db, int(std::chrono::milliseconds(test::kHangGuard).count()));
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
  }

  std::int32_t project = 0, bill = 0, other_bill = 0, head = 0, resource = 0, code = 0;
  std::vector<std::int32_t> items;
};

TEST_F(BoqViewReplyTest, EveryReplyIsTheViewReadAfresh) {
  // Quantity edits for items[5] up to items[69], 65 in one list.
  Json many = Json::array();
  for (std::size_t i = 5; i < items.size(); ++i) {
    many.push_back({{"itemId", items[i]}, {"field", "qty"}, {"value", std::to_string(i)}});
  }
  struct Step {
    const char* what;
    // The steps are functions because they must read ids and versions when their turn comes, not
    // when the table is built.
    std::function<std::string()> run;  // the step's view reply text, or "" when it answers no view
  };
  const Step steps[] = {
      {"first load", [&] { return shell_text("load_boq", {{"projectId", project}}); }},
      {"the same version again", [&] { return shell_text("load_boq", {{"projectId", project}}); }},
      {"one cell edit",
       [&] {
         // The new text has quotes, a tab and a Greek letter, so a text kept from the first load
         // must be replaced by one that is escaped anew.
         shell_change("edit_boq_cells", {{"edits", {{{"itemId", items[0]}, {"field", "description"}, {"value", "\"q\"\t\xce\xb1"}}}}});
         return std::string();
       }},
      {"a long edit list", [&] { shell_change("edit_boq_cells", {{"edits", many}}); return std::string(); }},
      {"renumbering",
       [&] {
         expect_fresh_refs_patch(Json::parse(shell_change("renumber_bill", {{"billId", bill}})));
         return std::string();
       }},
      {"undo", [&] { shell_change("undo_boq", {{"redo", false}}); return std::string(); }},
      {"redo", [&] { shell_change("undo_boq", {{"redo", true}}); return std::string(); }},
      {"a rate and a resource by cell edits",
       [&] {
         shell_change("edit_boq_cells", {{"edits",
                                          {{{"itemId", items[6]}, {"field", "rate"}, {"value", "9.99"}},
                                           {{"itemId", items[7]}, {"field", "resourceId"}, {"value", std::to_string(resource)}}}}});
         return std::string();
       }},
      {"another connection moves the version with its own change",
       [&] {
         // The version moves without this process having made the change, so a view kept at the
         // old version cannot be carried forward by its own edits.
         other_connection(fmt::format("UPDATE boq_items SET description = 'elsewhere' WHERE id = {0}; "
                                      "UPDATE projects SET version = version + 1 WHERE id = {1}",
                                      items[8], project));
         return std::string();
       }},
      {"an edit after it", [&] {
         // Edits another item than the one changed elsewhere. The load that follows must show both
         // changes.
         shell_change("edit_boq_cells", {{"edits", {{{"itemId", items[9]}, {"field", "ref"}, {"value", "R9"}}}}});
         return shell_text("load_boq", {{"projectId", project}});
       }},
      {"resource and code cleared elsewhere without a version move",
       [&] {
         // The version stays the same here, so a matching version alone does not prove that
         // resources, codes and UDF values are unchanged. The next load has to show them cleared.
         other_connection(fmt::format("UPDATE boq_items SET resource_id = NULL WHERE id = {0}; "
                                      "DELETE FROM boq_item_codes WHERE value_id = {1}; "
                                      "UPDATE udf_values SET value = 'changed' WHERE item_id = {2}",
                                      items[3], code, items[4]));
         return std::string();
       }},
      {"find and replace",
       [&] {
         std::string text = shell_change(
             "find_replace_boq", {{"request",
                                   {{"find", "wall"}, {"replace", "Pier"}, {"fields", {"description"}},
                                    {"matchCase", false}, {"wholeCell", false}, {"itemIds", Json::array()}}}});
         // Of the 70 items "Wall type N", four no longer have that text: items[0] was edited,
         // items[1] and items[2] were seeded otherwise, and items[8] was changed elsewhere. That
         // leaves 66.
         expect_patch_of_fresh(text, 66);
         return std::string();
       }},
      {"text cells of many items set by cell edits",
       [&] {
         Json texts = Json::array();
         // 58 items with four text fields each, 232 cells, and a reference after them. The values
         // hold a backslash and quotes, which have to survive the mending of kept texts.
         for (std::size_t i = 12; i < items.size(); ++i) {
           for (const char* field : {"section", "unit", "activityCode", "remarks"}) {
             texts.push_back({{"itemId", items[i]}, {"field", field}, {"value", fmt::format("Pier {} \\\"{}\"", field, i)}});
           }
         }
         texts.push_back({{"itemId", items[12]}, {"field", "ref"}, {"value", "Pier R"}});
         shell_change("edit_boq_cells", {{"edits", texts}});
         return std::string();
       }},
      {"find and replace over every text field, one of them twice, and the BOQ ID",
       [&] {
         // description is listed twice, so its cells are visited a second time after they were
         // replaced. The replacement holds a quote and a backslash of its own.
         std::string text = shell_change(
             "find_replace_boq",
             {{"request",
               {{"find", "pier"}, {"replace", "W\"all\\"}, {"fields", {"section", "description", "unit", "activityCode",
                                                                         "remarks", "description", "ref"}},
                {"matchCase", false}, {"wholeCell", false}, {"itemIds", Json::array()}}}});
         // The count is taken from the reply itself, so this step checks the patch and not how
         // many items matched.
         expect_patch_of_fresh(text, Json::parse(text)["changed"].get<int>());
         return std::string();
       }},
      {"two text edits of one item, then another with its quantity",
       [&] {
         shell_change("edit_boq_cells", {{"edits", {{{"itemId", items[13]}, {"field", "description"}, {"value", " d\"1 "}}}}});
         shell_change("edit_boq_cells", {{"edits", {{{"itemId", items[13]}, {"field", "remarks"}, {"value", "r\\2"}},
                                                    {{"itemId", items[14]}, {"field", "unit"}, {"value", "u3"}}}}});
         // One list with text and other changes side by side: items[14] gets a quantity after its
         // unit was edited a moment ago, and items[16] gets a unit and a resource together.
         shell_change("edit_boq_cells", {{"edits", {{{"itemId", items[14]}, {"field", "qty"}, {"value", "4"}},
                                                    {{"itemId", items[15]}, {"field", "ref"}, {"value", "R15"}},
                                                    {{"itemId", items[16]}, {"field", "unit"}, {"value", "u16"}},
                                                    {{"itemId", items[16]}, {"field", "resourceId"}, {"value", std::to_string(resource)}}}}});
         return std::string();
       }},
      {"a text edit after a quantity edit of the same item",
       [&] {
         shell_change("edit_boq_cells", {{"edits", {{{"itemId", items[17]}, {"field", "qty"}, {"value", "5"}}}}});
         // The item's kept text was already out of date from the quantity edit, so the section
         // must not be mended into the old text.
         shell_change("edit_boq_cells", {{"edits", {{{"itemId", items[17]}, {"field", "section"}, {"value", "s17"}}}}});
         return std::string();
       }},
      {"undo of the text edit, then find and replace of selected items",
       [&] {
         // Takes back the section edit just made. The search then has to find W"all regardless of
         // case, and only in the two listed items.
         shell_change("undo_boq", {{"redo", false}});
         std::string text = shell_change(
             "find_replace_boq",
             {{"request", {{"find", "W\"ALL"}, {"replace", "x"}, {"fields", {"remarks"}}, {"matchCase", false},
                           {"wholeCell", false}, {"itemIds", {items[20], items[21]}}}}});
         expect_patch_of_fresh(text, 2);
         return std::string();
       }},
      {"a long edit list setting many items' texts, one item's twice, and another's text before its quantity",
       [&] {
         Json edits = Json::array();
         for (std::size_t i = 3; i < items.size(); ++i) {
           edits.push_back({{"itemId", items[i]}, {"field", "description"}, {"value", fmt::format("D{}", i)}});
         }
         // A second description for items[22] in the same list. The last one wins, which the query
         // below confirms in the table.
         edits.push_back({{"itemId", items[22]}, {"field", "description"}, {"value", "last \"q\""}});
         edits.push_back({{"itemId", items[23]}, {"field", "remarks"}, {"value", "r23"}});
         // items[23] gets its remarks first and a quantity after them, so a text change alone no
         // longer describes the item.
         edits.push_back({{"itemId", items[23]}, {"field", "qty"}, {"value", "3"}});
         shell_change("edit_boq_cells", {{"edits", edits}});
         EXPECT_EQ(sql(fmt::format("SELECT description FROM boq_items WHERE id = {}", items[22])), "last \"q\"");
         return std::string();
       }},
      // Structure changes answer patches (their merge is tested with them): the load after each is read afresh.
      {"an added item (a change that is not followed)",
       [&] {
         shell_change("add_boq_item", {{"item",
                                        {{"billId", bill}, {"afterId", items[0]}, {"parentId", head}, {"ref", "N"},
                                         {"description", "New"}, {"unit", "m"}, {"qty", "1"}, {"rate", "2"},
                                         {"isSummary", false}}}});
         return std::string();
       }},
      {"deleted items",
       [&] {
         // These two stay deleted, and the refused edit list further down has to leave them out.
         shell_change("delete_boq_items", {{"ids", {items[10], items[11]}}});
         return std::string();
       }},
      {"renumbering after it",
       [&] {
         expect_fresh_refs_patch(Json::parse(shell_change("renumber_bill", {{"billId", bill}})));
         return std::string();
       }},
      {"a long text edit list refused before its commit, its texts mended meanwhile",
       [&] {
         // Figures kept from before their range: one more amount beside the first overflows the bill's sum.
         other_connection(fmt::format("UPDATE boq_items SET qty_s = 9000000000000000000, rate_s = 880305555555555555 "
                                      "WHERE id = {0}; UPDATE boq_items SET qty_s = 9200000000000000000 WHERE id = {1}; "
                                      "UPDATE projects SET version = version + 1 WHERE id = {2}",
                                      items[60], items[61], project));
         // The view as it stands before the refusals. Both refused lists must leave the next load
         // equal to it.
         const std::string before = shell_text("load_boq", {{"projectId", project}});
         Json edits = Json::array();
         for (std::size_t i = 0; i < items.size(); ++i) {
           if (i == 10 || i == 11) continue;  // deleted
           edits.push_back({{"itemId", items[i]}, {"field", i % 2 ? "description" : "remarks"}, {"value", "Refused"}});
         }
         // The quantity of items[61] is 9.2e14, so this rate makes its amount 9.2e23. items[60]
         // beside it already has about 9e14 times 8.8e13, or 7.92e28, and the sum of the two no
         // longer fits.
         edits.push_back({{"itemId", items[61]}, {"field", "rate"}, {"value", "1000000000"}});
         const std::int32_t at = version(project);
         const std::string refused = R"({"kind":"invalid","message":"A sum of amounts is too large to compute."})";
         const std::string conflict = fmt::format(R"({{"kind":"conflict","message":"Someone saved a newer copy of this project.","currentVersion":{}}})", at);
         // The same list is sent twice: at the current version, where it gets as far as the sums,
         // and one version behind, where it is answered as a conflict.
         for (const auto& [sent, answer] : {std::pair{at, refused}, std::pair{at - 1, conflict}}) {
           // Calls the dispatcher itself because shell_text() expects success.
           Reply r = Dispatcher(state, command_table())
                         .call_for_shell("edit_boq_cells", {{"projectId", project}, {"version", sent}, {"edits", edits}});
           EXPECT_EQ(r.status, Reply::Status::Error);
           EXPECT_EQ(wire_text(r.value), answer);
           EXPECT_TRUE(same_text(shell_text("load_boq", {{"projectId", project}}), before)) << sent;
         }
         return std::string();
       }},
  };
  for (const Step& s : steps) {
    const std::string reply = s.run();
    const std::string fresh = fresh_text();
    if (!reply.empty()) EXPECT_TRUE(same_text(reply, fresh)) << s.what;
    // Loads after every step, also when the step gave no view. This both checks the kept texts and
    // leaves them at the current version for the next step to build on.
    EXPECT_TRUE(same_text(shell_text("load_boq", {{"projectId", project}}), fresh)) << s.what;
  }
  // The fixture's own call reads the ready text back into the same tree.
  EXPECT_TRUE(same_text(wire_text(view(project)), fresh_text()));
}

// The patches of cell edits, undo and redo go out as the text their tree
// writes: compact, keys in order, awkward texts escaped as the tree escapes them.
TEST_F(BoqViewReplyTest, PatchRepliesAreTheTextsOfTheirTrees) {
  // One remark for each of the 70 items, with quotes, a tab and a Greek letter.
  Json many = Json::array();
  for (std::size_t i = 0; i < items.size(); ++i) {
    many.push_back({{"itemId", items[i]}, {"field", "remarks"}, {"value", "\"r\"\t\xce\xb1 " + std::to_string(i)}});
  }
  const Json edits[] = {
      Json::array({{{"itemId", items[4]}, {"field", "qty"}, {"value", "2.5"}}}),  // with its code and UDF value
      Json::array({{{"itemId", items[2]}, {"field", "rate"}, {"value", "7"}}}),   // invalid UTF-8 in its text
      many,
  };
  std::vector<std::string> texts;
  // The replies are collected first and checked afterwards, so the version check below has to
  // count back from the last one.
  for (const Json& e : edits) texts.push_back(shell_change("edit_boq_cells", {{"edits", e}}));
  texts.push_back(shell_change("undo_boq", {{"redo", false}}));
  texts.push_back(shell_change("undo_boq", {{"redo", true}}));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const Json tree = Json::parse(texts[i]);
    // Parsing and writing again gives the same bytes only if the reply was compact, had its keys
    // in the tree's order and used the same escapes.
    EXPECT_TRUE(same_text(texts[i], wire_text(tree))) << i;
    // Five replies, one version apart: the last has the current version and the first the current
    // version less 4.
    EXPECT_EQ(tree["version"], version(project) - std::int32_t(texts.size() - 1 - i)) << i;
  }
  // 70 edited items and the head, which is 71.
  EXPECT_EQ(Json::parse(texts[2])["items"].size(), items.size() + 1);  // and their summary item
}

// Undo and redo of long batches answer the patch read afresh at the same
// moment, with the texts kept for the view mended by the cells a step wrote
// back; a step refused after its texts were lent leaves the next view as it was.
TEST_F(BoqViewReplyTest, UndoAndRedoOfLongBatchesAnswerThePatchReadAfresh) {
  // The patch of the step just taken read afresh, nothing kept: the items of
  // its batch in the order the step handled them (newest first for an undo).
  auto fresh_patch = [&](bool redo, bool reload) {
    // An undo works down the stack, so the batch it has just taken back is the oldest one marked
    // undone. A redo works up, so the one it has just put back is the newest that is not.
    const std::string batch = sql(fmt::format(
        "SELECT batch_id FROM edit_batches WHERE project_id = {} AND undone = {} ORDER BY id {} LIMIT 1", project,
        redo ? 0 : 1, redo ? "DESC" : "ASC"));
    // The rows are ordered in the inner query so that group_concat joins the ids in that order.
    const std::string ids = sql(fmt::format(
        "SELECT group_concat(row_id) FROM (SELECT row_id FROM edit_log WHERE batch_id = '{}' ORDER BY id {})", batch,
        redo ? "ASC" : "DESC"));
    std::vector<std::int32_t> changed;
    // Splits the joined ids at the commas. For "12,7" the first pass takes 12 and goes on at 3;
    // find() then returns npos, min() makes that the end of the text, and 7 is taken last. An
    // empty list gives no pass at all.
    for (std::size_t at = 0; at < ids.size();) {
      const std::size_t end = std::min(ids.find(',', at), ids.size());
      changed.push_back(std::stoi(ids.substr(at, end - at)));
      at = end + 1;
    }
    auto conn = workspace_connection(state);
    // Builds the patch on a connection of its own from the ids alone, so it owes nothing to the
    // texts kept for the view.
    auto patch = boq::build_boq_patch(**conn, admin_id, project, changed, reload);
    EXPECT_TRUE(patch);
    return patch ? wire_text(record_json(*patch)) : "";
  };
  // Whether the texts kept for the view serve the project's version.
  auto texts_at_version = [&] {
    auto views = state.workspace_snapshot()->boq_views;
    auto lent = views->lend(project, version(project));
    // What was lent is moved out to the caller and has to go back, or this question would itself
    // take the texts away from the next load.
    if (lent) views->give_back(project, std::move(*lent));
    return lent.has_value();
  };
  auto on_items = [&](auto make) {
    Json edits = Json::array();
    for (std::size_t i = 0; i < items.size(); ++i) {
      for (Json e : make(i)) {
        e["itemId"] = items[i];
        edits.push_back(e);
      }
    }
    return edits;
  };
  // Gives each item a description and further cells by its index, so that neighbours have
  // different sets. Index 17, for example, gets a section, a unit and an activity code, and index
  // 9 remarks and a section.
  auto texts = [](std::size_t i) {
    Json cells = Json::array({{{"field", "description"}, {"value", fmt::format("Say \"{}\" \\ \xc3\xa9\t", i)}}});
    if (i % 3 == 0) cells.push_back({{"field", "remarks"}, {"value", fmt::format("r\n{}", i)}});
    if (i % 4 == 1) cells.push_back({{"field", "section"}, {"value", "S\x01"}});
    if (i % 5 == 2) cells.push_back({{"field", "unit"}, {"value", "m\xc2\xb2"}});
    if (i % 7 == 3) cells.push_back({{"field", "activityCode"}, {"value", fmt::format("A{}", i)}});
    return cells;
  };
  // 60 items of the first bill and six that are in the second bill already, so the move to the
  // second bill covers both cases.
  const std::vector<std::int32_t> ids(items.begin(), items.begin() + 66);
  struct Step {
    const char* what;
    std::function<void()> before;  // the change the step undoes or redoes, if any
    bool redo;
    // True for steps that write back cells, whose texts can be mended in place, and for refused
    // steps, which must return them. False for moves, deletions and appended rows.
    bool mended;           // the kept texts serve the version after the step
    // A format pattern, which is why its JSON braces are doubled. The conflict answer has a place
    // for the version; the other has none and ignores it.
    std::string refusal;   // the step's error reply (its version in braces), when it fails
    int behind = 0;        // how far behind the version the step is sent
  };
  const Step steps[] = {
      {"undo of texts of many items, one of them not UTF-8",
       [&] { shell_change("edit_boq_cells", {{"edits", on_items(texts)}}); }, false, true},
      {"its redo", [] {}, true, true},
      {"undo of texts, two quantities and a BOQ ID together",
       [&] {
         // The index is shifted by one, so the descriptions differ from those of the batch before.
         // Two quantities and one reference join in, so not all items can be served by mending
         // texts alone.
         shell_change("edit_boq_cells", {{"edits", on_items([&](std::size_t i) {
                                            Json cells = texts(i + 1);
                                            if (i == 5 || i == 40) cells.push_back({{"field", "qty"}, {"value", "7"}});
                                            if (i == 17) cells.push_back({{"field", "ref"}, {"value", "Same"}});
                                            return cells;
                                          })}});
       },
       false, true},
      {"its redo", [] {}, true, true},
      {"undo of a move to the other bill",
       [&] { shell_change("move_boq_items_to_bill", {{"ids", ids}, {"billId", other_bill}}); }, false, false},
      {"its redo", [] {}, true, false},
      {"undo of a deletion", [&] { shell_change("delete_boq_items", {{"ids", ids}}); }, false, false},
      {"its redo", [] {}, true, false},
      {"its undo again", [] {}, false, false},
      {"undo of appended rows",
       [&] {
         // New items at the end of the second bill: the undo removes them and the redo brings them
         // back.
         Json rows = Json::array();
         for (int i = 0; i < 70; ++i) {
           rows.push_back({{"billNo", "2"}, {"ref", fmt::format("P{}", i)}, {"description", "Pasted"}, {"unit", "m"},
                           {"qty", "1"}, {"rate", "2"}, {"remarks", ""}, {"isSubItem", false}, {"isSummary", false}});
         }
         shell_change("append_boq_rows", {{"billId", other_bill}, {"rows", rows}});
       },
       false, false},
      {"its redo", [] {}, true, false},
      {"undo of texts refused by an amount too large, after its texts were lent",
       [&] {
         // Set elsewhere: the step brings back a rate whose amount, beside one set after the step's change,
         // overflows the bill's sum.
         other_connection(fmt::format("UPDATE boq_items SET qty_s = 9200000000000000000, rate_s = 10000000000000 "
                                      "WHERE id = {0}; UPDATE projects SET version = version + 1 WHERE id = {1}",
                                      items[61], project));
         // items[60] is left out of the batch. It is changed from elsewhere below, and as part of
         // the batch that would refuse the undo before the sums are reached.
         Json edits = on_items([&](std::size_t i) { return i == 60 ? Json::array() : texts(i + 2); });
         // The old rate of items[61] is 1e9, so the undo would bring back an amount of 9.2e14
         // times 1e9, or 9.2e23. Setting the rate to 0 keeps that out of the sum for now.
         edits.push_back({{"itemId", items[61]}, {"field", "rate"}, {"value", "0"}});
         shell_change("edit_boq_cells", {{"edits", edits}});
         // Gives items[60] an amount of about 7.92e28. It fits by itself, but not together with
         // the amount the undo would restore.
         other_connection(fmt::format("UPDATE boq_items SET qty_s = 9000000000000000000, rate_s = 880305555555555555 "
                                      "WHERE id = {0}; UPDATE projects SET version = version + 1 WHERE id = {1}",
                                      items[60], project));
       },
       false, true, R"({{"kind":"invalid","message":"A sum of amounts is too large to compute."}})"},
      {"undo sent at a version behind", [] {}, false, true,
       R"({{"kind":"conflict","message":"Someone saved a newer copy of this project.","currentVersion":{}}})", 1},
  };
  for (const Step& s : steps) {
    s.before();
    // This load is part of the set-up, not only a record: without it there would be no texts at
    // the current version for the step to borrow.
    const std::string before = shell_text("load_boq", {{"projectId", project}});  // its texts kept at this version
    const std::int32_t at = version(project);
    if (s.refusal.empty()) {
      const std::string reply = shell_change("undo_boq", {{"redo", s.redo}});
      // reload is taken from the reply, so it is not checked here; the rest of the patch is
      // compared byte for byte.
      EXPECT_TRUE(same_text(reply, fresh_patch(s.redo, Json::parse(reply)["reload"].get<bool>()))) << s.what;
      EXPECT_EQ(version(project), at + 1) << s.what;
    } else {
      // behind is 0 for the refused sum and 1 for the conflict, and the second finds the same
      // batch still waiting to be undone.
      Reply r = Dispatcher(state, command_table())
                    .call_for_shell("undo_boq", {{"projectId", project}, {"version", at - s.behind}, {"redo", s.redo}});
      EXPECT_EQ(r.status, Reply::Status::Error) << s.what;
      EXPECT_EQ(wire_text(r.value), fmt::format(fmt::runtime(s.refusal), at)) << s.what;
      EXPECT_EQ(version(project), at) << s.what;
    }
    // After a refusal the texts must be back and still serve the version, which did not move.
    EXPECT_EQ(texts_at_version(), s.mended) << s.what;
    const std::string fresh = fresh_text();
    // Nothing of a refused step may show in the view, whether read afresh here or from the kept
    // texts below.
    if (!s.refusal.empty()) EXPECT_TRUE(same_text(fresh, before)) << s.what;
    EXPECT_TRUE(same_text(shell_text("load_boq", {{"projectId", project}}), fresh)) << s.what;
  }
}

// An import into an empty project (whose empty view was kept), and the
// replies after it, are the view read afresh.
TEST_F(BoqViewReplyTest, AnImportIntoAnEmptyProjectAnswersTheViewReadAfresh) {
  // Positional, in the order of the fields of a preview row, to keep the table below readable.
  auto row = [](const char* bill, std::string ref, std::string description, const char* unit, const char* qty,
                const char* rate, std::string remarks, bool sub, bool summary) {
    return Json{{"billNo", bill},  {"ref", ref},   {"description", description}, {"unit", unit},
                {"qty", qty},      {"rate", rate}, {"remarks", remarks},         {"isSubItem", sub},
                {"isSummary", summary}};
  };
  // Five awkward rows: spaces around a reference, control characters and line breaks, a quantity
  // with five decimals, and a row of the first bill that comes after one of the second. One
  // description is built with its length, 14, because it holds a zero byte that would otherwise
  // end it.
  Json rows = Json::array({row("1", " A ", "Substructure", "", "", "", "", false, true),
                           row("1", "A.1", " Say \"hi\"\\ \tto caf\xc3\xa9\r\nline\b\f\x1f ", "m3", "12.34567", "2,500", "r", true, false),
                           row("1", "A.2", std::string("nul\0and\x01 bad \xff", 14), "m", "0", "0", "see www.example.com", true, false),
                           row("2", "B.1", "Walls", "m2", "-3", "1.5", "", false, false),
                           row("1", "A.3", "After another bill", "nr", "1", "1", "", true, false)});
  // Fills up the second bill to 71 items and the import to 75.
  for (int i = 0; i < 70; ++i) rows.push_back(row("2", "B." + std::to_string(i + 2), "Run " + std::to_string(i), "m", "1", "2", "", false, false));
  Json preview = {{"rows", rows},
                  {"bills", Json::array({{{"no", "1"}, {"name", "One"}, {"items", 4}, {"computed", "0"}, {"stated", "0"}},
                                         {{"no", "2"}, {"name", "Two"}, {"items", 71}, {"computed", "0"}, {"stated", "0"}}})},
                  {"findings", Json::array()}};
  const std::int32_t fresh_project = add_project("P2");
  const std::int32_t before = project;
  // The helpers read this member, so from here on they act on the empty project until it is put
  // back at the end.
  project = fresh_project;
  struct Step {
    const char* what;
    std::function<std::string()> run;
  };
  // The first load matters: it leaves the empty view kept, and the import must not answer from it.
  // The second import then meets a project that has items.
  const Step steps[] = {
      {"the empty project's view", [&] { return shell_text("load_boq", {{"projectId", project}}); }},
      {"the import", [&] { return shell_change("import_boq_preview", {{"preview", preview}}); }},
      {"a load after it",
       [&] {
         // The log's own checks hold again on the connection the import ran on (the pool hands it out next).
         EXPECT_EQ(sql("PRAGMA ignore_check_constraints"), "0");
         return shell_text("load_boq", {{"projectId", project}});
       }},
      {"a cell edit after it",
       [&] {
         // The highest id is the last item the import wrote.
         shell_change("edit_boq_cells", {{"edits", {{{"itemId", id_of(sql("SELECT max(id) FROM boq_items"))},
                                                     {"field", "description"}, {"value", "edited"}}}}});
         return shell_text("load_boq", {{"projectId", project}});
       }},
      {"a second import into the project, which now has items",
       [&] { return shell_change("import_boq_preview", {{"preview", preview}}); }},
      {"undo of it", [&] {
         shell_change("undo_boq", {{"redo", false}});
         return shell_text("load_boq", {{"projectId", project}});
       }},
  };
  for (const Step& s : steps) {
    const std::string reply = s.run();
    EXPECT_TRUE(same_text(reply, fresh_text())) << s.what;
  }
  // The undo removes the second import only, so the 75 items of the first remain.
  EXPECT_EQ(sql(fmt::format("SELECT count(*) FROM boq_items WHERE project_id = {} AND deleted_at IS NULL", project)), "75");
  project = before;
}

// An import into an empty project over bills enough that the view's members
// before its items (the bills with their figures) run past a hundred
// kilobytes answers the view read afresh too.
TEST_F(BoqViewReplyTest, AnImportOverManyBillsAnswersTheViewReadAfresh) {
  Json rows = Json::array();
  // 800 rows, each naming a bill of its own. The preview's list of bills is empty, so the bills
  // come from the rows.
  for (int i = 0; i < 800; ++i) {
    rows.push_back({{"billNo", fmt::format("B{}", i)}, {"ref", fmt::format("{}.1", i)},
                    {"description", "Item"}, {"unit", "m"}, {"qty", "1.5"}, {"rate", std::to_string(i)},
                    {"remarks", ""}, {"isSubItem", false}, {"isSummary", false}});
  }
  const Json preview = {{"rows", rows}, {"bills", Json::array()}, {"findings", Json::array()}};
  const std::int32_t before = project;
  project = add_project("P3");
  const std::string reply = shell_change("import_boq_preview", {{"preview", preview}});
  // The place where the items begin is the size of all that stands before them. This makes sure
  // the case is really as large as intended.
  EXPECT_GT(reply.find("\"items\":["), std::size_t(100'000));
  EXPECT_TRUE(same_text(reply, fresh_text()));
  project = before;
}

// A long import into an empty project, its reply's items written in parts
// beside one another, answers the view read afresh byte for byte, whatever
// the number of parts and wherever a part ends (in a bill, under a heading).
TEST_F(BoqViewReplyTest, ALongImportWrittenInPartsAnswersTheViewReadAfresh) {
  const std::int32_t before = project;
  // One below 4096, exactly twice it, and one above three and four times it, so the item counts
  // fall on both sides of a round number and on it.
  for (int count : {4095, 8192, 12289, 16385}) {
    Json rows = Json::array();
    for (int i = 0; i < count; ++i) {
      // Each seventh row is a heading with six sub-items after it, while the bill number changes
      // from row to row. Headings and sub-items are thus spread over three bills.
      const bool heading = i % 7 == 0;
      // Description lengths vary widely: each fifth row has a run of up to 299 letters, empty for
      // row 0, and the others a short text with quotes and a letter outside ASCII.
      rows.push_back({{"billNo", fmt::format("{}", i % 3)}, {"ref", fmt::format("{}.{}", i / 7, i % 7)},
                      {"description", i % 5 ? fmt::format("Item {} \"q\" é", i) : std::string(i % 300, 'd')},
                      {"unit", "m"}, {"qty", heading ? "0" : "1.5"}, {"rate", std::to_string(i % 1000)},
                      {"remarks", i % 11 ? "" : "r\tx"}, {"isSubItem", !heading}, {"isSummary", heading}});
    }
    const Json preview = {{"rows", rows}, {"bills", Json::array()}, {"findings", Json::array()}};
    // A new project for each count, since only an import into an empty one is meant here.
    project = add_project(fmt::format("L{}", count));
    const std::string reply = shell_change("import_boq_preview", {{"preview", preview}});
    EXPECT_TRUE(same_text(reply, fresh_text())) << count;
  }
  project = before;
}

// Figures at the edges of their texts (signs, zeros, trailing places, the
// largest stored values, amounts past the cent range) go out as the tree
// writes them, also from texts kept from an earlier reply, and after the kept
// texts were compacted.
TEST(BoqViewBytes, FiguresAndKeptTextsGoOutAsTheTreeWritesThem) {
  const std::int64_t big = std::numeric_limits<std::int64_t>::max(), small = std::numeric_limits<std::int64_t>::min();
  // Scaled by 10000: 10001 is 1.0001 and must keep its last place, 10000 must lose all of its
  // zeros, and the two ends of the 64-bit range are there as well.
  const std::int64_t scaled[] = {0, 1, -1, 5, -5, 10, 12345, -12345, 10000, -10000, 10001, 123456789, big, small};
  // Amounts around the half cent on both sides of zero, then the largest amount whose cents fit in
  // 64 bits, ending in .07, and others beyond it.
  const char* amounts[] = {"0", "-0.004", "0.005", "-0.005", "1.2", "-7", "0.994", "92233720368547758.07",
                           "92233720368547758.08", "-92233720368547758.09", "12345678901234567890123.456"};
  boq::BoqView view;
  view.project_id = 3;
  view.version = 9;
  view.currency = "SAR";
  std::int32_t id = 0;
  for (std::int64_t s : scaled) {
    // Pairs each scaled value with one amount from the list and with 0.01, 28 items in all. The id
    // moves on by two for each value and the list has eleven entries, so the 14 values still reach
    // all of them.
    for (const char* a : {amounts[std::size_t(id) % std::size(amounts)], "0.01"}) {
      boq::ItemRow item;
      item.id = ++id;
      item.bill_id = 1;
      item.qty_s = s;
      item.rate_s = -s / 3;
      item.amount = *parse_decimal(a);
      // Budget and fee are left out on some items, so that the absent form is written too.
      if (id % 2) item.budget_c = s;
      if (id % 3) item.fee_pct_s = s / 7;
      view.items.push_back(item);
    }
  }
  const std::string want = wire_text(record_json(view));
  boq::ViewTexts kept;
  // With every flag true the items are written anew and their texts are put into kept.
  std::vector<std::uint8_t> fresh = boq::view_bytes(view, std::vector<bool>(view.items.size(), true), kept);
  EXPECT_TRUE(same_text(std::string(fresh.begin(), fresh.end()), want));
  // With every flag false the same view must come out of the kept texts alone, without a byte of
  // difference.
  std::vector<std::uint8_t> again = boq::view_bytes(view, std::vector<bool>(view.items.size(), false), kept);
  EXPECT_TRUE(same_text(std::string(again.begin(), again.end()), want));

  // Texts written anew again and again, then a view that lost most of its
  // items: the kept texts are compacted and still serve.
  for (int round = 0; round < 300; ++round) {
    (void)boq::view_bytes(view, std::vector<bool>(view.items.size(), true), kept);
  }
  // Each round writes all 28 texts again. The limit of 3 MiB holds only if the ones no longer in
  // use are cleared out on the way.
  EXPECT_LT(kept.bytes.size(), std::size_t(3) << 20);
  again = boq::view_bytes(view, std::vector<bool>(view.items.size(), false), kept);
  EXPECT_TRUE(same_text(std::string(again.begin(), again.end()), want));
  boq::BoqView wide = view;
  // Three more copies under ids of their own, 112 items in all.
  for (int copy = 1; copy < 4; ++copy) {
    for (boq::ItemRow item : view.items) {
      item.id += 1000 * copy;
      wide.items.push_back(item);
    }
  }
  boq::BoqView few = view;
  few.items.erase(few.items.begin() + 2, few.items.end());
  boq::ViewTexts many;
  (void)boq::view_bytes(wide, std::vector<bool>(wide.items.size(), true), many);
  // 112 against 2 plus 64: makes sure there are far more kept texts than the small view needs, so
  // that clearing them out is due.
  ASSERT_GT(many.items.size(), few.items.size() + 64);
  std::vector<std::uint8_t> left = boq::view_bytes(few, std::vector<bool>(few.items.size(), false), many);
  // The texts of items no longer in the view are dropped, and the two that remain must still be
  // found at their new places.
  EXPECT_EQ(many.items.size(), few.items.size());
  EXPECT_TRUE(same_text(std::string(left.begin(), left.end()), wire_text(record_json(few))));
}

// A kept item text mended with new text cells is the text of the item
// written with them: awkward values either side, keys named inside values,
// any set of the five keys in any order; then a view written from it.
TEST(BoqViewBytes, AMendedItemTextIsTheTextOfTheItemWithItsNewCells) {
  // Several values look like pieces of the JSON itself, such as a key with its quotes or a text
  // that ends in a backslash. A search for a key that does not respect strings and escapes would
  // stop inside them.
  const std::vector<std::string> awkward = {"", "plain", "say \"hi\"\\", "ends in \\", "\"unit\":\"x\"",
                                            ",\"remarks\":", "caf\xc3\xa9 \t\n", "\x41\xc3\x28", "\\\"\\"};
  struct Case {
    boq::TextCells cells;
  };
  // From one cell to all five, and not in the order in which the keys stand in the text, so the
  // mending cannot count on the order of its cells.
  const Case cases[] = {
      {{{"description", awkward[2]}}},
      {{{"unit", awkward[4]}}},
      {{{"remarks", awkward[3]}, {"section", awkward[7]}}},
      {{{"activityCode", awkward[5]}, {"description", ""}}},
      {{{"section", "S"}, {"description", awkward[8]}, {"unit", awkward[6]}, {"activityCode", "A"}, {"remarks", awkward[1]}}},
      {{{"remarks", awkward[0]}, {"unit", awkward[2]}, {"section", awkward[5]}}},
  };
  boq::ItemRow base;
  // Sets the optional members as well, so that there are figures, a resource, codes and a UDF
  // value between and after the text cells that must come through unchanged.
  base.id = 7;
  base.bill_id = 2;
  base.parent_id = 3;
  base.reference = "1.2";
  base.qty_s = 12345;
  base.rate_s = -7;
  base.budget_c = 99;
  base.basis = "measured";
  base.variation_id = 4;
  base.amount = *parse_decimal("1.25");
  base.resource_id = 5;
  base.codes = {{1, 2}};
  base.udf = {{3, "u"}};
  // Goes round the list so that each of the nine values takes each of the five places once, next
  // to different neighbours.
  for (std::size_t from = 0; from < awkward.size(); ++from) {
    base.section = awkward[from];
    base.description = awkward[(from + 1) % awkward.size()];
    base.unit = awkward[(from + 2) % awkward.size()];
    base.activity_code = awkward[(from + 3) % awkward.size()];
    base.remarks = awkward[(from + 4) % awkward.size()];
    // The buffer is not empty, so the item starts at 6. Positions that wrongly count from the
    // start of the item and not of the buffer would show.
    std::string kept = "before";
    const boq::ItemText at = boq::append_item_text(kept, base);
    for (const Case& c : cases) {
      boq::ItemRow item = base;
      // Writes the cells into the item itself, which gives the reference text by the ordinary way.
      for (const auto& [key, text] : c.cells) {
        if (key == "section") item.section = text;
        if (key == "description") item.description = text;
        if (key == "unit") item.unit = text;
        if (key == "activityCode") item.activity_code = text;
        if (key == "remarks") item.remarks = text;
      }
      // Starts with one byte already there, again so that positions and item start are not the
      // same.
      std::string want = "x";
      const boq::ItemText want_at = boq::append_item_text(want, item);
      std::string got = "x";
      const boq::ItemText got_at =
          boq::append_mended_item_text(got, std::string_view(kept).substr(at.at, at.size), at, c.cells);
      EXPECT_TRUE(same_text(got, want)) << from << " / " << c.cells.front().first;
      // The text alone is not enough: the places of the amount and the resource move when a cell
      // before them grows or shrinks, and later replies write at those places.
      EXPECT_EQ(std::tuple(got_at.at, got_at.size, got_at.amount_at, got_at.resource_at),
                std::tuple(want_at.at, want_at.size, want_at.amount_at, want_at.resource_at));

      // Written as a view's item from its mended kept text.
      boq::BoqView view;
      view.items.push_back(base);
      boq::ViewTexts texts;
      (void)boq::view_bytes(view, std::vector<bool>{true}, texts);
      view.items.front() = item;
      // The item is not marked for writing anew; its new cells are handed over instead, so the
      // reply is built by mending the text kept from the call above.
      const std::vector<std::uint8_t> mended = boq::view_bytes(view, {false}, texts, {{item.id, c.cells}});
      EXPECT_TRUE(same_text(std::string(mended.begin(), mended.end()), wire_text(record_json(view))));
      // No cells this time: the mended text must have been kept in place of the old one.
      const std::vector<std::uint8_t> again = boq::view_bytes(view, std::vector<bool>{false}, texts);
      EXPECT_TRUE(same_text(std::string(again.begin(), again.end()), wire_text(record_json(view))));
    }
  }
}

TEST(ReadyJson, PartsAreWrittenAsTheyStandAndReadBack) {
  // Its keys are in sorted order already, and the text inside has a quote, a tab and a letter
  // outside ASCII.
  const Json tree = {{"a", 1}, {"b", {{"c", "d\"\t\xc3\xa9"}, {"e", Json::array({1, nullptr, true})}}}};
  const std::string text = wire_text(tree);
  Json whole = ready_json(text);
  EXPECT_EQ(wire_text(whole), text);
  Json wrapped = {{"changed", 3}, {"view", ready_json(text)}, {"note", "\xff"}};
  // The ready part goes in exactly as it stands. The byte FF in the ordinary member is not valid
  // UTF-8 and is written as the replacement character, EF BF BD.
  EXPECT_EQ(wire_text(wrapped), "{\"changed\":3,\"view\":" + text + ",\"note\":\"\xef\xbf\xbd\"}");
  Json parts = Json::array({ready_json("[1,2]"), "x"});
  EXPECT_EQ(wire_text(parts), "[[1,2],\"x\"]");
  // Turns the ready text back into an ordinary tree in place; before this, comparing it with the
  // tree would not be meaningful.
  expand_ready_json(whole);
  EXPECT_EQ(whole, tree);
  Json member = {{"changed", 3}, {"view", ready_json(text)}};
  // Also reaches a ready part that sits inside an object and leaves the plain member beside it
  // alone.
  expand_ready_json(member);
  EXPECT_EQ(member, Json({{"changed", 3}, {"view", tree}}));
}

}  // namespace
}  // namespace kv::testing
