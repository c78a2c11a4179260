// The export self-check: the job's progress through the dispatcher, its
// cancellation between writing and checking, and the checks on damaged files.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

#include "commands/boq/workbook_family.hpp"
#include "import/workbook_check.hpp"
#include "jobs/job_runner.hpp"
#include "support/command_fixture.hpp"
#include "support/hang_guard.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_files.hpp"

namespace kv::testing {
namespace {

// The job events as "status progress message error".
class Events {
 public:
  // Null messages and errors are written as "-", so each event is one line of four parts. The lock
  // is needed because the test thread waits while the job reports.
  void add(const Json& e) {
    auto text = [](const Json& v) { return v.is_null() ? std::string("-") : v.get<std::string>(); };
    std::lock_guard lock(mutex_);
    lines_.push_back(fmt::format("{} {} {} {}", e["status"].get<std::string>(), e["progress"].get<int>(),
                                 text(e["message"]), text(e["error"])));
    // Any status other than running ends the wait, so a failed or cancelled job is seen at once
    // and does not run into the time limit.
    if (e["status"] != "running") done_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> wait_final() {
    std::unique_lock lock(mutex_);
    // The predicate also covers a job that finished before the wait began. On a timeout the check
    // fails but the lines so far are still returned, which shows how far the job got.
    EXPECT_TRUE(changed_.wait_for(lock, test::kHangGuard, [&] { return done_; }));
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool done_ = false;
};

class SelfCheck : public CommandTest {
 protected:
  void SetUp() override {
    // The callback holds its own copy of the shared pointer, so the recorder stays alive as long
    // as the callback does, even after the fixture's own member is destroyed.
    state.emit_event = [events = events](const std::string&, const Json& payload) { events->add(payload); };
    CommandTest::SetUp();
  }
  std::shared_ptr<Events> events = std::make_shared<Events>();
};

TEST_F(SelfCheck, RunsAsAJobThatWritesAndChecksTheSample) {
  // The command answers with the job's id, not its outcome; progress and result arrive through the
  // events alone.
  Json id = ok("start_export_self_check");
  ASSERT_TRUE(id.is_string());
  EXPECT_EQ(events->wait_final(), (std::vector<std::string>{
                                      "running 0 Started -",
                                      "running 20 Writing workbook -",
                                      "running 60 Checking workbook -",
                                      "running 90 Workbook is valid -",
                                      "done 100 - -",
                                  }));
  // Without a session the command is refused with an error in place of a job id.
  state.clear_session();
  EXPECT_EQ(error("start_export_self_check")["message"], "Please log in.");
}

// Calls the job body directly with a hand-built reporter, which lets the test cancel at an exact
// point instead of racing a running job.
TEST(SelfCheckBody, CancelledBetweenWritingAndCheckingStopsAtTheNextReport) {
  std::vector<std::string> messages;
  JobReporter job;
  job.id = "job";
  job.kind = "export-self-check";
  job.cancel = std::make_shared<std::atomic<bool>>(false);
  job.context = std::make_shared<JobContext>(
      [&](const JobProgress& p) {
        // The message is recorded before the flag is set, so the report that triggers the cancel
        // is in the list and the next one, which would announce the checking, must not be.
        messages.push_back(p.message.value_or("-"));
        if (p.message == "Writing workbook") job.cancel->store(true);
      },
      std::filesystem::path());
  // A cancelled run still yields a true result, so cancellation cannot be told from the return
  // value; the single recorded message is what proves the early stop.
  EXPECT_TRUE(run_export_self_check(job));
  EXPECT_EQ(messages, (std::vector<std::string>{"Writing workbook"}));
}

TEST(WorkbookCheck, ReportsEveryProblemItFinds) {
  test::TempDir dir;
  const std::string long_name(32, 'x');
  // The tab in C2 is spliced in between raw strings, where an escape would stay literal. It must
  // be reported as R2C3, row 2 and column 3, while the line feed in D2 is allowed.
  const std::string sheet = R"(<worksheet><sheetData><row r="2"><c r="C2" t="inlineStr"><is><t>a)"
                            "\x09" R"(b</t></is></c><c r="D2" t="inlineStr"><is><t>line
feed</t></is></c></row></sheetData></worksheet>)";
  // The first name is one character over the limit of 31. Dup and dup clash because case is
  // ignored. The Greek name exceeds 31 bytes but is accepted, so the length is not counted in
  // bytes.
  std::string names[] = {long_name, "a:b", "Dup", "dup", "ΩΩΩΩΩΩΩΩΩΩΩΩΩΩΩΩΩΩΩΩΩΩΩΩΩΩΩΩΩΩΩ"};
  std::string sheets, rels;
  std::vector<std::pair<std::string, std::string>> parts;
  for (int i = 0; i < 5; ++i) {
    sheets += fmt::format(R"(<sheet name="{}" r:id="r{}"/>)", names[i], i);
    rels += fmt::format(R"(<Relationship Id="r{}" Type="x/worksheet" Target="worksheets/s{}.xml"/>)", i, i);
    parts.emplace_back(fmt::format("xl/worksheets/s{}.xml", i), i == 0 ? sheet : "<worksheet/>");
  }
  parts.emplace_back("xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets>)" + sheets + "</sheets></workbook>");
  parts.emplace_back("xl/_rels/workbook.xml.rels", "<Relationships>" + rels + "</Relationships>");
  // The byte 0xFF cannot occur in UTF-8 and follows the three bytes of the opening tag, hence
  // offset 3 counted from zero. Neither docProps part belongs to a sheet, so the check reaches
  // past the sheets.
  parts.emplace_back("docProps/extra.xml", "<a>\xff</a>");
  parts.emplace_back("docProps/broken.rels", "<a><b></a>");
  auto path = dir / "bad.xlsx";
  test::write_zip(path, parts);
  // One call collects all problems instead of stopping at the first. The damaged parts come first
  // although they were added last, then the sheets in workbook order, each name before its cells.
  EXPECT_EQ(import::check_workbook_file(path),
            (std::vector<std::string>{
                "docProps/extra.xml: not UTF-8 text: invalid UTF-8 at byte 3",
                "docProps/broken.rels: malformed XML: Start-end tags mismatch at byte 8",
                "sheet name longer than 31 characters: " + long_name,
                "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx!R2C3: control character in text",
                "sheet name has a forbidden character: a:b",
                "duplicate sheet name: dup",
            }));
  // A file that is not a zip archive gives one finding and no others, since there are no parts to
  // look into.
  test::write_file(dir / "text.xlsx", "plain text");
  EXPECT_EQ(import::check_workbook_file(dir / "text.xlsx"),
            (std::vector<std::string>{"cannot open workbook: Not a zip archive"}));
}

}  // namespace
}  // namespace kv::testing
