// Workspace copies: when they are made, how they are named and listed, which
// are pruned, and putting one back.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <future>
#include <regex>

#include <nlohmann/json.hpp>

#include "domain/workspace/backup_names.hpp"
#include "domain/workspace/backup_pruning.hpp"
#include "base/figure_range.hpp"
#include "base/stored_text.hpp"
#include "jobs/job_runner.hpp"
#include "repo/stored_values.hpp"
#include "workspace/backup_path.hpp"
#include "workspace/backup_restore.hpp"
#include "workspace/backups.hpp"
#include "workspace/workspace.hpp"
#include "support/command_fixture.hpp"
#include "support/hang_guard.hpp"
#include "support/job_events.hpp"

namespace kv::testing {
namespace {

using std::chrono::milliseconds;
using test::kHangGuard;

// --- Names and the keeping rule ------------------------------------------------------

TEST(BackupNames, ReadTheTimeAndKindFromTheName) {
  // For a name that is no copy's, only `created` matters, as the loop stops before comparing kind
  // and number.
  struct Case {
    std::string file;
    std::optional<std::string> created;  // empty: not a copy's name
    std::string kind;
    unsigned copy;
  };
  // A name without a kind reads as auto, and a four-digit time gets zero seconds, so
  // 2025-01-05_1015 becomes 10:15:00. The copy number is 1 unless the name carries one, as in
  // "close.3". Dates and times must exist in the calendar and on the clock.
  std::vector<Case> cases = {
      {"2026-03-05_142530-auto.kvxdb", "2026-03-05 14:25:30", "auto", 1},
      {"2026-03-05_142530-pre-migration-v5.kvxdb", "2026-03-05 14:25:30", "pre-migration-v5", 1},
      {"2026-03-05_142530-before-restore.kvxdb", "2026-03-05 14:25:30", "before-restore", 1},
      {"2026-03-05_142530-close.3.kvxdb", "2026-03-05 14:25:30", "close", 3},
      {"2025-01-05_1015.kvxdb", "2025-01-05 10:15:00", "auto", 1},
      {"2025-01-05_1015-manual.kvxdb", "2025-01-05 10:15:00", "manual", 1},
      {"2025-01-05_101500.kvxdb", "2025-01-05 10:15:00", "auto", 1},
      {"2026-02-30_101500-auto.kvxdb", std::nullopt, "", 0},   // no such day
      {"2026-03-05_246000-auto.kvxdb", std::nullopt, "", 0},   // no such time
      {"2026-03-05_14253-auto.kvxdb", std::nullopt, "", 0},    // five digits
      {"2026-03-05_142530-auto.kvxdb-wal", std::nullopt, "", 0},
      {"2026-03-05-auto.kvxdb", std::nullopt, "", 0},
      {"notes.kvxdb", std::nullopt, "", 0},
      {"2026-03-05_142530-auto.txt", std::nullopt, "", 0},
  };
  for (const auto& c : cases) {
    auto name = parse_backup_name(c.file);
    // A mismatch ends the test here, so `*c.created` below is read only when it holds a value.
    ASSERT_EQ(name.has_value(), c.created.has_value()) << c.file;
    if (!name) continue;
    EXPECT_EQ(format_backup_time(name->made), *c.created) << c.file;
    EXPECT_EQ(name->kind, c.kind) << c.file;
    EXPECT_EQ(name->copy, c.copy) << c.file;
  }
}

// Cuts the text at fixed places, year at 0, month at 5 and day at 8, so it needs the form
// 2026-03-05 with its leading zeros. Text that does not start with a digit there makes std::stoi
// throw.
CalendarDay day_of(std::string_view text) {
  return CalendarDay{std::stoi(std::string(text.substr(0, 4))), unsigned(std::stoi(std::string(text.substr(5, 2)))),
                     unsigned(std::stoi(std::string(text.substr(8, 2))))};
}

// The reverse of day_of. The padding with zeros matters, because the tests compare days as text.
std::string text_of(CalendarDay d) { return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day); }

TEST(BackupPruning, IsoWeeks) {
  struct Case {
    std::string day;
    int year;
    unsigned week;
  };
  // An ISO week runs from Monday and belongs to the year of its Thursday. 2025-12-29 is a Monday
  // whose Thursday is 2026-01-01, so it is week 1 of 2026. 2021-01-03 is a Sunday whose Thursday
  // was 2020-12-31, so it is week 53 of 2020. The last two rows are a Sunday and the Monday after
  // it, where the week changes.
  for (const auto& c : std::vector<Case>{{"2026-01-01", 2026, 1},
                                         {"2025-12-29", 2026, 1},
                                         {"2021-01-03", 2020, 53},
                                         {"2024-12-30", 2025, 1},
                                         {"2026-12-31", 2026, 53},
                                         {"2026-03-15", 2026, 11},
                                         {"2026-03-16", 2026, 12}}) {
    EXPECT_EQ(iso_week(day_of(c.day)), (IsoWeek{c.year, c.week})) << c.day;
  }
}

// Newest first: every `step`-th day from `last` back to `first`.
std::vector<CalendarDay> copies_every(int step, std::string_view first, std::string_view last) {
  namespace chr = std::chrono;
  // Converts to a count of days, so that adding a step crosses the ends of months and years
  // correctly.
  auto to_sys = [](CalendarDay d) {
    return chr::sys_days(chr::year_month_day{chr::year(d.year), chr::month(d.month), chr::day(d.day)});
  };
  std::vector<CalendarDay> out;
  // The steps are counted from `first`, so `last` is reached only when the distance is a multiple
  // of the step. From 2026-01-01 to 2026-03-30 is 88 days, so a step of 2 ends exactly on 03-30.
  for (auto d = to_sys(day_of(first)); d <= to_sys(day_of(last)); d += chr::days(step)) {
    chr::year_month_day ymd(d);
    // The days come up in ascending order; inserting each at the front leaves the newest first,
    // the order backups_to_prune is given.
    out.insert(out.begin(), CalendarDay{int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day())});
  }
  return out;
}

// The `count` days ending with `newest`, newest first. The start in 2000 only has to lie further
// back than any count asked for here.
std::vector<std::string> days_from(std::string_view newest, int count) {
  std::vector<std::string> out;
  for (const auto& d : copies_every(1, "2000-01-01", newest)) {
    if (int(out.size()) == count) break;
    out.push_back(text_of(d));
  }
  return out;
}

TEST(BackupPruning, KeepsFourteenDaysThenEightWeeks) {
  auto plus = [](std::vector<std::string> a, std::vector<std::string> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    std::string name;
    std::vector<CalendarDay> copies;
    // The days expected to stay, newest first: the daily copies, then one for each older week.
    std::vector<std::string> kept;
  };
  // In the four-month case 14 days are kept, 03-30 back to 03-17, then the Sundays from 03-15 back
  // to 01-25, which makes eight weeks; older copies go. With a copy every other day, the 14 days
  // reach back to 03-04. The copy of 03-02 falls in that same week and goes, and the week before
  // keeps 02-28, a Saturday, because its Sunday has no copy.
  std::vector<Case> cases = {
      {"fewer than fourteen days", copies_every(1, "2026-03-01", "2026-03-03"), days_from("2026-03-03", 3)},
      // 03-17 is the oldest kept day; its week (from Monday 03-16) gets no weekly copy.
      {"a month of daily copies", copies_every(1, "2026-03-01", "2026-03-30"),
       plus(days_from("2026-03-30", 14), {"2026-03-15", "2026-03-08", "2026-03-01"})},
      {"four months of daily copies", copies_every(1, "2025-12-01", "2026-03-30"),
       plus(days_from("2026-03-30", 14), {"2026-03-15", "2026-03-08", "2026-03-01", "2026-02-22", "2026-02-15",
                                          "2026-02-08", "2026-02-01", "2026-01-25"})},
      // Days without copies do not count; a week keeps its newest copy.
      {"copies every other day", copies_every(2, "2026-01-01", "2026-03-30"),
       plus({"2026-03-30", "2026-03-28", "2026-03-26", "2026-03-24", "2026-03-22", "2026-03-20", "2026-03-18",
             "2026-03-16", "2026-03-14", "2026-03-12", "2026-03-10", "2026-03-08", "2026-03-06", "2026-03-04"},
            {"2026-02-28", "2026-02-22", "2026-02-14", "2026-02-08", "2026-01-31", "2026-01-25", "2026-01-17",
             "2026-01-11"})},
  };
  for (const auto& c : cases) {
    // The answer has one flag for each copy, in the order given; true means the copy is to be
    // deleted.
    std::vector<bool> drop = backups_to_prune(c.copies);
    // The loop below uses the index of a flag to look up its copy, so the two lengths must agree
    // before it runs.
    ASSERT_EQ(drop.size(), c.copies.size()) << c.name;
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < drop.size(); ++i) {
      if (!drop[i]) kept.push_back(text_of(c.copies[i]));
    }
    EXPECT_EQ(kept, c.kept) << c.name;
  }
}

TEST(BackupPruning, SeveralCopiesOfOneDayKeepTheNewest) {
  std::vector<CalendarDay> copies{day_of("2026-03-05"), day_of("2026-03-05"), day_of("2026-03-05"),
                                  day_of("2026-03-05"), day_of("2026-03-04")};
  // Copies of one day are told apart only by their place in the list: the first is the newest and
  // stays, the next three go, and the day before keeps its only copy.
  EXPECT_EQ(backups_to_prune(copies), (std::vector<bool>{false, true, true, true, false}));
}

// --- Copies of a workspace -------------------------------------------------------------

class BackupsTest : public CommandTest {
 protected:
  void SetUp() override {
    // Set before the base class's SetUp, so events sent while the workspace is prepared are
    // recorded too. The lambda holds its own share of the recorder, which stays usable for as long
    // as the callback exists.
    state.emit_event = [events = events](const std::string&, const Json& payload) { events->add(payload); };
    CommandTest::SetUp();
  }

  fs::path workspace() const { return file("Test.kvxdb"); }
  // The copies of a workspace go into a folder named after its file without the extension:
  // Test.kvxdb has Backups/Test.
  fs::path folder() const { return tmp.path() / "Backups" / "Test"; }

  // Something the change counter sees: an audit event.
  void change() {
    // An INSERT gives no row by itself. RETURNING 'ok' supplies one, so the helper has a result to
    // compare and a failed insert fails the test.
    EXPECT_EQ(sql("INSERT INTO audit_events (at, entity, action) VALUES ('2026-01-01T00:00:00+00:00', 'test', "
                  "'touch') RETURNING 'ok'"),
              "ok");
  }

  // Sorted by kind, not by time, so tests need not know in which second each copy was made.
  // Repeated kinds stay in the list, which lets a test count copies.
  std::vector<std::string> kinds() {
    std::vector<std::string> out;
    for (const auto& info : list_backup_files(workspace())) out.push_back(info.kind);
    std::ranges::sort(out);
    return out;
  }

  // Places a file under a chosen name. It need not be a database, since listing and pruning go by
  // the name; content matters only for the size shown.
  void put(const std::string& name, std::string_view content = "") {
    fs::create_directories(folder());
    write_text(folder() / name, content);
  }

  std::string workspace_name() { return sql("SELECT name FROM workspace"); }

  std::shared_ptr<JobEvents> events = std::make_shared<JobEvents>();
};

TEST_F(BackupsTest, AutomaticCopyNeedsAChangeAndTheInterval) {
  // With an interval of zero, only the lack of a change can hold the copy back.
  backup_pass(state, false, milliseconds(0));
  EXPECT_EQ(kinds(), std::vector<std::string>{});  // nothing changed
  // Not even the folder is created when there is nothing to copy.
  EXPECT_FALSE(fs::exists(tmp.path() / "Backups"));

  change();
  backup_pass(state, false, std::chrono::hours(1));
  EXPECT_EQ(kinds(), std::vector<std::string>{});  // too soon after the opening

  backup_pass(state, false, milliseconds(0));
  ASSERT_EQ(kinds(), std::vector<std::string>{"auto"});
  fs::path copy = list_backup_files(workspace()).front().path;
  // The copy must contain the change that caused it, not an earlier state of the file.
  EXPECT_EQ(query_file(copy, "SELECT count(*) FROM audit_events WHERE entity = 'test'"), "1");
  EXPECT_EQ(sql("SELECT path, kind FROM backups"), copy.string() + "|auto");

  // The first copy added its own row to the backups table, checked just above. That row must not
  // count as a change, or every pass would cause the next copy.
  backup_pass(state, false, milliseconds(0));
  close_workspace_file(state);  // no change since the automatic copy: no closing copy
  EXPECT_EQ(kinds(), std::vector<std::string>{"auto"});
}

TEST_F(BackupsTest, BackupThreadCopiesAChangedWorkspace) {
  change();
  BackupThread thread;
  // An interval of zero lets the very first pass make its copy, so the test need not wait for time
  // to go by.
  thread.start(state, milliseconds(10), milliseconds(0));
  ASSERT_TRUE(thread.wait_for_passes(1, kHangGuard));
  // Stopped before the folder is read, so that the list is not taken while the thread is at work.
  thread.stop();
  EXPECT_EQ(kinds(), std::vector<std::string>{"auto"});
}

TEST_F(BackupsTest, ClosingCopyOnlyWhenChanged) {
  close_workspace_file(state);
  EXPECT_FALSE(fs::exists(tmp.path() / "Backups"));  // opened, never changed, closed

  ASSERT_EQ(call("open_workspace", {{"path", workspace().string()}}).status, Reply::Status::Ok);
  change();
  close_workspace_file(state);
  EXPECT_EQ(kinds(), std::vector<std::string>{"close"});
  // The file name says "close", but the table records the same copy as "auto". Code that looks for
  // closing copies has to go by the file name.
  EXPECT_EQ(query_file(workspace(), "SELECT kind FROM backups"), "auto");
}

TEST_F(BackupsTest, BackUpNowMakesAManualCopyThatLeavesTheMark) {
  change();
  Json made = ok("backup_workspace_now");
  ASSERT_TRUE(made.is_string());
  fs::path copy = made.get<std::string>();
  EXPECT_EQ(copy.parent_path(), folder());
  // The name must end right after the kind: with the folder still empty, the first copy gets no
  // number.
  EXPECT_TRUE(std::regex_match(copy.filename().string(), std::regex(R"(\d{4}-\d\d-\d\d_\d{6}-manual\.kvxdb)")));
  EXPECT_EQ(sql("SELECT kind FROM backups"), "manual");

  Json listed = ok("list_backups");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["path"], copy.string());
  EXPECT_EQ(listed[0]["file"], copy.filename().string());
  EXPECT_EQ(listed[0]["kind"], "manual");
  EXPECT_TRUE(std::regex_match(listed[0]["created"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  EXPECT_GT(listed[0]["sizeKb"].get<int>(), 0);

  // The change is still unsaved for the automatic copies.
  backup_pass(state, false, milliseconds(0));
  // Had the manual copy marked the change as saved, the pass with zero interval would have made
  // nothing and "auto" would be missing.
  EXPECT_EQ(kinds(), (std::vector<std::string>{"auto", "manual"}));

  state.clear_session();
  EXPECT_EQ(error("backup_workspace_now"), serialize_command_error(CommandError::not_logged_in()));
  // The session is still cleared here, yet the answer changes from not logged in to no workspace:
  // a missing workspace is reported before a missing login.
  close_workspace_file(state);
  EXPECT_EQ(error("backup_workspace_now"), serialize_command_error(CommandError::no_workspace()));
}

TEST_F(BackupsTest, ANameAlreadyTakenIsNeverOverwritten) {
  fs::create_directories(folder());
  // One fixed time for all three claims, so they compete for the same name however long the loop
  // takes.
  auto when = std::chrono::system_clock::now();
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    auto claimed = claim_backup_path(workspace(), "auto", when);
    ASSERT_TRUE(claimed);
    // The file gets its turn number as content, so a later claim that overwrote it would show when
    // the first file is read back.
    write_text(*claimed, std::to_string(i));
    names.push_back(claimed->filename().string());
  }
  std::string stem = backup_path(workspace(), "auto", when).stem().string();
  // The first copy has no number and the second is ".2"; there is no ".1". The stem ends in
  // "-auto" in all three names.
  EXPECT_EQ(names, (std::vector<std::string>{stem + ".kvxdb", stem + ".2.kvxdb", stem + ".3.kvxdb"}));
  EXPECT_EQ(read_text(folder() / names[0]), "0");

  std::vector<std::string> listed;
  for (const auto& info : list_backup_files(workspace())) listed.push_back(info.file + " " + info.kind);
  // Within one second the higher number counts as newer and comes first. The number is not part of
  // the kind, which stays "auto" for all three.
  EXPECT_EQ(listed, (std::vector<std::string>{names[2] + " auto", names[1] + " auto", names[0] + " auto"}));

  // Two calls in a row will often fall into the same second. Both must still end up with a path of
  // their own in the table.
  ok("backup_workspace_now");
  ok("backup_workspace_now");
  EXPECT_EQ(sql("SELECT count(DISTINCT path) FROM backups"), "2");
}

TEST_F(BackupsTest, ListIsOrderedByTheTimeInTheNames) {
  EXPECT_EQ(ok("list_backups"), Json::array());  // no folder yet
  put("2024-06-01_080000-close.kvxdb");
  // 3000 bytes are 2.9 units of 1024, and the list below expects 2: the size is rounded down.
  put("2026-03-05_142530-manual.kvxdb", std::string(3000, 'x'));
  put("readme.txt");
  put("2025-01-05_1015.kvxdb");
  put("2026-02-30_101500-auto.kvxdb");

  std::vector<std::string> listed;
  for (const auto& info : ok("list_backups")) {
    listed.push_back(fmt::format("{} {} {}", info["created"].get<std::string>(), info["kind"].get<std::string>(),
                                 info["sizeKb"].get<int>()));
  }
  // The files were written in a different order from the times in their names, so the order can
  // only come from the names. The text file and the copy dated 30 February are left out without an
  // error.
  EXPECT_EQ(listed, (std::vector<std::string>{"2026-03-05 14:25:30 manual 2", "2025-01-05 10:15:00 auto 0",
                                              "2024-06-01 08:00:00 close 0"}));
}

TEST_F(BackupsTest, PruningTouchesOnlyAutomaticAndClosingCopies) {
  // Odd days get an automatic copy and even days a closing one, so the rule has to count both
  // kinds together as one series.
  for (int d = 1; d <= 20; ++d) put(fmt::format("2026-03-{:02}_120000-{}.kvxdb", d, d % 2 ? "auto" : "close"));
  for (std::string name : {"2025-01-01_090000-manual.kvxdb", "2025-01-01_090000-before-restore.kvxdb",
                           "2025-01-01_090000-pre-migration-v3.kvxdb", "notes.kvxdb"}) {
    put(name);
  }
  prune_backups(workspace());

  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder())) left.push_back(entry.path().filename().string());
  // A directory is read in no particular order, so the names are sorted before the comparison.
  std::ranges::sort(left);
  std::vector<std::string> expected{"2025-01-01_090000-before-restore.kvxdb", "2025-01-01_090000-manual.kvxdb",
                                    "2025-01-01_090000-pre-migration-v3.kvxdb", "2026-03-01_120000-auto.kvxdb"};
  // The newest 14 days are 7 to 20 March. Days 2 to 6 share the week of the 7th, from Monday 2
  // March, so they get no weekly copy. 1 March is the Sunday of the week before and stays as its
  // weekly copy.
  for (int d = 7; d <= 20; ++d) expected.push_back(fmt::format("2026-03-{:02}_120000-{}.kvxdb", d, d % 2 ? "auto" : "close"));
  // Added last because digits sort before letters, and the list must match the sorted one.
  expected.push_back("notes.kvxdb");
  EXPECT_EQ(left, expected);
}

// --- Restore ------------------------------------------------------------------------------

TEST_F(BackupsTest, RestoreBringsBackTheCopy) {
  sql("UPDATE workspace SET name = 'Before'");
  change();
  std::string copy = ok("backup_workspace_now").get<std::string>();
  sql("UPDATE workspace SET name = 'After'");
  change();

  EXPECT_EQ(ok("restore_backup", {{"path", copy}}), nullptr);
  // The file is replaced underneath, and the workspace has to be open again when the command
  // answers.
  EXPECT_TRUE(is_open());
  EXPECT_FALSE(state.session_snapshot().user_id);  // everyone signs in again
  EXPECT_EQ(workspace_name(), "Before");
  EXPECT_EQ(sql("PRAGMA integrity_check"), "ok");

  // The manual copy is the one being restored, and before-restore is made by the restore itself.
  // The closing copy appears because the workspace is closed with changes that no automatic copy
  // holds, as a manual copy does not count for that.
  EXPECT_EQ(kinds(), (std::vector<std::string>{"before-restore", "close", "manual"}));
  for (const auto& info : list_backup_files(workspace())) {
    if (info.kind == "before-restore") {
      // The copy made first holds the state that is being replaced, so a restore can itself be
      // taken back.
      EXPECT_EQ(query_file(info.path, "SELECT name FROM workspace"), "After");
    }
  }
  // The copy is prepared under this name beside the workspace, and a successful restore must not
  // leave it there.
  EXPECT_FALSE(fs::exists(workspace().string() + ".restoring"));
}

TEST_F(BackupsTest, RestoreOfAnOlderSchemaMigratesIt) {
  fs::create_directories(folder());
  // The file needs a proper copy's name in the workspace's own folder, as restore accepts nothing
  // else.
  fs::path old = folder() / "2025-01-01_090000-manual.kvxdb";
  make_file_at_version(old, 5);
  // An administrator is added because a copy without one able to sign in is refused. The role is
  // given to user 1, the id the first row of a new table gets, and the hash has to be in the
  // stored form.
  ASSERT_TRUE(raw_connection(old).exec(
      "INSERT INTO users (uuid, name, username, password_hash, created_at, updated_at) VALUES ('u1', 'A', 'a', "
      "'$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2g', 'now', 'now'); INSERT INTO user_roles SELECT 1, id FROM roles WHERE key = 'admin'"));
  EXPECT_EQ(ok("restore_backup", {{"path", old.string()}}), nullptr);
  // The copy started at version 5 and must have gone through every migration up to the current
  // schema when the command answers.
  EXPECT_EQ(sql("PRAGMA user_version"), "25");
}

TEST_F(BackupsTest, RestoreRefusals) {
  sql("UPDATE workspace SET name = 'Kept'");
  std::string copy = ok("backup_workspace_now").get<std::string>();
  // Added only to the open workspace, after the copy was made; it serves the case of a user who is
  // no administrator.
  std::int32_t estimator = add_user("estimator", {"estimator"});

  fs::path outside = file("Outside.kvxdb");
  // The same content as the valid copy, so only its place outside the backup folder can be the
  // reason for the refusal.
  fs::copy_file(copy, outside);
  put("notes.kvxdb");
  // The name is right but the content is no database, so the refusal has to come from opening the
  // file, not from its name.
  put("2026-01-01_100000-manual.kvxdb", std::string(4096, 'x'));
  fs::path truncated = folder() / "2026-01-01_100001-manual.kvxdb";
  fs::copy_file(copy, truncated);
  // Half of a real copy still begins with a valid database header, so the damage shows only once
  // the content is checked.
  fs::resize_file(truncated, fs::file_size(truncated) / 2);
  fs::path newer = folder() / "2026-01-01_100002-manual.kvxdb";
  fs::copy_file(copy, newer);
  // One above the current schema version, 25. A copy from a newer version cannot be migrated
  // backwards.
  query_file(newer, "PRAGMA user_version = 26");
  fs::path plain = folder() / "2026-01-01_100003-manual.kvxdb";
  // Creates a sound database that has none of the workspace's tables and never had a schema
  // version set.
  query_file(plain, "CREATE TABLE t (x)");
  // Copies that pass quick_check and carry this schema's number, but could not
  // serve as the workspace: each would leave nobody able to sign in or write.
  int made = 10;
  auto damaged = [&](std::string_view change) {
    fs::path p = folder() / fmt::format("2026-01-01_1000{}-manual.kvxdb", made++);
    fs::copy_file(copy, p);
    // A failed change would leave a sound copy, which would then restore, so the change itself is
    // checked.
    EXPECT_TRUE(raw_connection(p).exec(change)) << change;
    return p.string();
  };

  struct Case {
    std::string name;
    std::int32_t user;
    std::string path;
    std::string kind;
    std::optional<std::string> message;  // empty: SQLite's text, not checked
  };
  const std::string not_workspace(kBackupNotWorkspace);
  std::vector<Case> cases = {
      {"not an administrator", estimator, copy, "forbidden", std::string(kOnlyAdminsRestore)},
      {"a workspace file elsewhere", admin_id, outside.string(), "invalid", std::string(kChooseOwnBackup)},
      {"a file of the folder that is no copy", admin_id, (folder() / "notes.kvxdb").string(), "invalid",
       std::string(kChooseOwnBackup)},
      {"a missing copy", admin_id, (folder() / "2020-01-01_000000-auto.kvxdb").string(), "invalid",
       std::string(kChooseOwnBackup)},
      {"not a database", admin_id, (folder() / "2026-01-01_100000-manual.kvxdb").string(), "invalid",
       "file is not a database"},
      {"cut short", admin_id, truncated.string(), "invalid", std::nullopt},
      {"a newer schema", admin_id, newer.string(), "invalid", not_workspace},
      {"no schema", admin_id, plain.string(), "invalid", not_workspace},
      {"users dropped", admin_id, damaged("DROP TABLE users"), "invalid",
       std::string(kBackupNotWhole) + "table users is missing; index users_username is missing."},
      {"projects and more dropped", admin_id,
       damaged("DROP TABLE projects; DROP TABLE bills; DROP TABLE boq_items; DROP TABLE users"), "invalid",
       std::nullopt},
      {"a trigger that stops every write", admin_id,
       damaged("CREATE TRIGGER no_writes BEFORE INSERT ON audit_events BEGIN SELECT RAISE(ABORT, 'no'); END"),
       "invalid", std::string(kBackupNotWhole) + "trigger no_writes is not part of a workspace."},
      {"a table changed", admin_id, damaged("ALTER TABLE bills ADD COLUMN extra TEXT"), "invalid",
       std::string(kBackupNotWhole) + "table bills is not as this version makes it."},
      {"an index dropped", admin_id, damaged("DROP INDEX bills_project"), "invalid",
       std::string(kBackupNotWhole) + "index bills_project is missing."},
      {"no users", admin_id, damaged("DELETE FROM user_roles; DELETE FROM users"), "invalid",
       std::string(kBackupNoAdministrator)},
      {"the administrator deactivated", admin_id, damaged("UPDATE users SET active = 0"), "invalid",
       std::string(kBackupNoAdministrator)},
      {"the administrator deleted", admin_id, damaged("UPDATE users SET deleted_at = 'then'"), "invalid",
       std::string(kBackupNoAdministrator)},
      {"nobody holds the administrator role", admin_id,
       damaged("DELETE FROM user_roles WHERE role_id = (SELECT id FROM roles WHERE key = 'admin')"), "invalid",
       std::string(kBackupNoAdministrator)},
      {"the administrator's password hash not in the stored form", admin_id,
       damaged("UPDATE users SET password_hash = 'x'"), "invalid", std::string(kBackupNoAdministrator)},
  };
  for (const auto& c : cases) {
    // Signed in again for each case, as the first one runs as the estimator and the others need
    // the administrator.
    sign_in(c.user);
    Json e = error("restore_backup", {{"path", c.path}});
    EXPECT_EQ(e["kind"], c.kind) << c.name;
    if (c.message) {
      EXPECT_EQ(e["message"], *c.message) << c.name;
    } else if (c.name.starts_with("projects")) {
      // Four dropped tables take their indexes with them, too many problems to list, so only the
      // start of the message and the closing count are checked.
      EXPECT_TRUE(e["message"].get<std::string>().starts_with(kBackupNotWhole)) << e.dump();
      EXPECT_TRUE(e["message"].get<std::string>().ends_with(" more.")) << e.dump();
    }
    // A refusal must change nothing: the workspace stays open, the same user stays signed in, and
    // the name is still the one set at the start.
    EXPECT_TRUE(is_open()) << c.name;
    EXPECT_EQ(state.session_snapshot().user_id, c.user) << c.name;
    EXPECT_EQ(workspace_name(), "Kept") << c.name;
  }
  // The 15 are the backup itself, the four files made by hand with a copy's name, and the ten from
  // `damaged`. notes.kvxdb and the file outside the folder are not listed as copies.
  EXPECT_EQ(kinds(), std::vector<std::string>(15, "manual"));  // no before-restore copy was made
}

// --- Copies that hold what no route lets in ----------------------------------------------

// A copy changed behind the connection's checks: raw SQLite, CHECK constraints
// and foreign keys not enforced, as a file edited by hand would be.
class CraftedCopy {
 public:
  explicit CraftedCopy(const fs::path& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    // Without this, SQLite would refuse the values the tests want to plant. The setting belongs to
    // this connection and is not saved in the file.
    exec("PRAGMA ignore_check_constraints = ON");
  }
  // Closing ends the connection's hold on the file, so an object must be gone before restore reads
  // the copy.
  ~CraftedCopy() { sqlite3_close(db_); }

  // Runs one or more statements. SQLite allocates the error text, so it is freed here; freeing
  // null, when there was no error, does nothing.
  void exec(const std::string& sql) {
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << sql.substr(0, 200) << ": " << (message ? message : "");
    sqlite3_free(message);
  }

  // Gives every value as text. NULL becomes an empty string, so a query that must tell the two
  // apart has to ask with IS NOT NULL, as insert does.
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    std::vector<std::vector<std::string>> out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      auto& row = out.emplace_back();
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const unsigned char* text = sqlite3_column_text(stmt, i);
        // Copied at once, because SQLite's pointer is valid only until the next step or the end of
        // the statement.
        row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
      }
    }
    sqlite3_finalize(stmt);
    return out;
  }

  // A new row of `table` with `values` (column -> SQL) and, in every other NOT
  // NULL column without a default, a value of the column's type; answers the
  // row as a refusal names it (its id, else its rowid).
  std::string insert(const std::string& table, const std::map<std::string, std::string>& values) {
    std::string columns, sql_values;
    bool has_id = false;
    // For each column the row holds name, type, whether it is NOT NULL, and whether it has a
    // default, the last two as "1" or "0".
    for (const auto& c : rows("SELECT name, type, \"notnull\", dflt_value IS NOT NULL, pk FROM pragma_table_info('" +
                              table + "')")) {
      has_id = has_id || c[0] == "id";
      std::string value;
      if (auto given = values.find(c[0]); given != values.end()) {
        // A given value is taken as SQL, not as text, so a caller can pass an expression such as
        // printf(...) and must quote strings itself.
        value = given->second;
      } else if (c[0] == "id") {
        // Far above the ids a small test workspace uses, so the new row does not collide with an
        // existing one.
        value = "900001";
      } else if (c[2] == "1" && c[3] == "0") {
        // The filler follows the declared type: 1 for INTEGER, 0.5 for REAL, one zero byte for
        // BLOB, and 'crafted' for the rest.
        value = c[1] == "INTEGER" ? "1" : c[1] == "REAL" ? "0.5" : c[1] == "BLOB" ? "x'00'" : "'crafted'";
      } else {
        // Columns that may be NULL or have a default are left out of the statement, and SQLite
        // fills them in.
        continue;
      }
      columns += (columns.empty() ? "" : ", ") + ("\"" + c[0] + "\"");
      sql_values += (sql_values.empty() ? "" : ", ") + value;
    }
    exec("INSERT INTO \"" + table + "\" (" + columns + ") VALUES (" + sql_values + ")");
    // Tables without an id column are named by the rowid of the row just inserted, so this must
    // come right after the INSERT.
    return has_id ? "900001" : std::to_string(sqlite3_last_insert_rowid(db_));
  }

  // Every column of the schema's tables (no full-text index of its own) with the
  // rule of stored values for it, in table and column order.
  std::vector<std::tuple<std::string, std::string, StoredColumnRule>> columns() {
    std::vector<std::tuple<std::string, std::string, StoredColumnRule>> out;
    for (const auto& t : rows("SELECT name, sql FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite%' "
                              "AND name NOT LIKE '%fts%' ORDER BY name")) {
      // The second value is the table's CREATE statement, from which the columns holding JSON are
      // worked out, since their rule differs from that of plain text.
      const auto json = json_columns_of(t[1]);
      for (const auto& c : rows("SELECT name FROM pragma_table_info('" + t[0] + "') ORDER BY cid")) {
        out.emplace_back(t[0], c[0], stored_column_rule(t[0], c[0], json.contains(c[0])));
      }
    }
    return out;
  }

 private:
  // Opened by the constructor and owned by this object alone.
  sqlite3* db_ = nullptr;
};

TEST_F(BackupsTest, RestoreRefusesWhatNoRouteLetsIn) {
  sql("UPDATE workspace SET name = 'Kept'");
  const std::string copy = ok("backup_workspace_now").get<std::string>();
  int made = 0;

  struct Case {
    std::string name;
    fs::path path;
    std::string message;
  };
  std::vector<Case> cases;
  // A copy of the backup with `change` made to it; the case expects `message`.
  auto add = [&](std::string name, const std::function<std::string(CraftedCopy&)>& change) {
    // The number fills the minutes and seconds of the name: 7 gives 100007, read as 10:00:07. It
    // has to stay below 60, because 60 seconds is no valid time and the file would no longer be a
    // copy's name.
    fs::path p = folder() / fmt::format("2026-02-01_10{:04}-manual.kvxdb", made++);
    fs::copy_file(copy, p);
    // Declared outside the inner block, which ends the CraftedCopy and closes its connection
    // before the case is kept.
    std::string message;
    {
      CraftedCopy crafted(p);
      // The change runs at once, not when the case is tested, so the lambdas below may capture
      // loop variables by reference. What it returns is the message the restore has to give.
      message = change(crafted);
    }
    cases.push_back({std::move(name), p, std::move(message)});
  };
  // Builds the refusal for a single value: table, row, field, then the reason. The row is what
  // insert returned, the id or else the rowid.
  auto at = [](const std::string& table, const std::string& row, const std::string& column,
               const std::string& refusal) {
    return std::string(kBackupValueRefused) + fmt::format("Table {}, row {}, field {}: {}", table, row, column, refusal);
  };

  // Each figure kind just past its range, in the first column of that kind the schema has.
  std::vector<std::tuple<std::string, std::string, StoredColumnRule>> columns;
  {
    // Outside the backup folder, so it is not listed as a copy and does not disturb the count at
    // the end.
    fs::path probe = file("probe.kvxdb");
    fs::copy_file(copy, probe);
    columns = CraftedCopy(probe).columns();
  }
  for (FigureKind kind : {FigureKind::Quantity, FigureKind::Rate, FigureKind::Percentage, FigureKind::Amount}) {
    for (const auto& [table, column, rule] : columns) {
      if (!rule.figure || rule.figure->kind != kind) continue;
      // Both ends of the range are tried, one stored unit beyond the limit on either side.
      for (std::int64_t sign : {1, -1}) {
        add(fmt::format("{}.{} at {}", table, column, sign * (rule.figure->limit() + 1)), [&](CraftedCopy& c) {
          const std::string row = c.insert(table, {{column, std::to_string(sign * (rule.figure->limit() + 1))}});
          return at(table, row, column, figure_range_error(figure_label(column), kind).message);
        });
      }
      // Only the first column of each kind is used, so each kind adds two cases and not two for
      // every table.
      break;
    }
  }
  // The figures an item is multiplied by, at the largest a column can hold.
  add("boq_items.qty_s and rate_s at 2^63 - 1", [&](CraftedCopy& c) {
    // Both fields are out of range, but the refusal names only the quantity: the first bad field
    // ends the check.
    const std::string row = c.insert("boq_items", {{"qty_s", "9223372036854775807"}, {"rate_s", "9223372036854775807"}});
    return at("boq_items", row, "qty_s", "Quantity beyond ±10,000,000,000 is too large to compute.");
  });
  // A text one character past the rule, in the first plain text column the schema has.
  for (const auto& [table, column, rule] : columns) {
    // Columns with an item rule or a name label are passed over, because the message expected here
    // is the one for plain text.
    if (!rule.text || rule.item || !rule.name_label.empty()) continue;
    add(fmt::format("{}.{} of 32,768 characters", table, column), [&](CraftedCopy& c) {
      // In SQLite's printf a precision on %c repeats the character, which makes a text of 32,768 x
      // without putting it into the statement.
      const std::string row = c.insert(table, {{column, "printf('%.*c', 32768, 'x')"}});
      return at(table, row, column, key_label(column) + " is too long (32,767 characters at most).");
    });
    break;
  }
  // Two limits apply to this field. 20,001 characters break only its own limit of 20,000; 40,000
  // also break the general one of 32,767, and then the general limit is the one reported.
  for (int chars : {20001, 40000}) {
    add(fmt::format("a BOQ description of {} characters", chars), [&](CraftedCopy& c) {
      const std::string row = c.insert("boq_items", {{"description", fmt::format("printf('%.*c', {}, 'x')", chars)}});
      return at("boq_items", row, "description",
                fmt::format("Description is too long ({} characters at most).", chars > 32767 ? "32,767" : "20,000"));
    });
  }
  // Issued records and a past certificate's letters, each figure kind past its
  // range (an issued amount is worked out, so it keeps the range of what the
  // application works out).
  add("an issued amount", [&](CraftedCopy& c) {
    // The amount is 0.01 above the limit. The message names the place inside the JSON by its keys,
    // "applied" and "a", after the column; originalSum is within its range and is not mentioned.
    const std::string row = c.insert(
        "periods", {{"issued", R"('{"originalSum":"1","applied":{"a":"100000000000000000000000000.01"}}')"}});
    return at("periods", row, "issued",
              "Issued applied a beyond ±100,000,000,000,000,000,000,000,000 is too large to compute.");
  });
  add("an issued percentage", [&](CraftedCopy& c) {
    // Percentages may go to 1,000 either way; -1000.5 checks the negative side and a figure with
    // decimals.
    const std::string row = c.insert("periods", {{"issued", R"('{"terms":{"vatPct":"-1000.5"}}')"}});
    return at("periods", row, "issued", "Issued terms vatPct beyond ±1,000 is too large to compute.");
  });
  add("an issued subcontract rate", [&](CraftedCopy& c) {
    // One above the limit of 1,000,000,000. The key "3" is repeated in the message as it stands in
    // the JSON.
    const std::string row = c.insert("sc_certificates", {{"issued", R"('{"rates":{"3":"1000000001"}}')"}});
    return at("sc_certificates", row, "issued", "Issued rates 3 beyond ±1,000,000,000 is too large to compute.");
  });
  add("a past certificate's letter", [&](CraftedCopy& c) {
    // The figure is 2^63 - 1 hundredths, so it would still fit a 64-bit integer. It is refused for
    // being above the limit of 1,000,000,000,000,000, not for overflowing.
    const std::string row = c.insert("periods", {{"hist", R"('{"j":"92233720368547758.07"}')"}});
    return at("periods", row, "hist", "J beyond ±1,000,000,000,000,000 is too large to compute.");
  });
  // Administrators nobody could sign in as.
  for (std::string hash : {"$argon2id$v=19$m=65536,t=2,p=1$!!!!$!!!!", "$argon2id$v=19$m=8,t=1,p=1$!!!!$!!!!",
                           "$argon2id$v=19$m=1,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2g",
                           "$argon2id$v=19$m=4294967295,t=4294967295,p=1$c2FsdHNhbHQ$aGFzaGhhc2g",
                           "$argon2id$v=19$m=19457,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2g",
                           "$argon2id$v=19$m=8,t=3,p=1$c2FsdHNhbHQ$aGFzaGhhc2g",
                           "$argon2id$v=19$m=16,t=1,p=2$c2FsdHNhbHQ$aGFzaGhhc2g",
                           "$argon2id$v=16$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2g",
                           "$argon2id$v=19$m=08,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2g",
                           "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2g$"}) {
    add("administrator hash " + hash, [&](CraftedCopy& c) {
      // The hash is given to every user of the copy, so no administrator with a usable one
      // remains. Each hash departs from the stored form or its accepted numbers in some way. For
      // example, m=8 with t=1 and p=1 restores in the older-schema test, but "m=08" or an extra
      // "$" at the end must not.
      c.exec("UPDATE users SET password_hash = '" + hash + "'");
      return std::string(kBackupNoAdministrator);
    });
  }

  // The cases for figures and text depend on columns found in the schema. If a change to the
  // schema or its rules made those loops find nothing, the test would shrink unnoticed without
  // this lower limit.
  ASSERT_GE(cases.size(), 20u);
  for (const auto& c : cases) {
    Json e = error("restore_backup", {{"path", c.path.string()}});
    EXPECT_EQ(e["kind"], "invalid") << c.name;
    EXPECT_EQ(e["message"], c.message) << c.name;
    EXPECT_TRUE(is_open()) << c.name;
    EXPECT_EQ(state.session_snapshot().user_id, admin_id) << c.name;
    EXPECT_EQ(workspace_name(), "Kept") << c.name;
  }
  // One copy for each case plus the valid backup they were made from.
  EXPECT_EQ(kinds(), std::vector<std::string>(cases.size() + 1, "manual"));  // no before-restore copy was made
  // A refused restore must also clear away the copy it had prepared beside the workspace.
  EXPECT_FALSE(fs::exists(restore_staging_path(workspace())));

  // The same copy within the rules restores.
  EXPECT_EQ(ok("restore_backup", {{"path", copy}}), nullptr);
}

TEST_F(BackupsTest, ALeftoverStagingCopyIsRemovedWhenTheWorkspaceOpens) {
  const fs::path staged = restore_staging_path(workspace());
  // The name is the whole workspace file name with ".restoring" added. It lies in the same folder,
  // where a rename can put it in the workspace's place.
  EXPECT_EQ(staged, file("Test.kvxdb.restoring"));
  // The workspace was opened by the set-up, and the leftover is removed only on opening, so it has
  // to be closed and opened again around the write.
  close_workspace_file(state);
  write_text(staged, std::string(1 << 16, 'x'));  // a restore stopped between its copy and the rename
  ASSERT_TRUE(open_workspace_file(state, workspace()));
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_TRUE(is_open());
}

// Restore does not block until the jobs are done: it refuses while one is running and succeeds
// when asked again afterwards.
TEST_F(BackupsTest, RestoreWaitsForRunningJobs) {
  std::string copy = ok("backup_workspace_now").get<std::string>();
  std::promise<void> door;
  // A shared future can be copied into the job, which then holds no reference to this function's
  // variables.
  std::shared_future<void> opened = door.get_future().share();
  auto id = start_job(state, "test-job", [opened](Connection*, const JobReporter&) -> Result<void> {
    // The wait has a limit, so a failure before the door opens cannot hang the test run.
    opened.wait_for(kHangGuard);
    return kv::ok();
  });
  ASSERT_TRUE(id);

  EXPECT_EQ(error("restore_backup", {{"path", copy}}),
            serialize_command_error(CommandError::invalid(kJobsStillRunning)));
  EXPECT_TRUE(is_open());
  // The refusal comes before any copy is made, so only the manual one is there.
  EXPECT_EQ(kinds(), std::vector<std::string>{"manual"});

  door.set_value();
  ASSERT_EQ(events->wait_final(*id), "done");  // sent once the job has left the running jobs
  // Checked before the second attempt, so if that one fails it cannot be because of the job.
  EXPECT_FALSE(has_running_jobs(*state.workspace_snapshot()->jobs));
  EXPECT_EQ(ok("restore_backup", {{"path", copy}}), nullptr);
}

}  // namespace
}  // namespace kv::testing
