// Item structure commands through the dispatcher: add, delete, move,
// indent and outdent, move to another bill.
#include <algorithm>
#include <map>
#include <set>

#include "support/boq_fixture.hpp"

namespace kv::testing {
namespace {

// Runs structure commands on a seeded project and compares the database afterwards with short text
// pictures of it. A test seeds rows with item(), which leaves neither a log entry nor a version
// step, sends a command through change() or change_error(), then reads outline() for order and
// parentage and batches() for what went into the edit log. Undo is sent in several tests to show
// that a logged batch is enough to bring the old outline back. The last test works on replies
// instead: it merges a patch into the earlier view and expects the later one.
class BoqStructureTest : public BoqTest {
 protected:
  // The project is at version 1 when a test body starts, which is why the refusal tests can expect
  // version(project) to be 1 still.
  void SetUp() override {
    BoqTest::SetUp();
    project = add_project();
    bill = add_bill(project, "1");
  }
  // A null afterId asks for the last place in the bill and a null parentId for the top level.
  // Quantity and rate travel as text, so a test can put unparsable figures in their place.
  Json new_item(std::int32_t in_bill, Json after = nullptr, Json parent = nullptr, const std::string& ref = "") {
    return {{"billId", in_bill}, {"afterId", after}, {"parentId", parent}, {"ref", ref}, {"description", "New"},
            {"unit", ""}, {"qty", "0"}, {"rate", "0"}, {"isSummary", false}};
  }
  // "ref:sort[:parent ref]" of the bill's live items in (sort, id) order.
  std::string outline(std::int32_t of_bill) {
    // For a top-level item p.ref is NULL, which makes ':' || p.ref NULL too, and COALESCE turns
    // that into nothing: "B:30" against "a1:10:A". The id breaks ties between equal sorts, so the
    // text is stable.
    return sql(fmt::format(
        "SELECT i.ref || ':' || i.sort || COALESCE(':' || p.ref, '') FROM boq_items i LEFT JOIN boq_items p ON p.id = i.parent_id "
        "WHERE i.bill_id = {} AND i.deleted_at IS NULL ORDER BY i.sort, i.id", of_bill));
  }
  std::string batches() {
    // A row with no before image is one the batch created, so "add_item|2|1" reads as two rows
    // logged, one of them new. A batch that logged no rows does not appear here at all; the audit
    // events have to be asked about those.
    return sql("SELECT label, COUNT(*), SUM(before IS NULL) FROM edit_log GROUP BY batch_id ORDER BY MIN(id)");
  }
  // Writes the sort exactly as given, so a test can start from gaps, equal sorts or sub-items that
  // lie far from their parent.
  std::int32_t item(const std::string& ref, std::int32_t sort, std::optional<std::int32_t> parent = std::nullopt,
                    bool summary = false, std::optional<std::int32_t> in_bill = std::nullopt) {
    return add_item(project, in_bill.value_or(bill), {.ref = ref, .parent = parent, .sort = sort, .summary = summary});
  }
  std::int32_t project = 0, bill = 0;
};

TEST_F(BoqStructureTest, AddPlacesTheItemAfterASiblingOrLast) {
  // The spaces around the reference are sent on purpose: it is stored trimmed, as the outline
  // below shows.
  Json v = change("add_boq_item", project, {{"item", new_item(bill, nullptr, nullptr, " N1 ")}});
  EXPECT_EQ(outline(bill), "N1:0");
  std::int32_t first = v["items"][0]["id"];
  item("B", 7);
  // Inserting numbers the bill again in steps of 10: N1 stays at 0, N2 takes 10 and B goes from 7
  // to 20.
  change("add_boq_item", project, {{"item", new_item(bill, first, nullptr, "N2")}});
  EXPECT_EQ(outline(bill), "N1:0\nN2:10\nB:20");
  change("add_boq_item", project, {{"item", new_item(bill)}});
  EXPECT_EQ(outline(bill), "N1:0\nN2:10\nB:20\n:30");
  // B's sort changed from 7 to 20 in the second add, yet that batch still counts one row: a
  // neighbour that is only renumbered is not logged.
  EXPECT_EQ(batches(), "add_item|1|1\nadd_item|1|1\nadd_item|1|1");

  Json full = new_item(bill);
  full["unit"] = " m2 ";
  full["description"] = "  spaced";
  // A comma is dropped as a thousands separator wherever it stands, so "1,5" is stored as 15 and
  // not as one and a half.
  full["qty"] = "1,5";
  v = change("add_boq_item", project, {{"item", full}});
  EXPECT_EQ(v["items"].back()["unit"], "m2");
  EXPECT_EQ(v["items"].back()["description"], "  spaced");
  EXPECT_EQ(v["items"].back()["qty"], "15");
}

TEST_F(BoqStructureTest, AddingASubItemMakesTheParentASummaryAndUndoRestoresIt) {
  std::int32_t parent = item("P", 0);
  item("Q", 10);
  Json v = change("add_boq_item", project, {{"item", new_item(bill, nullptr, parent, "p1")}});
  EXPECT_TRUE(item_in(v, parent)["isSummary"].get<bool>());
  // With no afterId the sub-item goes to the end of the bill, after Q, and not directly below its
  // parent.
  EXPECT_EQ(outline(bill), "P:0\nQ:10\np1:20:P");
  // Two rows: P, whose summary flag changed and which has a before image, and p1, which has none.
  EXPECT_EQ(batches(), "add_item|2|1");
  ASSERT_EQ(v["items"].size(), 2u);  // the parent and the new item, in view order
  std::int32_t added = v["items"][1]["id"];
  EXPECT_EQ(v["sorts"], Json::object());  // no other item moved
  Json patch = undo(project);
  EXPECT_TRUE(patch["reload"].get<bool>());
  // Undoing an add reports the item's id as removed, and the parent's flag comes back because its
  // change was logged in the same batch.
  EXPECT_EQ(patch["removed"], Json::array({added}));
  EXPECT_EQ(item_in(patch, parent)["isSummary"], false);
  EXPECT_EQ(outline(bill), "P:0\nQ:10");
}

TEST_F(BoqStructureTest, AddRefusals) {
  // A bill and an item that do exist, but in another project, must be answered like ones that do
  // not exist.
  std::int32_t other = add_project("P2");
  std::int32_t foreign_bill = add_bill(other, "9");
  std::int32_t foreign_item = add_item(other, foreign_bill, {});
  struct Case {
    Json item;
    const char* message;
  };
  Json bad_qty = new_item(bill);
  bad_qty["qty"] = "abc";
  Json bad_rate = new_item(bill);
  // 1e20 is past the 64-bit limit of about 9.2e18 even before it is scaled, so the refusal comes
  // from the conversion and not from the number parser.
  bad_rate["rate"] = "1e20";
  const Case cases[] = {
      {new_item(foreign_bill), "Bill not found."},
      {new_item(999), "Bill not found."},
      {new_item(bill, nullptr, foreign_item), "BOQ item not found."},
      {new_item(bill, 999), "Not found."},
      {bad_qty, "Quantity must be a number."},
      {bad_rate, "value 100000000000000000000 does not fit in a 64-bit scaled integer"},
  };
  for (const Case& c : cases) EXPECT_EQ(change_error("add_boq_item", project, {{"item", c.item}})["message"], c.message);
  EXPECT_EQ(version(project), 1);
}

TEST_F(BoqStructureTest, DeleteTakesEveryDescendantOnce) {
  std::int32_t a = item("A", 0, std::nullopt, true);
  std::int32_t a1 = item("a1", 10, a, true);
  item("a11", 20, a1);
  std::int32_t b = item("B", 30);
  // a1 is named twice and also lies under a, yet the batch below holds three rows: a, a1 and a11.
  Json v = change("delete_boq_items", project, {{"ids", Json::array({a1, a, a1})}});
  EXPECT_EQ(outline(bill), "B:30");
  EXPECT_EQ(batches(), "delete_items|3|0");
  EXPECT_TRUE(v["items"].empty());
  // a1 + 1 is a11, the row inserted straight after a1.
  EXPECT_EQ(v["removed"], Json::array({a, a1, a1 + 1}));
  EXPECT_EQ(v["bills"][0]["items"], 1);
  // The deleted row is still in the table with its summary flag, which is what the undo below
  // builds on.
  EXPECT_EQ(sql(fmt::format("SELECT is_summary FROM boq_items WHERE id = {}", a)), "1");

  // One id that is already deleted refuses the whole list, so b stays; it is there in the last
  // outline.
  EXPECT_EQ(change_error("delete_boq_items", project, {{"ids", Json::array({b, a})}})["message"], "BOQ item not found.");
  v = change("delete_boq_items", project, {{"ids", Json::array()}});
  // Version 1, then 2 for the deletion and 3 for the empty list; the refused call in between does
  // not count.
  EXPECT_EQ(v["version"], 3);
  EXPECT_EQ(sql("SELECT action, json_extract(after, '$.rows') FROM audit_events ORDER BY id DESC LIMIT 1"), "delete_items|0");

  Json patch = undo(project);  // the empty batch wrote no rows: undo reaches the deletion
  EXPECT_TRUE(patch["reload"].get<bool>());
  EXPECT_EQ(outline(bill), "A:0\na1:10:A\na11:20:a1\nB:30");
}

TEST_F(BoqStructureTest, MoveSwapsWithTheNeighbourAndCarriesTheSubtree) {
  std::int32_t a = item("A", 0, std::nullopt, true);
  item("a1", 10, a);
  std::int32_t b = item("B", 20);
  change("move_boq_item", project, {{"itemId", a}, {"direction", 5}});
  EXPECT_EQ(outline(bill), "B:0\nA:10\na1:20:A");
  // The sorts of A, a1 and B all change, but two rows are logged.
  EXPECT_EQ(batches(), "move_item|2|0");
  // At the edge nothing moves, but the version is bumped and an empty batch recorded.
  Json v = change("move_boq_item", project, {{"itemId", b}, {"direction", -1}});
  EXPECT_EQ(v["version"], 3);
  EXPECT_EQ(outline(bill), "B:0\nA:10\na1:20:A");
  // The move that changed nothing is audited as well, while batches() below still shows one batch.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events WHERE action = 'move_item'"), "2");
  EXPECT_EQ(batches(), "move_item|2|0");
}

TEST_F(BoqStructureTest, IndentAndOutdentFollowTheOutline) {
  std::int32_t a = item("A", 0, std::nullopt, true);
  std::int32_t a1 = item("a1", 10, a);
  item("a2", 20, a);
  std::int32_t b = item("B", 30);
  // a1 is the first sub-item of A, so it has no sibling above it; A itself does not serve.
  EXPECT_EQ(change_error("indent_boq_item", project, {{"itemId", a1}, {"indent", true}})["message"],
            "There is no item above to become the summary item.");
  EXPECT_EQ(change_error("indent_boq_item", project, {{"itemId", b}, {"indent", false}})["message"],
            "This item is already at the top level.");
  EXPECT_EQ(version(project), 1);

  // a1 leaves A and lands behind A's remaining sub-item, so a2 moves up from 20 to 10 and a1 takes
  // 20.
  change("indent_boq_item", project, {{"itemId", a1}, {"indent", false}});
  EXPECT_EQ(outline(bill), "A:0\na2:10:A\na1:20\nB:30");
  Json v = change("indent_boq_item", project, {{"itemId", b}, {"indent", true}});
  EXPECT_EQ(outline(bill), "A:0\na2:10:A\na1:20\nB:30:a1");
  EXPECT_TRUE(item_in(v, a1)["isSummary"].get<bool>());
  // The outdent logs a1 alone, not a2's new sort. The indent logs B and also a1, which became a
  // summary item.
  EXPECT_EQ(batches(), "outdent|1|0\nindent|2|0");
  // The former parent keeps its summary flag.
  EXPECT_EQ(sql(fmt::format("SELECT is_summary FROM boq_items WHERE id = {}", a)), "1");
}

TEST_F(BoqStructureTest, OutdentPutsTheItemAfterItsFormerParentsLastSubItem) {
  std::int32_t a = item("A", 0, std::nullopt, true);
  item("B", 10);
  std::int32_t a1 = item("a1", 20, a);
  item("a2", 30, a);
  change("indent_boq_item", project, {{"itemId", a1}, {"indent", false}});
  // a2 lay at 30, beyond B at 10, so a1, placed after a2, ranks behind B at the top level.
  // Numbering A with its sub-item first then gives A 0, a2 10, B 20, a1 30.
  EXPECT_EQ(outline(bill), "A:0\na2:10:A\nB:20\na1:30");

  // Equal sorts: an earlier sibling with the same sort is not "above".
  std::int32_t other = add_bill(project, "2", 1);
  item("X", 5, std::nullopt, false, other);
  std::int32_t y = item("Y", 5, std::nullopt, false, other);
  EXPECT_EQ(change_error("indent_boq_item", project, {{"itemId", y}, {"indent", true}})["message"],
            "There is no item above to become the summary item.");
}

TEST_F(BoqStructureTest, MoveToBillTakesSubItemsAtEveryLevel) {
  std::int32_t target = add_bill(project, "2", 1);
  item("T", 40, std::nullopt, false, target);
  std::int32_t a = item("A", 0, std::nullopt, true);
  std::int32_t a1 = item("a1", 10, a, true);
  item("a11", 20, a1);
  item("B", 30);
  change("move_boq_items_to_bill", project, {{"ids", Json::array({a})}, {"billId", target}});
  EXPECT_EQ(outline(target), "T:0\nA:10\na1:20:A\na11:30:a1");
  EXPECT_EQ(outline(bill), "B:30");  // the source bill is not resequenced
  // The three moved rows are logged; T, renumbered from 40 to 0, is not.
  EXPECT_EQ(batches(), "move_to_bill|3|0");

  // Listing a sub-item makes it a top-level item of the target, whatever the order.
  change("move_boq_items_to_bill", project, {{"ids", Json::array({a1, a})}, {"billId", target}});
  EXPECT_EQ(outline(target), "T:0\na1:10\na11:20:a1\nA:30");

  std::int32_t foreign = add_bill(add_project("P2"), "9");
  EXPECT_EQ(change_error("move_boq_items_to_bill", project, {{"ids", Json::array({a})}, {"billId", foreign}})["message"],
            "Bill not found.");
  Json v = change("move_boq_items_to_bill", project, {{"ids", Json::array()}, {"billId", target}});
  // Two moves take the version from 1 to 3 and the empty list to 4; the refusal adds nothing.
  EXPECT_EQ(v["version"], 4);

  Json patch = undo(project);  // undoes the empty batch's predecessor: the second move
  EXPECT_TRUE(patch["reload"].get<bool>());
  EXPECT_EQ(outline(target), "T:0\nA:10\na1:20:A\na11:30:a1");
}


// The view before a structure change with its patch merged in, as the grid
// merges it: removed items dropped, written items replaced, the patch's
// sorts given to the others, and each bill's items in the order of their
// sorts, bill after bill as the patch's bills stand.
Json merged_view(Json view, const Json& patch) {
  // Keyed by id, so that an item from the patch replaces the one in the view or joins as a new
  // one.
  std::map<std::int32_t, Json> items;
  for (const Json& item : view["items"]) items[item["id"]] = item;
  for (const Json& id : patch["removed"]) items.erase(id.get<std::int32_t>());
  for (const Json& item : patch["items"]) items[item["id"]] = item;
  // at() throws when a sort names an item that is neither in the old view nor in the patch, so
  // such a patch fails the test instead of adding a half-empty item.
  for (const auto& [id, sort] : patch["sorts"].items()) items.at(std::stoi(id))["sort"] = sort;
  std::map<std::int32_t, std::vector<Json>> by_bill;
  for (auto& [id, item] : items) by_bill[item["billId"]].push_back(std::move(item));
  Json out = Json::array();
  for (const Json& bill : patch["bills"]) {
    auto& list = by_bill[bill["id"]];
    std::stable_sort(list.begin(), list.end(), [](const Json& a, const Json& b) {
      return std::pair(a["sort"].get<std::int32_t>(), a["id"].get<std::int32_t>()) <
             std::pair(b["sort"].get<std::int32_t>(), b["id"].get<std::int32_t>());
    });
    for (Json& item : list) out.push_back(std::move(item));
  }
  view["items"] = std::move(out);
  // Members not named here keep their old value, so a change to one that the patch does not carry
  // shows up as a difference from the later view.
  for (const char* key : {"version", "bills", "totals", "duplicates", "canUndo", "canRedo"}) view[key] = patch[key];
  return view;
}

TEST_F(BoqStructureTest, EachStructurePatchMergedIntoTheViewBeforeGivesTheViewAfter) {
  std::int32_t second = add_bill(project, "2", 1);
  std::int32_t empty = add_bill(project, "3", 2);
  std::int32_t a = item("A", 0, std::nullopt, true);
  std::int32_t a1 = item("a1", 10, a);
  item("a2", 20, a);
  std::int32_t b = item("B", 30);
  std::int32_t c = item("C", 40);
  std::int32_t x = item("X", 0, std::nullopt, false, second);
  // Quantity 2 at rate 3.5 gives an amount of 7.00 on three items, so moving or deleting them
  // changes bill sums and totals too.
  sql(fmt::format("UPDATE boq_items SET qty_s = 20000, rate_s = 35000 WHERE id IN ({}, {}, {})", a1, b, x));
  struct Step {
    const char* what;
    const char* command;
    Json args;
  };
  // The steps build on one another and their order matters: the sub-item added under C in the
  // third is what the final deletion of C takes with it.
  const Step steps[] = {
      {"an item after one in the middle", "add_boq_item", {{"item", new_item(bill, a1, a, "N")}}},
      {"an item last in the bill", "add_boq_item", {{"item", new_item(bill)}}},
      {"a sub-item of a plain item", "add_boq_item", {{"item", new_item(bill, nullptr, c, "c1")}}},
      {"the first item of an empty bill", "add_boq_item", {{"item", new_item(empty)}}},
      {"a summary item moved down with its sub-items", "move_boq_item", {{"itemId", a}, {"direction", 1}}},
      {"an item moved up", "move_boq_item", {{"itemId", c}, {"direction", -1}}},
      {"an indent under the item above", "indent_boq_item", {{"itemId", a}, {"indent", true}}},
      {"an outdent", "indent_boq_item", {{"itemId", a1}, {"indent", false}}},
      {"a subtree to another bill", "move_boq_items_to_bill", {{"ids", {a}}, {"billId", second}}},
      {"items with a sub-item deleted", "delete_boq_items", {{"ids", {c, x}}}},
  };
  for (const Step& step : steps) {
    const Json before = view(project);
    const Json patch = change(step.command, project, step.args);
    EXPECT_FALSE(patch["reload"].get<bool>()) << step.what;
    EXPECT_EQ(merged_view(before, patch), view(project)) << step.what;
  }
}

}  // namespace
}  // namespace kv::testing
