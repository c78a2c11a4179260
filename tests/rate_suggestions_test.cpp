// Rate suggestions and accepting rates through the dispatcher: the pool of
// library rows and other projects' priced items, the selection of items, the
// ranking, and the accepted rates as one undoable BOQ edit.
#include <fmt/format.h>

#include "support/boq_fixture.hpp"

namespace kv::testing {
namespace {

// Drives suggest_rates and accept_rates through the dispatcher against a project holding one
// unpriced item and one priced item. SetUp builds that project, the helpers add library rows and
// items of other projects as candidates, and suggest, brief and accept turn replies into values
// that are easy to compare. Stored rates are read back as text straight from the database, so a
// test sees what was written and not only what was answered. Rates are stored in ten-thousandths:
// 155000 comes back from a suggestion as "15.5".
class RateSuggestionsTest : public BoqTest {
 protected:
  void SetUp() override {
    BoqTest::SetUp();
    project = add_project("P1");
    bill = add_bill(project, "1");
    trench = item(project, bill, "1.1", "Excavation in trenches not exceeding 1.5m deep", "m3", 0, 1);
    priced = item(project, bill, "1.2", "Blockwork 200mm thick", "m2", 450000, 2);
  }

  // The unit is written by a separate UPDATE after the insert. It is pasted between single quotes,
  // so a unit passed here must not contain one. A rate_s of 0 makes the item unpriced.
  std::int32_t item(std::int32_t p, std::int32_t b, const std::string& ref, const std::string& description,
                    const std::string& unit, std::int64_t rate_s, std::int32_t sort) {
    const std::int32_t id = add_item(p, b, {.ref = ref, .rate_s = rate_s, .sort = sort, .description = description});
    sql(fmt::format("UPDATE boq_items SET unit = '{}' WHERE id = {}", unit, id));
    return id;
  }
  void library(const std::string& description, const std::string& unit, const std::string& rate,
               const std::string& source = "", const std::string& code = "") {
    ok("save_library_rate", {{"rate",
                              {{"code", code}, {"description", description}, {"unit", unit}, {"rate", rate},
                               {"currency", ""}, {"source", source}, {"tags", ""}}}});
  }
  // Null ids leave itemIds out of the call, which selects the unpriced items. An empty array is
  // still sent and selects nothing, so the two must not be merged.
  Json suggest(std::int32_t min = 30, const Json& ids = nullptr) {
    Json args = {{"projectId", project}, {"minConfidence", min}};
    if (!ids.is_null()) args["itemIds"] = ids;
    return ok("suggest_rates", args);
  }
  // Each suggestion as "ref: rate@confidence source, ..."
  static std::vector<std::string> brief(const Json& suggestions) {
    // Candidates keep the order of the reply, so comparing the strings also checks the ranking. An
    // item without candidates still gives its ref and colon, as "1.1:".
    std::vector<std::string> out;
    for (const Json& s : suggestions) {
      std::string line = s["ref"].get<std::string>() + ":";
      for (const Json& c : s["candidates"]) {
        line += fmt::format(" {}@{} {};", c["rate"].get<std::string>(), c["confidence"].get<int>(),
                            c["source"].get<std::string>());
      }
      out.push_back(line);
    }
    return out;
  }
  // Without a version, the project's current one is read just before the call. The result is null
  // on success and the error object on failure; the reply's status is dropped.
  Json accept(const Json& rates, std::optional<std::int32_t> at = std::nullopt) {
    return call("accept_rates", {{"projectId", project}, {"version", at ? *at : version(project)}, {"rates", rates}})
        .value;
  }
  std::string rate_of(std::int32_t id) { return sql(fmt::format("SELECT rate_s FROM boq_items WHERE id = {}", id)); }

  std::int32_t project = 0, bill = 0, trench = 0, priced = 0;
};

TEST_F(RateSuggestionsTest, UnpricedItemsGetTheBestThreeOfLibraryAndOtherProjects) {
  library("Trench excavation 1.5m deep", "Cu.M", "12.50");
  library("Excavation in trenches 1.5m deep rock", "m3", "14", "Supplier list 2025", "E-2");
  library("Painting walls", "m2", "3");
  const std::int32_t p2 = add_project("P2");
  const std::int32_t b2 = add_bill(p2, "1");
  item(p2, b2, "7.1", "Excavation in trenches not exceeding 1.5m deep", "M3", 155000, 1);
  item(p2, b2, "7.2", "Excavation in trenches not exceeding 1.5m deep", "m3", 0, 2);  // unpriced: no candidate
  item(p2, b2, "7.3", "Excavation trenches 1.5m deep clay", "m3", 160000, 3);

  const Json s = suggest();
  ASSERT_EQ(s.size(), 1u) << s.dump();
  EXPECT_EQ(s[0]["itemId"], trench);
  EXPECT_EQ(s[0]["rate"], "0");
  // The item's words are excavation, trenche, 5m and deep. The supplier row adds "rock", so 4
  // shared of 5 gives 80, and "clay" in 7.3 does the same. The library row comes before the
  // project row on that tie. The "Trench excavation" row scores 60 and falls out as the fourth.
  EXPECT_EQ(brief(s), (std::vector<std::string>{
                          "1.1: 15.5@100 Project P2; 14@80 Rate library · Supplier list 2025; 16@80 Project P2;"}));
  EXPECT_EQ(s[0]["candidates"][1], Json::parse(R"({"source": "Rate library · Supplier list 2025", "code": "E-2",
      "description": "Excavation in trenches 1.5m deep rock", "unit": "m3", "rate": "14", "confidence": 80})"));

  EXPECT_EQ(brief(suggest(81)), (std::vector<std::string>{"1.1: 15.5@100 Project P2;"}));
  // The worked case alone: the library row at 60.
  sql("UPDATE boq_items SET deleted_at = 'x' WHERE project_id = " + std::to_string(p2));
  sql("UPDATE rate_library SET deleted_at = 'x' WHERE source != ''");
  EXPECT_EQ(brief(suggest()), (std::vector<std::string>{"1.1: 12.5@60 Rate library;"}));
  // The painting row is still in the library but shares no word with the item, so a minimum of 0
  // does not let it in.
  EXPECT_EQ(brief(suggest(0)), brief(suggest(1)));
  // A minimum beyond 100 removes the candidates but keeps the item in the answer.
  EXPECT_EQ(brief(suggest(101)), (std::vector<std::string>{"1.1:"}));
}

TEST_F(RateSuggestionsTest, ItemsNamedOrUnpricedInBoqOrderAtMost500) {
  const std::int32_t summary = add_item(project, bill, {.ref = "2", .sort = 0, .summary = true});
  const std::int32_t p2 = add_project("P2");
  const std::int32_t foreign = item(p2, add_bill(p2, "1"), "9", "Blockwork 200mm thick", "m2", 10000, 1);
  // Named items come back in BOQ order and once each, although priced is named first and twice.
  // The summary row and the other project's item are dropped without an error. A priced item gets
  // suggestions when it is named.
  EXPECT_EQ(brief(suggest(30, {priced, summary, foreign, trench, priced})),
            (std::vector<std::string>{"1.1:", "1.2: 1@100 Project P2;"}));
  EXPECT_TRUE(suggest(30, Json::array()).empty());
  EXPECT_TRUE(suggest(30, {summary}).empty());

  sql(fmt::format("UPDATE boq_items SET rate_s = 10000 WHERE id = {}", trench));
  EXPECT_TRUE(suggest().empty());  // every item priced

  // Adds 501 unpriced items with sort values from 11 to 511. The refs tell BOQ order from text
  // order, where N10 would come before N2, so N500 in last place shows that the cut falls after
  // sorting.
  sql(fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 501) "
                  "INSERT INTO boq_items (uuid, project_id, bill_id, ref, description, sort, created_at, updated_at) "
                  "SELECT 'u' || i, {}, {}, 'N' || i, 'Item', 10 + i, 'now', 'now' FROM n",
                  project, bill));
  const Json many = suggest();
  ASSERT_EQ(many.size(), 500u);
  EXPECT_EQ(many[0]["ref"], "N1");
  EXPECT_EQ(many[499]["ref"], "N500");
}

TEST_F(RateSuggestionsTest, OtherProjectsAreCandidatesOnlyForTheirMembers) {
  const std::int32_t mine = add_project("MINE");
  const std::int32_t theirs = add_project("THEIRS");
  const std::int32_t gone = add_project("GONE");
  item(mine, add_bill(mine, "1"), "1", "Excavation in trenches not exceeding 1.5m deep", "m3", 10000, 1);
  item(theirs, add_bill(theirs, "1"), "1", "Excavation in trenches not exceeding 1.5m deep", "m3", 20000, 1);
  item(gone, add_bill(gone, "1"), "1", "Excavation in trenches not exceeding 1.5m deep", "m3", 30000, 1);
  const std::int32_t sum = add_item(mine, add_bill(mine, "2"), {.ref = "S", .rate_s = 40000, .summary = true,
                                                                .description = "Excavation in trenches"});
  sql(fmt::format("UPDATE projects SET deleted_at = 'x' WHERE id = {}", gone));
  // The deleted project's item matches just as well, yet gives no candidate.
  EXPECT_EQ(brief(suggest()), (std::vector<std::string>{"1.1: 1@100 Project MINE; 2@100 Project THEIRS;"}));

  const std::int32_t user = add_member("qs", project);
  // The user now belongs to the project asked about and to MINE, but not to THEIRS, whose equal
  // match at rate 2 must disappear.
  sql(fmt::format("INSERT INTO project_members (project_id, user_id) VALUES ({}, {})", mine, user));
  sign_in(user);
  EXPECT_EQ(brief(suggest()), (std::vector<std::string>{"1.1: 1@100 Project MINE;"}));
  EXPECT_NE(sum, 0);

  // Membership of a project that supplies candidates does not open the project being asked about.
  sign_in(add_member("other", mine));
  EXPECT_EQ(error("suggest_rates", {{"projectId", project}, {"minConfidence", 30}})["message"],
            "You are not a member of this project.");
  sign_in(add_user("site", {"site"}));
  EXPECT_EQ(error("suggest_rates", {{"projectId", project}, {"minConfidence", 30}})["message"],
            "You do not have permission to do this.");
  sign_in(admin_id);
  EXPECT_EQ(error("suggest_rates", {{"projectId", 99999}, {"minConfidence", 30}})["message"], "Project not found.");
}

TEST_F(RateSuggestionsTest, AcceptedRatesAreOneUndoableBoqEdit) {
  const std::int32_t before = version(project);
  EXPECT_TRUE(accept(Json::array(), before - 5).is_null());  // nothing to write: no version check
  EXPECT_EQ(version(project), before);

  // The pairs apply in order, so the later empty text overrides "7" and stores 0. The first rate
  // loses its comma and is rounded to four decimals: 1234.56789 becomes 12345679 ten-thousandths.
  EXPECT_TRUE(accept({{trench, "1,234.56789"}, {priced, "7"}, {priced, ""}}).is_null());
  EXPECT_EQ(rate_of(trench), "12345679");
  EXPECT_EQ(rate_of(priced), "0");
  // Three pairs over two items raise the version once and share one batch, which is why a single
  // undo brings both rates back.
  EXPECT_EQ(version(project), before + 1);
  EXPECT_EQ(sql("SELECT COUNT(DISTINCT batch_id) FROM edit_log"), "1");
  undo(project);
  EXPECT_EQ(rate_of(trench), "0");
  // Undo returns to the rate before the whole batch, 450000, and not to the 7 set midway.
  EXPECT_EQ(rate_of(priced), "450000");
}

TEST_F(RateSuggestionsTest, AFailingPairChangesNothing) {
  const std::int32_t p2 = add_project("P2");
  const std::int32_t foreign = item(p2, add_bill(p2, "1"), "9", "X", "m", 0, 1);
  const std::int32_t before = version(project);
  // Each case puts a valid pair for trench first, so the unchanged rate checked below shows that a
  // later failure also discards the pairs before it.
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json{{trench, "5"}, {foreign, "5"}}, "BOQ item not found."},
      {Json{{trench, "5"}, {priced, "lots"}}, "Rate must be a number."},
  };
  for (const auto& [rates, message] : cases) EXPECT_EQ(accept(rates)["message"], message) << rates.dump();
  EXPECT_EQ(accept({{trench, "5"}}, before - 1)["kind"], "conflict");
  // A pair without its rate is refused as a malformed call. It goes through call directly because
  // accept would drop the status being checked.
  EXPECT_EQ(call("accept_rates", {{"projectId", project}, {"version", before}, {"rates", Json::array({Json::array({trench})})}}).status,
            Reply::Status::Rejected);
  EXPECT_EQ(rate_of(trench), "0");
  EXPECT_EQ(rate_of(priced), "450000");
  EXPECT_EQ(version(project), before);

  sql("INSERT INTO roles (key, name, is_system) VALUES ('boq_only', 'BOQ only', 0)");
  sql("INSERT INTO role_modules (role_id, module, access) SELECT id, 'boq', 'write' FROM roles WHERE key = 'boq_only'");
  const std::int32_t user = add_user("boq", {"boq_only"});
  sql(fmt::format("INSERT INTO project_members (project_id, user_id) VALUES ({}, {})", project, user));
  sign_in(user);
  // Write access to the BOQ and membership of the project are not enough to accept rates. The
  // empty list shows that permission is checked before the early return for nothing to write.
  EXPECT_EQ(accept(Json::array())["message"], "You do not have permission to do this.");
}

}  // namespace
}  // namespace kv::testing
