// The demo projects through the command: the published figures of the three
// projects, the states their records end in, the refusals before any write,
// and a failed step taking the run's projects away again.
#include <gtest/gtest.h>

#include "auth/session.hpp"
#include "commands/reports/data.hpp"
#include "export/pdf/render_pdf.hpp"
#include "support/project_fixture.hpp"

namespace kv::testing {
namespace {

// Adds query helpers to the project fixture, so that a test can look at stored rows directly as
// well as at what the commands answer.
class DemoProjectsTest : public ProjectTest {
 protected:
  // Expects at least three ids. The joined text lets two runs be compared in one assertion.
  std::string id_list(const Json& ids) {
    return std::to_string(ids[0].get<int>()) + "," + std::to_string(ids[1].get<int>()) + "," +
           std::to_string(ids[2].get<int>());
  }
  // Puts the project id in place of each ?P, so one statement can name the project many times. The
  // loop ends because the digits put in cannot form a new ?P. A statement without the mark goes
  // through unchanged, whatever project is passed.
  std::string of(std::string_view select, int project) {
    std::string text(select);
    for (std::size_t at; (at = text.find("?P")) != std::string::npos;) text.replace(at, 2, std::to_string(project));
    return sql(text);
  }
  // The inner SELECT fixes the order by id, which is the order of creation. COALESCE turns the
  // NULL that group_concat gives for no rows into empty text.
  std::string live_projects() {
    return sql("SELECT COALESCE(group_concat(code), '') FROM (SELECT code FROM projects WHERE deleted_at IS NULL "
               "ORDER BY id)");
  }
};

TEST_F(DemoProjectsTest, ThreeProjectsWithThePublishedFigures) {
  Json ids = ok("add_demo_projects");
  // Stops the test on a wrong count, since the code below indexes three ids.
  ASSERT_EQ(ids.size(), 3u);
  struct Expected {
    const char* code;
    const char* name_start;
    const char* client;
    const char* start;
    const char* completion;
    const char* original;
    const char* variations;
    const char* applications;
  };
  // The rows stand in the order in which the command returns its ids, because the loop pairs
  // table[i] with ids[i]. The last column lists each application's cutoff and status in number
  // order, and later applications are at earlier stages.
  const Expected table[] = {
      {"DEMO-ST", "Sample Tower – ", "Example Developments", "2026-01-01", "2027-07-31", "28636320.80", "280036.00",
       "2026-01-31 paid,2026-02-28 certified,2026-03-31 submitted,2026-04-30 draft"},
      {"DEMO-GV", "Garden Villas – ", "Example Homes", "2026-03-01", "2027-09-30", "39285848.96", "136744.00",
       "2026-03-31 paid,2026-04-30 submitted,2026-05-31 draft"},
      {"DEMO-LH", "Logistics Hub – ", "Example Logistics", "2026-05-01", "2027-11-30", "51160776.02", "322987.00",
       "2026-05-31 submitted,2026-06-30 draft"},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    const Expected& e = table[i];
    SCOPED_TRACE(e.code);
    Json p = ok("get_project", {{"id", ids[i]}});
    EXPECT_EQ(p["code"], e.code);
    // rfind with position 0 tests for a prefix only, so the rest of the name is free to change.
    EXPECT_EQ(p["name"].get<std::string>().rfind(e.name_start, 0), 0u) << p["name"];
    EXPECT_EQ(p["client"], e.client);
    EXPECT_EQ(p["consultant"], "Example Consulting Engineers");
    EXPECT_EQ(p["contractor"], "Demo Contracting Co.");
    EXPECT_EQ(p["currency"], "SAR");
    EXPECT_EQ(p["status"], "active");
    EXPECT_EQ(p["contractType"], "remeasured");
    EXPECT_EQ(p["start"], e.start);
    EXPECT_EQ(p["completion"], e.completion);
    Json boq = ok("load_boq", {{"projectId", ids[i]}});
    EXPECT_EQ(boq["totals"]["original"], e.original);
    EXPECT_EQ(boq["totals"]["variations"], e.variations);
    // The subquery sorts before group_concat joins, so the text follows the application numbers.
    EXPECT_EQ(of("SELECT group_concat(cutoff || ' ' || status) FROM (SELECT cutoff, status FROM periods "
                  "WHERE project_id = ?P AND deleted_at IS NULL ORDER BY no)",
                  ids[i]),
              e.applications);
  }

  const int st = ids[0].get<int>();
  Json boq = ok("load_boq", {{"projectId", st}});
  std::string bills;
  // Checks the bills' order as well as their names, with Variations last.
  for (const Json& b : boq["bills"]) bills += (bills.empty() ? "" : "|") + b["name"].get<std::string>();
  EXPECT_EQ(bills, "Preliminaries|Substructure|Frame and upper floors|Masonry|Variations");
  std::string rows;
  for (const Json& item : boq["items"]) {
    std::string ref = item["ref"];
    // Picks the first three measured items and every provisional reference containing ".PS", which
    // pins quantities and rates without listing the whole bill.
    if (ref == "1.001" || ref == "1.002" || ref == "1.003" || ref.find(".PS") != std::string::npos) {
      rows += ref + " " + item["qty"].get<std::string>() + " " + item["rate"].get<std::string>() + "\n";
    }
  }
  EXPECT_EQ(rows, "1.001 1767.51 36.08\n1.002 1590.83 41.22\n1.003 1457.63 883.07\n"
                  "4.PS01 1 280000\n4.PS02 1 60000\n4.PS03 1 80000\n");
  EXPECT_EQ(boq["items"][0]["description"], "Excavation in any material to reduced levels — Preliminaries");
  // The amounts are compared as the integers held in the table, with no decimal formatting in
  // between.
  EXPECT_EQ(of("SELECT group_concat(ref || ' ' || date || ' ' || amount_c, ', ') FROM ps_instructions "
               "WHERE project_id = ?P",
               st),
            "PSI-001 2026-01-31 5000000, PSI-002 2026-02-28 6500000, PSI-003 2026-03-31 7500000");

  // The first application: submitted, certified and paid on fixed days, the
  // payment equal to the certified amount due.
  EXPECT_EQ(of("SELECT submitted_at, certified_at, paid_at FROM periods WHERE project_id = ?P AND no = 1", st),
            "2026-02-03|2026-02-20|2026-03-22");
  // get_period takes the row id, not the application number, so the id is looked up first. stoi
  // throws if the query finds no period.
  std::int32_t first = std::stoi(of("SELECT id FROM periods WHERE project_id = ?P AND no = 1", st));
  Json detail = ok("get_period", {{"periodId", first}});
  EXPECT_EQ(detail["applied"]["a"], "143615.56");
  EXPECT_EQ(detail["certified"]["a"], "139313.55");
  // This statement has no ?P and is already limited by the period id; the project argument changes
  // nothing here.
  EXPECT_EQ(of("SELECT reference, date FROM period_payments WHERE period_id = " + std::to_string(first), st),
            "TRF-0001|2026-03-22");
  // Compares two figures of the same answer, so the rule that the payment equals the certified
  // amount holds even if the demo prices change.
  EXPECT_EQ(detail["summary"]["paid"], detail["summary"]["certified"]);
  EXPECT_EQ(of("SELECT submitted_at, certified_at FROM periods WHERE project_id = ?P AND no = 2", st),
            "2026-03-03|2026-03-20");

  // The states the other records end in.
  EXPECT_EQ(of("SELECT group_concat(ref || ' ' || status) FROM variations WHERE project_id = ?P", st),
            "VO-001 approved,VO-002 approved,VO-003 approved,VO-004 draft,VO-005 pending,VO-006 pending");
  // The join yields one entry for each omitting line, so a single VO-005 also proves that there is
  // just one such line.
  EXPECT_EQ(of("SELECT group_concat(v.ref) FROM variation_items l JOIN variations v ON v.id = l.variation_id "
               "WHERE v.project_id = ?P AND l.mode = 'omit'",
               st),
            "VO-005");
  // The requests left open are 1, 6 and 11, one in every five.
  EXPECT_EQ(of("SELECT group_concat(no) FROM inspection_requests WHERE project_id = ?P AND status = 'submitted'", st),
            "IR-0001,IR-0006,IR-0011");
  // Counts only requests approved on the day they were raised; one approved on another day would
  // lower the count.
  EXPECT_EQ(of("SELECT COUNT(*) FROM inspection_requests WHERE project_id = ?P AND status = 'approved' "
               "AND approved_date = date",
               st),
            "9");
  // Equal minimum and maximum mean that each of the nine registers has exactly four rows, 36 in
  // total. A bare total could hide an uneven split.
  EXPECT_EQ(of("SELECT COUNT(DISTINCT register), MIN(n), MAX(n) FROM (SELECT register, COUNT(*) AS n "
               "FROM register_rows WHERE project_id = ?P GROUP BY register)",
               st),
            "9|4|4");
  EXPECT_EQ(of("SELECT group_concat(ref) FROM register_rows WHERE project_id = ?P AND register = 'risk'", st),
            "R-001,R-002,R-003,R-004");
  const int lh = ids[2].get<int>();
  // The certificates share their cutoff, 2026-05-31, with this project's first application.
  EXPECT_EQ(of("SELECT group_concat(s.ref || ' ' || c.cutoff || ' ' || c.status) FROM sc_certificates c "
               "JOIN subcontracts s ON s.id = c.subcontract_id WHERE s.project_id = ?P",
               lh),
            "SC-001 2026-05-31 submitted,SC-002 2026-05-31 certified,SC-003 2026-05-31 certified,"
            "SC-004 2026-05-31 certified");
  // No application of this project has got past submitted, so no payment may exist.
  EXPECT_EQ(of("SELECT COUNT(*) FROM period_payments p JOIN periods d ON d.id = p.period_id WHERE d.project_id = ?P",
               lh),
            "0");
  EXPECT_EQ(of("SELECT group_concat(ref) FROM dash_early_warnings WHERE project_id = ?P", st), "EW-001,EW-002");
  // Every later step wrote its records: sheets, expenses, positions, staff,
  // attendance days, subcontract lines and certificates, notices, rate
  // analysis lines, quoted prices and tasks.
  EXPECT_EQ(of("SELECT (SELECT COUNT(*) FROM measurement_sheets WHERE project_id = ?P), "
               "(SELECT COUNT(*) FROM expenses WHERE project_id = ?P), "
               "(SELECT COUNT(*) FROM positions WHERE project_id = ?P), "
               "(SELECT COUNT(*) FROM staff WHERE project_id = ?P), "
               "(SELECT COUNT(*) FROM attendance a JOIN staff s ON s.id = a.staff_id WHERE s.project_id = ?P), "
               "(SELECT COUNT(*) FROM subcontract_lines l JOIN subcontracts s ON s.id = l.subcontract_id "
               "WHERE s.project_id = ?P), "
               "(SELECT group_concat(c.status) FROM sc_certificates c JOIN subcontracts s ON s.id = c.subcontract_id "
               "WHERE s.project_id = ?P), "
               "(SELECT group_concat(no || ' ' || status) FROM notices WHERE project_id = ?P), "
               "(SELECT COUNT(*) FROM rate_analysis_lines l JOIN rate_analyses a ON a.id = l.analysis_id "
               "WHERE a.project_id = ?P), "
               "(SELECT COUNT(*) FROM quote_prices p JOIN quote_lines l ON l.id = p.line_id JOIN quote_packages k "
               "ON k.id = l.package_id WHERE k.project_id = ?P), "
               "(SELECT group_concat(date) FROM qs_tasks WHERE project_id = ?P)",
               st),
            "12|20|5|8|160|8|submitted,certified,certified,certified,certified,certified|"
            "N-001 draft,N-002 sent,N-003 sent,N-004 sent|12|24|"
            "2026-01-01,2026-01-10,2026-01-19,2026-01-28,2026-02-06,2026-02-15");

  // A second run is refused; once the three are deleted it runs again.
  EXPECT_EQ(error("add_demo_projects"), error_of("invalid", "The demo projects are already in this workspace."));
  // Deleting is enough to free the codes, since the check for existing demo projects passes over
  // deleted rows.
  for (const Json& id : ids) ok("delete_project", {{"id", id}});
  Json again = ok("add_demo_projects");
  // New ids show that the second run created new projects and did not revive the deleted ones.
  EXPECT_NE(id_list(again), id_list(ids));
  EXPECT_EQ(live_projects(), "DEMO-ST,DEMO-GV,DEMO-LH");
  // The early warnings are looked up under the new id, so rows left from the first run cannot
  // satisfy this.
  EXPECT_EQ(of("SELECT COUNT(*) FROM dash_early_warnings WHERE project_id = ?P", again[0].get<int>()), "2");
  // This count has no project filter: it covers the whole workspace after both runs.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM subcontractors WHERE deleted_at IS NULL"), "24");
}

TEST_F(DemoProjectsTest, RefusalsComeBeforeAnyWrite) {
  std::int32_t estimator = add_user("est", {"estimator"});
  // With no demo project present yet, the refusal below can come only from the role.
  sign_in(estimator);
  // An estimator may create projects but not these.
  EXPECT_EQ(error("add_demo_projects"), error_of("forbidden", "Only an administrator can add the demo projects."));
  EXPECT_EQ(live_projects(), "");
  // The administrator has to be back before the next part; otherwise the role refusal would hide
  // the check for existing projects.
  sign_in(admin_id);
  // One taken code out of the three is enough to refuse the whole run. Taking the middle one shows
  // that DEMO-ST is not created before the clash is found.
  create_project("DEMO-GV");
  // Counted after create_project, so that the events of the setup are not mistaken for writes of
  // the refused run.
  std::string audit = sql("SELECT COUNT(*) FROM audit_events");
  EXPECT_EQ(error("add_demo_projects"), error_of("invalid", "The demo projects are already in this workspace."));
  EXPECT_EQ(live_projects(), "DEMO-GV");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events"), audit);
}

TEST_F(DemoProjectsTest, AFailedStepTakesTheRunsProjectsAway) {
  // The trigger makes the first task insert abort, which fails the run after the project and other
  // records have been written.
  sql("CREATE TRIGGER no_tasks BEFORE INSERT ON qs_tasks BEGIN SELECT RAISE(ABORT, 'tasks are closed'); END");
  Json failed = error("add_demo_projects");
  EXPECT_EQ(failed["kind"], "database") << failed.dump();
  EXPECT_EQ(live_projects(), "");
  // The single row shows two things: the run stopped within the first project, before the others
  // were created, and the cleanup marks the project deleted while its row stays.
  EXPECT_EQ(sql("SELECT code, deleted_at IS NOT NULL FROM projects"), "DEMO-ST|1");
  sql("DROP TRIGGER no_tasks");
  // The run succeeds with the deleted DEMO-ST row still in the table, so a failed run does not
  // block the next one.
  EXPECT_EQ(ok("add_demo_projects").size(), 3u);
}

// Every report of the demo projects (its Arabic edition too, where it has one)
// set in a portrait page with margins of 15 and 40 mm: no figure or date of
// any table takes more than one line.
TEST_F(DemoProjectsTest, EveryReportKeepsItsFiguresAndDatesWholeInAPortraitPage) {
  const Json ids = ok("add_demo_projects");
  auto conn = workspace_connection(state);
  // The connection is dereferenced twice below, so a failure has to end the test here.
  ASSERT_TRUE(conn);
  auto session = load_session(**conn, admin_id);
  ASSERT_TRUE(session);
  // Counts the tables looked at, for the check at the end.
  std::size_t tables = 0;
  for (const Json& id : ids) {
    const int project = id.get<int>();
    // The highest id stands for the latest application; it is used only by reports that ask for a
    // period.
    const std::string period = of("SELECT max(id) FROM periods WHERE project_id = ?P", project);
    for (const ReportDef& def : report_catalogue()) {
      for (const char* lang : {"en", "ar"}) {
        // Reports without an Arabic edition are skipped, not counted as failures.
        if (std::string_view(lang) == "ar" && !def.arabic) continue;
        ReportParams params{.lang = lang};
        if (def.period) params.period_id = std::stoi(period);
        auto doc = build_report_data(**conn, *session, project, def.key, params);
        ASSERT_TRUE(doc) << def.key << ": " << doc.error().message;
        // The wider margin leaves less room for the columns, so it is the harder case for keeping
        // a figure on one line.
        for (const int margin : {15, 40}) {
          const std::string what = fmt::format("{} {} {} mm, project {}", def.key, lang, margin, project);
          auto laid = report_table_layouts(*doc, PageSetup{.orientation = "portrait", .margin_mm = margin});
          ASSERT_TRUE(laid) << what << ": " << laid.error();
          // Layouts exist for tables only, so t advances on tables and not on the other blocks.
          // Using the block index instead would pair a table with another table's layout.
          std::size_t t = 0;
          for (const ReportBlock& block : doc->blocks) {
            const auto* table = std::get_if<ReportTable>(&block);
            if (!table) continue;
            // Guards the index below against a layout list shorter than the tables in the report.
            ASSERT_LT(t, laid->size()) << what;
            const TableLayout& layout = (*laid)[t++];
            // Checking begins at row 1, so a wrap in row 0 is not held against the layout.
            for (std::size_t r = 1; r < layout.lines.size(); ++r) {
              for (std::size_t c = 0; c < table->columns.size(); ++c) {
                // Running text may wrap; figures and dates may not.
                if (table->columns[c].kind == ReportColKind::Text) continue;
                // Continues after a failure, so one run names every cell that wraps. t has already
                // been advanced, so the table number in the message counts from 1.
                EXPECT_LE(layout.lines[r][c], 1) << what << ": table " << t << " row " << r << " column "
                                                 << table->columns[c].label;
              }
            }
          }
          tables += t;
        }
      }
    }
  }
  // Without this the test would pass if the reports held no tables. A table counts once per
  // margin, language and project, so one in a report with both languages adds 2 x 2 x 3 = 12.
  EXPECT_GT(tables, 100u);
}

}  // namespace
}  // namespace kv::testing
