// Stored import reports: the newest of either kind comes back as stored, to members only.
#include "repo/ai/import_reports.hpp"
#include "support/project_fixture.hpp"

namespace kv::testing {
namespace {

// Writes reports straight through the repository in the admin's name and reads them back with the
// latest_import_report command. The tests check that the newest report of the asked project is
// returned whatever its kind, and that membership is required.
class ImportReports : public ProjectTest {
 protected:
  void save(std::int32_t project, std::string_view kind, const Json& report) {
    auto conn = workspace_connection(state);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(save_import_report(**conn, admin_id, project, kind, report));
  }
};

TEST_F(ImportReports, LatestIsTheNewestOfEitherKind) {
  const std::int32_t p = create_project("P1")["id"];
  const std::int32_t other = create_project("P2")["id"];
  EXPECT_EQ(ok("latest_import_report", {{"projectId", p}}), Json(nullptr));

  save(p, "documents", {{"projectId", p}, {"findings", serialize_findings({{"bad", "Contract & BOQ", "t", "f"}})}});
  save(p, "takeover", {{"text", "é"}});
  // Saved last but for the other project, so an answer that ignored the project would return this
  // one.
  save(other, "documents", Json::object());
  const Json latest = ok("latest_import_report", {{"projectId", p}});
  EXPECT_EQ(latest["kind"], "takeover");
  EXPECT_EQ(latest["json"], R"({"text":"é"})");
  EXPECT_EQ(latest["createdAt"].get<std::string>().substr(0, 2), "20");
  // Reads the older row, which the command no longer returns, to check its author and nested
  // findings.
  EXPECT_EQ(sql("SELECT created_by, json_extract(report, '$.findings[0].area') FROM import_reports ORDER BY id LIMIT 1"),
            std::to_string(admin_id) + "|Contract & BOQ");
}

TEST_F(ImportReports, OnlyMembersReadThem) {
  const std::int32_t p = create_project("P1")["id"];
  // Has a role but no membership of P1.
  sign_in(add_user("qs", {"estimator"}));
  EXPECT_EQ(error("latest_import_report", {{"projectId", p}})["message"], "You are not a member of this project.");
}

}  // namespace
}  // namespace kv::testing
