// A project built from its contract, BOQ and schedule by the documents job:
// dates, terms and particulars from the contract, the BOQ and schedule
// imported and mapped, the reconciliation report, and what a refused, failed
// or cancelled run leaves behind.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "jobs/job_runner.hpp"
#include "support/job_events.hpp"
#include "support/project_fixture.hpp"
#include "support/workbook_files.hpp"

namespace kv::testing {
namespace {

// One WBS branch "Substructure" with one activity costing 1000 in March 2025.
constexpr std::string_view kXer =
    "ERMHDR\t19.12\n"
    "%T\tPROJECT\n%F\tproj_id\tproj_short_name\tlast_recalc_date\n%R\t1\tTower\t2025-03-01 00:00\n"
    "%T\tCALENDAR\n%F\tclndr_id\tday_hr_cnt\n%R\tC1\t8\n"
    "%T\tPROJWBS\n%F\twbs_id\tparent_wbs_id\twbs_short_name\twbs_name\tseq_num\n"
    "%R\tW0\t\tT\tTower\t1\n%R\tW1\tW0\t1\tSubstructure\t1\n"
    "%T\tTASK\n%F\ttask_id\twbs_id\tclndr_id\ttask_code\ttask_name\ttask_type\tstatus_code\ttarget_start_date\t"
    "target_end_date\n"
    "%R\tT1\tW1\tC1\tA100\tExcavate\tTT_Task\tTK_NotStart\t2025-02-20 08:00\t2026-09-10 17:00\n"
    "%T\tTASKRSRC\n%F\ttask_id\ttarget_cost\ttarget_start_date\ttarget_end_date\n"
    "%R\tT1\t1000\t2025-03-01\t2025-03-31\n"
    "%E\n";

class ProjectFromDocuments : public ProjectTest {
 protected:
  void SetUp() override {
    state.emit_event = [events = events](const std::string&, const Json& payload) { events->add(payload); };
    ProjectTest::SetUp();
  }

  std::string contract(const std::vector<std::vector<std::string>>& pages) {
    const fs::path path = file("contract.pdf");
    test::write_text_pdf(path, pages);
    return path.string();
  }

  std::string boq(const std::string& item_line) {
    const fs::path path = file("boq.pdf");
    test::write_text_pdf(path, {{"Bill No. 1 - Substructure", item_line}});
    return path.string();
  }

  std::string xer(std::string_view text = kXer) {
    const fs::path path = file("programme.xer");
    write_text(path, text);
    return path.string();
  }

  Json input(const std::string& code, const Json& documents) {
    Json in = {{"epsNodeId", root_node()}, {"code", code},      {"name", code + " tower"}, {"client", "Client Co"},
               {"currency", "SAR"},        {"contractType", "remeasured"}};
    for (const auto& [key, value] : documents.items()) in[key] = value;
    return in;
  }

  // Runs the job to its end: "done", "cancelled" or "failed: message".
  std::string run(const Json& in) {
    job = ok("start_project_from_documents", {{"input", in}}).get<std::string>();
    return events->wait_final(job);
  }

  std::string project_of(const std::string& code) {
    return sql(fmt::format("SELECT id FROM projects WHERE code = '{}' AND deleted_at IS NULL", code));
  }

  Json report(const std::string& project_id) {
    const Json stored = ok("latest_import_report", {{"projectId", std::stoi(project_id)}});
    EXPECT_EQ(stored["kind"], "documents");
    return Json::parse(stored["json"].get<std::string>());
  }

  std::vector<std::string> finding_texts(const Json& r) {
    std::vector<std::string> out;
    for (const Json& f : r["findings"]) out.push_back(f["text"]);
    return out;
  }

  std::shared_ptr<JobEvents> events = std::make_shared<JobEvents>();
  std::string job;
};

const std::vector<std::vector<std::string>> kContract = {
    {"Commencement Date: 1 March 2025", "Time for Completion: 18 months", "Retention money: 10 %"},
    {"Accepted Contract Amount: USD 5,000.00"},
};

TEST_F(ProjectFromDocuments, BuildsTheProjectAndReconcilesTheDocuments) {
  ASSERT_EQ(run(input("DOC1", {{"contract", contract(kContract)},
                               {"boq", boq("1.1 Excavation in trenches m3 10 499.80 4998.00")},
                               {"xer", xer()}})),
            "done");
  const std::vector<int> percents = events->percents(job);
  EXPECT_EQ(std::vector<int>(percents.begin(), percents.begin() + 6), (std::vector<int>{0, 5, 15, 20, 35, 50}));
  EXPECT_EQ(std::vector<int>(percents.end() - 3, percents.end()), (std::vector<int>{90, 99, 100}));
  // The schedule step: reading 50–70, the cost loading and the activities 73–80, the commit 83.
  const auto at50 = std::find(percents.begin(), percents.end(), 50);
  const auto at90 = std::find(percents.begin(), percents.end(), 90);
  EXPECT_EQ(std::vector<int>(at50, at90), (std::vector<int>{50, 70, 73, 73, 83}));

  const std::string id = project_of("DOC1");
  ASSERT_FALSE(id.empty());
  const Json project = ok("get_project", {{"id", std::stoi(id)}});
  EXPECT_EQ(project["start"], "2025-03-01");
  EXPECT_EQ(project["completion"], "2026-08-23");
  EXPECT_EQ(ok("get_terms", {{"projectId", std::stoi(id)}})["retentionPct"], "10");
  EXPECT_EQ(sql("SELECT key, value, source_page, length(uuid) FROM contract_data WHERE project_id = " + id +
                " ORDER BY id"),
            "retention_pct|10|1|26\ntime_for_completion|540|1|26\ncommencement|2025-03-01|1|26\n"
            "contract_sum|5000.00|2|26");

  const Json r = report(id);
  EXPECT_EQ(r["items"], 1);
  EXPECT_EQ(r["activities"], 1);
  EXPECT_EQ(finding_texts(r), (std::vector<std::string>{
                                  "The contract price 5,000.00 (page 2) differs from the BOQ total 4,998.00 by 2.00.",
                                  "The schedule starts on 2025-02-20 before the commencement date 2025-03-01.",
                                  "The schedule finishes on 2026-09-10, after the contract completion date 2026-08-23.",
                              }));
  EXPECT_EQ(r["reconciliation"], Json::parse(R"([{"bill":"1 Substructure","boq":"4998.00","schedule":"1000.00",)"
                                             R"("summary":"4998.00"}])"));
  std::string applied;
  for (const Json& p : r["particulars"]) applied += p["label"].get<std::string>() + "=" + (p["applied"] ? "y " : "n ");
  EXPECT_EQ(applied, "Retention=y Time for completion=y Commencement date=y Contract price=n ");
  EXPECT_EQ(sql("SELECT count(*) FROM time_distribution WHERE project_id = " + id + " AND source = 'schedule'"),
            "1");
}

TEST_F(ProjectFromDocuments, RefusalsAndFailuresLeaveNothingBehind) {
  create_project("TAKEN");
  const std::string before = sql("SELECT count(*) FROM projects");
  EXPECT_EQ(run(input("NEW", Json::object())), "failed: Choose at least one document.");
  EXPECT_EQ(run(input("TAKEN", {{"contract", contract(kContract)}})),
            "failed: Another project already uses this code.");
  EXPECT_EQ(run(input("NEW", {{"contract", file("missing.pdf").string()}})).substr(0, 30),
            "failed: Cannot read the file: ");
  EXPECT_EQ(sql("SELECT count(*) FROM projects"), before);

  // A schedule that does not read fails the run after the project was made: it is taken away again.
  EXPECT_EQ(run(input("NEW", {{"contract", contract(kContract)}, {"xer", xer("not a schedule")}})),
            "failed: This is not a schedule (XER) file.");
  EXPECT_EQ(project_of("NEW"), "");
  EXPECT_EQ(sql("SELECT action FROM audit_events WHERE entity = 'project' ORDER BY id DESC LIMIT 1"), "delete");
  EXPECT_EQ(run(input("NEW", {{"contract", contract(kContract)}})), "done");

  sign_in(add_user("viewer", {"admin"}, "viewer"));
  EXPECT_EQ(error("start_project_from_documents", {{"input", input("V", {{"contract", "x.pdf"}})}})["message"],
            "This edition is read-only.");
}

TEST_F(ProjectFromDocuments, AScannedContractGoesOnWithItsFinding) {
  // Pages without a text layer: nothing is recognised, the BOQ still comes in.
  ASSERT_EQ(run(input("SCAN", {{"contract", contract({{}, {}})},
                               {"boq", boq("1.1 Excavation in trenches m3 10 499.80 4998.00")}})),
            "done");
  const std::string id = project_of("SCAN");
  ASSERT_FALSE(id.empty());
  const Json r = report(id);
  EXPECT_EQ(r["items"], 1);
  EXPECT_EQ(finding_texts(r), std::vector<std::string>{"No contract particulars were recognised in the contract."});
}

TEST_F(ProjectFromDocuments, TermsThatDoNotSaveAreReportedAndNoneApplied) {
  ASSERT_EQ(run(input("DOC2", {{"contract", contract({{"Retention money: 150 %", "Defects liability period 1 year"}})}})),
            "done");
  const std::string id = project_of("DOC2");
  const Json r = report(id);
  ASSERT_EQ(r["findings"].size(), 1u);
  EXPECT_TRUE(r["findings"][0]["text"].get<std::string>().starts_with("The contract terms could not all be applied: "));
  for (const Json& p : r["particulars"]) EXPECT_FALSE(p["applied"].get<bool>()) << p.dump();
  EXPECT_EQ(sql("SELECT group_concat(key || '=' || value) FROM contract_data WHERE project_id = " + id),
            "retention_pct=150,dlp=365");
  EXPECT_EQ(r["reconciliation"], Json::array());
}

TEST_F(ProjectFromDocuments, BillTotalsAgainstTheDocumentAndBillsWithoutBranches) {
  struct Row {
    std::string line;
    std::vector<std::string> bill_findings;
  };
  const std::vector<Row> rows = {
      {"1.1 Excavation m3 10 100.00 1001.00", {}},
      {"1.1 Excavation m3 10 100.00 1001.01",
       {"The bill total 1000.00 differs from the amounts in the document (1001.01)."}},
  };
  int n = 0;
  for (const Row& row : rows) {
    const std::string code = "B" + std::to_string(++n);
    ASSERT_EQ(run(input(code, {{"boq", boq(row.line)}})), "done") << row.line;
    std::vector<std::string> bill_findings;
    const Json r = report(project_of(code));
    for (const Json& f : r["findings"]) {
      if (f["area"].get<std::string>() == "1 Substructure") bill_findings.push_back(f["text"]);
    }
    EXPECT_EQ(bill_findings, row.bill_findings) << row.line;
  }
  std::string other(kXer);
  other.replace(other.find("Substructure"), 12, "Landscaping");
  ASSERT_EQ(run(input("B3", {{"boq", boq("1.1 Excavation m3 10 100.00 1000.00")}, {"xer", xer(other)}})), "done");
  const Json r = report(project_of("B3"));
  EXPECT_EQ(finding_texts(r), std::vector<std::string>{"No WBS branch matched a bill by name."});
  EXPECT_EQ(r["reconciliation"][0]["schedule"], Json(nullptr));
}

// The BOQ comes in as the BOQ import takes it at first: a sheet in which no
// quantity was found is left out (its finding still reported), and a contract
// whose limit of retention stands before its retention gives the retention.
TEST_F(ProjectFromDocuments, TheBoqAsTickedAndTheRetentionNotItsLimit) {
  const std::vector<test::TestCell> head = {"Item", "Description", "Unit", "Qty", "Rate", "Amount"};
  const fs::path book = file("boq.xlsx");
  test::write_xlsx(book, {{"Earthworks", {head, {"1.1", "Excavation", "m3", 10.0, 100.0, 1000.0}}},
                          {"Notes", {head, {"2.1", "Read the drawings", "item", {}, {}, {}}}}});
  ASSERT_EQ(run(input("TICK", {{"contract", contract({{"The Limit of Retention shall be 5 %",
                                                        "Retention money shall be 10 %"}})},
                               {"boq", book.string()}})),
            "done");
  const std::string id = project_of("TICK");
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(sql("SELECT group_concat(name) FROM bills WHERE deleted_at IS NULL AND project_id = " + id), "Earthworks");
  EXPECT_EQ(sql("SELECT group_concat(ref) FROM boq_items WHERE deleted_at IS NULL AND project_id = " + id), "1.1");
  const Json r = report(id);
  EXPECT_EQ(r["items"], 1);
  const std::vector<std::string> texts = finding_texts(r);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "No quantities were found in sheet Notes: check the column headers."),
            texts.end());
  const Json terms = ok("get_terms", {{"projectId", std::stoi(id)}});
  EXPECT_EQ(terms["retentionPct"], "10");
  EXPECT_EQ(terms["retentionLimitPct"], "5");
}

TEST_F(ProjectFromDocuments, ACancelledRunTakesItsProjectAway) {
  for (const std::string moment : {"Reading the contract", "Importing the BOQ", "Reconciling"}) {
    events->hook = [&, moment](const Json& e) {
      if (e["message"] == moment) cancel_job(state, e["jobId"].get<std::string>());
    };
    EXPECT_EQ(run(input("C1", {{"contract", contract(kContract)}, {"boq", boq("1.1 Wall m2 1 2.00 2.00")}})),
              "cancelled")
        << moment;
    EXPECT_EQ(project_of("C1"), "") << moment;
  }
}

}  // namespace
}  // namespace kv::testing
