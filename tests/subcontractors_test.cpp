// The subcontractor pool through the dispatcher: name order and trimming, the
// rating range, updates of live entries only, deletes blocked by subcontracts,
// the audit rows, and access by the window alone.
#include <gtest/gtest.h>

#include "support/project_fixture.hpp"

namespace kv::testing {
namespace {

// Works through the dispatcher as the fixture's signed-in user until a test signs in someone else;
// the audit is read straight from the table.
class SubcontractorPoolTest : public ProjectTest {
 protected:
  // Builds a complete record, since a missing key is refused. A null id asks for a new entry, a
  // given id for an update.
  static Json entry(const std::string& name, const Json& changes = Json::object()) {
    Json e = {{"id", nullptr}, {"name", name},   {"trade", ""}, {"contact", ""}, {"phone", ""},
              {"email", ""},   {"crNo", ""},     {"vatNo", ""}, {"rating", 3},    {"notes", ""}};
    for (const auto& [key, value] : changes.items()) e[key] = value;
    return e;
  }
  // Returns the raw reply, for refusals; save_id expects success and hands back the id.
  Reply save(const Json& e) { return call("save_subcontractor", {{"subcontractor", e}}); }
  std::int32_t save_id(const Json& e) { return ok("save_subcontractor", {{"subcontractor", e}}).get<std::int32_t>(); }
  std::string names() {
    std::string out;
    for (const auto& s : ok("list_subcontractors")) out += (out.empty() ? "" : ",") + s["name"].get<std::string>();
    return out;
  }
  // The two IS NULL columns print 1 when the event has no project and no earlier state. Rows come
  // out one per line, in the order written.
  std::string audit() {
    return sql("SELECT entity_id, action, project_id IS NULL, before IS NULL, COALESCE(after, '-') FROM audit_events "
               "WHERE entity = 'subcontractor' ORDER BY id");
  }
};

TEST_F(SubcontractorPoolTest, SavesTrimmedNamesListsInNameOrderAndAuditsTheRecordAsReceived) {
  EXPECT_EQ(ok("list_subcontractors"), Json::array());
  // Ratings 5 here and 0 on the next entry are the two accepted ends of the range.
  std::int32_t steel = save_id(entry("  steel works ", {{"trade", "Steel"}, {"crNo", "CR-1"}, {"rating", 5}}));
  std::int32_t alpha = save_id(entry("Alpha", {{"rating", 0}}));
  save_id(entry("Beta"));
  EXPECT_EQ(names(), "Alpha,Beta,steel works");
  Json listed = ok("list_subcontractors")[2];
  // Compares the whole record, so a field added to or dropped from the listing fails here. The
  // name comes back without its outer spaces.
  EXPECT_EQ(listed, entry("steel works", {{"id", steel}, {"trade", "Steel"}, {"crNo", "CR-1"}, {"rating", 5}}));

  EXPECT_EQ(save_id(entry("Alpha Co", {{"id", alpha}, {"notes", "n"}})), alpha);
  EXPECT_EQ(ok("list_subcontractors")[0]["notes"], "n");
  // The audit keeps the request as sent: untrimmed name and null id, even though the row by then
  // has both a clean name and an id.
  Json created_after = entry("  steel works ", {{"trade", "Steel"}, {"crNo", "CR-1"}, {"rating", 5}});
  std::string lines = audit();
  EXPECT_EQ(lines.substr(0, lines.find('\n')), std::to_string(steel) + "|create|1|1|" + created_after.dump());
  // An update also logs no earlier state. The expected text starts with the id, so the key order
  // of the logged record matters.
  EXPECT_NE(lines.find(std::to_string(alpha) + "|update|1|1|{\"id\":" + std::to_string(alpha)), std::string::npos);
}

TEST_F(SubcontractorPoolTest, RefusesBadEntriesAndWritesNothing) {
  std::int32_t gone = save_id(entry("Gone"));
  ok("delete_subcontractor", {{"id", gone}});
  // Taken after the create and delete above, so later equality means the refused saves added no
  // event.
  std::string before = audit();
  struct Case {
    Json entry;
    Json expected;
  };
  // An empty name with rating 9 reports the name, which is checked first. A deleted id and one
  // that never existed get the same answer.
  const Case cases[] = {
      {entry(" \t "), error_of("invalid", "Subcontractor name is required.")},
      {entry("", {{"rating", 9}}), error_of("invalid", "Subcontractor name is required.")},
      {entry("A", {{"rating", -1}}), error_of("invalid", "Rating is 0 to 5.")},
      {entry("A", {{"rating", 6}}), error_of("invalid", "Rating is 0 to 5.")},
      {entry("A", {{"id", gone}}), error_of("notFound", "Subcontractor not found.")},
      {entry("A", {{"id", 9999}}), error_of("notFound", "Subcontractor not found.")},
  };
  for (const auto& k : cases) {
    Reply r = save(k.entry);
    EXPECT_EQ(r.status, Reply::Status::Error) << k.entry.dump();
    EXPECT_EQ(r.value, k.expected) << k.entry.dump();
  }
  // A record without one of its keys, or with the rating sent as text, must fail rather than be
  // filled in or converted.
  Json no_trade = entry("A");
  no_trade.erase("trade");
  EXPECT_NE(save(no_trade).status, Reply::Status::Ok);
  EXPECT_NE(save(entry("A", {{"rating", "3"}})).status, Reply::Status::Ok);
  EXPECT_EQ(names(), "");
  EXPECT_EQ(audit(), before);
}

TEST_F(SubcontractorPoolTest, DeleteNeedsALiveEntryWithoutLiveSubcontracts) {
  std::int32_t held = save_id(entry("Held"));
  std::int32_t free = save_id(entry("Free"));
  std::int32_t project = create_project("P1")["id"].get<std::int32_t>();
  // Inserted by SQL to give a closed subcontract directly.
  sql("INSERT INTO subcontracts (uuid, project_id, subcontractor_id, ref, status, created_at, updated_at) VALUES "
      "('u1', " + std::to_string(project) + ", " + std::to_string(held) + ", 'SC-001', 'closed', 'x', 'x')");
  const Json blocked = error_of(
      "invalid", "This subcontractor has subcontracts. Close them instead of deleting the subcontractor.");
  EXPECT_EQ(error("delete_subcontractor", {{"id", held}}), blocked) << "a closed subcontract blocks too";
  EXPECT_EQ(ok("delete_subcontractor", {{"id", free}}), nullptr);
  EXPECT_EQ(error("delete_subcontractor", {{"id", free}}), error_of("notFound", "Subcontractor not found."));
  EXPECT_EQ(error("delete_subcontractor", {{"id", 4242}}), error_of("notFound", "Subcontractor not found."));
  // Marking the subcontract as deleted lifts the block, so the same delete now goes through.
  sql("UPDATE subcontracts SET deleted_at = 'x'");
  ok("delete_subcontractor", {{"id", held}});
  EXPECT_EQ(names(), "");
  // Deleting keeps the row and sets its mark; that is how both entries can still be counted.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM subcontractors WHERE deleted_at IS NOT NULL"), "2");
  // The refused attempts leave no trace: two events for five delete calls up to the last one.
  EXPECT_EQ(sql("SELECT entity_id, action FROM audit_events WHERE action = 'delete' AND entity = 'subcontractor' "
                "ORDER BY id"),
            std::to_string(free) + "|delete\n" + std::to_string(held) + "|delete");
}

TEST_F(SubcontractorPoolTest, AccessIsTheWindowsAlone) {
  std::int32_t id = save_id(entry("Kept"));
  // This user lacks the subcon window, so even reading the list is refused.
  sign_in(add_user("est", {"estimator"}));
  EXPECT_EQ(error("list_subcontractors")["kind"], "forbidden");
  EXPECT_EQ(save(entry("X")).value["kind"], "forbidden");
  // The viewer role with the window can read the pool but can neither save nor delete.
  sign_in(add_user("reader", {"subcon"}, "viewer"));
  EXPECT_EQ(ok("list_subcontractors").size(), 1u);
  EXPECT_EQ(save(entry("X")).value["kind"], "forbidden");
  EXPECT_EQ(error("delete_subcontractor", {{"id", id}})["kind"], "forbidden");
  sign_in(add_user("qs", {"subcon"}));  // no project membership needed
  EXPECT_EQ(save_id(entry("Kept 2", {{"id", id}})), id);
  EXPECT_EQ(names(), "Kept 2");
}

}  // namespace
}  // namespace kv::testing
