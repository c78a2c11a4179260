// undo_boq through the dispatcher: each user's own stack per project, the
// same-items refusal, reload, and redo.
#include "support/boq_fixture.hpp"

namespace kv::testing {
namespace {

Json cell(std::int32_t item, const std::string& field, Json value) {
  return {{"itemId", item}, {"field", field}, {"value", std::move(value)}};
}

class BoqUndoTest : public BoqTest {
 protected:
  void SetUp() override {
    BoqTest::SetUp();
    project = add_project();
    bill = add_bill(project, "1");
    item = add_item(project, bill, {.ref = "1.001", .qty_s = 10000, .rate_s = 20000});
  }
  std::string qty() { return sql(fmt::format("SELECT qty_s FROM boq_items WHERE id = {}", item)); }
  Json undo_error(bool redo = false) {
    return error("undo_boq", {{"projectId", project}, {"version", version(project)}, {"redo", redo}});
  }
  std::int32_t project = 0, bill = 0, item = 0;
};

TEST_F(BoqUndoTest, UndoRestoresRedoReapplies) {
  edit(project, Json::array({cell(item, "qty", "3")}));
  Json patch = undo(project);
  EXPECT_EQ(qty(), "10000");
  EXPECT_EQ(sql("SELECT group_concat(undone) FROM edit_log"), "1");
  EXPECT_FALSE(patch["reload"].get<bool>());  // a quantity is no structure
  EXPECT_FALSE(patch["canUndo"].get<bool>());
  EXPECT_TRUE(patch["canRedo"].get<bool>());
  EXPECT_EQ(item_in(patch, item)["amount"], "2.00");
  EXPECT_EQ(patch["version"], 3);
  EXPECT_EQ(sql("SELECT action, after FROM audit_events ORDER BY id DESC LIMIT 1"),
            "undo|{\"batch\":\"" + sql("SELECT batch_id FROM edit_log") + "\"}");

  patch = undo(project, true);
  EXPECT_EQ(qty(), "30000");
  EXPECT_TRUE(patch["canUndo"].get<bool>());
  EXPECT_FALSE(patch["canRedo"].get<bool>());
  EXPECT_EQ(sql("SELECT action FROM audit_events ORDER BY id DESC LIMIT 1"), "redo");

  undo(project);
  edit(project, Json::array({cell(item, "qty", "4")}));  // a new change ends the redo chain
  EXPECT_EQ(undo_error(true)["message"], "Nothing to redo.");
}

TEST_F(BoqUndoTest, UndoIsRefusedWhenAnotherUserChangedTheSameItemSince) {
  std::int32_t a = add_member("alice", project);
  std::int32_t b = add_member("bob", project);
  sign_in(a);
  edit(project, Json::array({cell(item, "qty", "3")}));
  sign_in(b);
  EXPECT_EQ(undo_error()["message"], "Nothing to undo.");  // bob has no batch of his own
  edit(project, Json::array({cell(item, "description", "Bob's text")}));
  sign_in(a);
  std::int32_t before = version(project);
  Json e = undo_error();
  EXPECT_EQ(e.dump(), R"({"kind":"invalid","message":"This change cannot be undone: the same items were changed again afterwards."})");
  EXPECT_EQ(version(project), before);
  EXPECT_EQ(qty(), "30000");
  EXPECT_EQ(sql("SELECT group_concat(undone) FROM edit_log"), "0,0");
  // Bob undoes his own change; then Alice's undo goes through.
  sign_in(b);
  undo(project);
  sign_in(a);
  undo(project);
  EXPECT_EQ(qty(), "10000");
  // Each stack is the user's own: Alice's redo survives Bob's next change.
  sign_in(b);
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
  EXPECT_EQ(item_in(patch, second)["id"], second);
  EXPECT_TRUE(patch["removed"].empty());
  change("move_boq_item", project, {{"itemId", second}, {"direction", -1}});
  EXPECT_TRUE(undo(project)["reload"].get<bool>());
}

TEST_F(BoqUndoTest, UdfValuesComeBackFromTheEarliestSnapshot) {
  std::int32_t udf = id_of(sql(fmt::format(
      "INSERT INTO udfs (uuid, name, type, created_at, updated_at) VALUES ('{}', 'F', 'text', 'now', 'now') RETURNING id",
      new_ulid())));
  const std::string key = "udf:" + std::to_string(udf);
  edit(project, Json::array({cell(item, key, "start")}));
  edit(project, Json::array({cell(item, key, "one"), cell(item, key, "two")}));
  Json patch = undo(project);
  EXPECT_EQ(item_in(patch, item)["udf"].dump(), fmt::format(R"({{"{}":"start"}})", udf));
  patch = undo(project, true);
  EXPECT_EQ(item_in(patch, item)["udf"].dump(), fmt::format(R"({{"{}":"two"}})", udf));
}

TEST_F(BoqUndoTest, TheVersionIsCheckedBeforeAnythingElse) {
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
  change("move_boq_item", project, {{"itemId", stays}, {"direction", 0}});  // flat resequence of the old bill
  sql(fmt::format("UPDATE boq_items SET description = 'x' WHERE id = {}", stays));
  // Undo of the direction-0 move would restore S itself; the description change refuses it.
  EXPECT_EQ(undo_error()["message"], "This change cannot be undone: the same items were changed again afterwards.");
  sql(fmt::format("UPDATE boq_items SET description = 'Item' WHERE id = {}", stays));
  undo(project);
  undo(project);
  EXPECT_EQ(sql(fmt::format("SELECT ref || ':' || sort FROM boq_items WHERE bill_id = {} ORDER BY sort", bill)), "1.001:0\nS:0");
  EXPECT_EQ(sql(fmt::format("SELECT ref || ':' || sort FROM boq_items WHERE bill_id = {} ORDER BY sort", target)), "T:0");
}

}  // namespace
}  // namespace kv::testing
