// Contract and payment terms through the dispatcher: the round trip of the
// scaled percentages, the checks in their order, the version guard, and that a
// refused save writes nothing.
#include <gtest/gtest.h>

#include "support/project_fixture.hpp"

namespace kv::testing {
namespace {

// Checks that a project's contract and payment terms are saved whole or not at all. A test reads
// the current terms, changes some fields and sends the complete object back with a version; a
// successful save answers with the next version. Results are checked both through the dispatcher
// and directly in the tables, so that stored scaling and untouched rows can be seen. All tests
// work on the one project made in SetUp, and because each save raises its version, a later save
// must use the new number.
class TermsTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    project = create_project("P1");
    id = std::to_string(project["id"].get<int>());
  }
  Json terms() { return ok("get_terms", {{"projectId", project["id"]}}); }
  // Reads the table directly, so it also works when the signed-in user may not change the project.
  std::int32_t version() { return std::stoi(sql("SELECT version FROM projects WHERE id = " + id)); }
  // Without v the version is read at the time of the call, so repeated saves go through; a test
  // passes v to send a chosen or outdated one. The whole Reply is returned because many tests
  // expect a refusal.
  Reply save(const Json& t, std::optional<std::int32_t> v = std::nullopt) {
    return call("update_terms", {{"projectId", project["id"]}, {"version", v ? *v : version()}, {"terms", t}});
  }
  // Every stored column of both rows, to see that a refused save changed nothing.
  std::string stored() {
    // Selecting every column means a new one is covered without a change here. The project's
    // version is added so that a refused save that still raised it would be noticed.
    return sql("SELECT c.*, ps.*, p.version FROM contracts c JOIN project_settings ps USING (project_id) "
               "JOIN projects p ON p.id = c.project_id WHERE c.project_id = " + id);
  }

  Json project;
  std::string id;
};

TEST_F(TermsTest, PercentagesAreStoredScaledAndReadBackWithoutTrailingZeros) {
  struct Case {
    const char* typed;
    const char* stored;
    const char* read;
  };
  // Values are stored times 10000 and rounded half up: 12.34565 gives 123456.5, stored as 123457
  // and read as 12.3457. A comma is dropped as a thousands separator, so "1,5" means 15 and not
  // 1.5. Exponents and outer spaces are accepted, and a blank is 0.
  const Case cases[] = {
      {"12.34565", "123457", "12.3457"}, {"33.33335", "333334", "33.3334"}, {"1e1", "100000", "10"},
      {"", "0", "0"},                    {"1,5", "150000", "15"},           {" 100 ", "1000000", "100"},
      {"12.5", "125000", "12.5"},
  };
  for (const auto& c : cases) {
    Json t = terms();
    t["retentionPct"] = c.typed;
    Reply r = save(t);
    ASSERT_EQ(r.status, Reply::Status::Ok) << c.typed << ": " << r.value.dump();
    EXPECT_EQ(r.value, version());
    EXPECT_EQ(sql("SELECT retention_pct_s FROM project_settings WHERE project_id = " + id), c.stored) << c.typed;
    EXPECT_EQ(terms()["retentionPct"], c.read) << c.typed;
  }
  // The project starts at version 1 and each case raises it by one, so seven saves end at 8.
  EXPECT_EQ(version(), 1 + int(std::size(cases)));
}

TEST_F(TermsTest, RoundTripOfEveryField) {
  Json t = Json::parse(R"({"contractType":"lumpsum","form":" FIDIC 2017 ","methodOfMeasurement":"CESMM4",
    "start":" 2024-01-01 ","completion":"","dlpDays":730,"retentionPct":"5","retentionLimitPct":"5",
    "advancePct":"10","recoveryPct":"12.5","vatPct":"15","mosPct":"80","ipaDays":5,"ipcDays":21,"payDays":56,
    "cutoffRule":"day-n","cutoffDay":25,"cutoffExceptions":[[" 2024-12-25 ","2024-12-22"]]})");
  Reply r = save(t, 1);
  ASSERT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
  EXPECT_EQ(r.value, 2);
  // The expected result is the request with its normalised fields replaced: text and dates lose
  // their outer spaces, a blank date becomes null, and "signed", which was not sent, reads as
  // null.
  Json expected = t;
  expected["form"] = "FIDIC 2017";
  expected["start"] = "2024-01-01";
  expected["completion"] = nullptr;
  expected["signed"] = nullptr;
  expected["cutoffExceptions"] = Json::array({Json::array({"2024-12-25", "2024-12-22"})});  // exception dates are stored trimmed
  Json read = terms();
  // Only the expected keys are compared, so further fields in the answer do not fail the test.
  for (const auto& [key, value] : expected.items()) EXPECT_EQ(read[key], value) << key;
  EXPECT_EQ(sql("SELECT cutoff_exceptions FROM project_settings WHERE project_id = " + id),
            R"([["2024-12-25","2024-12-22"]])");
  // The audit row holds the stored terms before and the terms as sent after.
  EXPECT_EQ(sql("SELECT entity, entity_id = project_id, json_extract(before, '$.retentionPct'), "
                "json_extract(after, '$.form') FROM audit_events WHERE action = 'update_terms'"),
            "contract|1|10| FIDIC 2017 ");
  // The project's own particulars follow: the summary shows the new contract type.
  EXPECT_EQ(ok("get_project", {{"id", project["id"]}})["contractType"], "lumpsum");

  // A stored exception list that is not a list of pairs reads as empty.
  sql(R"(UPDATE project_settings SET cutoff_exceptions = '{"a":1}' WHERE project_id = )" + id);
  // Damaged text in this column must not stop the terms from being read.
  EXPECT_EQ(terms()["cutoffExceptions"], Json::array());
}

TEST_F(TermsTest, RefusedSavesWriteNothing) {
  struct Case {
    Json changes;
    const char* kind;
    const char* message;
  };
  // The limits are checked before rounding: 100.00001 would round to 100 but is refused. "12,5" is
  // read as 125 and so fails on range, not as a non-number. A blank exception date is refused,
  // although a blank start or completion is allowed. The start 2024-10-01 with completion
  // 2024-9-30 would pass a comparison of texts, because "9" sorts after "1".
  const Case cases[] = {
      {{{"cutoffRule", "Month-end"}}, "invalid", "Cut-off rule must be month-end or a day of the month."},
      {{{"cutoffRule", "day-n"}}, "invalid", "Choose the cut-off day (1–31)."},
      {{{"cutoffRule", "day-n"}, {"cutoffDay", 0}}, "invalid", "Choose the cut-off day (1–31)."},
      {{{"cutoffRule", "day-n"}, {"cutoffDay", 32}}, "invalid", "Choose the cut-off day (1–31)."},
      {{{"cutoffExceptions", Json::array({Json::array({"2024-01-31", " "})})}}, "invalid", "Exception date must be a date (YYYY-MM-DD)."},
      {{{"start", "2024-13-01"}}, "invalid", "Start must be a date (YYYY-MM-DD)."},
      {{{"signed", "yesterday"}}, "invalid", "Signed must be a date (YYYY-MM-DD)."},
      {{{"start", "2024-05-02"}, {"completion", "2024-05-01"}}, "invalid",
       "Completion must be on or after the start date."},
      {{{"start", "2024-10-01"}, {"completion", "2024-9-30"}}, "invalid",
       "Completion must be on or after the start date."},
      {{{"dlpDays", 3651}}, "invalid", "Defects liability period must be between 0 and 3650 days."},
      {{{"dlpDays", -1}}, "invalid", "Defects liability period must be between 0 and 3650 days."},
      {{{"contractType", "fixed"}}, "database", nullptr},
      {{{"retentionPct", "100.00001"}}, "invalid", "Retention must be between 0 and 100 %."},
      {{{"retentionPct", "12,5"}}, "invalid", "Retention must be between 0 and 100 %."},
      {{{"advancePct", "-0.0001"}}, "invalid", "Advance must be between 0 and 100 %."},
      {{{"recoveryPct", "abc"}}, "invalid", "Advance recovery must be a number."},
      {{{"mosPct", "101"}}, "invalid", "Materials on site must be between 0 and 100 %."},
      {{{"payDays", 3651}}, "invalid", "Payment due must be between 0 and 3650 days."},
      {{{"cutoffDay", 40}}, "database", nullptr},  // month-end keeps the day; the column refuses it
  };
  std::string before = stored();
  for (const auto& c : cases) {
    // Each case begins from freshly read terms, so one case's bad value cannot cause the next
    // one's refusal.
    Json t = terms();
    for (const auto& [key, value] : c.changes.items()) t[key] = value;
    Reply r = save(t);
    ASSERT_EQ(r.status, Reply::Status::Error) << c.changes.dump();
    EXPECT_EQ(r.value["kind"], c.kind) << c.changes.dump();
    // Cases refused by the database give no message here, so only their kind is compared.
    if (c.message) {
      EXPECT_EQ(r.value["message"], c.message) << c.changes.dump();
    }
  }
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events WHERE action = 'update_terms'"), "0");

  Json month_end = terms();
  month_end["cutoffDay"] = 5;
  ASSERT_EQ(save(month_end).status, Reply::Status::Ok);
  EXPECT_EQ(terms()["cutoffDay"], 5);
  // The dates compare as days, not as texts.
  Json dated = terms();
  // Compared as text, "2024-12-1" would sort before "2024-2-1" and this valid pair would be
  // refused.
  dated["start"] = "2024-2-1";
  dated["completion"] = "2024-12-1";
  EXPECT_EQ(save(dated).status, Reply::Status::Ok);
}

// The cut-off rule is checked first, then the version, then limits such as the number of days.
// With an outdated version, 4000 days therefore gives a conflict, while the rule "weekly" gives
// its own message.
TEST_F(TermsTest, TheVersionIsCheckedAfterTheFormAndBeforeTheRest) {
  Json t = terms();
  ASSERT_EQ(save(t, 1).status, Reply::Status::Ok);
  Json conflict = {{"kind", "conflict"}, {"message", "Someone saved a newer copy of this project."},
                   {"currentVersion", 2}};
  // Even unchanged terms are refused under an outdated version, and the answer carries the current
  // one.
  EXPECT_EQ(save(t, 1).value, conflict);
  Json bad_days = t;
  bad_days["dlpDays"] = 4000;
  EXPECT_EQ(save(bad_days, 1).value, conflict);
  Json bad_rule = t;
  bad_rule["cutoffRule"] = "weekly";
  EXPECT_EQ(save(bad_rule, 1).value["message"], "Cut-off rule must be month-end or a day of the month.");

  ok("delete_project", {{"id", project["id"]}});
  EXPECT_EQ(save(t, 3).value, error_of("notFound", "Project not found."));
}

TEST_F(TermsTest, ReadAccessReadsButDoesNotSave) {
  std::int32_t pay = add_user("pay", {"payment"});
  // Membership is set before signing in as the new user, so what is tested is the payment role's
  // access and not a missing membership.
  ok("set_project_members", {{"id", project["id"]}, {"userIds", {pay}}});
  sign_in(pay);
  Json t = terms();
  EXPECT_EQ(save(t).value, error_of("forbidden", "You do not have permission to do this."));
}

TEST_F(TermsTest, MalformedTermsAreRefusedLikeAnyArgument) {
  Json t = terms();
  t.erase("form");
  // A missing or mistyped field gives a plain string instead of an object with kind and message,
  // because the arguments are rejected before the command's own checks.
  EXPECT_EQ(save(t).value, "invalid args `terms` for command `update_terms`: missing field `form`");
  t = terms();
  // "start" and "cutoffDay" may be left out: the error below names only the percentage, which must
  // be text, and the save succeeds once that is a string.
  t.erase("start");
  t.erase("cutoffDay");
  t["retentionPct"] = 5;
  EXPECT_EQ(save(t).value,
            "invalid args `terms` for command `update_terms`: invalid type: integer `5`, expected a string");
  t["retentionPct"] = "5";
  EXPECT_EQ(save(t).status, Reply::Status::Ok);
}

}  // namespace
}  // namespace kv::testing
