// The EPS tree through the dispatcher: sibling order, names, moves and the
// cycle refusal, deletion of empty nodes only and never the last top-level one,
// the audit rows, and that a refused audit row leaves no change behind.
#include <gtest/gtest.h>

#include "support/project_fixture.hpp"

namespace kv::testing {
namespace {

// Helpers for the EPS commands. add and add_id go through ok, so they are for calls that must
// succeed, while move hands back whatever the dispatcher answered and serves the refusal checks as
// well.
class EpsTest : public ProjectTest {
 protected:
  // Without a parent the parentId key is left out altogether, and the node lands at the top level;
  // move differs by sending an explicit null.
  Json add(const std::string& name, std::optional<std::int32_t> parent = std::nullopt) {
    Json args = {{"name", name}};
    if (parent) args["parentId"] = *parent;
    return ok("add_eps_node", args);
  }
  std::int32_t add_id(const std::string& name, std::optional<std::int32_t> parent = std::nullopt) {
    return add(name, parent)["id"].get<std::int32_t>();
  }
  // "name:parent:sort" of every live node in tree order.
  std::string nodes() {
    // A top-level node prints "-" as its parent, so one alone with sort 1 reads "Second:-:1".
    // Comparing the whole string checks order, parents and sort numbers together.
    std::string out;
    Json list = tree()["nodes"];
    for (const auto& n : list) {
      if (!out.empty()) out += ",";
      out += n["name"].get<std::string>() + ":" + (n["parentId"].is_null() ? "-" : n["parentId"].dump()) + ":" +
             n["sort"].dump();
    }
    return out;
  }
  // The result is null when the move succeeded and the error object when it was refused, so one
  // helper serves both kinds of expectation.
  Json move(std::int32_t id, std::optional<std::int32_t> parent) {
    Json args = {{"id", id}};
    args["parentId"] = parent ? Json(*parent) : Json(nullptr);
    return call("move_eps_node", args).value;
  }
};

TEST_F(EpsTest, SiblingsTakeTheNextSortAndNamesAreChecked) {
  std::int32_t root = root_node();
  Json a = add("  A  ", root);
  // The id is copied from the answer because the database assigns it; the other fields are fixed:
  // the name comes back trimmed and a first child gets sort 0.
  EXPECT_EQ(a, Json({{"id", a["id"]}, {"parentId", root}, {"name", "A"}, {"sort", 0}}));
  std::int32_t b = add_id("B", root);
  std::int32_t c = add_id("C", root);
  ok("delete_eps_node", {{"id", c}});
  // A, B and C held 0, 1 and 2. With C deleted the highest live sort is 1, so the next node gets
  // 2.
  EXPECT_EQ(add("C2", root)["sort"], 2);  // the last number is used again
  ok("delete_eps_node", {{"id", b}});
  // Only 0 and 2 are left once B is gone. Counting the siblings would give 2, a duplicate; one
  // more than the highest gives 3.
  EXPECT_EQ(add("D", root)["sort"], 3);  // a gap in the middle stays
  // Sort numbers run separately under each parent: the root holds 0 among the top-level nodes,
  // whatever its children have reached.
  EXPECT_EQ(add("Top")["sort"], 1);

  std::string arabic;
  // A limit counted in bytes would refuse this name. One more such letter, in the cases below,
  // makes 201 characters and must be refused.
  for (int i = 0; i < 200; ++i) arabic += "\xd8\xb9";  // 200 characters, 400 bytes
  EXPECT_EQ(add(arabic, root)["name"], arabic);
  struct Case {
    Json args;
    Json expected;
  };
  // The blank name is empty once trimmed. Node b was deleted above, so as a parent it must be
  // refused just like an id that never existed.
  const Case cases[] = {
      {{{"name", " \t "}}, error_of("invalid", "Name is required.")},
      {{{"name", arabic + "\xd8\xb9"}}, error_of("invalid", "Name is too long (200 characters at most).")},
      {{{"name", "X"}, {"parentId", b}}, error_of("notFound", "EPS node not found.")},
      {{{"name", "X"}, {"parentId", 9999}}, error_of("notFound", "EPS node not found.")},
  };
  for (const auto& k : cases) EXPECT_EQ(error("add_eps_node", k.args), k.expected) << k.args.dump();

  // A creation has no earlier state, so before is NULL, and after records the trimmed name and the
  // parent but not the sort.
  EXPECT_EQ(sql("SELECT action, before IS NULL, after FROM audit_events WHERE entity = 'eps_node' AND entity_id = " +
                a["id"].dump()),
            "create|1|{\"name\":\"A\",\"parentId\":" + std::to_string(root) + "}");
}

TEST_F(EpsTest, RenameTrimsAndAuditsTheOldName) {
  std::int32_t a = add_id("A");
  EXPECT_EQ(ok("rename_eps_node", {{"id", a}, {"name", " Alpha "}}), nullptr);
  // Renaming to the name the node already has still succeeds and still writes an audit row, which
  // the second line of the expected text shows; before and after are then equal.
  ok("rename_eps_node", {{"id", a}, {"name", "Alpha"}});
  EXPECT_EQ(sql("SELECT before, after FROM audit_events WHERE action = 'rename' ORDER BY id"),
            "{\"name\":\"A\"}|{\"name\":\"Alpha\"}\n{\"name\":\"Alpha\"}|{\"name\":\"Alpha\"}");
  EXPECT_EQ(error("rename_eps_node", {{"id", a}, {"name", ""}}), error_of("invalid", "Name is required."));
  ok("delete_eps_node", {{"id", a}});
  // The same empty name now gives notFound instead of the name error, which pins the order of the
  // checks: the node is looked up before the name is judged.
  EXPECT_EQ(error("rename_eps_node", {{"id", a}, {"name", ""}}), error_of("notFound", "EPS node not found."));
}

TEST_F(EpsTest, MovesKeepTheTreeFreeOfCycles) {
  std::int32_t root = root_node();
  std::int32_t a = add_id("A", root);
  std::int32_t child = add_id("Child", a);
  std::int32_t grandchild = add_id("Grandchild", child);
  std::int32_t b = add_id("B", root);
  std::int32_t b_child = add_id("BChild", b);
  std::string before = nodes();
  Json cycle = error_of("invalid", "A node cannot be moved inside itself.");
  // The chain is a, child, grandchild, so this move would make a its own ancestor and cut the ring
  // off from the root. Moving a under itself is the shortest such ring.
  EXPECT_EQ(move(a, grandchild), cycle);
  EXPECT_EQ(move(a, a), cycle);
  EXPECT_EQ(move(a, 9999), error_of("notFound", "EPS node not found."));
  EXPECT_EQ(nodes(), before);

  // Reads the parent and sort straight from the table, as "parent|sort", with NULL standing for
  // the top level.
  auto place = [&](std::int32_t id) { return sql("SELECT parent_id, sort FROM eps_nodes WHERE id = " + std::to_string(id)); };
  EXPECT_EQ(move(a, b_child), nullptr);  // under a sibling's child, with its subtree
  // BChild had no children, so a starts at 0 there. The grandchild keeps its parent and sort,
  // since a subtree follows its top node without its own rows being renumbered.
  EXPECT_EQ(place(a), std::to_string(b_child) + "|0");
  EXPECT_EQ(place(grandchild), std::to_string(child) + "|0");
  EXPECT_EQ(move(child, std::nullopt), nullptr);  // to the top level, after "Enterprise"
  EXPECT_EQ(place(child), "NULL|1");
  EXPECT_EQ(move(b, root), nullptr);  // to its own parent: after its siblings, itself counted
  // B still held sort 1 under the root after A had left. It counts itself as the highest sibling,
  // so it moves to 2; leaving itself out would have given 0.
  EXPECT_EQ(place(b), std::to_string(root) + "|2");

  // A top-level node moved to the top level changes nothing and writes no audit row.
  std::string audits = sql("SELECT COUNT(*) FROM audit_events");
  // The stamp is compared as well as the audit count, so a silent rewrite of the row with the same
  // values could also show up.
  std::string stamp = sql("SELECT updated_at FROM eps_nodes WHERE id = " + std::to_string(child));
  EXPECT_EQ(move(child, std::nullopt), nullptr);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events"), audits);
  EXPECT_EQ(sql("SELECT updated_at FROM eps_nodes WHERE id = " + std::to_string(child)), stamp);
  // Three rows for the moves of a, child and b, in that order. The three refused moves and the one
  // without effect left nothing here.
  EXPECT_EQ(sql("SELECT after FROM audit_events WHERE action = 'move' ORDER BY id"),
            "{\"parentId\":" + std::to_string(b_child) + "}\n{\"parentId\":null}\n{\"parentId\":" +
                std::to_string(root) + "}");
}

TEST_F(EpsTest, OnlyEmptyNodesAndNeverTheLastTopLevelNodeAreDeleted) {
  std::int32_t root = root_node();
  std::int32_t region = add_id("Region", root);
  std::int32_t child = add_id("Child", region);
  Json not_empty = error_of("invalid", "Only an empty EPS node can be deleted.");
  // Region is refused for its child node, and the child further down for the project it holds:
  // both kinds of content block a deletion, with the same message.
  EXPECT_EQ(error("delete_eps_node", {{"id", region}}), not_empty);
  Json p = create_project("P1", {{"epsNodeId", child}});
  EXPECT_EQ(error("delete_eps_node", {{"id", child}}), not_empty);
  ok("delete_project", {{"id", p["id"]}});
  EXPECT_EQ(ok("delete_eps_node", {{"id", child}}), nullptr);  // a deleted project does not count
  EXPECT_EQ(ok("delete_eps_node", {{"id", region}}), nullptr);
  EXPECT_EQ(error("delete_eps_node", {{"id", region}}), error_of("notFound", "EPS node not found."));

  Json last = error_of("invalid", "The last top-level EPS node cannot be deleted.");
  // The root is empty by now, so this refusal can only come from the rule that one top-level node
  // must remain.
  EXPECT_EQ(error("delete_eps_node", {{"id", root}}), last);
  std::int32_t second = add_id("Second");
  EXPECT_EQ(ok("delete_eps_node", {{"id", root}}), nullptr);
  // With the root gone, Second has become the last top-level node and is protected in its turn. It
  // keeps sort 1; deleting a sibling does not renumber the rest.
  EXPECT_EQ(error("delete_eps_node", {{"id", second}}), last);
  EXPECT_EQ(nodes(), "Second:-:1");
  // MIN over the 0 or 1 of each row is 1 only if every row has both columns NULL. The three rows
  // are child, region and root; refused deletions add none.
  EXPECT_EQ(sql("SELECT COUNT(*), MIN(before IS NULL AND after IS NULL) FROM audit_events WHERE action = 'delete' "
                "AND entity = 'eps_node'"),
            "3|1");
}

TEST_F(EpsTest, NodesWithEqualSortComeByName) {
  add("Zulu");
  add("Alpha");
  // Adding nodes gives each sibling its own sort, so the tie has to be forced by hand. The nodes
  // were created as Enterprise, Zulu, Alpha, so an order by id would fail the check.
  sql("UPDATE eps_nodes SET sort = 0");
  EXPECT_EQ(nodes(), "Alpha:-:0,Enterprise:-:0,Zulu:-:0");
}

TEST_F(EpsTest, ChangesNeedWriteAccess) {
  sign_in(add_user("pay", {"payment"}));
  // The payment user can read the tree but not change it; the user without any grant, at the end,
  // cannot even read it.
  EXPECT_EQ(tree()["nodes"].size(), 1u);
  EXPECT_EQ(error("add_eps_node", {{"name", "X"}}), error_of("forbidden", "You do not have permission to do this."));
  sign_in(add_user("viewer", {"commercial"}, "viewer"));
  // The root is also the last top-level node, yet the answer is the access error: permission is
  // checked before the rules of the tree.
  EXPECT_EQ(error("delete_eps_node", {{"id", root_node()}}), error_of("forbidden", "This edition is read-only."));
  sign_in(add_user("nobody", {}));
  EXPECT_EQ(error("get_eps_tree"), error_of("forbidden", "You do not have permission to do this."));
}

// A change and its audit row commit together: when the audit row is refused,
// the command reports the error and its change is gone.
TEST_F(EpsTest, ARefusedAuditRowLeavesNoChange) {
  // The node, the project and the defaults must be made before the trigger exists, because from
  // then on every insert into audit_events fails.
  std::int32_t a = add_id("A");
  Json p = create_project("P1");
  Json defaults = ok("get_project_defaults");
  // RAISE(ABORT) undoes only the statement that fired it and leaves the transaction open, so the
  // command itself has to roll back the change it made before the audit insert.
  sql("CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_events BEGIN SELECT RAISE(ABORT, 'audit refused'); END");
  std::string before = sql("SELECT (SELECT group_concat(name || deleted_at IS NULL || parent_id IS NULL) FROM "
                           "eps_nodes), (SELECT group_concat(deleted_at IS NULL) FROM projects), "
                           "(SELECT COUNT(*) FROM workspace_settings)");
  struct Case {
    const char* command;
    Json args;
  };
  // Each call would succeed without the trigger, so the refusal comes from the audit insert. The
  // move takes a from the top level to under the root, since a move without effect writes no audit
  // row and would not fail.
  const Case cases[] = {
      {"add_eps_node", {{"name", "B"}}},
      {"rename_eps_node", {{"id", a}, {"name", "Renamed"}}},
      {"move_eps_node", {{"id", a}, {"parentId", root_node()}}},
      {"delete_eps_node", {{"id", a}}},
      {"delete_project", {{"id", p["id"]}}},
      {"save_project_defaults", {{"defaults", defaults}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error(c.command, c.args), error_of("database", "audit refused")) << c.command;
  }
  EXPECT_EQ(sql("SELECT (SELECT group_concat(name || deleted_at IS NULL || parent_id IS NULL) FROM eps_nodes), "
                "(SELECT group_concat(deleted_at IS NULL) FROM projects), (SELECT COUNT(*) FROM workspace_settings)"),
            before);
}

}  // namespace
}  // namespace kv::testing
