// The commercial audit through the dispatcher: a run and what it stores, the
// latest run, the narrative, the report document and both exports.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/local_date.hpp"
#include "domain/calendar_date.hpp"
#include "support/period_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_files.hpp"

namespace kv::testing {
namespace {

// Works on a project that has valuations, with today fixed at 2026-03-10. Without the fixed day,
// the default cut-off and the date on the report would change with the day the tests run.
class CommercialAuditTest : public PeriodTest {
 protected:
  void SetUp() override {
    PeriodTest::SetUp();
    project = add_valued_project("P1");
    set_local_day_for_testing(*read_calendar_date("2026-03-10"));
  }
  // Takes the fixed day away again, so that it does not carry over into tests that run later in
  // the same process.
  void TearDown() override { set_local_day_for_testing(std::nullopt); }

  // Returns the whole reply, so a test can look at a refusal as well. The helper below is for runs
  // that must succeed; there a null cut-off means today.
  Reply run(const Json& cutoff) { return call("run_commercial_audit", {{"projectId", project}, {"cutoff", cutoff}}); }
  Json ran(const Json& cutoff = nullptr) {
    Reply r = run(cutoff);
    EXPECT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
    return r.value;
  }
  // Reads the project's version right before saving, so a test can add several rows without
  // keeping track of the number.
  void daywork(const std::string& ref, const std::string& status, const Json& values) {
    ok("save_register_row", {{"projectId", project},
                             {"version", version(project)},
                             {"register", "dayworks"},
                             {"row", {{"ref", ref}, {"status", status}, {"values", values}}}});
  }

  std::int32_t project = 0;
};

constexpr const char* kFinalAccountText =
    "Final account statement 0.00 against certified to date 0.00: 0.00 remains to be certified.";

// Even with nothing to complain about, a run gives one finding, which only states the final
// account position. It is marked as information only and puts no money at risk.
TEST_F(CommercialAuditTest, AnEmptyProjectGivesTheFinalAccountPositionAlone) {
  std::int32_t before = version(project);
  Json r = ran();
  EXPECT_EQ(r["cutoff"], "2026-03-10");
  EXPECT_EQ(r["narrative"], "");
  ASSERT_EQ(r["findings"].size(), 1u) << r.dump();
  EXPECT_EQ(r["findings"][0], (Json{{"audit", "final_account"}, {"severity", "info"}, {"itemId", nullptr},
                                    {"itemRef", nullptr}, {"amountAtRisk", "0.00"}, {"infoOnly", true},
                                    {"text", kFinalAccountText},
                                    {"fix", "Position only: keep the final account statement up to date."}}));
  EXPECT_EQ(r["totalAtRisk"], "0.00");
  // Each entry holds a label, the number of findings and the amount at risk. The five audits
  // appear in a fixed order even when they found nothing, and an information-only finding still
  // counts as 1.
  EXPECT_EQ(r["byAudit"], (Json::array({Json::array({"Revenue leakage", 0, "0.00"}),
                                        Json::array({"Final account", 1, "0.00"}),
                                        Json::array({"Subcontractor verification", 0, "0.00"}),
                                        Json::array({"PS / PC reconciliation", 0, "0.00"}),
                                        Json::array({"Dayworks", 0, "0.00"})})));
  EXPECT_EQ(version(project), before) << "a run changes no version";
  EXPECT_EQ(sql("SELECT entity, entity_id, action, coalesce(before, 'NULL'), after FROM audit_events "
                "ORDER BY id DESC LIMIT 1"),
            fmt::format("audit_run|{}|run|NULL|{{\"findings\":1}}", r["id"].get<int>()));
  // The run read back from the database must equal the reply of the command in every field, so
  // anything added to the one has to be stored for the other.
  EXPECT_EQ(ok("latest_commercial_audit", {{"projectId", project}}), r);
}

// Covers the forms a cut-off can take, which run counts as the latest, and the order of the access
// checks. The three good runs near the top are the count that the later refusals must leave
// unchanged.
TEST_F(CommercialAuditTest, CutOffsAndTheLatestRun) {
  EXPECT_EQ(ok("latest_commercial_audit", {{"projectId", project}}), nullptr);
  EXPECT_EQ(ran(" 2025-03-31 ")["cutoff"], "2025-03-31");
  // A cut-off of blanks counts as none given, so the run falls back to today. Other text is
  // trimmed and must then be a date.
  EXPECT_EQ(ran("   ")["cutoff"], "2026-03-10");
  // Its cut-off is earlier than those of the two runs before it. Sorting by cut-off would
  // therefore pick another run as the latest.
  Json last = ran("2025-01-31");
  Json bad = run("31/03/2025").value;
  EXPECT_EQ(bad["kind"], "invalid");
  EXPECT_EQ(bad["message"], "The cut-off must be a date (YYYY-MM-DD).");
  // Three good runs and one refused: the bad date stored nothing.
  EXPECT_EQ(sql(fmt::format("SELECT count(*) FROM audit_runs WHERE project_id = {}", project)), "3");
  Json latest = ok("latest_commercial_audit", {{"projectId", project}});
  EXPECT_EQ(latest["id"], last["id"]) << "the highest id, whatever its cut-off";
  // For this user an unknown project gives null, the same as a project without runs. The auditor
  // below gets the membership message for the same id.
  EXPECT_EQ(ok("latest_commercial_audit", {{"projectId", 999}}), nullptr);

  // Every window the audit reads is checked before the cut-off; no audit access comes first.
  std::int32_t auditor = add_user("auditor", {});
  sql(fmt::format("INSERT INTO project_members (project_id, user_id) VALUES ({}, {})", project, auditor));
  sql("INSERT INTO roles (key, name, is_system, sort) VALUES ('auditor', 'Auditor', 0, 9)");
  // The role may only read the commercial audit and has no other module. That is enough to ask for
  // the latest run, but not to start one or to write a narrative.
  sql("INSERT INTO role_modules (role_id, module, access) SELECT id, 'commercial_audit', 'read' FROM roles "
      "WHERE key = 'auditor'");
  sql(fmt::format("INSERT INTO user_roles (user_id, role_id) SELECT {}, id FROM roles WHERE key = 'auditor'", auditor));
  sign_in(auditor);
  // The date is wrong as well, so the permission message shows that access is checked before the
  // cut-off is read.
  EXPECT_EQ(run("31/03/2025").value["message"], "You do not have permission to do this.");
  EXPECT_EQ(run(nullptr).value["message"], "You do not have permission to do this.");
  EXPECT_EQ(error("save_audit_narrative", {{"runId", last["id"]}, {"text", "x"}})["message"],
            "You do not have permission to do this.");
  EXPECT_EQ(error("latest_commercial_audit", {{"projectId", 999}})["message"], "You are not a member of this project.");
  // This user has another role and is not a member of the project either. The expected message is
  // still the one about permission.
  sign_in(add_user("nobody", {"site"}));
  EXPECT_EQ(run(nullptr).value["message"], "You do not have permission to do this.");
  EXPECT_EQ(sql(fmt::format("SELECT count(*) FROM audit_runs WHERE project_id = {}", project)), "3");
}

// The text keeps its outer blanks and its line break, unlike names and codes, which are trimmed.
// An empty text is accepted too and puts the run back to the narrative it started with.
TEST_F(CommercialAuditTest, NarrativeIsStoredAsGiven) {
  Json r = ran();
  EXPECT_EQ(error("save_audit_narrative", {{"runId", 999}, {"text", "x"}}),
            (Json{{"kind", "notFound"}, {"message", "Audit run not found."}}));
  std::string events = sql("SELECT count(*) FROM audit_events");
  EXPECT_EQ(ok("save_audit_narrative", {{"runId", r["id"]}, {"text", "  Two risks.\nAct now.  "}}), nullptr);
  EXPECT_EQ(ok("latest_commercial_audit", {{"projectId", project}})["narrative"], "  Two risks.\nAct now.  ");
  // Saving the narrative adds no audit event, whereas the run itself does.
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events"), events);
  ok("save_audit_narrative", {{"runId", r["id"]}, {"text", ""}});
  EXPECT_EQ(ok("latest_commercial_audit", {{"projectId", project}})["narrative"], "");
}

// Takes one finding worth 500.00 through the reply, the report in two languages, the workbook and
// the PDF. The sheet is worth 500 for labour plus three zeros, and it is at risk because it is
// submitted but not signed.
TEST_F(CommercialAuditTest, AnUnsignedSubmittedDayworkInTheReportAndBothExports) {
  daywork("DW-001", "Submitted", {{"date", "2026-03-01"}, {"work", "Pump hire"}, {"labour", "500"}, {"plant", "0"}, {"materials", "0"}, {"addon", "0"}, {"signed", "No"}});
  Json r = ran();
  ASSERT_EQ(r["findings"].size(), 2u) << r.dump();
  // The daywork finding comes ahead of the final account position, which is for information only.
  // The row numbers in the workbook checks below rely on this order.
  EXPECT_EQ(r["findings"][0]["severity"], "high");
  EXPECT_EQ(r["findings"][0]["amountAtRisk"], "500.00");
  EXPECT_EQ(r["findings"][0]["text"], "Daywork sheet DW-001 is submitted without the engineer's signature.");
  EXPECT_EQ(r["totalAtRisk"], "500.00");
  EXPECT_EQ(r["byAudit"][4], Json::array({"Dayworks", 1, "500.00"}));
  // Saved before the report is requested, because the report takes the narrative from the stored
  // run.
  ok("save_audit_narrative", {{"runId", r["id"]}, {"text", "Chase the signature."}});

  Json doc = ok("audit_report", {{"runId", r["id"]}, {"lang", "en"}});
  EXPECT_EQ(doc["key"], "commercial_audit");
  EXPECT_EQ(doc["title"], "Commercial audit report");
  EXPECT_EQ(doc["project"], "P1 \u2014 Project P1");
  EXPECT_EQ(doc["date"], "2026-03-10");
  EXPECT_EQ(doc["lang"], "en");
  EXPECT_EQ(doc["landscape"], true);
  const Json& blocks = doc["blocks"];
  ASSERT_EQ(blocks.size(), 7u) << blocks.dump();
  // Only a telling piece of text is looked for in some of the blocks, so wording and layout can
  // change freely. The number of blocks and their order cannot.
  EXPECT_EQ(blocks[0].dump().find("500.00") != std::string::npos, true);
  EXPECT_NE(blocks[1].dump().find("Chase the signature."), std::string::npos);
  EXPECT_NE(blocks[3].dump().find("Final account"), std::string::npos);
  EXPECT_NE(blocks[5].dump().find("Dayworks"), std::string::npos);
  Json ar = ok("audit_report", {{"runId", r["id"]}, {"lang", "ar"}});
  EXPECT_EQ(ar["lang"], "ar");
  EXPECT_EQ(ar["blocks"].size(), 7u);
  EXPECT_NE(ar.dump().find("\u062a\u0627\u0631\u064a\u062e \u0627\u0644\u0642\u0637\u0639"), std::string::npos);
  // The language code must match exactly: capitals are not recognised as Arabic, and the report
  // falls back to English.
  EXPECT_EQ(ok("audit_report", {{"runId", r["id"]}, {"lang", "AR"}})["lang"], "en");
  EXPECT_EQ(error("audit_report", {{"runId", 999}, {"lang", "en"}})["message"], "Audit run not found.");

  test::TempDir dir;
  const std::string exports = sql("SELECT count(*) FROM exports");
  auto book = dir / "audit.xlsx";
  EXPECT_EQ(ok("export_commercial_audit", {{"runId", r["id"]}, {"format", "xlsx"}, {"lang", "ar"}, {"path", book.string()}}),
            nullptr);
  // Opens the workbook twice, because openpyxl gives either the formulas or the values stored with
  // them. Row 1 is the title, row 2 the headings, rows 3 and 4 the findings, and row 6 the total.
  Json read = Json::parse(test::run_python(dir.path(), R"(
import json, sys, openpyxl
f = openpyxl.load_workbook(sys.argv[1])["Findings"]
v = openpyxl.load_workbook(sys.argv[1], data_only=True)["Findings"]
print(json.dumps({"title": f["A1"].value, "head": [c.value for c in f[2]], "row3": [c.value for c in f[3]],
                  "g4": f["G4"].value, "e6": f["E6"].value, "f6": f["F6"].value, "cached": v["F6"].value,
                  "rows": f.max_row}))
)",
                                           {book.string()}));
  // The export was asked for in Arabic, yet the title and headings of the workbook are expected in
  // English.
  EXPECT_EQ(read["title"], "Commercial audit \u2014 cut-off 2026-03-10");
  EXPECT_EQ(read["head"], (Json::array({"Audit", "Severity", "Item", "Finding", "Fix", "Amount at risk",
                                        "Information only (1)"})));
  EXPECT_EQ(read["row3"][0], "Dayworks");
  EXPECT_EQ(read["row3"][5], 500);
  EXPECT_EQ(read["row3"][6], 0);
  EXPECT_EQ(read["g4"], 1);
  EXPECT_EQ(read["e6"], "Total at risk");
  // Column G holds 1 for an information-only finding, so one minus G drops it from the total. Here
  // that is 500 × (1 − 0) + 0 × (1 − 1) = 500.
  EXPECT_EQ(read["f6"], "=SUMPRODUCT(F3:F4,1-G3:G4)");
  // The result is stored beside the formula, so a program that does not recalculate still shows
  // 500.
  EXPECT_EQ(read["cached"], 500);
  EXPECT_EQ(read["rows"], 6);

  // Only the exact text "xlsx" gives a workbook. Anything else tried here, capitals and an empty
  // text included, gives a PDF, recognised by its first four bytes.
  for (const char* format : {"XLSX", "pdf", ""}) {
    auto pdf = dir / fmt::format("audit-{}.pdf", format);
    ok("export_commercial_audit", {{"runId", r["id"]}, {"format", format}, {"lang", "ar"}, {"path", pdf.string()}});
    EXPECT_EQ(test::file_text(pdf).substr(0, 4), "%PDF") << format;
  }
  EXPECT_EQ(sql("SELECT count(*) FROM exports"), exports) << "the audit exports log nothing";
  EXPECT_EQ(error("export_commercial_audit", {{"runId", 999}, {"format", "xlsx"}, {"lang", "en"},
                                              {"path", (dir / "x.xlsx").string()}})["message"],
            "Audit run not found.");
  // The run exists and the format is fine, so the relative path alone causes this refusal.
  EXPECT_EQ(error("export_commercial_audit", {{"runId", r["id"]}, {"format", "pdf"}, {"lang", "en"},
                                              {"path", "relative.pdf"}})["message"],
            "Choose a full path for the file.");
}

}  // namespace
}  // namespace kv::testing
