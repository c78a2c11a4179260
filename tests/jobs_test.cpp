// Background jobs: the events and rows of a job's life, cancelling, failures,
// and jobs that hold transactions while commands go on.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "jobs/job_runner.hpp"
#include "support/command_fixture.hpp"
#include "support/hang_guard.hpp"

namespace kv::testing {
namespace {

using test::kHangGuard;

// "status progress message error", absent texts as "-".
std::string describe(const Json& e) {
  auto text = [](const Json& v) { return v.is_null() ? std::string("-") : v.get<std::string>(); };
  return fmt::format("{} {} {} {}", e["status"].get<std::string>(), e["progress"].get<int>(), text(e["message"]),
                     text(e["error"]));
}

// Every "job://progress" event, in the order sent.
class EventLog {
 public:
  EventSink sink(const std::shared_ptr<EventLog>& self) {
    return [self](const std::string& name, const Json& payload) {
      std::lock_guard lock(self->mutex_);
      self->events_.push_back({name, payload});
      self->changed_.notify_all();
    };
  }

  std::vector<std::string> of(const std::string& job_id) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [name, payload] : events_) {
      EXPECT_EQ(name, "job://progress");
      if (payload["jobId"] == job_id) out.push_back(describe(payload));
    }
    return out;
  }

  // Waits until the job has sent an event matching `pred`.
  bool wait_for(const std::string& job_id, const std::function<bool(const Json&)>& pred) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kHangGuard, [&] {
      for (const auto& [name, payload] : events_) {
        if (payload["jobId"] == job_id && pred(payload)) return true;
      }
      return false;
    });
  }

  bool wait_final(const std::string& job_id) {
    return wait_for(job_id, [](const Json& e) { return e["status"] != "running"; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, Json>> events_;
};

// A count the job bodies raise and the test waits on.
class Tally {
 public:
  void add() {
    {
      std::lock_guard lock(mutex_);
      ++count_;
    }
    changed_.notify_all();
  }
  bool wait_for(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kHangGuard, [&] { return count_ >= n; });
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

// A door a job body waits at until the test opens it.
class Door {
 public:
  void open() {
    std::call_once(opened_, [&] { promise_.set_value(); });
  }
  void wait() const { EXPECT_EQ(future_.wait_for(kHangGuard), std::future_status::ready); }

 private:
  std::once_flag opened_;
  std::promise<void> promise_;
  std::shared_future<void> future_ = promise_.get_future().share();
};

class JobsTest : public CommandTest {
 protected:
  void SetUp() override {
    state.emit_event = log->sink(log);
    CommandTest::SetUp();
  }

  // No job outlives the test's fixture members.
  void TearDown() override {
    door.open();
    second_door.open();
    for (const auto& id : started) EXPECT_TRUE(log->wait_final(id));
    set_job_row_waits_for_testing(kFirstRowWait, kFinalRowWait);  // as a test may have set them
  }

  std::string start(JobBody body, bool needs_database = true) {
    auto id = start_job(state, "test-job", std::move(body), needs_database);
    EXPECT_TRUE(id) << id.error().message;
    if (id) started.push_back(*id);
    return id ? *id : std::string();
  }

  std::string finished(JobBody body, bool needs_database = true) {
    std::string id = start(std::move(body), needs_database);
    EXPECT_TRUE(log->wait_final(id));
    return id;
  }

  void flush_rows() {
    auto ws = state.workspace_snapshot();
    EXPECT_TRUE(ws && ws->jobs->rows->flush(kHangGuard));
  }

  // The job's row once the writer has caught up: status|progress|message|error.
  std::string row(const std::string& id) {
    flush_rows();
    return sql("SELECT status, progress, message, error FROM jobs WHERE uuid = '" + id + "'");
  }

  Json cancel(const std::string& id) { return ok("cancel_job", {{"jobId", id}}); }

  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
  std::vector<std::string> started;
  Door door;
  Door second_door;
  std::atomic<bool> flag = false;
  Tally reported;
};

TEST_F(JobsTest, DoneJobSendsStartedItsReportsAndOneFinalEvent) {
  std::string id = finished([&](Connection* db, const JobReporter& r) -> Result<void> {
    flag = db && query(*db, "SELECT count(*) FROM users") == "1";
    report_progress(r, 30, "Reading");
    report_progress(r, 99, "Almost there");
    return kv::ok();
  });

  EXPECT_EQ(id.size(), 26u);
  EXPECT_TRUE(flag);  // the body worked on the workspace
  EXPECT_EQ(log->of(id), (std::vector<std::string>{"running 0 Started -", "running 30 Reading -",
                                                   "running 99 Almost there -", "done 100 - -"}));
  EXPECT_EQ(row(id), "done|100|NULL|NULL");
  EXPECT_EQ(sql("SELECT kind, created_at <= updated_at, created_at LIKE '%+00:00' FROM jobs WHERE uuid = '" + id + "'"),
            "test-job|1|1");
  EXPECT_EQ(cancel(id), false);  // ended: no longer running
}

TEST_F(JobsTest, TheRowIsWrittenBeforeTheStartAnswersAndBeforeTheFinalEvent) {
  // Nothing else writes to the file, so the start and the final report wait
  // for the rows until they are written: a loaded machine's slow row writer
  // cannot pass them.
  set_job_row_waits_for_testing(kHangGuard, kHangGuard);
  std::string id = start([&](Connection*, const JobReporter&) -> Result<void> {
    door.wait();
    return kv::ok();
  });
  // Read from the file without waiting for the row writer: a kill now keeps it.
  const std::string select = "SELECT kind, status, progress, message FROM jobs WHERE uuid = '" + id + "'";
  EXPECT_EQ(query_file(file("Test.kvxdb"), select), "test-job|running|0|Started");
  door.open();
  ASSERT_TRUE(log->wait_final(id));
  EXPECT_EQ(query_file(file("Test.kvxdb"), select), "test-job|done|100|NULL");
}

TEST_F(JobsTest, FinalEventOfFailuresAndOtherEndings) {
  struct Case {
    std::string name;
    JobBody body;
    bool needs_database;
    std::string final_event;
  };
  std::vector<Case> cases = {
      {"command error", [](Connection*, const JobReporter&) -> Result<void> {
         return fail(CommandError::invalid("The schedule file is empty."));
       }, true, "failed 0 - The schedule file is empty."},
      {"display text of notLoggedIn", [](Connection*, const JobReporter&) -> Result<void> {
         return fail(CommandError::not_logged_in());
       }, true, "failed 0 - Please log in."},
      {"exception", [](Connection*, const JobReporter& r) -> Result<void> {
         report_progress(r, 10, "Working");
         throw std::runtime_error("boom");
       }, true, "failed 0 - The job stopped unexpectedly."},
      {"thrown non-exception", [](Connection*, const JobReporter&) -> Result<void> { throw 42; }, true,
       "failed 0 - The job stopped unexpectedly."},
      {"no connection when none is needed", [](Connection* db, const JobReporter&) -> Result<void> {
         if (db) return fail(CommandError::invalid("got a connection"));
         return kv::ok();
       }, false, "done 100 - -"},
  };
  for (auto& c : cases) {
    std::string id = finished(std::move(c.body), c.needs_database);
    auto events = log->of(id);
    ASSERT_FALSE(events.empty()) << c.name;
    EXPECT_EQ(events.front(), "running 0 Started -") << c.name;
    EXPECT_EQ(events.back(), c.final_event) << c.name;
    EXPECT_EQ(cancel(id), false) << c.name;  // gone from the running jobs
  }
  flush_rows();
  EXPECT_EQ(sql("SELECT status, count(*) FROM jobs GROUP BY status ORDER BY status"), "done|1\nfailed|4");
}

TEST_F(JobsTest, ProgressAboveHundredIsSentAndStoredAsHundred) {
  std::string id = start([&](Connection*, const JobReporter& r) -> Result<void> {
    report_progress(r, 150, "Counting");
    door.wait();
    return kv::ok();
  });
  ASSERT_TRUE(log->wait_for(id, [](const Json& e) { return e["message"] == "Counting"; }));
  EXPECT_EQ(row(id), "running|100|Counting|NULL");
  door.open();
  ASSERT_TRUE(log->wait_final(id));
  EXPECT_EQ(log->of(id), (std::vector<std::string>{"running 0 Started -", "running 100 Counting -", "done 100 - -"}));
}

TEST_F(JobsTest, CancelIsSeenAtTheNextReportAndNothingMoreIsSent) {
  std::string id = start([&](Connection*, const JobReporter& r) -> Result<void> {
    door.wait();
    flag = report_progress(r, 50, "Halfway");
    report_progress(r, 60, "Ignoring the stop");
    return kv::ok();
  });

  state.clear_session();  // cancel_job needs nobody signed in
  EXPECT_EQ(cancel(id), true);
  door.open();
  ASSERT_TRUE(log->wait_final(id));

  EXPECT_TRUE(flag);
  EXPECT_EQ(log->of(id), (std::vector<std::string>{"running 0 Started -", "cancelled 0 - -"}));
  EXPECT_EQ(row(id), "cancelled|0|NULL|NULL");
}

TEST_F(JobsTest, CancelAndStartWithoutTheJobOrTheWorkspace) {
  EXPECT_EQ(cancel("01ARZ3NDEKTSV4RRFFQ69G5FAV"), false);

  std::string id = start([&](Connection*, const JobReporter&) -> Result<void> {
    door.wait();
    return kv::ok();
  });
  fs::path path = state.workspace_snapshot()->path;
  std::shared_ptr<JobContext> jobs = state.workspace_snapshot()->jobs;  // its row writer, to wait on
  close_workspace_file(state);
  EXPECT_EQ(cancel(id), false);  // its workspace is no longer the open one
  auto refused = start_job(state, "test-job", [](Connection*, const JobReporter&) -> Result<void> { return kv::ok(); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CommandError::no_workspace());

  // The job goes on after the close: its final event arrives and its row lands in its own file.
  door.open();
  ASSERT_TRUE(log->wait_final(id));
  EXPECT_EQ(log->of(id).back(), "done 100 - -");
  ASSERT_TRUE(jobs->rows->flush(kHangGuard));
  EXPECT_EQ(query_file(path, "SELECT status FROM jobs WHERE uuid = '" + id + "'"), "done");
}

// Four jobs inside open transactions (SQLite lets one of them write; the other
// three hold read transactions), each reporting from inside it: the reports
// come back at once, the events go out, commands still get connections, and
// the rows catch up once the write transaction ends.
TEST_F(JobsTest, JobsHoldingTransactionsStarveNeitherReportsNorCommands) {
  auto body = [&](bool writer) {
    return [&, writer](Connection* db, const JobReporter& r) -> Result<void> {
      auto tx = Transaction::begin(*db, writer ? Transaction::Mode::Immediate : Transaction::Mode::Deferred);
      if (!tx) return fail(CommandError::database(tx.error().message));
      std::string done = writer ? query(*db, "UPDATE workspace SET name = 'Busy' WHERE id = 1 RETURNING name")
                                : query(*db, "SELECT count(*) FROM users");
      if (done.starts_with("error")) return fail(CommandError::database(done));
      report_progress(r, 50, "Inside the transaction");
      reported.add();
      door.wait();
      if (auto c = tx->commit(); !c) return fail(CommandError::database(c.error().message));
      if (!writer) second_door.wait();
      return kv::ok();
    };
  };
  std::string writer = start(body(true));
  std::vector<std::string> readers{start(body(false)), start(body(false)), start(body(false))};

  ASSERT_TRUE(reported.wait_for(4));
  ASSERT_EQ(reported.count(), 4);
  for (const auto& id : started) EXPECT_EQ(log->of(id).back(), "running 50 Inside the transaction -");

  // More commands than the pool has connections, while all four jobs hold on.
  for (int i = 0; i < 6; ++i) {
    EXPECT_TRUE(ok("list_backups").is_array());
    EXPECT_EQ(ok("workspace_status")["open"]["name"], "Acme");
  }

  door.open();
  ASSERT_TRUE(log->wait_final(writer));
  EXPECT_EQ(log->of(writer).back(), "done 100 - -");
  EXPECT_EQ(row(writer), "done|100|NULL|NULL");
  // The reports made while the writer held the file were kept, not lost.
  for (const auto& id : readers) EXPECT_EQ(row(id), "running|50|Inside the transaction|NULL");

  second_door.open();
  for (const auto& id : readers) {
    ASSERT_TRUE(log->wait_final(id));
    EXPECT_EQ(row(id), "done|100|NULL|NULL");
  }
  EXPECT_EQ(sql("SELECT name FROM workspace"), "Busy");
}

}  // namespace
}  // namespace kv::testing
