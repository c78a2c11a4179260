// The QS calendar through the dispatcher: saving, deleting and ticking off
// tasks, and the month view with due dates, time-bars and reminders.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/local_date.hpp"
#include "domain/calendar_date.hpp"
#include "support/period_fixture.hpp"

namespace kv::testing {
namespace {

// Drives the task calendar commands through the dispatcher and compares the replies, the stored
// rows and the audit trail with fixed expectations. SetUp makes two valued projects and pins the
// local day to 2026-03-10, so that overdue and reminder flags come out the same on any date;
// TearDown releases the pin. The write helpers read the project's version just before calling, so
// a refusal seen through them is not a version conflict. Views are flattened to short text lines,
// which lets one comparison cover dates, order and flags together. Rows that the commands would
// refuse, or that belong to other windows, are put in by SQL.
class QsCalendarTest : public PeriodTest {
 protected:
  void SetUp() override {
    PeriodTest::SetUp();
    project = add_valued_project("P1");
    other = add_valued_project("P2");
    set_local_day_for_testing(*read_calendar_date("2026-03-10"));
  }
  void TearDown() override { set_local_day_for_testing(std::nullopt); }

  // The defaults form a valid one-off task two days after the pinned today, inside its three
  // reminder days. Changes overwrite or add single keys, so a test names just what it is about.
  static Json task(const Json& changes = Json::object()) {
    Json t = {{"title", "Valuation meeting"}, {"type", "meeting"}, {"repeat", "none"}, {"date", "2026-03-12"},
              {"nonWorking", false},          {"reminderDays", 3},   {"notes", ""}};
    for (const auto& [key, value] : changes.items()) t[key] = value;
    return t;
  }
  // Zero stands for the main project, since a default argument cannot name a non-static member.
  // The same convention holds in the helpers below.
  Reply save(const Json& t, std::int32_t in = 0) {
    std::int32_t p = in ? in : project;
    return call("save_qs_task", {{"projectId", p}, {"version", version(p)}, {"task", t}});
  }
  // Returns the new or updated task's id. A refusal fails the test with the reply's text but does
  // not stop it, and 0 comes back in place of an id.
  std::int32_t saved(const Json& t, std::int32_t in = 0) {
    Reply r = save(t, in);
    EXPECT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
    return r.status == Reply::Status::Ok ? r.value.get<std::int32_t>() : 0;
  }
  Reply mark(std::int32_t task_id, const char* date, bool done, std::int32_t in = 0) {
    std::int32_t p = in ? in : project;
    return call("set_qs_task_done",
                {{"projectId", p}, {"version", version(p)}, {"taskId", task_id}, {"date", date}, {"done", done}});
  }
  Reply remove(std::int32_t id, std::int32_t in = 0) {
    std::int32_t p = in ? in : project;
    return call("delete_qs_task", {{"projectId", p}, {"version", version(p)}, {"id", id}});
  }
  Json month(const char* m) { return ok("get_qs_calendar", {{"projectId", project}, {"month", m}}); }

  // "date kind title [done|overdue|reminder]" per entry.
  static std::string lines(const Json& entries) {
    // Flags are appended in a fixed order and entries are joined by "; ", which the due-date test
    // later relies on to split its expected text again.
    std::string out;
    for (const Json& e : entries) {
      out += fmt::format("{}{} {} {}{}{}{}", out.empty() ? "" : "; ", e["date"].get<std::string>(),
                         e["kind"].get<std::string>(), e["title"].get<std::string>(), e["done"] ? " done" : "",
                         e["overdue"] ? " overdue" : "", e["reminder"] ? " reminder" : "");
    }
    return out;
  }

  std::string last_audit() {
    // Joining NULL with || makes the whole result NULL, so a missing "after" is spelled out as
    // text.
    return sql("SELECT entity || '|' || entity_id || '|' || action || '|' || coalesce(after, 'NULL') "
               "FROM audit_events ORDER BY id DESC LIMIT 1");
  }

  // A member of the project holding exactly the given windows.
  std::int32_t member_with(const std::string& name, const std::vector<std::pair<const char*, const char*>>& access) {
    // The user starts with no roles, so the role built here is what grants the access. The name
    // doubles as the role's key, by which the later statements find its id.
    std::int32_t id = add_user(name, {});
    sql(fmt::format("INSERT INTO project_members (project_id, user_id) VALUES ({}, {})", project, id));
    sql(fmt::format("INSERT INTO roles (key, name, is_system, sort) VALUES ('{0}', '{0}', 0, 9)", name));
    for (const auto& [window, level] : access) {
      sql(fmt::format("INSERT INTO role_modules (role_id, module, access) SELECT id, '{}', '{}' FROM roles "
                      "WHERE key = '{}'",
                      window, level, name));
    }
    sql(fmt::format("INSERT INTO user_roles (user_id, role_id) SELECT {}, id FROM roles WHERE key = '{}'", id, name));
    return id;
  }

  std::int32_t project = 0, other = 0;
};

TEST_F(QsCalendarTest, SavingStoresTheSettledTaskAndAuditsItAsSent) {
  std::int32_t before = version(project);
  // Each odd value settles in its own way: the title is trimmed, the date is padded to 2026-03-05,
  // a blank end becomes NULL and -4 reminder days become 0. The unknown type is kept as it is.
  std::int32_t id = saved(task({{"title", "  Valuation meeting "}, {"type", "walkabout"}, {"date", " 2026-3-5 "},
                                {"until", "  "}, {"reminderDays", -4}, {"repeat", "monthly"}}));
  EXPECT_EQ(version(project), before + 1);
  EXPECT_EQ(sql(fmt::format("SELECT title, type, repeat, date, coalesce(until, 'NULL'), reminder_days, length(uuid) "
                            "FROM qs_tasks WHERE id = {}",
                            id)),
            "Valuation meeting|walkabout|monthly|2026-03-05|NULL|0|26");
  // The audit row holds the raw values, spaces and -4 included, while the table holds the settled
  // ones. Fields left out of the request, such as id and assigneeId, appear as null.
  EXPECT_EQ(last_audit(), fmt::format("qs_task|{}|create|{{\"id\":null,\"title\":\"  Valuation meeting \","
                                      "\"type\":\"walkabout\",\"repeat\":\"monthly\",\"date\":\" 2026-3-5 \","
                                      "\"until\":\"  \",\"nonWorking\":false,\"reminderDays\":-4,"
                                      "\"assigneeId\":null,\"notes\":\"\"}}",
                                      id));

  // Sending an id updates that row and returns the same id, where a task without one creates a
  // row.
  Json changed = task({{"id", id}, {"title", "Review"}, {"until", "2026-12-31"}});
  EXPECT_EQ(saved(changed), id);
  EXPECT_EQ(sql(fmt::format("SELECT title, until FROM qs_tasks WHERE id = {}", id)), "Review|2026-12-31");
  EXPECT_EQ(last_audit().substr(0, fmt::format("qs_task|{}|update|", id).size()), fmt::format("qs_task|{}|update|", id));
}

TEST_F(QsCalendarTest, RefusedTasksWriteNothing) {
  std::int32_t foreign = saved(task(), other);
  std::int32_t gone = saved(task());
  ASSERT_EQ(remove(gone).status, Reply::Status::Ok);
  struct Case {
    Json changes;
    const char* kind;
    const char* message;
  };
  // Dates are trimmed before reading but the repeat is matched exactly, so a capital or a leading
  // space is refused. A null message means that just the kind is compared.
  const Case cases[] = {
      {{{"title", "   "}}, "invalid", "Give the task a title."},
      {{{"repeat", "Weekly"}}, "invalid", "Choose how the task repeats."},
      {{{"repeat", " weekly"}}, "invalid", "Choose how the task repeats."},
      {{{"date", "05/03/2026"}}, "invalid", "Date must be a date (YYYY-MM-DD)."},
      {{{"until", "31/03/2026"}}, "invalid", "Repeat until must be a date (YYYY-MM-DD)."},
      {{{"id", foreign}}, "notFound", "Task not found."},
      {{{"id", gone}}, "notFound", "Task not found."},
      {{{"id", 999}}, "notFound", "Task not found."},
      {{{"assigneeId", 999}}, "database", nullptr},
  };
  // The snapshot spans both projects. Without coalesce, live tasks would give NULL, which
  // group_concat skips, and a change to them would go unseen.
  const std::string tasks = sql("SELECT group_concat(id || title || coalesce(deleted_at, ''), ',') FROM qs_tasks");
  const std::int32_t v = version(project);
  for (const Case& c : cases) {
    Json e = save(task(c.changes)).value;
    EXPECT_EQ(e["kind"], c.kind) << c.changes.dump();
    if (c.message) EXPECT_EQ(e["message"], c.message);
  }
  EXPECT_EQ(version(project), v);
  EXPECT_EQ(sql("SELECT group_concat(id || title || coalesce(deleted_at, ''), ',') FROM qs_tasks"), tasks);
  // The task itself is valid, so the old version is the sole reason for refusal. The reply carries
  // the current version.
  Json stale = call("save_qs_task", {{"projectId", project}, {"version", v - 1}, {"task", task()}}).value;
  EXPECT_EQ(stale["kind"], "conflict");
  EXPECT_EQ(stale["currentVersion"], v);
}

TEST_F(QsCalendarTest, DeletingAndDoneMarks) {
  std::int32_t id = saved(task());
  std::int32_t foreign = saved(task(), other);
  ASSERT_EQ(mark(id, " 2026-3-12 ", true).status, Reply::Status::Ok);
  const std::string first = sql(fmt::format("SELECT date, done_by, done_at FROM qs_task_done WHERE task_id = {}", id));
  // Eleven characters are the ten of the settled date plus the column separator; who and when vary
  // and are compared as a whole below.
  EXPECT_EQ(first.substr(0, 11), "2026-03-12|");
  EXPECT_EQ(last_audit(), fmt::format("qs_task|{}|done|{{\"date\":\"2026-03-12\"}}", id));
  std::int32_t v = version(project);
  // Ticking off the same date again succeeds and raises the version, but the first mark keeps its
  // user and time.
  ASSERT_EQ(mark(id, "2026-03-12", true).status, Reply::Status::Ok);
  EXPECT_EQ(version(project), v + 1);
  EXPECT_EQ(sql(fmt::format("SELECT date, done_by, done_at FROM qs_task_done WHERE task_id = {}", id)), first);
  // This date was never ticked, and is not even the date of this one-off task, yet clearing it
  // succeeds and is audited.
  ASSERT_EQ(mark(id, "2026-04-12", false).status, Reply::Status::Ok);
  EXPECT_EQ(last_audit(), fmt::format("qs_task|{}|undone|{{\"date\":\"2026-04-12\"}}", id));

  EXPECT_EQ(mark(foreign, "2026-03-12", true).value["message"], "Task not found.");
  EXPECT_EQ(mark(999, "2026-03-12", true).value["message"], "Task not found.");
  EXPECT_EQ(mark(id, "12/03/2026", true).value["message"], "Date must be a date (YYYY-MM-DD).");

  ASSERT_EQ(remove(id).status, Reply::Status::Ok);
  EXPECT_EQ(last_audit(), fmt::format("qs_task|{}|delete|NULL", id));
  // Deletion marks the task row and leaves its done marks in place.
  EXPECT_EQ(sql(fmt::format("SELECT count(*) FROM qs_task_done WHERE task_id = {}", id)), "1");
  EXPECT_EQ(mark(id, "2026-03-19", true).status, Reply::Status::Ok) << "a deleted task may still be ticked off";
  v = version(project);
  // An already deleted task, one of another project and an unknown id get the same answer, and
  // none of them raises the version.
  for (std::int32_t missing : {id, foreign, 999}) {
    Json e = remove(missing).value;
    EXPECT_EQ(e["kind"], "notFound");
    EXPECT_EQ(e["message"], "Task not found.");
  }
  EXPECT_EQ(version(project), v);
  EXPECT_EQ(sql(fmt::format("SELECT deleted_at IS NULL FROM qs_tasks WHERE id = {}", foreign)), "1");
}

TEST_F(QsCalendarTest, MonthViewListsOccurrencesWhereTheyFallWithRemindersAndTheMask) {
  Json empty = month("2026-02");
  EXPECT_EQ(empty["entries"], Json::array());
  EXPECT_EQ(empty["tasks"], Json::array());
  // With no calendar row for the project a default mask applies. It starts on Monday, so Friday
  // and Saturday are the days off here.
  EXPECT_EQ(empty["workDays"], "1111001");
  for (const char* bad : {"2026-13", "2026-02-15", "", "Feb 2026"}) {
    EXPECT_EQ(error("get_qs_calendar", {{"projectId", project}, {"month", bad}})["message"], "The month must be YYYY-MM.");
  }

  std::int32_t assignee = add_user("sam", {"payment"});
  // February has no 31st, so the occurrence falls on Saturday the 28th and then moves back over
  // the days off to Thursday the 26th.
  std::int32_t monthly = saved(task({{"title", "Month end"}, {"repeat", "monthly"}, {"date", "2026-01-31"},
                                     {"assigneeId", assignee}, {"reminderDays", 0}}));
  // Friday 1 May moves back to Thursday 30 April, and is still May's: shown there, not in April.
  saved(task({{"title", "Submission"}, {"date", "2026-05-01"}}));
  std::int32_t weekly = saved(task({{"title", "Weekly review"}, {"repeat", "weekly"}, {"date", "2016-03-02"},
                                    {"until", "2026-03-20"}, {"nonWorking", true}, {"reminderDays", 8}}));
  // Saving refuses an unreadable date, so the row is spoiled afterwards. It must still count among
  // the tasks but give no entries, and must not break the view.
  saved(task({{"title", "broken"}}));
  sql("UPDATE qs_tasks SET date = 'soon' WHERE title = 'broken'");
  ASSERT_EQ(mark(weekly, "2026-03-11", true).status, Reply::Status::Ok);

  Json feb = month("2026-02");
  EXPECT_EQ(lines(feb["entries"]),
            "2026-02-04 task Weekly review overdue; 2026-02-11 task Weekly review overdue; "
            "2026-02-18 task Weekly review overdue; 2026-02-25 task Weekly review overdue; "
            "2026-02-26 task Month end overdue");
  EXPECT_EQ(feb["entries"][4]["assignee"], "sam user");
  EXPECT_EQ(feb["entries"][4]["taskId"], monthly);
  EXPECT_EQ(feb["tasks"].size(), 4u);
  EXPECT_EQ(feb["tasks"][0]["title"], "Weekly review");
  // Reminders follow today, not the month asked for: the February view lists 18 March, which is
  // exactly 8 days after the 10th.
  EXPECT_EQ(lines(feb["reminders"]), "2026-03-18 task Weekly review reminder") << "the 11th is done";
  EXPECT_EQ(lines(month("2026-03")["entries"]),
            "2026-03-04 task Weekly review overdue; 2026-03-11 task Weekly review done; "
            "2026-03-18 task Weekly review reminder; 2026-03-31 task Month end");
  EXPECT_EQ(lines(month("2026-04")["entries"]), "2026-04-30 task Month end");
  EXPECT_EQ(lines(month("2026-05")["entries"]), "2026-04-30 task Submission; 2026-05-31 task Month end");

  // The calendar inserted first is the one used, although the other comes earlier by both uuid and
  // name.
  sql(fmt::format("INSERT INTO calendars (uuid, project_id, name, working_days, created_at, updated_at) "
                  "VALUES ('c2', {0}, 'Six days', '1111110', 'now', 'now'), ('c1', {0}, 'Later', '0000000', 'now', 'now')",
                  project));
  Json may = month("2026-05");
  EXPECT_EQ(may["workDays"], "1111110");
  // Under this mask Friday works and Sunday does not, so the submission stays on 1 May and the
  // month end moves from Sunday 31 to Saturday 30 May.
  EXPECT_EQ(lines(may["entries"]), "2026-05-01 task Submission; 2026-05-30 task Month end");
}

TEST_F(QsCalendarTest, DueDatesAndDraftTimeBarsJoinTheMonthForThoseWhoMayReadThem) {
  sql(fmt::format("INSERT INTO periods (uuid, project_id, no, cutoff, status, submitted_at, certified_at, created_at, "
                  "updated_at) VALUES ('a', {0}, 1, '2026-01-31', 'certified', '2026-02-01', '2026-02-10', 'now', 'now'), "
                  "('b', {0}, 2, '2026-02-28', 'draft', NULL, NULL, 'now', 'now')",
                  project));
  // A time-bar is the event date plus the days: 1 February plus 7 gives 8 February, already past,
  // and 1 March plus 28 gives 29 March. The sent notice must add no entry.
  sql(fmt::format("INSERT INTO notices (uuid, project_id, no, event_date, days, status, created_at, updated_at) VALUES "
                  "('n1', {0}, 'N-001', '2026-03-01', 28, 'draft', 'now', 'now'), "
                  "('n2', {0}, 'N-002', '2026-02-01', 7, 'draft', 'now', 'now'), "
                  "('n3', {0}, 'N-003', '2026-03-01', 28, 'sent', 'now', 'now')",
                  project));
  // The due dates as the applications window shows them.
  Json listed = periods(project)["periods"];
  std::map<std::string, std::string> expected;  // month -> lines
  auto expect = [&](const Json& date, const std::string& line) {
    ASSERT_TRUE(date.is_string()) << line;
    std::string d = date.get<std::string>();
    std::string& m = expected[d.substr(0, 7)];
    // Dates written as YYYY-MM-DD compare as text in date order. An entry due today is not yet
    // overdue, and a done one never is.
    m += (m.empty() ? "" : "; ") + d + " " + line + (line.ends_with("done") || d >= "2026-03-10" ? "" : " overdue");
  };
  expect(listed[0]["ipaDue"], "ipa IPA 1 due done");
  expect(listed[0]["ipcDue"], "ipc IPC 1 due done");
  expect(listed[0]["payDue"], "payment Payment of IPC 1 due");
  expect(listed[1]["ipaDue"], "ipa IPA 2 due");
  // The second application is still a draft, so it has no certificate date to expect.
  EXPECT_TRUE(listed[1]["ipcDue"].is_null());
  expected["2026-02"] += std::string(expected["2026-02"].empty() ? "" : "; ") + "2026-02-08 notice Time-bar: notice N-002 overdue";
  expected["2026-03"] += std::string(expected["2026-03"].empty() ? "" : "; ") + "2026-03-29 notice Time-bar: notice N-001";
  for (const auto& [m, want] : expected) {
    Json entries = month(m.c_str())["entries"];
    std::vector<std::string> got;
    // Both sides are broken into single entries and sorted, because the order within a day is not
    // under test here.
    for (const Json& e : entries) got.push_back(lines(Json::array({e})));
    std::sort(got.begin(), got.end());
    std::vector<std::string> wanted;
    // For the last piece end equals the size, so the step of two passes it and ends the loop: "a;
    // b" gives "a" at 0, "b" at 3, then stops at 6.
    for (std::size_t at = 0; at <= want.size();) {
      std::size_t end = want.find("; ", at);
      if (end == std::string::npos) end = want.size();
      wanted.push_back(want.substr(at, end - at));
      at = end + 2;
    }
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(got, wanted) << m;
  }

  // Without the applications and notices windows the calendar still comes, without those lines.
  saved(task({{"date", "2026-03-29"}, {"title", "Check"}}));
  sign_in(member_with("planner", {{"qs_calendar", "read"}}));
  EXPECT_EQ(lines(month("2026-03")["entries"]), "2026-03-29 task Check");
  EXPECT_EQ(save(task()).value["message"], "You do not have permission to do this.");
}

}  // namespace
}  // namespace kv::testing
