// The XER import job through the dispatcher (what it stores, its refusals,
// cancelling it while it reads and while it saves) and the schedule list,
// baseline and delete commands.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

#include "jobs/job_runner.hpp"
#include "support/job_events.hpp"
#include "support/project_fixture.hpp"

namespace kv::testing {
namespace {

// Tab-separated tables: %T names a table, %F its fields, %R a row, and %E ends the file. The rows
// carry the edge cases that the import test checks: a calendar of 0 hours (C0) and an unknown one
// (C9), a float that is empty or not a number, a sequence of "3.0", a link from an unknown
// activity (X9), an unknown code (999), and UTF-8 text beside single-byte quotes. Other tests find
// and replace pieces of this text, so an edit here can break their searches.
constexpr std::string_view kSmall =
    "ERMHDR\t19.12\n"
    "%T\tPROJECT\n%F\tproj_id\tproj_short_name\tlast_recalc_date\n%R\t1\tTower \xE2\x80\x94 A\t2024-01-15 00:00\n"
    "%T\tCALENDAR\n%F\tclndr_id\tday_hr_cnt\n%R\tC1\t10\n%R\tC0\t0\n"
    "%T\tPROJWBS\n%F\twbs_id\tparent_wbs_id\twbs_short_name\twbs_name\tseq_num\n"
    "%R\tW0\t\tT\tTower\t1\n%R\tW1\tW0\t1.1\tSubstructure\t3.0\n%R\tW2\tW0\t1.2\tFrame\t2\n"
    "%T\tTASK\n%F\ttask_id\twbs_id\tclndr_id\ttask_code\ttask_name\ttask_type\tstatus_code\tphys_complete_pct\t"
    "total_float_hr_cnt\ttarget_drtn_hr_cnt\tremain_drtn_hr_cnt\ttarget_start_date\ttarget_end_date\t"
    "early_start_date\tearly_end_date\tact_start_date\tact_end_date\tcstr_type\n"
    "%R\tT1\tW1\tC1\tA100\tExcavate\tTT_Task\tTK_Active\t25\t\t80\t60\t2024-01-20 08:00\t2024-02-10 17:00\t"
    "2024-01-20\t2024-02-12\t2024-01-18\t\t\n"
    "%R\tT2\tW2\tC0\tA200\tColumns \x93L1\x94\tTT_Task\tTK_NotStart\t0\tabc\t40\t40\t2024-02-01\t2024-03-31\t\t\t\t\t"
    "CS_MSO\n"
    "%R\tT3\t\tC9\tM1\tHandover\tTT_FinMile\tTK_NotStart\t0\t0\t0\t0\t\t\t\t\t\t\t\n"
    "%T\tTASKPRED\n%F\ttask_id\tpred_task_id\tpred_type\tlag_hr_cnt\n%R\tT2\tT1\tPR_FS\t8\n%R\tT3\tX9\tPR_SS\t\n"
    "%T\tACTVTYPE\n%F\tactv_code_type_id\tactv_code_type\n%R\t10\tZone\n"
    "%T\tACTVCODE\n%F\tactv_code_id\tactv_code_type_id\tshort_name\tactv_code_name\n%R\t100\t10\tZ1\tZone one\n"
    "%T\tTASKACTV\n%F\ttask_id\tactv_code_type_id\tactv_code_id\n%R\tT1\t10\t100\n%R\tT2\t10\t999\n"
    "%T\tTASKRSRC\n%F\ttask_id\ttarget_cost\ttarget_start_date\ttarget_end_date\n"
    "%R\tT1\t1000\t\t\n"                      // takes the activity's dates
    "%R\tT1\t0\t2024-01-01\t2024-01-02\n"     // a zero cost adds nothing
    "%R\tT2\t300.004\t2024-02-05\t2024-02-01\n"  // an end before the start: all in February
    "%R\tT2\t0.005\t2024-02-10\t2024-02-10\n"    // the same month: added before rounding
    "%R\tT3\t50\t\t\n"                         // no dates anywhere: in the cost, in no month
    "%R\tGHOST\t7\t2024-05-01\t\n"             // no such activity: still counted and spread
    "%E\n";

// Runs imports as real jobs and waits for their closing event, so a test reads the database after
// the job has ended.
class ScheduleCommands : public ProjectTest {
 protected:
  void SetUp() override {
    // The lambda holds its own shared_ptr to the collector. The state belongs to the base class
    // and outlives this class's members, so an event sent late still finds a live object.
    state.emit_event = [events = events](const std::string&, const Json& payload) { events->add(payload); };
    ProjectTest::SetUp();
    project = create_project("P1")["id"].get<std::int32_t>();
  }

  fs::path write_xer(std::string_view name, std::string_view text) {
    const fs::path path = file(name);
    write_text(path, text);
    return path;
  }

  // Starts an import of the file and waits for its end.
  std::string import(const fs::path& path) {
    // The command answers at once with the job's id, while the outcome comes later as "done",
    // "cancelled" or "failed: ..." from the events. The id is kept so that a test can look up this
    // job's progress.
    last_job = ok("start_xer_import", {{"projectId", project}, {"path", path.string()}}).get<std::string>();
    return events->wait_final(last_job);
  }

  // Changing commands must be given the current project version, and tests compare it before and
  // after to see whether something was committed.
  std::int32_t version() { return ok("project_version_of", {{"projectId", project}}).get<std::int32_t>(); }
  Json list() { return ok("list_schedules", {{"projectId", project}}); }

  // "version:baseline" of each listed schedule.
  std::string listed() {
    std::string out;
    // Keeps the order of the list command, newest first: two imports give "2:- 1:b".
    for (const Json& s : list()) out += fmt::format("{}{}:{}", out.empty() ? "" : " ", s["version"].get<int>(), s["isBaseline"].get<bool>() ? "b" : "-");
    return out;
  }

  std::shared_ptr<JobEvents> events = std::make_shared<JobEvents>();
  std::int32_t project = 0;
  std::string last_job;
};

TEST_F(ScheduleCommands, ImportStoresTheScheduleWithItsRowsAndCostMonths) {
  const std::int32_t before = version();
  ASSERT_EQ(import(write_xer("Tower A.xer", kSmall)), "done");
  // The whole import counts as one change of the project, however many rows it stores.
  EXPECT_EQ(version(), before + 1);
  Json rows = list();
  ASSERT_EQ(rows.size(), 1u);
  Json row = rows[0];
  // The id and the import time are not fixed by the input, so they are taken out before the
  // whole-object comparison.
  row.erase("id");
  row.erase("importedAt");
  // The start is T1's actual start and the finish T2's planned one, the earliest and latest dates
  // among the activities. The cost is 1000 + 300.009 + 50 + 7 = 1357.009, rounded to 1357.01, with
  // T3 and GHOST included.
  EXPECT_EQ(row, (Json{{"sourceFile", "Tower A.xer"}, {"name", "Tower \xE2\x80\x94 A"}, {"dataDate", "2024-01-15"},
                       {"start", "2024-01-18"}, {"finish", "2024-03-31"}, {"version", 1}, {"isBaseline", true},
                       {"activities", 3}, {"cost", "1357.01"}}));
  // The top node's empty parent is stored as NULL, and the sequence "3.0" becomes 0 because it is
  // not a plain whole number.
  EXPECT_EQ(sql("SELECT ext_id, parent_ext, code, name, seq FROM schedule_wbs ORDER BY id"),
            "W0|NULL|T|Tower|1\nW1|W0|1.1|Substructure|0\nW2|W0|1.2|Frame|2");
  // Hours, percentages and day lengths are in ten-thousandths, costs in hundredths. T1's empty
  // float stays NULL, which differs from T2's "abc", stored as 0. The day length falls back to 8
  // hours (80000) both for T2's calendar of 0 hours and for T3's unknown calendar.
  EXPECT_EQ(sql("SELECT ext_id, wbs_ext, code, name, kind, status, planned_start, planned_finish, early_finish, "
                "actual_start, planned_h_s, remaining_h_s, float_h_s, pct_complete_s, cost_c, constraint_type, "
                "day_hours_s FROM schedule_activities ORDER BY id"),
            "T1|W1|A100|Excavate|TT_Task|TK_Active|2024-01-20|2024-02-10|2024-02-12|2024-01-18|800000|600000|NULL|"
            "250000|100000||100000\n"
            "T2|W2|A200|Columns \xE2\x80\x9CL1\xE2\x80\x9D|TT_Task|TK_NotStart|2024-02-01|2024-03-31|NULL|NULL|400000|"
            "400000|0|0|30001|CS_MSO|80000\n"
            "T3||M1|Handover|TT_FinMile|TK_NotStart|NULL|NULL|NULL|NULL|0|0|0|0|5000||80000");
  // The link from X9 is kept although no such activity was read, and its empty lag is stored as 0.
  EXPECT_EQ(sql("SELECT pred_ext, succ_ext, kind, lag_h_s FROM schedule_relationships"),
            "T1|T2|PR_FS|80000\nX9|T3|PR_SS|0");
  // T2's assignment points to code 999, which is not in the file, so no row is stored for it.
  EXPECT_EQ(sql("SELECT activity_ext, type_name, value, description FROM schedule_codes"), "T1|Zone|Z1|Zone one");
  // T1's 1000 is spread by calendar days over its planned dates, both ends included: 12 days in
  // January and 10 in February, so 1000 x 12 / 22 = 545.45 and 454.55 remains. T3's 50 has no
  // month, so these rows add up to 50 less than the schedule's cost.
  EXPECT_EQ(sql("SELECT activity_ext, month, cost_c FROM schedule_cost_months ORDER BY activity_ext, month"),
            "GHOST|2024-05|700\nT1|2024-01|54545\nT1|2024-02|45455\nT2|2024-02|30001");
  EXPECT_EQ(sql("SELECT entity, action, after FROM audit_events WHERE entity = 'schedule'"),
            R"(schedule|import|{"activities":3,"cost":"1357.01","file":"Tower A.xer"})");
  const std::vector<int> percents = events->percents(last_job);
  // Compares just the closing steps, since the progress before them comes from reading the file.
  // The iterator arithmetic needs at least four recorded events.
  EXPECT_EQ(std::vector<int>(percents.end() - 4, percents.end()), (std::vector<int>{70, 70, 99, 100}));

  // Columns the file lacks are stored as empty texts, not as nothing.
  ASSERT_EQ(import(write_xer("bare.xer", "%T\tTASK\n%F\ttask_id\n%R\tT1\n")), "done");
  // The query helper prints NULL for a missing value, so the five blank places after T1 are empty
  // strings.
  EXPECT_EQ(sql("SELECT ext_id, wbs_ext, code, name, kind, status FROM schedule_activities WHERE schedule_id = "
                "(SELECT MAX(id) FROM schedules)"),
            "T1|||||");
}

TEST_F(ScheduleCommands, VersionsBaselineAndDelete) {
  const fs::path path = write_xer("a.xer", kSmall);
  ASSERT_EQ(import(path), "done");
  ASSERT_EQ(import(path), "done");
  // The first import became the baseline by itself; the second took the next number and left the
  // baseline alone.
  EXPECT_EQ(listed(), "2:- 1:b");
  // The list runs newest first, so index 1 is the older schedule.
  const std::int32_t first = list()[1]["id"], second = list()[0]["id"];

  // The baseline again still bumps and audits; a stale version is a conflict.
  std::int32_t v = version();
  // Both changes answer no value; the project version moves on by one.
  EXPECT_EQ(ok("set_schedule_baseline", {{"id", first}, {"version", v}}), Json(nullptr));
  EXPECT_EQ(version(), v + 1);
  // The refused call must leave the version untouched, which the next call relies on by passing v
  // + 1.
  EXPECT_EQ(error("set_schedule_baseline", {{"id", second}, {"version", v}})["kind"], "conflict");
  EXPECT_EQ(ok("set_schedule_baseline", {{"id", second}, {"version", v + 1}}), Json(nullptr));
  EXPECT_EQ(version(), v + 2);
  // There is one baseline at a time: marking the second schedule clears the first.
  EXPECT_EQ(listed(), "2:b 1:-");

  // Deleting the baseline leaves none; the next import becomes it and numbers on.
  EXPECT_EQ(ok("delete_schedule", {{"id", second}, {"version", v + 2}}), Json(nullptr));
  EXPECT_EQ(version(), v + 3);
  EXPECT_EQ(listed(), "1:-");
  // The rows of the schedule go with it in all five child tables; leftovers would be orphans under
  // an id that no longer exists.
  for (const char* table : {"schedule_wbs", "schedule_activities", "schedule_relationships", "schedule_codes",
                            "schedule_cost_months"}) {
    EXPECT_EQ(sql(fmt::format("SELECT COUNT(*) FROM {} WHERE schedule_id = {}", table, second)), "0") << table;
  }
  // The second marking of the same baseline has its own entry, while the conflict left none.
  EXPECT_EQ(sql("SELECT action FROM audit_events WHERE entity = 'schedule' ORDER BY id"),
            "import\nimport\nset_baseline\nset_baseline\ndelete");
  // The version passed is the current one, so the answer depends on the missing schedule alone and
  // cannot be a conflict.
  for (const char* command : {"set_schedule_baseline", "delete_schedule"}) {
    EXPECT_EQ(error(command, {{"id", second}, {"version", v + 3}}),
              (Json{{"kind", "notFound"}, {"message", "Schedule not found."}}));
  }
  // A schedule marked as deleted by hand has to look the same to the command as one that is gone.
  sql(fmt::format("UPDATE schedules SET deleted_at = '2024-01-01' WHERE id = {}", first));
  EXPECT_EQ(error("delete_schedule", {{"id", first}, {"version", v + 3}})["message"], "Schedule not found.");
  // Version 2 is gone for good; the soft-deleted version 1 still counts for the number, not for the baseline.
  ASSERT_EQ(import(path), "done");
  EXPECT_EQ(listed(), "2:b");
}

TEST_F(ScheduleCommands, RefusalsEndTheJobWithNothingStored) {
  std::string spread_far(kSmall);
  const std::string ghost = "GHOST\t7\t2024-05-01\t";
  // Fills in the empty end date. May 2024 to May 2074 with both ends counted is 50 x 12 + 1 = 601
  // months, one more than allowed.
  spread_far.insert(spread_far.find(ghost) + ghost.size(), "2074-05-01");
  // The file with one text replaced: a figure beyond the range of its stored kind.
  auto beyond = [&](std::string_view name, std::string_view from, std::string_view to) {
    std::string text(kSmall);
    // The first match is replaced, so the searched text includes its neighbouring tabs or fields
    // to hit the intended one. If kSmall changes and the text is no longer found, the expectation
    // below says so instead of leaving an unexplained "done".
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return write_xer(name, text);
  };
  const struct {
    fs::path path;
    std::string end;
  } cases[] = {
      {file("missing.xer"), "failed: Cannot open the file: No such file or directory"},
      {write_xer("text.xer", "hello\n"), "failed: This is not a schedule (XER) file."},
      {write_xer("cut.xer", std::string(kSmall).substr(0, std::string(kSmall).size() - 3)),
       "failed: The schedule (XER file) is incomplete: it has no end line (%E)."},
      {write_xer("far.xer", spread_far), "failed: The cost of activity GHOST is spread over more than 600 months."},
      {beyond("hours.xer", "\t25\t\t80\t", "\t25\t\t10000000001\t"),
       "failed: Table TASK, row 1, field target_drtn_hr_cnt: Planned hours beyond ±10,000,000,000 is too large to "
       "compute."},
      {beyond("pct.xer", "\t25\t\t80\t", "\t1000.01\t\t80\t"),
       "failed: Table TASK, row 1, field phys_complete_pct: Percentage complete beyond ±1,000 is too large to "
       "compute."},
      {beyond("lag.xer", "PR_FS\t8\n", "PR_FS\t-10000000001\n"),
       "failed: Table TASKPRED, row 1, field lag_hr_cnt: Lag hours beyond ±10,000,000,000 is too large to compute."},
      {beyond("cost.xer", "%R\tT2\t300.004\t", "%R\tT2\t1000000000000001\t"),
       "failed: Table TASKRSRC, row 3, field target_cost: Cost beyond ±1,000,000,000,000,000 is too large to "
       "compute."},
  };
  const std::int32_t before = version();
  // The four figures lie just past their limits, such as 10,000,000,001 hours or 1000.01 percent,
  // and the negative lag shows that the limit holds on both sides. Rows in the messages count from
  // 1 within their table: T2's first cost is the third TASKRSRC row.
  for (const auto& c : cases) EXPECT_EQ(import(c.path), c.end) << c.path;
  EXPECT_EQ(list(), Json::array());
  // An unchanged version shows that a failed job leaves no trace on the project, even when the bad
  // figure sits in one of the last tables.
  EXPECT_EQ(version(), before);
}

TEST_F(ScheduleCommands, AnImportIntoADeletedOrMissingProjectIsRefusedBeforeAnyJob) {
  const fs::path path = write_xer("a.xer", kSmall);
  const std::int32_t gone = create_project("P2")["id"].get<std::int32_t>();
  // A value in deleted_at is what marks the project as deleted; the text itself need not be a
  // date.
  sql(fmt::format("UPDATE projects SET deleted_at = 'then' WHERE id = {}", gone));
  // Taken after the setup, since creating and deleting projects here must not count as a trace of
  // the refused import.
  const std::string audits = sql("SELECT count(*) FROM audit_events");
  const std::string kept = sql(fmt::format("SELECT version FROM projects WHERE id = {}", gone));
  for (const std::int32_t id : {gone, 999}) {
    const Json e = error("start_xer_import", {{"projectId", id}, {"path", path.string()}});
    EXPECT_EQ(e["message"], "Project not found.") << id;
    EXPECT_EQ(e["kind"], "notFound") << id;
  }
  // The refusal comes from the command itself. A job that started and then failed would leave a
  // row here.
  EXPECT_EQ(sql("SELECT count(*) FROM jobs"), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM schedules"), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events"), audits);
  EXPECT_EQ(sql(fmt::format("SELECT version FROM projects WHERE id = {}", gone)), kept);
}

TEST_F(ScheduleCommands, CancelBeforeTheCommitStoresNothingAndAfterItEndsDone) {
  // Cuts off the closing "%E\n" so that rows can be added to the last table, TASKRSRC; the end
  // line is put back afterwards.
  std::string big(kSmall.substr(0, kSmall.size() - 3));
  for (int i = 0; i < 20'000; ++i) big += "%R\tT9\t1\t\t\n";
  big += "%E\n";
  const fs::path path = write_xer("big.xer", big);
  const std::int32_t before = version();
  for (const std::string_view moment : {"Reading the schedule (XER file)", "Saving activities, relationships and cost loading"}) {
    // Cancelling from inside the event handler ties the request to a named step of the job instead
    // of to a delay. The step is captured by value, the rest by reference.
    events->hook = [&, moment](const Json& e) {
      if (e["message"] == moment) cancel_job(state, e["jobId"].get<std::string>());
    };
    EXPECT_EQ(import(path), "cancelled") << moment;
  }
  EXPECT_EQ(list(), Json::array());
  EXPECT_EQ(version(), before);

  events->hook = [&](const Json& e) {
    // At 99 the schedule is already committed, so the request comes too late: the job must report
    // "done", as "cancelled" would deny data that is there.
    if (e["progress"] == 99) cancel_job(state, e["jobId"].get<std::string>());
  };
  EXPECT_EQ(import(path), "done");
  // The number is 1, so the two cancelled runs used up no version.
  EXPECT_EQ(listed(), "1:b");
}

TEST_F(ScheduleCommands, AccessIsCheckedForEachCommandAndAgainInTheJob) {
  const fs::path path = write_xer("a.xer", kSmall);
  ASSERT_EQ(import(path), "done");
  const std::int32_t id = list()[0]["id"], v = version();

  // The user has the admin role but the viewer edition, so the refusals below come from the
  // edition and not from a lack of rights. Reading stays open.
  const std::int32_t viewer = add_user("viewer", {"admin"}, "viewer");
  sign_in(viewer);
  EXPECT_EQ(list().size(), 1u);
  for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
           {"start_xer_import", {{"projectId", project}, {"path", path.string()}}},
           {"set_schedule_baseline", {{"id", id}, {"version", v}}},
           {"delete_schedule", {{"id", id}, {"version", v}}}}) {
    EXPECT_EQ(error(command, args)["message"], "This edition is read-only.") << command;
  }

  const std::int32_t outsider = add_user("outsider", {"commercial"});
  sign_in(outsider);
  EXPECT_EQ(error("list_schedules", {{"projectId", project}})["kind"], "forbidden");
  // This command is given a schedule id and no project, so access has to be judged by the project
  // that the schedule belongs to.
  EXPECT_EQ(error("delete_schedule", {{"id", id}, {"version", v}})["kind"], "forbidden");
}

class ScheduleMapping : public ScheduleCommands {
 protected:
  // Writes the row directly, which leaves the project version and the audit trail alone and lets a
  // test place a bill in another project.
  std::int32_t add_bill(std::int32_t in_project, const std::string& no) {
    return std::stoi(sql(fmt::format("INSERT INTO bills (uuid, project_id, no, name, created_at, updated_at) VALUES "
                                     "('{}', {}, '{}', 'Bill {}', 'now', 'now') RETURNING id",
                                     new_ulid(), in_project, no, no)));
  }
  Json view() { return ok("get_schedule_mapping", {{"projectId", project}}); }
  // Reads the current version for each call, so a refusal in these tests is about the content and
  // not a conflict. It returns the raw reply because some calls are expected to fail.
  Reply save(const Json& map, std::string_view by = "wbs", std::string_view code_type = "") {
    return call("save_schedule_mapping", {{"projectId", project}, {"version", version()}, {"mapBy", by},
                                          {"codeType", code_type}, {"map", map}});
  }
};

TEST_F(ScheduleMapping, ViewListsTheChoicesAndTheCostEachBillGets) {
  // Before any import or saved mapping the view still answers, with the mode "wbs" and empty
  // lists.
  EXPECT_EQ(view(), (Json{{"scheduleId", nullptr}, {"mapBy", "wbs"}, {"codeType", ""}, {"map", Json::array()},
                          {"wbs", Json::array()}, {"codeTypes", Json::array()}, {"mappedCost", Json::array()}}));
  ASSERT_EQ(import(write_xer("a.xer", kSmall)), "done");
  const std::int32_t a = add_bill(project, "A"), b = add_bill(project, "B"), c = add_bill(project, "C");

  // A later entry of a bill replaces an earlier one; a bill without keys is left out; arrays read as records.
  const std::int32_t v = version();
  // Bill a comes twice and keeps W0, the later entry; c has no keys and drops out. That leaves two
  // bills, the number in the audit entry.
  Reply saved = save(Json::array({Json{{"billId", a}, {"keys", {"W1"}}}, Json::array({b, {"W2", "NOPE"}}),
                                  Json{{"billId", c}, {"keys", Json::array()}}, Json{{"billId", a}, {"keys", {"W0"}}}}));
  ASSERT_EQ(saved.status, Reply::Status::Ok) << saved.value.dump();
  EXPECT_EQ(saved.value, nullptr);
  EXPECT_EQ(version(), v + 1);
  EXPECT_EQ(sql("SELECT after FROM audit_events WHERE entity = 'schedule_mapping'"), R"({"by":"wbs","bills":2})");

  Json got = view();
  EXPECT_EQ(got["scheduleId"], list()[0]["id"]);
  // The unknown key NOPE is kept as saved; it just adds no cost.
  EXPECT_EQ(got["map"], Json::array({Json{{"billId", a}, {"keys", {"W0"}}}, Json{{"billId", b}, {"keys", {"W2", "NOPE"}}}}));
  // A node's cost includes the nodes below it: W0 has no activity of its own and shows 1000.00 +
  // 300.01. T3 has no node and GHOST is no activity, so their costs are missing here.
  EXPECT_EQ(got["wbs"], Json::parse(R"([{"key":"W0","label":"T Tower","depth":0,"cost":"1300.01"},
      {"key":"W1","label":"1.1 Substructure","depth":1,"cost":"1000.00"},
      {"key":"W2","label":"1.2 Frame","depth":1,"cost":"300.01"}])"));
  EXPECT_EQ(got["codeTypes"], Json::parse(R"([{"name":"Zone","values":[{"key":"Z1","label":"Z1 Zone one","depth":0,"cost":"1000.00"}]}])"));
  // W2 lies under W0, so its 300.01 counts for both bills. Mapped costs may therefore add up to
  // more than the schedule holds.
  EXPECT_EQ(got["mappedCost"], Json::array({Json::array({a, "1300.01"}), Json::array({b, "300.01"})}));

  ASSERT_EQ(save(Json::array({Json{{"billId", c}, {"keys", {"Z1", "Z9"}}}}), "code", "Zone").status, Reply::Status::Ok);
  got = view();
  EXPECT_EQ(got["mapBy"], "code");
  EXPECT_EQ(got["mappedCost"], Json::array({Json::array({c, "1000.00"})}));
  // A code type the schedule does not have is accepted; the bill stays in the list with 0.00.
  ASSERT_EQ(save(Json::array({Json{{"billId", c}, {"keys", {"Z1"}}}}), "code", "Area").status, Reply::Status::Ok);
  EXPECT_EQ(view()["mappedCost"], Json::array({Json::array({c, "0.00"})}));
}

TEST_F(ScheduleMapping, SavingRefusesBadModesForeignBillsAndMalformedMaps) {
  const std::int32_t other = create_project("P2")["id"].get<std::int32_t>();
  const std::int32_t mine = add_bill(project, "A"), theirs = add_bill(other, "X"), gone = add_bill(project, "G");
  sql(fmt::format("UPDATE bills SET deleted_at = 'now' WHERE id = {}", gone));
  const std::int32_t v = version();
  // The mode is compared exactly, so "WBS" in capitals is refused.
  EXPECT_EQ(save(Json::array(), "WBS").value, (Json{{"kind", "invalid"}, {"message", "Map by WBS or by activity code."}}));
  // A bill of another project, a deleted one and an unknown id get the same answer, so the reply
  // does not tell them apart.
  for (const std::int32_t bill : {theirs, gone, 999}) {
    EXPECT_EQ(save(Json::array({Json{{"billId", bill}, {"keys", {"W1"}}}})).value,
              (Json{{"kind", "notFound"}, {"message", "Bill not found."}}));
  }
  // The id is one above the largest 32-bit integer and must be rejected, not wrapped round to
  // another number.
  EXPECT_EQ(save(Json::array({Json::array({2147483648LL, {"W1"}})})).status, Reply::Status::Rejected);
  // The array form needs both the bill and its keys.
  EXPECT_EQ(save(Json::array({Json::array({mine})})).status, Reply::Status::Rejected);
  // A single key must still come as a list; a bare text is not accepted.
  EXPECT_EQ(save(Json::array({Json{{"billId", mine}, {"keys", "W1"}}})).status, Reply::Status::Rejected);
  EXPECT_EQ(version(), v);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM schedule_mapping"), "0");

  // A stored map that does not read is empty; members that are not bill ids are dropped.
  ASSERT_EQ(save(Json::array()).status, Reply::Status::Ok);
  sql(R"(UPDATE schedule_mapping SET map = '{"12":["a"],"x":["b"],"-3":["c"]}')");
  // A name that is not a number is dropped by itself, and the rest comes out in numeric order, -3
  // before 12.
  EXPECT_EQ(view()["map"], Json::parse(R"([{"billId":-3,"keys":["c"]},{"billId":12,"keys":["a"]}])"));
  // Here one value is not a list, and that empties the whole map, the readable entry for bill 12
  // included.
  sql(R"(UPDATE schedule_mapping SET map = '{"12":["a"],"13":"b"}')");
  EXPECT_EQ(view()["map"], Json::array());
}

}  // namespace
}  // namespace kv::testing
