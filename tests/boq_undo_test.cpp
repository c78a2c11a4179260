// undo_boq through the dispatcher: each user's own stack per project, the
// same-items refusal, reload, and redo.
#include <functional>

#include "support/boq_fixture.hpp"

namespace kv::testing {
namespace {

// Checks undo and redo by comparing stored rows, reply patches and audit events before and after
// each step. A change sent by the signed-in user forms a batch whose rows hold images of the items
// before and after; undo_boq takes the user's latest batch that still stands, checks that its
// items are as the batch left them, and writes the old images back. Redo goes the other way. The
// later tests run the same changes on a few items and on 70, since long batches are restored
// together and must give the same outcome.
class BoqUndoTest : public BoqTest {
 protected:
  void SetUp() override {
    BoqTest::SetUp();
    project = add_project();
    bill = add_bill(project, "1");
    // Quantities and rates are stored with four decimal places: 10000 is 1 and 20000 is 2, so the
    // item starts with an amount of 2.00.
    item = add_item(project, bill, {.ref = "1.001", .qty_s = 10000, .rate_s = 20000});
  }
  // Reads the stored number straight from the table, so a quantity of 3 shows as "30000".
  std::string qty() { return sql(fmt::format("SELECT qty_s FROM boq_items WHERE id = {}", item)); }
  // Sends the current version, so the answer is the refusal under test and not a version conflict.
  Json undo_error(bool redo = false) {
    return error("undo_boq", {{"projectId", project}, {"version", version(project)}, {"redo", redo}});
  }
  std::int32_t project = 0, bill = 0, item = 0;
};

TEST_F(BoqUndoTest, UndoRestoresRedoReapplies) {
  edit(project, Json::array({cell(item, "qty", "3")}));
  Json patch = undo(project);
  EXPECT_EQ(qty(), "10000");
  // Undoing marks the batch and keeps it, which is what makes the redo below possible.
  EXPECT_EQ(sql("SELECT group_concat(undone) FROM edit_batches"), "1");
  EXPECT_FALSE(patch["reload"].get<bool>());  // a quantity is no structure
  EXPECT_FALSE(patch["canUndo"].get<bool>());
  EXPECT_TRUE(patch["canRedo"].get<bool>());
  EXPECT_EQ(item_in(patch, item)["amount"], "2.00");
  // Version 1 at the start, 2 after the edit, 3 after the undo: an undo moves the version forward
  // like any other change.
  EXPECT_EQ(patch["version"], 3);
  // The audit event of an undo names the batch it took back. The log holds a single batch here, so
  // the subquery gives one id.
  EXPECT_EQ(sql("SELECT action, after FROM audit_events ORDER BY id DESC LIMIT 1"),
            "undo|{\"batch\":\"" + sql("SELECT batch_id FROM edit_log") + "\"}");

  patch = undo(project, true);
  EXPECT_EQ(qty(), "30000");
  EXPECT_TRUE(patch["canUndo"].get<bool>());
  EXPECT_FALSE(patch["canRedo"].get<bool>());
  EXPECT_EQ(sql("SELECT action FROM audit_events ORDER BY id DESC LIMIT 1"), "redo");

  // Leaves the batch undone, so there is something to redo until the next edit.
  undo(project);
  edit(project, Json::array({cell(item, "qty", "4")}));  // a new change ends the redo chain
  EXPECT_EQ(undo_error(true)["message"], "Nothing to redo.");
}

// The history keeps a stored text that is not UTF-8 byte for byte: undoing and
// redoing a step over such an item restores it as it was, one row at a time or
// many together, rather than taking its unreadable image for an item the step
// added and deleting it.
TEST_F(BoqUndoTest, AnItemWhoseTextIsNotUtf8ComesBackAsItWas) {
  // Three items take the row-by-row way and 70 the one that handles many together.
  for (const int count : {3, 70}) {
    SCOPED_TRACE(fmt::format("{} items", count));
    const std::int32_t p = add_project(fmt::format("U{}", count));
    const std::int32_t b = add_bill(p, "1");
    std::vector<std::int32_t> ids;
    for (int i = 0; i < count; ++i) {
      // The references start at 1.005 and the sorts at 7, so the renumbering below has something
      // to change.
      ids.push_back(add_item(p, b, {.ref = fmt::format("1.{:03}", i + 5), .qty_s = 10000, .rate_s = 20000, .sort = 100 * i + 7}));
    }
    // The byte C3 opens a two-byte sequence that 28 cannot continue, so this is not valid UTF-8.
    // The cast stores the bytes as text without checking them.
    sql(fmt::format("UPDATE boq_items SET description = CAST(X'4142C328' AS TEXT) WHERE id = {}", ids[1]));
    // hex() compares the description byte for byte, and the deleted flag shows an item that an
    // undo wrongly removed. The inner ORDER BY fixes the order in which group_concat joins the
    // rows.
    const auto state = [&] {
      return sql(fmt::format("SELECT group_concat((deleted_at IS NULL) || ':' || ref || ':' || hex(description), ',') "
                             "FROM (SELECT * FROM boq_items WHERE bill_id = {} ORDER BY id)",
                             b));
    };
    const std::string before = state();
    change("renumber_bill", p, {{"billId", b}});
    const std::string renumbered = state();
    // Without a real change the undo check below would pass even if undo did nothing.
    ASSERT_NE(renumbered, before);
    undo(p);
    EXPECT_EQ(state(), before);
    undo(p, true);
    EXPECT_EQ(state(), renumbered);
  }
}

TEST_F(BoqUndoTest, UndoIsRefusedWhenAnotherUserChangedTheSameItemSince) {
  std::int32_t a = add_member("alice", project);
  std::int32_t b = add_member("bob", project);
  sign_in(a);
  edit(project, Json::array({cell(item, "qty", "3")}));
  sign_in(b);
  EXPECT_EQ(undo_error()["message"], "Nothing to undo.");  // bob has no batch of his own
  // Bob edits another cell than Alice did. The refusal goes by item, not by cell, so this is
  // enough to block her undo.
  edit(project, Json::array({cell(item, "description", "Bob's text")}));
  sign_in(a);
  std::int32_t before = version(project);
  Json e = undo_error();
  EXPECT_EQ(e.dump(), R"({"kind":"invalid","message":"This change cannot be undone: the same items were changed again afterwards."})");
  // A refused undo leaves no trace: the version, the quantity and the flags of both batches are as
  // before.
  EXPECT_EQ(version(project), before);
  EXPECT_EQ(qty(), "30000");
  EXPECT_EQ(sql("SELECT group_concat(undone) FROM edit_batches"), "0,0");
  // Bob undoes his own change; then Alice's undo goes through.
  sign_in(b);
  // Taking back Bob's text returns the item to exactly what Alice's batch left, so her undo
  // matches again.
  undo(project);
  sign_in(a);
  undo(project);
  EXPECT_EQ(qty(), "10000");
  // Each stack is the user's own: Alice's redo survives Bob's next change.
  sign_in(b);
  // Bob's new change is on an item of its own, so the item of Alice's undone batch is untouched
  // and only the ownership of the redo stack is tested.
  edit(project, Json::array({cell(add_item(project, bill, {.sort = 10}), "qty", "1")}));
  sign_in(a);
  undo(project, true);
  EXPECT_EQ(qty(), "30000");
}

TEST_F(BoqUndoTest, AChangeOfSortAloneDoesNotBlockUndo) {
  std::int32_t second = add_item(project, bill, {.sort = 10});
  edit(project, Json::array({cell(item, "qty", "3")}));
  change("move_boq_item", project, {{"itemId", second}, {"direction", -1}});  // item's sort changes
  // Undo of the move first, then of the edit, each by its own stack entry.
  undo(project);
  // Moves the sort behind the log's back. It now differs from the image the edit left, and the
  // undo must go through all the same.
  sql(fmt::format("UPDATE boq_items SET sort = 70 WHERE id = {}", item));
  Json patch = undo(project);
  EXPECT_EQ(qty(), "10000");
  EXPECT_TRUE(patch["reload"].get<bool>());  // the restored sort differs from 70
}

TEST_F(BoqUndoTest, UndoOfAStructureChangeAsksForAReload) {
  std::int32_t second = add_item(project, bill, {.sort = 10});
  change("delete_boq_items", project, {{"ids", Json::array({second})}});
  Json patch = undo(project);
  EXPECT_TRUE(patch["reload"].get<bool>());
  // The item that comes back is in the patch's items, not in its removed list, and reload tells
  // the caller that the order changed too.
  EXPECT_EQ(item_in(patch, second)["id"], second);
  EXPECT_TRUE(patch["removed"].empty());
  // A move changes sorts and no figures or texts, yet its undo also asks for a reload.
  change("move_boq_item", project, {{"itemId", second}, {"direction", -1}});
  EXPECT_TRUE(undo(project)["reload"].get<bool>());
}

TEST_F(BoqUndoTest, UdfValuesComeBackFromTheEarliestSnapshot) {
  std::int32_t udf = id_of(sql(fmt::format(
      "INSERT INTO udfs (uuid, name, type, created_at, updated_at) VALUES ('{}', 'F', 'text', 'now', 'now') RETURNING id",
      new_ulid())));
  const std::string key = "udf:" + std::to_string(udf);
  edit(project, Json::array({cell(item, key, "start")}));
  // One batch with two images of the same item: before "start" and after "one", then before "one"
  // and after "two". Undo has to land on the first before image and redo on the last after image;
  // taking the wrong one would give "one".
  edit(project, Json::array({cell(item, key, "one"), cell(item, key, "two")}));
  Json patch = undo(project);
  EXPECT_EQ(item_in(patch, item)["udf"].dump(), fmt::format(R"({{"{}":"start"}})", udf));
  patch = undo(project, true);
  EXPECT_EQ(item_in(patch, item)["udf"].dump(), fmt::format(R"({{"{}":"two"}})", udf));
}

TEST_F(BoqUndoTest, TheVersionIsCheckedBeforeAnythingElse) {
  // Both refusals apply here, since there is no batch and the version is 1, not 9. The conflict
  // wins.
  Json e = error("undo_boq", {{"projectId", project}, {"version", 9}, {"redo", false}});
  EXPECT_EQ(e["kind"], "conflict");
  EXPECT_EQ(undo_error()["message"], "Nothing to undo.");
  EXPECT_EQ(version(project), 1);
}

TEST_F(BoqUndoTest, UndoOfAMoveToAnotherBillResequencesTheBillItIsIn) {
  std::int32_t target = add_bill(project, "2", 1);
  add_item(project, target, {.ref = "T", .sort = 0});
  std::int32_t stays = add_item(project, bill, {.ref = "S", .sort = 10});
  change("move_boq_items_to_bill", project, {{"ids", Json::array({item})}, {"billId", target}});
  // Direction 0 swaps nothing, but it numbers the bill anew: S, now alone there, goes from 10 to
  // 0.
  change("move_boq_item", project, {{"itemId", stays}, {"direction", 0}});  // flat resequence of the old bill
  sql(fmt::format("UPDATE boq_items SET description = 'x' WHERE id = {}", stays));
  // Undo of the direction-0 move would restore S itself; the description change refuses it.
  EXPECT_EQ(undo_error()["message"], "This change cannot be undone: the same items were changed again afterwards.");
  // 'Item' is the description the seeded row had, so the row matches the logged image again.
  sql(fmt::format("UPDATE boq_items SET description = 'Item' WHERE id = {}", stays));
  undo(project);
  undo(project);
  // Both end at 0: the item returns with its own old sort, and S keeps 0, so the second undo does
  // not number this bill afresh.
  EXPECT_EQ(sql(fmt::format("SELECT ref || ':' || sort FROM boq_items WHERE bill_id = {} ORDER BY sort", bill)), "1.001:0\nS:0");
  EXPECT_EQ(sql(fmt::format("SELECT ref || ':' || sort FROM boq_items WHERE bill_id = {} ORDER BY sort", target)), "T:0");
}


// Long batches are restored together rather than row by row: every kind of
// step must come out as it does for a short batch of the same items.
TEST_F(BoqUndoTest, PatchesOfLongBatchesAgreeWithAFreshLoad) {
  // 70 leaves under two headings, sorted as resequencing leaves them (so that
  // no step rewrites sorts): texts alone, then figures and texts together.
  std::vector<std::int32_t> leaves;
  int sort = 0;
  for (const char* head : {"A", "B"}) {
    // One counter runs on through both headings: A has 10, its leaves 20 to 360, and B follows at
    // 370.
    std::int32_t parent = add_item(project, bill, {.ref = head, .sort = sort += 10, .summary = true});
    for (int i = 0; i < 35; ++i) {
      leaves.push_back(add_item(project, bill, {.ref = fmt::format("{}{}", head, i), .qty_s = 10000 * (i + 1),
                                                .rate_s = 3000, .parent = parent, .sort = sort += 10}));
    }
  }
  view(project);  // the figures of this version are now at hand
  // Compares a patch with a complete view read at the same version, item by item and then for the
  // members that cover the whole project.
  auto agree = [&](const Json& patch, const std::string& step) {
    Json v = view(project);
    EXPECT_EQ(patch["version"], v["version"]) << step;
    // 70 leaves and their two headings, whose figures are sums over the leaves.
    EXPECT_EQ(patch["items"].size(), 72u) << step;
    for (const Json& i : patch["items"]) EXPECT_EQ(i, item_in(v, i["id"])) << step;
    for (const char* key : {"bills", "totals", "duplicates", "canUndo", "canRedo"}) {
      EXPECT_EQ(patch[key], v[key]) << step << " " << key;
    }
  };
  // Joins the cells that make(i) returns for the leaves into one edit list. The item id of 0 they
  // carry is a placeholder, overwritten here.
  auto on_leaves = [&](auto make) {
    Json edits = Json::array();
    for (std::size_t i = 0; i < leaves.size(); ++i) {
      for (Json e : make(int(i))) {
        e["itemId"] = leaves[i];
        edits.push_back(e);
      }
    }
    return edits;
  };
  edit(project, on_leaves([](int i) { return Json::array({cell(0, "description", fmt::format("Text {}", i))}); }));
  agree(undo(project), "undo of texts");
  agree(undo(project, true), "redo of texts");
  // Quantities run from 0 to 4 and come round again, and the ten leaves at 0, 7, up to 63 share
  // the reference "Same", so sums and the duplicates list both change with the batch.
  edit(project, on_leaves([](int i) {
    return Json::array({cell(0, "qty", std::to_string(i % 5)), cell(0, "remarks", "r"),
                        cell(0, "ref", i % 7 ? fmt::format("L{}", i) : "Same")});
  }));
  agree(undo(project), "undo of figures");
  agree(undo(project, true), "redo of figures");
  agree(undo(project), "undo of figures again");
  // The figures batch is undone at this point, so the next undo reaches the texts batch below it.
  agree(undo(project), "undo of texts after figures");
}

TEST_F(BoqUndoTest, ALongBatchUndoesAndRedoesAsAShortOneDoes) {
  struct Scenario {
    const char* name;
    // Runs the change and whatever happens after it; answers a transcript line.
    std::function<std::string(std::int32_t project, std::int32_t other_bill, const std::vector<std::int32_t>& ids)> run;
  };
  // Steps in order: undo (false) or redo (true) each.
  auto steps = [&](std::int32_t p, std::initializer_list<bool> redos) {
    std::string out;
    for (bool redo : redos) {
      // Uses call() and not undo(), because a refusal is a valid outcome here: its message becomes
      // a line of the transcript.
      Reply r = call("undo_boq", {{"projectId", p}, {"version", version(p)}, {"redo", redo}});
      out += r.status == Reply::Status::Ok ? fmt::format("reload {}\n", r.value["reload"].get<bool>())
                                           : std::string(r.value["message"]) + "\n";
    }
    return out;
  };
  auto on_all = [](const std::vector<std::int32_t>& ids, auto make) {
    Json edits = Json::array();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      for (Json e : make(int(i))) {
        e["itemId"] = ids[i];
        edits.push_back(e);
      }
    }
    return edits;
  };
  // Belongs to no project, so the projects of the short and the long run can both point at it.
  const std::int32_t resource = id_of(sql(fmt::format(
      "INSERT INTO resources (uuid, name, created_at, updated_at) VALUES ('{}', 'Crew', 'now', 'now') RETURNING id",
      new_ulid())));
  const Scenario scenarios[] = {
      {"cells, undo, redo, undo",
       [&](std::int32_t p, std::int32_t, const std::vector<std::int32_t>& ids) {
         // Mixes what a text can need escaped (quotes, a backslash, a tab, a line break, a letter
         // outside ASCII) with a grouped number, rates cleared on odd items and a budget on each
         // third item.
         edit(p, on_all(ids, [](int i) {
                return Json::array({{{"field", "description"}, {"value", fmt::format("Say \"{}\" \\ \u00e9\t", i)}},
                                    {{"field", "qty"}, {"value", "1,234.5"}},
                                    {{"field", "rate"}, {"value", i % 2 ? nullptr : Json("7")}},
                                    {{"field", i % 3 ? "remarks" : "budget"}, {"value", i % 3 ? "a\nb" : "12"}}});
              }));
         return steps(p, {false, true, false});
       }},
      {"refused while an item differs, sort alone does not refuse",
       [&](std::int32_t p, std::int32_t, const std::vector<std::int32_t>& ids) {
         edit(p, on_all(ids, [](int) { return Json::array({{{"field", "qty"}, {"value", "3"}}}); }));
         sql(fmt::format("UPDATE boq_items SET sort = 999 WHERE id = {}", ids[0]));
         // The second item differs in a text, which refuses the undo; the first differs in its
         // sort alone, which does not. Once the text is put back the same undo goes through.
         sql(fmt::format("UPDATE boq_items SET description = 'Since' WHERE id = {}", ids[1]));
         std::string out = steps(p, {false});
         sql(fmt::format("UPDATE boq_items SET description = 'Item' WHERE id = {}", ids[1]));
         return out + steps(p, {false, true});
       }},
      {"a deleted resource reads as none",
       [&](std::int32_t p, std::int32_t, const std::vector<std::int32_t>& ids) {
         sql(fmt::format("UPDATE boq_items SET resource_id = {} WHERE project_id = {}", resource, p));
         edit(p, on_all(ids, [](int) { return Json::array({{{"field", "qty"}, {"value", "4"}}}); }));
         // The logged images still name the resource while the rows have none and the resource is
         // deleted. Undo must treat the two as equal, or it would refuse the batch.
         sql(fmt::format("UPDATE boq_items SET resource_id = NULL WHERE project_id = {}", p));
         sql(fmt::format("UPDATE resources SET deleted_at = 'now' WHERE id = {}", resource));
         std::string out = steps(p, {false, true});
         // Put back, because the long run uses the same resource after the short one.
         sql(fmt::format("UPDATE resources SET deleted_at = NULL WHERE id = {}", resource));
         return out;
       }},
      {"deleted items come back",
       [&](std::int32_t p, std::int32_t, const std::vector<std::int32_t>& ids) {
         change("delete_boq_items", p, {{"ids", ids}});
         return steps(p, {false, true, false});
       }},
      {"moved items go back",
       [&](std::int32_t p, std::int32_t other, const std::vector<std::int32_t>& ids) {
         change("move_boq_items_to_bill", p, {{"ids", ids}, {"billId", other}});
         return steps(p, {false, true});
       }},
      {"pasted rows go and come back",
       [&](std::int32_t p, std::int32_t other, const std::vector<std::int32_t>& ids) {
         Json rows = Json::array();
         for (std::size_t i = 0; i < ids.size(); ++i) {
           rows.push_back({{"billNo", "2"}, {"ref", fmt::format("P{}", i)}, {"description", "Pasted"}, {"unit", "m"},
                           {"qty", "1"}, {"rate", "2"}, {"remarks", ""}, {"isSubItem", false}, {"isSummary", false}});
         }
         change("append_boq_rows", p, {{"billId", other}, {"rows", rows}});
         return steps(p, {false, true});
       }},
      {"renumbered references", [&](std::int32_t p, std::int32_t, const std::vector<std::int32_t>& ids) {
         // The scenario is handed only the other bill, so it looks up the first bill through one
         // of its items.
         change("renumber_bill", p, {{"billId", std::stoi(sql(fmt::format("SELECT bill_id FROM boq_items WHERE id = {}", ids[0])))}});
         return steps(p, {false, true});
       }},
      {"texts with control characters, undo, redo",
       [&](std::int32_t p, std::int32_t, const std::vector<std::int32_t>& ids) {
         // Each third description holds control characters and the odd units do too, so one batch
         // mixes texts that need escapes with plain ones.
         edit(p, on_all(ids, [](int i) {
                return Json::array({{{"field", "description"}, {"value", i % 3 ? "Say plain" : "Say \x01 \x1f"}},
                                    {{"field", "unit"}, {"value", i % 2 ? "m\x02" : "m"}}});
              }));
         return steps(p, {false, true, false});
       }},
  };
  int made = 0;
  auto transcript = [&](const Scenario& s, int items) {
    // A project of its own for each run, so that both runs of a scenario start alike and earlier
    // steps cannot be undone by mistake.
    std::int32_t p = add_project(fmt::format("T{}", ++made));
    std::int32_t first = add_bill(p, "1");
    std::int32_t other = add_bill(p, "2", 1);
    std::vector<std::int32_t> ids;
    for (int i = 0; i < items; ++i) {
      ids.push_back(add_item(p, first, {.ref = fmt::format("R{}", i), .qty_s = 1000 * (i + 1), .rate_s = 500, .sort = 10 * i}));
    }
    // The first three items of each bill, as the user sees them after every step.
    auto state = [&] {
      // Ids are left out since they differ between runs, and the limit of three makes a run of 70
      // items comparable with a run of 3. quote() tells an empty budget from a zero.
      return sql(fmt::format(
          "SELECT b.no, i.ref, i.description, i.unit, i.qty_s, i.rate_s, quote(i.budget_c), i.remarks, "
          "i.resource_id IS NULL, i.deleted_at IS NULL, i.sort FROM boq_items i JOIN bills b ON "
          "b.id = i.bill_id WHERE i.id IN (SELECT id FROM boq_items WHERE bill_id = {0} ORDER BY id LIMIT 3) OR "
          "i.id IN (SELECT id FROM boq_items WHERE bill_id = {1} ORDER BY id LIMIT 3) ORDER BY i.id",
          first, other));
    };
    std::string out = s.run(p, other, ids) + state() + "\n";
    // The statement fails when the search index is inconsistent, so its result in the transcript
    // shows whether the step kept the index up to date.
    out += sql("INSERT INTO boq_items_fts (boq_items_fts) VALUES ('integrity-check')");
    // Search finds exactly the items whose texts hold the words.
    out += sql(fmt::format(
        "SELECT (SELECT group_concat(rowid) FROM boq_items_fts WHERE boq_items_fts MATCH 'say OR pasted OR item OR "
        "p1 OR r1') IS (SELECT group_concat(id) FROM boq_items WHERE description LIKE 'say%' OR description IN "
        "('Pasted', 'Item') OR ref IN ('P1', 'R1'))"));
    return out;
  };
  for (const Scenario& s : scenarios) {
    const std::string few = transcript(s, 3);
    EXPECT_EQ(few, transcript(s, 70)) << s.name;
    // Two runs that fail alike would also agree; this rules out that both merely answered "Not
    // found".
    EXPECT_EQ(few.find("Not found"), std::string::npos) << s.name;
  }
  // Likewise, the refusal scenario must really have been refused.
  EXPECT_NE(transcript(scenarios[1], 70).find("cannot be undone"), std::string::npos);
}

}  // namespace
}  // namespace kv::testing
