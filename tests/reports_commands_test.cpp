// The report commands through the dispatcher: the list by access, the BOQ and
// certificate reports with their header, the Arabic edition, the refusals in
// their order, and the page setup.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "commands/reports/catalogue.hpp"
#include "support/period_fixture.hpp"

namespace kv::testing {
namespace {

// Builds one small priced project and checks what the report and page setup commands answer for
// different users and arguments. SetUp gives the project one bill whose figures the BOQ and
// certificate tests rely on. The build helper makes the call and leaves the status unchecked,
// while report and refusal wrap it and expect success or an error. Access tests switch user with
// sign_in and the users made by reader, so the signed-in user is state that later calls in the
// same test inherit.
class ReportsTest : public PeriodTest {
 protected:
  void SetUp() override {
    PeriodTest::SetUp();
    project = add_valued_project();
    sql(fmt::format("UPDATE projects SET currency = 'SAR' WHERE id = {}", project));
    bill = add_bill(project, "1");
    add_item(project, bill, {.ref = "1", .sort = 1, .summary = true, .description = "Earthworks"});
    // Quantities and rates are stored times 10,000: 12500 and 1000000 stand for 1.25 at 100, which
    // is 125.00. The next item is 2 at 50.5, or 101.00, so the bill comes to 226.00.
    add_item(project, bill, {.ref = "1.1", .qty_s = 12500, .rate_s = 1000000, .sort = 2});
    add_item(project, bill, {.ref = "1.2", .qty_s = 20000, .rate_s = 505000, .sort = 3});
  }

  // Zero for the last argument means the fixture's own project.
  Reply build(const std::string& key, const Json& params = Json::object(), std::int32_t on = 0) {
    return call("build_report", {{"projectId", on ? on : project}, {"key", key}, {"params", params}});
  }
  Json report(const std::string& key, const Json& params = Json::object()) {
    Reply r = build(key, params);
    EXPECT_EQ(r.status, Reply::Status::Ok) << key << ": " << r.value.dump();
    return r.value;
  }
  // Error is the answer of a rule that was checked and failed. Arguments of the wrong type give
  // Rejected instead, so tests for those call build directly.
  Json refusal(const std::string& key, const Json& params = Json::object(), std::int32_t on = 0) {
    Reply r = build(key, params, on);
    EXPECT_EQ(r.status, Reply::Status::Error) << key << ": " << r.value.dump();
    return r.value;
  }

  // A user whose one role reads the given windows.
  std::int32_t reader(const std::string& name, const std::vector<std::string>& windows) {
    // The role takes the user's name as its key, so readers made in one test need different names
    // to keep their windows apart.
    sql(fmt::format("INSERT INTO roles (key, name, is_system, sort) VALUES ('{0}', '{0}', 0, 9)", name));
    for (const auto& w : windows) {
      sql(fmt::format("INSERT INTO role_modules (role_id, module, access) SELECT id, '{}', 'read' FROM roles "
                      "WHERE key = '{}'", w, name));
    }
    std::int32_t id = add_user(name, {name});
    // Membership is granted here so that a refusal in these tests comes from a missing window and
    // not from being outside the project.
    sql(fmt::format("INSERT INTO project_members (project_id, user_id) VALUES ({}, {})", project, id));
    return id;
  }

  std::int32_t project = 0, bill = 0;
};

std::string keys_of(const Json& list) {
  std::string out;
  for (const Json& def : list) out += (out.empty() ? "" : ",") + def["key"].get<std::string>();
  return out;
}

// A report row is found by its own key and has a builder; a report the project
// backup writes has a place of its own in its folder.
TEST(ReportRows, EachHasItsOwnKeyABuilderAndItsOwnPlaceInTheBackup) {
  std::set<std::pair<std::string_view, int>> places;
  for (const ReportDef& def : report_catalogue()) {
    // Addresses are compared, not contents: if two rows shared a key, the lookup could return only
    // one of them and the other would fail here.
    EXPECT_EQ(find_report(def.key), &def) << def.key;
    EXPECT_NE(def.build, nullptr) << def.key;
    if (!def.backup.folder.empty()) {
      // The insertion reports false when the same folder and order were already taken.
      EXPECT_TRUE(places.emplace(def.backup.folder, def.backup.order).second) << def.key;
    }
  }
  // Guards against the check above passing because no report had a backup folder at all.
  EXPECT_FALSE(places.empty());
}

TEST_F(ReportsTest, ListFollowsReadAccessInCatalogueOrder) {
  Json all = ok("list_reports");
  ASSERT_EQ(all.size(), 37u);
  EXPECT_EQ(all[2].dump(), R"({"key":"ipc","title":"Interim payment certificate","group":"Payment",)"
                           R"("module":"payment_applications","period":true,"arabic":true,"landscape":false})");
  sign_in(reader("boq_only", {"boq"}));
  EXPECT_EQ(keys_of(ok("list_reports")), "boq,boq_summary");
  sign_in(reader("nothing", {}));
  // A user without windows gets an empty list, not a refusal.
  EXPECT_EQ(ok("list_reports"), Json::array());
}

TEST_F(ReportsTest, BoqReportsCarryRawValuesAndTheHeader) {
  Json doc = report("boq");
  EXPECT_EQ(doc["title"], "Bill of quantities");
  EXPECT_EQ(doc["project"], "P1 — Project P1");
  EXPECT_EQ(doc["currency"], "SAR");
  EXPECT_EQ(doc["lang"], "en");
  EXPECT_EQ(doc["landscape"], true);
  EXPECT_EQ(doc["date"].get<std::string>().size(), 10u);
  ASSERT_EQ(doc["blocks"].size(), 2u);
  EXPECT_EQ(doc["blocks"][0].dump(), R"({"type":"heading","text":"Bill 1 — Bill 1"})");
  const Json& table = doc["blocks"][1];
  // Row 0 is the Earthworks summary item, which is also the one index listed as strong. Quantity
  // and rate drop trailing zeros, while the amount keeps two decimals.
  EXPECT_EQ(table["rows"][1].dump(), R"(["1.1","Item","","1.25","100","125.00"])");
  EXPECT_EQ(table["strong"].dump(), "[0]");
  EXPECT_EQ(table["total"].dump(), R"(["Total","","","","","226.00"])");

  Json summary = report("boq_summary");
  // The count of 3 includes the summary item, although only two items carry an amount.
  EXPECT_EQ(summary["blocks"][0]["rows"].dump(), R"([["1","Bill 1","3","226.00"]])");
  EXPECT_EQ(summary["blocks"][0]["total"].dump(), R"(["Total","","","226.00"])");
  EXPECT_EQ(summary["blocks"][1]["pairs"][0][0], "Original contract");
}

TEST_F(ReportsTest, CertificateOfTheChosenApplication) {
  EXPECT_EQ(refusal("ipc"), error_of("invalid", "There is no payment application yet."));
  const std::int32_t first = started(project, "2025-01-31");
  transition(first, "submit", "2025-02-01");
  transition(first, "certify", "2025-02-02");
  const std::int32_t second = started(project, "2025-02-28");
  transition(second, "submit", "2025-03-01");
  transition(second, "certify", "2025-03-02");
  const std::int32_t third = started(project, "2025-03-31");
  sql(fmt::format("UPDATE periods SET ipc_ref = 'IPC-003' WHERE id = {}", third));

  // Without a periodId the latest application is taken, here the third, which is still a draft.
  Json last = report("ipc");
  EXPECT_EQ(last["subtitle"], "No. 3 — IPC-003");
  EXPECT_EQ(last["blocks"][0]["pairs"].dump(),
            R"x([["Certificate no.","3"],["Cut-off","2025-03-31"],["Status","Draft (IPA)"],["Contract sum","226.00"]])x");
  const Json& lines = last["blocks"][1];
  EXPECT_EQ(lines["strong"].dump(), "[3,7,11]");
  EXPECT_EQ(lines["total"], nullptr);
  EXPECT_EQ(lines["rows"].size(), 12u);
  EXPECT_EQ(lines["rows"][7][0], "Hc Net to date");
  EXPECT_EQ(lines["columns"][2].dump(), R"({"label":"Certified","kind":"money"})");

  // This application was given no reference, so the subtitle ends after the number, without a
  // dash.
  EXPECT_EQ(report("ipc", {{"periodId", first}})["subtitle"], "No. 1");

  Json arabic = report("ipc", {{"lang", "ar"}});
  EXPECT_EQ(arabic["lang"], "ar");
  EXPECT_EQ(arabic["title"], "شهادة الدفع المرحلية");
  EXPECT_EQ(arabic["blocks"][1]["rows"][11][0], "J  المبلغ المستحق");
  EXPECT_EQ(arabic["subtitle"], "No. 3 — IPC-003");
  // The language code is matched by exact case, and an unknown one falls back to English instead
  // of being refused.
  for (const char* lang : {"AR", "fr"}) {
    Json english = report("ipc", {{"lang", lang}});
    EXPECT_EQ(english["lang"], "en");
    EXPECT_EQ(english["title"], "Interim payment certificate");
  }
  // A report without an Arabic edition stays English.
  EXPECT_EQ(report("boq", {{"lang", "ar"}})["lang"], "en");

  // An application of another project is not this project's.
  const std::int32_t other = add_valued_project("P2");
  const std::int32_t foreign = started(other, "2025-01-31");
  // The application exists, but the answer is the same as for the id 9999, which does not.
  EXPECT_EQ(refusal("ipc", {{"periodId", foreign}}), error_of("notFound", "Payment application not found."));
  EXPECT_EQ(refusal("ipc", {{"periodId", 9999}}), error_of("notFound", "Payment application not found."));
}

TEST_F(ReportsTest, RefusalsComeInTheirOrder) {
  EXPECT_EQ(refusal("Boq"), error_of("invalid", "Unknown report."));
  EXPECT_EQ(refusal("boq", Json::object(), 9999), error_of("notFound", "Not found."));
  EXPECT_TRUE(report("cvr")["subtitle"].get<std::string>().starts_with("Cut-off "));  // every report is built
  // The report's own window first, then the windows its sources read.
  sign_in(reader("log_reader", {"payment_log"}));
  EXPECT_EQ(refusal("ipc")["kind"], "forbidden");
  // The key is looked up before access is checked, so even a reader without the window is told
  // that the report is unknown.
  EXPECT_EQ(refusal("Boq")["message"], "Unknown report.");
  sign_in(reader("certs", {"payment_applications"}));
  EXPECT_EQ(refusal("ipc")["kind"], "forbidden");  // the valuation reads `projects` too
  EXPECT_EQ(refusal("payment_log")["kind"], "forbidden");

  // Back to the administrator, so that the outcomes below depend on the arguments and not on
  // access.
  sign_in(admin_id);

  // Each object carries one bad value, so none can hide behind another. A whole number written as
  // 2.0 is still refused as a float, and 4294967296 is two to the power 32, beyond a 32-bit id.
  for (const Json& params : {Json{{"periodId", 2.0}}, Json{{"periodId", 2.5}}, Json{{"periodId", 4294967296}},
                             Json{{"periodId", "1"}}, Json{{"lang", 1}}, Json{{"cutoff", false}}}) {
    Reply r = build("boq", params);
    EXPECT_EQ(r.status, Reply::Status::Rejected) << params.dump() << " " << r.value.dump();
  }
  // Null counts as not given, and an unknown parameter is ignored.
  Reply lenient = build("boq", {{"periodId", nullptr}, {"lang", nullptr}, {"other", 1}});
  EXPECT_EQ(lenient.status, Reply::Status::Ok) << lenient.value.dump();
}

TEST_F(ReportsTest, PageSetupPerUserWithWholeDefaults) {
  const Json defaults = Json::parse(R"({"paper":"a4","orientation":"auto","marginMm":15,"company":"","header":"",
                                        "footer":"","logo":null,"lang":"en"})");
  EXPECT_EQ(ok("get_page_setup"), defaults);

  Json mine = defaults;
  mine["paper"] = "us-letter";
  // A margin of 500 and the language "fr" are stored and returned as sent; only the unknown field
  // is dropped.
  mine["marginMm"] = 500;
  mine["logo"] = "/x/logo.png";
  mine["lang"] = "fr";
  mine["extra"] = 1;
  EXPECT_EQ(ok("save_page_setup", {{"setup", mine}}), nullptr);
  mine.erase("extra");
  EXPECT_EQ(ok("get_page_setup"), mine);
  mine["company"] = "Acme";
  ok("save_page_setup", {{"setup", mine}});
  // The second save replaced the first row instead of adding another.
  EXPECT_EQ(sql(fmt::format("SELECT count(*) FROM user_settings WHERE user_id = {} AND key = 'pageSetup'", admin_id)),
            "1");

  // These have the right type but a value outside the accepted set, which gives an Error with a
  // message. Case matters: "A4" fails where "a4" is the default.
  for (const auto& [key, value] : {std::pair<const char*, Json>{"paper", "letter"}, {"paper", "A4"},
                                   {"orientation", "Portrait"}}) {
    Json bad = mine;
    bad[key] = value;
    EXPECT_EQ(error("save_page_setup", {{"setup", bad}}), error_of("invalid", "Choose a paper size and orientation."));
  }
  // Here the type itself is wrong, so the call is Rejected. Company may not be null, although logo
  // may.
  for (const auto& [key, value] : {std::pair<const char*, Json>{"marginMm", 12.5}, {"marginMm", "5"},
                                   {"company", nullptr}, {"logo", 3}}) {
    Json bad = mine;
    bad[key] = value;
    EXPECT_EQ(call("save_page_setup", {{"setup", bad}}).status, Reply::Status::Rejected) << key;
  }
  Json no_lang = mine;
  no_lang.erase("lang");
  EXPECT_EQ(call("save_page_setup", {{"setup", no_lang}}).status, Reply::Status::Rejected);
  // None of the refused saves touched the stored setup.
  EXPECT_EQ(ok("get_page_setup"), mine);

  // Another user has their own; a stored value that does not read gives the whole default.
  const std::int32_t other = add_user("other", {"estimator"});
  sign_in(other);
  EXPECT_EQ(ok("get_page_setup"), defaults);
  // Missing fields and repeated keys both make a stored text unreadable. Nothing of it is merged
  // into the answer, so a stored "a3" does not survive.
  const std::vector<std::string> unreadable{R"({"paper":"a3"})", R"({"paper":"a3","paper":"a4"})", no_lang.dump(),
                                            R"({"paper":"a3","orientation":"auto","marginMm":15,)"
                                            R"("company":"","header":"","footer":"","lang":"en","lang":"ar"})"};
  for (const std::string& stored : unreadable) {
    // Written by SQL, since the save command refuses an incomplete setup. The first pass inserts
    // the row and the later ones overwrite it.
    sql(fmt::format("INSERT INTO user_settings (user_id, key, value) VALUES ({}, 'pageSetup', '{}') "
                    "ON CONFLICT (user_id, key) DO UPDATE SET value = excluded.value", other, stored));
    EXPECT_EQ(ok("get_page_setup"), defaults) << stored;
  }
}

}  // namespace
}  // namespace kv::testing
