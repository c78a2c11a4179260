// The report export through the dispatcher: the job's steps, the exports log,
// its failures in their words, cancelling, the Arabic edition, and the report
// workbook as an independent reader (openpyxl) sees it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>

#include "jobs/job_runner.hpp"
#include "support/hang_guard.hpp"
#include "support/period_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_files.hpp"

namespace kv::testing {
namespace {

// Each job's events as "status progress message error".
class ExportEvents {
 public:
  // Called for each event before it is recorded, on the thread that emits it. No lock protects it,
  // so set it before starting a job.
  std::function<void(const Json&)> hook;
  void add(const Json& e) {
    // Runs before the mutex is taken, so a hook that causes another event does not block on a lock
    // its own thread holds.
    if (hook) hook(e);
    // Message and error may be null, which is written as "-" to keep four fields in each line.
    auto text = [](const Json& v) { return v.is_null() ? std::string("-") : v.get<std::string>(); };
    std::lock_guard lock(mutex_);
    auto& lines = jobs_[e["jobId"].get<std::string>()];
    lines.push_back(fmt::format("{} {} {} {}", e["status"].get<std::string>(), e["progress"].get<int>(),
                                text(e["message"]), text(e["error"])));
    changed_.notify_all();
  }
  // Blocks until the job's newest line is no longer "running", then returns a copy of its lines.
  // Running out of time is recorded as a failure, and whatever lines have arrived are still
  // returned.
  std::vector<std::string> wait_final(const std::string& id) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, test::kHangGuard, [&] {
      // An id may be waited for before its first event, hence the lookup. Once an entry exists it
      // holds a line, because add() creates and fills it under one lock, so back() is valid.
      auto it = jobs_.find(id);
      return it != jobs_.end() && !it->second.back().starts_with("running");
    }));
    return jobs_[id];
  }
  std::string final_line(const std::string& id) { return wait_final(id).back(); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::vector<std::string>> jobs_;
};

class ReportExportTest : public PeriodTest {
 protected:
  void SetUp() override {
    // The callback holds its own shared pointer, so the recorder outlives this fixture's member if
    // an event arrives late. It is installed before the base set-up so that no event is missed.
    state.emit_event = [events = events](const std::string&, const Json& payload) { events->add(payload); };
    PeriodTest::SetUp();
    project = add_valued_project();
    bill = add_bill(project, "1");
    // Quantities and rates are scaled by 10,000: 1.25 × 100 = 125.00 and 2 × 50.50 = 101.00, so
    // the bill comes to 226.00. The heading row carries no amount of its own.
    const std::int32_t head = add_item(project, bill, {.ref = "1", .sort = 1, .summary = true});
    add_item(project, bill, {.ref = "1.1", .qty_s = 12500, .rate_s = 1000000, .parent = head, .sort = 2});
    add_item(project, bill, {.ref = "1.2", .qty_s = 20000, .rate_s = 505000, .parent = head, .sort = 3});
  }

  Json args(const std::string& key, const std::string& format, const std::filesystem::path& path,
            const Json& params = Json::object()) {
    return {{"projectId", project}, {"key", key}, {"params", params}, {"format", format}, {"path", path.string()}};
  }
  // Returns the job's id, not its outcome; a test has to wait on the events before it looks at the
  // file or the log.
  std::string start(const std::string& key, const std::string& format, const std::filesystem::path& path,
                    const Json& params = Json::object()) {
    return ok("start_report_export", args(key, format, path, params)).get<std::string>();
  }
  // One line per logged export, oldest first, so an empty text means that nothing was logged.
  std::string exports() { return sql("SELECT type, file FROM exports ORDER BY id"); }

  std::shared_ptr<ExportEvents> events = std::make_shared<ExportEvents>();
  test::TempDir dir;
  std::int32_t project = 0, bill = 0;
};

TEST_F(ReportExportTest, PdfExportReportsItsStepsAndIsLogged) {
  const auto path = dir / "boq.pdf";
  const std::string id = start("boq", "pdf", path);
  // 26 characters is the length of a ULID in text form.
  EXPECT_EQ(id.size(), 26u);
  // The whole list is compared, so an extra, missing or reordered step fails the test as well.
  EXPECT_EQ(events->wait_final(id), (std::vector<std::string>{"running 0 Started -", "running 10 Preparing the report -",
                                                              "running 95 Saved -", "done 100 - -"}));
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(test::file_text(path).substr(0, 5), "%PDF-");
  EXPECT_EQ(exports(), "report:boq|" + path.string());
  // The jobs row is written by the job rows' own writer: once it has written
  // what it was handed, the row is the job's end.
  ASSERT_TRUE(state.workspace_snapshot()->jobs->rows->flush(test::kHangGuard));
  EXPECT_EQ(sql(fmt::format("SELECT kind, status, progress FROM jobs WHERE uuid = '{}'", id)), "report-export|done|100");
}

TEST_F(ReportExportTest, FailuresInTheirWords) {
  // Refused by the command itself: no job at all.
  EXPECT_EQ(error("start_report_export", args("Boq", "pdf", dir / "a.pdf")), error_of("invalid", "Unknown report."));
  // The path is checked by the command as well, so a relative one is refused before a job exists.
  EXPECT_EQ(error("start_report_export", args("boq", "pdf", "relative.pdf")),
            error_of("invalid", "Choose a full path for the file."));
  EXPECT_EQ(sql("SELECT count(*) FROM jobs"), "0");

  // The format is judged inside the job, unlike the key and path: the command still returns an id
  // and the failure arrives as an event. "PDF" in capitals is refused too.
  for (const char* format : {"PDF", "docx", ""}) {
    EXPECT_EQ(events->final_line(start("boq", format, dir / "x.out")), "failed 0 - Export as PDF or Excel.") << format;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "x.out"));

  // Missing folders are not created; the system's own reason ends the message.
  const auto missing = dir / "no" / "such" / "folder" / "r.pdf";
  EXPECT_EQ(events->final_line(start("boq", "pdf", missing)),
            "failed 0 - Could not write the PDF: No such file or directory");
  EXPECT_TRUE(events->final_line(start("boq", "xlsx", dir / "no" / "r.xlsx"))
                  .starts_with("failed 0 - Could not write the workbook: "));

  Json setup = ok("get_page_setup");
  // No such file is ever created, yet the error speaks of the image type, so the type is checked
  // before the file is read.
  setup["logo"] = (dir / "logo.bmp").string();
  ok("save_page_setup", {{"setup", setup}});
  EXPECT_EQ(events->final_line(start("boq", "pdf", dir / "l.pdf")),
            "failed 0 - Could not lay out the PDF: The logo must be a PNG, JPG, GIF or SVG image.");
  EXPECT_FALSE(std::filesystem::exists(dir / "l.pdf"));
  EXPECT_EQ(events->final_line(start("boq", "xlsx", dir / "l.xlsx")), "done 100 - -");  // no page setup there
  // Just the one successful export is logged; none of the failed ones left a row.
  EXPECT_EQ(exports(), "report:boq|" + (dir / "l.xlsx").string());

  // A failed write leaves the file it would have replaced as it was.
  test::write_file(dir / "keep.pdf", "old");
  // A permitted image type this time, so the export gets as far as reading the logo and fails
  // there.
  setup["logo"] = (dir / "gone.png").string();
  ok("save_page_setup", {{"setup", setup}});
  EXPECT_TRUE(events->final_line(start("boq", "pdf", dir / "keep.pdf"))
                  .starts_with("failed 0 - Could not lay out the PDF: Cannot read the logo: "));
  EXPECT_EQ(test::file_text(dir / "keep.pdf"), "old");
}

TEST_F(ReportExportTest, CancelledAtOnceWritesNothing) {
  // The hook cancels from within the "Started" event, so the request is in place before the job
  // goes on to its next step. It has to be set before start(), as the job may emit at once.
  events->hook = [this](const Json& e) {
    if (e["message"] == "Started") cancel_job(state, e["jobId"].get<std::string>());
  };
  const std::string id = start("boq", "pdf", dir / "c.pdf");
  // Progress is still 0, which shows the job stopped before it prepared the report.
  EXPECT_EQ(events->final_line(id), "cancelled 0 - -");
  EXPECT_FALSE(std::filesystem::exists(dir / "c.pdf"));
  EXPECT_EQ(exports(), "");
}

TEST_F(ReportExportTest, ArabicEditionWhereTheReportHasOne) {
  const std::int32_t ipa = started(project, "2025-01-31");
  const auto path = dir / "ipc.pdf";
  EXPECT_EQ(events->final_line(start("ipc", "pdf", path, {{"lang", "ar"}, {"periodId", ipa}})), "done 100 - -");
  std::string text;
  {
    // The trailing "-" sends the text to standard output. popen succeeds even if the shell cannot
    // find pdftotext; the text is then empty and the searches below fail.
    FILE* pipe = popen(("pdftotext '" + path.string() + "' -").c_str(), "r");
    ASSERT_TRUE(pipe);
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, got);
    pclose(pipe);
  }
  EXPECT_NE(text.find("شهادة الدفع المرحلية"), std::string::npos) << text;
  EXPECT_NE(text.find("No. 1"), std::string::npos) << text;
}

// A BOQ item of a 6,000-character description, exported through the job in
// the default and a portrait page setup: every word of it is in the PDF once.
TEST_F(ReportExportTest, ALongDescriptionIsWholeInTheBoqPdf) {
  // Builds "w1 w2 w3 ..." until at least 6,000 characters are reached, which takes 1,185 words.
  // Since each word has its own number, a failure names the exact word that was lost or repeated.
  std::string description;
  int words = 0;
  while (description.size() < 6000) description += (words ? " w" : "w") + std::to_string(++words);
  add_item(project, bill, {.ref = "1.3", .qty_s = 10000, .rate_s = 10000, .sort = 4, .description = description});
  for (const char* orientation : {"auto", "portrait"}) {
    // The current setup is read and saved back with one member changed, so the other settings stay
    // as they were.
    Json setup = ok("get_page_setup");
    setup["orientation"] = orientation;
    ok("save_page_setup", {{"setup", setup}});
    const auto path = dir / (std::string(orientation) + ".pdf");
    ASSERT_EQ(events->final_line(start("boq", "pdf", path)), "done 100 - -") << orientation;
    std::string text;
    {
      // -raw gives the text in the order of the page's content stream instead of a rebuilt layout.
      FILE* pipe = popen(("pdftotext -raw '" + path.string() + "' -").c_str(), "r");
      ASSERT_TRUE(pipe);
      char buffer[4096];
      while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, got);
      pclose(pipe);
    }
    // One slot more than there are words, so that a word's number is its index; slot 0 stays
    // unused.
    std::vector<int> seen(std::size_t(words) + 1, 0);
    for (std::size_t at = text.find('w'); at != std::string::npos; at = text.find('w', at + 1)) {
      // A "w" from other text on the page has no digit after it and is skipped. The cast is needed
      // because isdigit is undefined for negative values, which the bytes of non-ASCII text can
      // have.
      if (at + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[at + 1]))) {
        // Reads digits up to the first other character, so a word split in two, such as w11 and
        // 85, would count as w11 and leave w1185 missing.
        const int n = std::stoi(text.substr(at + 1));
        if (n >= 1 && n <= words) ++seen[std::size_t(n)];
      }
    }
    // A count of 0 is a lost word, 2 a repeated one, for example at a page break.
    for (int n = 1; n <= words; ++n) EXPECT_EQ(seen[std::size_t(n)], 1) << orientation << ": w" << n;
  }
}

// Prints the active sheet's name, its non-empty cells and the bold ones as JSON. The workbook is
// loaded without data_only, so a formula arrives as its text and not as a result.
constexpr const char* kDump = R"PY(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.active
cells = {c.coordinate: c.value for row in ws.iter_rows() for c in row if c.value is not None}
bold = sorted(c.coordinate for row in ws.iter_rows() for c in row if c.value is not None and c.font.b)
print(json.dumps({"sheet": ws.title, "cells": cells, "bold": bold}))
)PY";

TEST_F(ReportExportTest, WorkbookWritesSumsOnlyWhereTheyAgree) {
  const auto summary = dir / "summary.xlsx";
  EXPECT_EQ(events->final_line(start("boq_summary", "xlsx", summary)), "done 100 - -");
  Json s = Json::parse(test::run_python(dir.path(), kDump, {summary.string()}));
  EXPECT_EQ(s["sheet"], "BOQ summary by bill");
  EXPECT_EQ(s["cells"]["A1"], "BOQ summary by bill — P1 — Project P1");
  EXPECT_TRUE(s["cells"]["A3"].get<std::string>().ends_with("  SAR"));  // the date, two blanks, the currency
  EXPECT_EQ(s["cells"]["A5"], "Bill");
  EXPECT_EQ(s["cells"]["A6"], "1");     // a text column's number stays text
  // The three rows of the bill, heading included.
  EXPECT_EQ(s["cells"]["C6"], 3);
  EXPECT_EQ(s["cells"]["D6"], 226);
  EXPECT_EQ(s["cells"]["A7"], "Total");
  // The bill's 226 is also what the column adds up to, so the total can be written as a live
  // formula.
  EXPECT_EQ(s["cells"]["D7"], "=SUM(D6:D6)");
  EXPECT_EQ(s["cells"]["A9"], "Original contract");  // after one empty row
  // Unlike the table's amounts, this figure is text, with its two decimals.
  EXPECT_EQ(s["cells"]["B9"], "226.00");

  // The bill's total counts leaf items only, so it differs from its column: a plain number.
  const auto boq = dir / "boq.xlsx";
  EXPECT_EQ(events->final_line(start("boq", "xlsx", boq)), "done 100 - -");
  Json b = Json::parse(test::run_python(dir.path(), kDump, {boq.string()}));
  EXPECT_EQ(b["cells"]["A5"], "Bill 1 — Bill 1");
  EXPECT_EQ(b["cells"]["A6"], "Item");
  // Row 7 is the heading item, so row 8 is item 1.1 with its quantity unscaled from 12500.
  EXPECT_EQ(b["cells"]["D8"], 1.25);
  EXPECT_EQ(b["cells"]["A10"], "Total");
  EXPECT_EQ(b["cells"]["F10"], 226);
  EXPECT_NE(std::find(b["bold"].begin(), b["bold"].end(), "A5"), b["bold"].end());
}

// One small project exported family by family, each PDF read back with pdftotext.
TEST_F(ReportExportTest, EveryFamilyExportsItsFigures) {
  // Replaces the fixture's project, so that args() and start() now export this one.
  project = add_valued_project("P2");
  const std::int32_t works = add_bill(project, "1", 1), extras = add_bill(project, "2", 2);
  // 100 × 50.00 = 5,000.00 here and 7 × 1.00 = 7.00 below, a contract of 5,007.00. With 10 %
  // overheads that gives the tender's 5,507.70.
  const std::int32_t i1 = add_item(project, works, {.ref = "1.1", .qty_s = 1000000, .rate_s = 500000, .sort = 1});
  const std::int32_t i2 = add_item(project, extras, {.ref = "2.1", .qty_s = 70000, .rate_s = 10000, .sort = 2});
  sql(fmt::format("UPDATE boq_items SET budget_c = 100000 WHERE id = {}", i1));
  const std::int32_t ipc = started(project, "2025-01-31");
  // Submitted quantities go in before the submit step and approved ones before certifying. The
  // approved 20 × 50.00 + 3 × 1.00 make the 1,003.00 that the item valuation shows.
  quantities(ipc, Json::array({edit(i1, "sub", "qty", "20"), edit(i2, "sub", "qty", "3")}));
  transition(ipc, "submit", "2025-02-01");
  quantities(ipc, Json::array({edit(i1, "appr", "qty", "20"), edit(i2, "appr", "qty", "3")}));
  transition(ipc, "certify", "2025-02-10");
  // The item is held as text so that NULL can go into the statement unquoted. The approved 800.00
  // and 202.00 make 1,002.00; the rejected 99.00 must stay out.
  for (const auto& [item, cents, status] : {std::tuple{std::to_string(i1), 80000, "approved"},
                                            std::tuple{std::string("NULL"), 20200, "approved"},
                                            std::tuple{std::to_string(i1), 9900, "rejected"}}) {
    sql(fmt::format("INSERT INTO expenses (uuid, project_id, item_id, cost_category, date, actual_c, status, "
                    "created_at, updated_at) VALUES ('{}', {}, {}, 'other', '2025-03-01', {}, '{}', 'now', 'now')",
                    new_ulid(), project, item, cents, status));
  }
  // Reads the project's version just before each command, so every save carries the one its
  // predecessor left. The arguments are taken by value, so the caller's object is not changed.
  auto with_version = [&](const char* name, Json args) {
    args["version"] = version(project);
    return ok(name, args);
  };
  with_version("save_tender", {{"projectId", project}, {"overheadsPct", "10"}, {"riskPct", "0"}, {"profitPct", "0"}, {"notes", ""}});
  with_version("save_register_row", {{"projectId", project}, {"register", "dayworks"},
                                     {"row", {{"ref", ""}, {"status", "Certified"},
                                              {"values", {{"labour", "1000.55"}, {"plant", "100"}}}}}});
  Json header = {{"id", nullptr}, {"ref", "VO-001"}, {"title", "Extra drainage"}, {"reason", ""},
                 {"date", "2025-01-10"}, {"integration", "separate"}, {"billId", nullptr}};
  // The new variation's id is needed by the line and the transition that follow.
  const auto vo = with_version("save_variation", {{"projectId", project}, {"header", header}}).get<std::int32_t>();
  with_version("save_vo_line", {{"variationId", vo},
                                {"line", {{"id", nullptr}, {"boqItemId", nullptr}, {"description", "Pipe"},
                                          {"unit", "m"}, {"qty", "1"}, {"rate", "1225"}, {"mode", "add"}}}});
  // Submitted but not approved, so its 1,225.00 appears in the variation register and not in the
  // final account's 2,103.55.
  with_version("transition_vo", {{"id", vo}, {"action", "submit"}, {"on", nullptr}});
  with_version("save_ir", {{"projectId", project},
                           {"ir", {{"no", "IR-001"}, {"itemId", i1}, {"location", "Block A"}, {"qty", "1250.5"},
                                   {"status", "submitted"}, {"date", "2025-03-05"}, {"approvedDate", nullptr},
                                   {"remarks", ""}}}});

  struct Case {
    const char* key;
    Json params;
    std::vector<std::string> parts;
  };
  // The final account joins several of the inputs: 1,003.00 certified less the 5,007.00 contract
  // is -4,004.00, and 1,003.00 plus the 1,100.55 of dayworks is 2,103.55. The cvr's 20 % is 20 of
  // 100 units.
  const Case cases[] = {
      {"reg_dayworks", Json::object(), {"Dayworks register", "1,100.55"}},
      {"tender", Json::object(), {"Tender adjudication", "5,507.70"}},
      {"cvr", {{"cutoff", "2025-03-31"}}, {"Cost value reconciliation", "4,000.00", "20 %"}},
      {"final_account", Json::object(), {"Final account statement", "-4,004.00", "2,103.55"}},
      {"ipc_items", {{"periodId", ipc}}, {"item valuation", "1,003.00"}},
      {"vo_register", Json::object(), {"Variation register", "1,225.00"}},
      {"irs", Json::object(), {"Inspection request log", "1,250.5"}},
      {"expenses", Json::object(), {"Expenses (actual cost)", "1,002.00"}},
  };
  for (const Case& c : cases) {
    const auto path = dir / (std::string(c.key) + ".pdf");
    // Stops at the first report that fails, since there would be no file to read back.
    ASSERT_EQ(events->final_line(start(c.key, "pdf", path, c.params)), "done 100 - -") << c.key;
    std::string text;
    FILE* pipe = popen(("pdftotext -raw '" + path.string() + "' -").c_str(), "r");
    ASSERT_TRUE(pipe);
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, got);
    pclose(pipe);
    for (const std::string& part : c.parts) EXPECT_NE(text.find(part), std::string::npos) << c.key << ": " << part;
    // The key is a plain pointer, so it is wrapped in a string_view to compare characters and not
    // addresses.
    if (std::string_view(c.key) == "expenses") {
      EXPECT_EQ(text.find("99.00"), std::string::npos);  // the rejected expense
    }
  }
}

}  // namespace
}  // namespace kv::testing
