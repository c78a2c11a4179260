// Creating, opening, migrating and closing workspace files, the recent list,
// the start-up choice and the four workspace commands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include <nlohmann/json.hpp>

#include "auth/gate.hpp"
#include "workspace/recent_workspaces.hpp"
#include "repo/db_helpers.hpp"
#include "workspace_fixture.hpp"

namespace kv::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Leaves out SQLite's own objects and the shadow tables behind the full-text indexes, which SQLite
// manages itself. Each row reads as the type, a space and the name.
constexpr std::string_view kObjectsQuery =
    "SELECT type || ' ' || name FROM sqlite_master WHERE type IN ('table', 'index', 'trigger', 'view') "
    "AND name NOT LIKE 'sqlite_%' AND name NOT IN (SELECT name FROM pragma_table_list WHERE type = 'shadow')";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Skipping empty lines means an empty query result gives an empty list, and a trailing line
    // feed adds no entry.
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

std::vector<std::string> schema_objects(const fs::path& db) {
  auto objects = lines(query_file(db, kObjectsQuery));
  // Sorted by bytes, so the order in which the migrations created the objects does not matter.
  std::sort(objects.begin(), objects.end());
  return objects;
}

// The lines are not sorted here, so the data file itself must be in the byte order that
// schema_objects produces. It is found beside this source file through __FILE__, so the source
// tree has to be there when the test runs.
std::vector<std::string> expected_schema_objects() {
  return lines(read_text(fs::path(__FILE__).parent_path() / "data" / "schema_objects.txt"));
}

Json error_of(const Reply& r) {
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
  // that returns one. The value is handed back either way.
  EXPECT_EQ(r.status, Reply::Status::Error) << r.value.dump();
  return r.value;
}

TEST_F(WorkspaceTest, CreateGivesSeededWorkspaceAtCurrentSchema) {
  fs::path path = file("Acme.kvxdb");
  // The blanks around every argument are part of the test: all four are trimmed, the name also of
  // the ideographic space U+3000, and the currency is upper-cased.
  Reply r = call("create_workspace",
                 {{"path", "  " + path.string() + " "}, {"name", "\t Acme Ltd \u3000"}, {"country", " AE "},
                  {"currency", " aed "}});
  ASSERT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
  EXPECT_EQ(r.value, Json::parse(R"({"path":")" + path.string() + R"(","fileName":"Acme.kvxdb","name":"Acme Ltd",
    "country":"AE","defaultCurrency":"AED","schemaVersion":25,"hasUsers":false,
    "recoveredFromUncleanShutdown":false,"preMigrationBackup":null})"));
  EXPECT_EQ(r.value.begin().key(), "path");  // keys keep their declared order

  // The marker file lies beside the database for as long as the workspace is open. Only a proper
  // close removes it, which is how a later open can tell a crash from a normal end.
  EXPECT_EQ(read_text(path.string() + ".open"), "open");
  close_workspace_file(state);
  EXPECT_FALSE(fs::exists(path.string() + ".open"));
  EXPECT_FALSE(fs::exists(path.string() + "-wal")) << "closing leaves the database file complete";

  EXPECT_EQ(schema_objects(path), expected_schema_objects());
  EXPECT_EQ(query_file(path, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(query_file(path, "PRAGMA foreign_key_check"), "");
  // These counts pin the seeded rows: seven system roles, 139 role entries of which 41 give role 1
  // write access, five categories without a project and eight built-in templates. A migration that
  // changes the seeds has to change them here too.
  EXPECT_EQ(query_file(path, "SELECT (SELECT count(*) FROM roles WHERE is_system = 1), (SELECT count(*) FROM role_modules),"
                             " (SELECT count(*) FROM role_modules WHERE role_id = 1 AND access = 'write'),"
                             " (SELECT count(*) FROM cost_categories WHERE project_id IS NULL),"
                             " (SELECT count(*) FROM notice_templates WHERE builtin = 1)"),
            "7|139|41|5|8");
  EXPECT_EQ(query_file(path, "SELECT group_concat(key, ',') FROM (SELECT key FROM roles ORDER BY sort)"),
            "admin,estimator,commercial,payment,subcon,cost,site");

  // One workspace row and one EPS root, stamped with the same time and fresh ULIDs.
  std::string row = query_file(path, "SELECT w.id, w.name, length(w.uuid), w.created_at = e.created_at, "
                                     "e.name, e.parent_id, e.sort, w.uuid <> e.uuid, w.created_at "
                                     "FROM workspace w, eps_nodes e");
  // The query joins the two tables without a condition, so it gives a single row only if each
  // holds exactly one. Comparisons print as 1 when true, and 26 is the length of a ULID.
  EXPECT_THAT(row, StartsWith("1|Acme Ltd|26|1|Enterprise|NULL|0|1|"));
  // The time must be written with the offset +00:00, not Z; the fraction of a second is optional.
  EXPECT_TRUE(std::regex_search(row, std::regex(R"(\|\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00$)"))) << row;
}

TEST_F(WorkspaceTest, NewWorkspaceIsInWalModeAndTheFullTextTriggersHoldUp) {
  create(file("Acme.kvxdb"));
  auto conn = workspace_connection(state);
  ASSERT_TRUE(conn);
  // The connection comes as a result around a handle, hence the two dereferences.
  Connection& db = **conn;
  EXPECT_EQ(query(db, "PRAGMA journal_mode"), "wal");
  // The order follows the foreign keys: project, bill, item. Node 1 is the root that creation
  // seeds. The update changes an indexed and another column together, so the trigger has to take
  // out the old words and put in the new ones.
  ASSERT_TRUE(db.exec(
      "INSERT INTO projects (id, uuid, eps_node_id, code, name, created_at, updated_at) VALUES (1, 'P1', 1, 'P-1', 'P', 't', 't');"
      "INSERT INTO bills (id, uuid, project_id, no, name, created_at, updated_at) VALUES (1, 'B1', 1, '1', 'B', 't', 't');"
      "INSERT INTO boq_items (id, uuid, project_id, bill_id, description, created_at, updated_at)"
      "  VALUES (10, 'I10', 1, 1, 'Excavation in rock', 't', 't');"
      "UPDATE boq_items SET description = 'Concrete', qty_s = 5 WHERE id = 10;"));
  EXPECT_EQ(query(db, "SELECT rowid FROM boq_items_fts WHERE boq_items_fts MATCH 'concrete'"), "10");
  // A hit here would mean the update added the new text without removing the old.
  EXPECT_EQ(query(db, "SELECT count(*) FROM boq_items_fts WHERE boq_items_fts MATCH 'excavation'"), "0");
  // The cascade from the project fires the delete trigger too.
  ASSERT_TRUE(db.exec("DELETE FROM projects WHERE id = 1;"
                      "INSERT INTO boq_items_fts (boq_items_fts) VALUES ('integrity-check');"));
  // The integrity-check command above is an FTS5 insert that fails if index and table disagree, so
  // its success already covers the whole index; this looks at the one deleted word.
  EXPECT_EQ(query(db, "SELECT count(*) FROM boq_items_fts WHERE boq_items_fts MATCH 'concrete'"), "0");
}

TEST_F(WorkspaceTest, CreateChecksItsArgumentsBeforeClosingAnything) {
  create(file("Open.kvxdb"));
  // The signed-in user is there to show that a refused create leaves the session alone as well as
  // the open workspace.
  state.set_session({.user_id = 1, .locked = false});
  struct Case {
    std::string path, name, currency, message;
  };
  // Each case breaks one rule only, so its message does not depend on the order of the checks. A
  // bare ".kvxdb" is a file name without an extension, and " sa " has two letters once trimmed.
  const Case cases[] = {
      {"New.kvx", "Acme", "SAR", "Workspace files end in .kvxdb."},
      {".kvxdb", "Acme", "SAR", "Workspace files end in .kvxdb."},
      {"New.kvxdb.bak", "Acme", "SAR", "Workspace files end in .kvxdb."},
      {"New.kvxdb", " \t ", "SAR", "Workspace name is required."},
      {"New.kvxdb", "Acme", "SA", "Currency must be a three-letter code, e.g. SAR."},
      {"New.kvxdb", "Acme", " sa ", "Currency must be a three-letter code, e.g. SAR."},
      {"New.kvxdb", "Acme", "SARR", "Currency must be a three-letter code, e.g. SAR."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " / " + c.name + " / " + c.currency);
    Reply r = call("create_workspace",
                   {{"path", file(c.path).string()}, {"name", c.name}, {"country", "SA"}, {"currency", c.currency}});
    EXPECT_EQ(error_of(r), Json({{"kind", "invalid"}, {"message", c.message}}));
    EXPECT_TRUE(is_open());
    EXPECT_EQ(state.session_snapshot().user_id, 1);
    // For the refused paths, no file may have been created either.
    EXPECT_FALSE(fs::exists(file(c.path)));
  }
  // The currency check counts bytes after upper-casing: one three-byte sign passes, "ß" becomes "SS".
  EXPECT_TRUE(create_workspace_file(state, file("Euro.kvxdb").string(), "A", "", "\u20ac"));
  // After upper-casing, "a" is one byte and "SS" two, which makes the three bytes the check wants.
  EXPECT_EQ(create_workspace_file(state, file("Eszett.kvxdb").string(), "A", "", "a\u00df").value().default_currency,
            "ASS");
}

TEST_F(WorkspaceTest, CreateOnAnExistingFileClosesTheOpenWorkspaceAndSignsOut) {
  create(file("Open.kvxdb"));
  // An empty file is enough: its existence stops the creation, whatever it holds.
  write_text(file("Taken.kvxdb"), "");
  state.set_session({.user_id = 1, .locked = false});
  // All arguments are valid here, so the call gets past the checks, closes the open workspace and
  // clears the session before the existing file stops it. That is the difference from the argument
  // errors in the test above.
  Reply r = call("create_workspace",
                 {{"path", file("Taken.kvxdb").string()}, {"name", "A"}, {"country", "SA"}, {"currency", "SAR"}});
  EXPECT_EQ(error_of(r),
            Json({{"kind", "database"}, {"message", "file error: a file with this name already exists"}}));
  EXPECT_FALSE(is_open());
  EXPECT_FALSE(state.session_snapshot().user_id);
  // The file that was in the way must not be written to.
  EXPECT_EQ(read_text(file("Taken.kvxdb")), "");
}

TEST(CheckWorkspacePath, AcceptsOnlyTheWorkspaceExtension) {
  struct Case {
    std::string text;
    std::optional<std::string> accepted;
  };
  // The extension is compared without regard to case, and the path is returned as typed apart from
  // the outer blanks. There must be a name before the extension, a closing slash does not hide it,
  // and a path ending in ".." has none.
  const Case cases[] = {
      {"a.kvxdb", "a.kvxdb"},
      {"  /x/Site.KvxDb\n", "/x/Site.KvxDb"},
      {"/x/.hidden.kvxdb", "/x/.hidden.kvxdb"},
      {"/x/a.kvxdb/", "/x/a.kvxdb/"},
      {".kvxdb", std::nullopt},
      {"/x/.kvxdb", std::nullopt},
      {"a.kvx", std::nullopt},
      {"a.kvxdbx", std::nullopt},
      {"a.kvxdb.bak", std::nullopt},
      {"kvxdb", std::nullopt},
      {"", std::nullopt},
      {"/x/a.kvxdb/..", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = check_workspace_path(c.text);
    // A case without an accepted text expects the error instead.
    if (c.accepted) {
      EXPECT_EQ(got, Result<std::string>(*c.accepted)) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error(), CommandError::invalid("Workspace files end in .kvxdb.")) << c.text;
    }
  }
}

TEST_F(WorkspaceTest, OpeningAMissingFileIsNotFoundAndLeavesNothingOpen) {
  create(file("Open.kvxdb"));
  // The folder "sub" does not exist either.
  fs::path missing = file("sub/Missing.kvxdb");
  EXPECT_EQ(error_of(call("open_workspace", {{"path", missing.string()}})),
            Json({{"kind", "notFound"}, {"message", missing.string() + " does not exist."}}));
  // SQLite creates a missing database file when opened in its default mode, so the open must not
  // get that far.
  EXPECT_FALSE(fs::exists(missing));
  Reply status = call("workspace_status");
  // The workspace that was open before is closed although the new one could not be opened.
  EXPECT_EQ(status.value["open"], nullptr);
}

TEST_F(WorkspaceTest, NewerSchemaIsRefusedUntouched) {
  fs::path path = file("Future.kvxdb");
  create(path);
  // The file is closed before its version is changed from outside, which also removes the marker
  // that is looked for below.
  close_workspace_file(state);
  // One above the current schema version 25, the smallest value that must be refused.
  query_file(path, "PRAGMA user_version = 26");

  EXPECT_EQ(error_of(call("open_workspace", {{"path", path.string()}})),
            Json({{"kind", "database"},
                  {"message", "this workspace was saved by a newer version of Korvata (schema 26); please update the app"}}));
  EXPECT_FALSE(is_open());
  // The refusal comes before anything is written: the version stays, and there is neither a marker
  // nor a backup folder.
  EXPECT_EQ(query_file(path, "PRAGMA user_version"), "26");
  EXPECT_FALSE(fs::exists(path.string() + ".open"));
  EXPECT_FALSE(fs::exists(tmp.path() / "Backups"));
}

TEST_F(WorkspaceTest, OlderSchemaIsCopiedThenMigrated) {
  fs::path path = file("Old.kvxdb");
  make_file_at_version(path, 5);
  Reply r = call("open_workspace", {{"path", path.string()}});
  ASSERT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
  EXPECT_EQ(r.value["schemaVersion"], 25);
  EXPECT_EQ(r.value["name"], "Workspace");

  ASSERT_TRUE(r.value["preMigrationBackup"].is_string());
  fs::path copy = r.value["preMigrationBackup"].get<std::string>();
  // Copies are kept in a folder named after the workspace file without its extension.
  EXPECT_EQ(copy.parent_path(), tmp.path() / "Backups" / "Old");
  // The name holds the date, six digits for the time and the version the file had before the
  // migration.
  EXPECT_TRUE(std::regex_match(copy.filename().string(),
                               std::regex(R"(\d{4}-\d\d-\d\d_\d{6}-pre-migration-v5\.kvxdb)")))
      << copy;
  // The copy must be made before the first migration step runs: it still has version 5 and no
  // variations table.
  EXPECT_EQ(query_file(copy, "PRAGMA user_version"), "5");
  EXPECT_EQ(query_file(copy, "SELECT count(*) FROM sqlite_master WHERE name = 'variations'"), "0");

  close_workspace_file(state);
  // The copy is recorded in the migrated workspace itself, under its full path.
  EXPECT_EQ(query_file(path, "SELECT path, kind FROM backups"), copy.string() + "|pre-migration");
  // Migrating must not seed a second workspace row or a second set of roles.
  EXPECT_EQ(query_file(path, "SELECT (SELECT count(*) FROM workspace), (SELECT count(*) FROM roles)"), "1|7");
  // The same list is used for a newly created workspace, so both ways have to end in the same
  // schema.
  EXPECT_EQ(schema_objects(path), expected_schema_objects());

  // Reopened at 22: no second copy.
  Reply again = call("open_workspace", {{"path", path.string()}});
  // The file is at version 25 by now, so nothing is migrated and the folder still holds the one
  // copy.
  EXPECT_EQ(again.value["preMigrationBackup"], nullptr);
  EXPECT_EQ(std::distance(fs::directory_iterator(copy.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(WorkspaceTest, EditLogRowsBecomeBatchesThatKeepTheirUndoState) {
  fs::path path = file("Log.kvxdb");
  // Version 16 still keeps the undone flag on every edit_log row; the step to 17 moves it to a
  // table with one row per batch.
  make_file_at_version(path, 16);
  Connection conn = raw_connection(path);
  ASSERT_TRUE(conn.exec(
             "INSERT INTO users (id, uuid, name, username, password_hash, created_at, updated_at) VALUES "
             "(1, 'U1', 'A', 'a', 'x', 't', 't'), (2, 'U2', 'B', 'b', 'x', 't', 't');"
             "INSERT INTO projects (id, uuid, eps_node_id, code, name, created_at, updated_at) "
             "SELECT 1, 'P1', id, 'P', 'P', 't', 't' FROM eps_nodes WHERE parent_id IS NULL;"
             "INSERT INTO edit_log (project_id, user_id, batch_id, \"table\", row_id, at, undone) VALUES "
             "(1, 1, 'a1', 'boq_items', 1, 't', 0), (1, 1, 'a1', 'boq_items', 2, 't', 0), "
             "(1, 2, 'b1', 'boq_items', 1, 't', 0), (1, 1, 'a2', 'boq_items', 3, 't', 1), "
             "(1, 1, 'a3', 'boq_items', 3, 't', 1)"));
  // The arguments are the version the file has and the one to stop at, so only this one step runs.
  auto done = run_migrations(conn, 16, 17);
  ASSERT_TRUE(done) << done.error();
  // In the order of their first rows, with their users' undo state; the rows stay.
  EXPECT_EQ(query(conn, "SELECT group_concat(batch_id || ':' || user_id || ':' || undone, ' ') FROM "
                        "(SELECT * FROM edit_batches ORDER BY id)"),
            "a1:1:0 b1:2:0 a2:1:1 a3:1:1");
  EXPECT_EQ(query(conn, "SELECT count(*) FROM edit_log"), "5");
  // The flag must exist in one place only, so the column is gone from the log.
  EXPECT_EQ(query(conn, "SELECT count(*) FROM pragma_table_info('edit_log') WHERE name = 'undone'"), "0");
  EXPECT_EQ(query(conn, "PRAGMA foreign_key_check"), "");
}

TEST_F(WorkspaceTest, ApprovedVariationLinesTakeTheRatesTheirItemsWereMadeWith) {
  fs::path path = file("Vo.kvxdb");
  // Stops just before the step under test, so the rows below are in the old form. Rates and
  // quantities are stored times 10000: 1500000 is 150 and 10000 is 1.
  make_file_at_version(path, 21);
  Connection conn = raw_connection(path);
  // Item 1 at 120 (150 since approval); approved: omit 1 (item 11 at 120), rate 130 for 2 (item 12 at 10),
  // add 1 at 5 on the item; pending: omit 1.
  ASSERT_TRUE(conn.exec(
      "INSERT INTO projects (id, uuid, eps_node_id, code, name, created_at, updated_at) "
      "SELECT 1, 'P1', id, 'P', 'P', 't', 't' FROM eps_nodes WHERE parent_id IS NULL;"
      "INSERT INTO bills (id, uuid, project_id, no, name, created_at, updated_at) VALUES (1, 'B1', 1, '1', 'B', 't', 't');"
      "INSERT INTO boq_items (id, uuid, project_id, bill_id, rate_s, created_at, updated_at) VALUES "
      "(1, 'I1', 1, 1, 1500000, 't', 't'), (11, 'I11', 1, 1, 1200000, 't', 't'), (12, 'I12', 1, 1, 100000, 't', 't');"
      "INSERT INTO variations (id, uuid, project_id, ref, title, date, status, created_at, updated_at) VALUES "
      "(1, 'V1', 1, 'VO-1', 'A', 'd', 'approved', 't', 't'), (2, 'V2', 1, 'VO-2', 'P', 'd', 'pending', 't', 't');"
      "INSERT INTO variation_items (id, uuid, variation_id, boq_item_id, qty_s, rate_s, mode, created_item_id) VALUES "
      "(1, 'L1', 1, 1, 10000, 0, 'omit', 11), (2, 'L2', 1, 1, 20000, 1300000, 'rate', 12), "
      "(3, 'L3', 1, 1, 10000, 50000, 'add', NULL), (4, 'L4', 2, 1, 10000, 0, 'omit', NULL)"));
  auto done = run_migrations(conn, 21, 22);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(query(conn, "SELECT group_concat(coalesce(approved_rate_s, 'none'), ' ') FROM "
                        "(SELECT * FROM variation_items ORDER BY id)"),
            "1200000 1200000 1500000 none");
}

TEST_F(WorkspaceTest, TheCostProfileAsSeededGainsTheReadOfPaymentApplications) {
  // Gives "none" when the role has no row for the module, so a missing entry can be compared like
  // any level.
  const char* kLevel = "SELECT coalesce((SELECT access FROM role_modules WHERE role_id = 6 AND module = "
                       "'payment_applications'), 'none')";
  struct Case {
    const char* change;  // an administrator's change made before the migration
    const char* level;
  };
  // Only a role that still has exactly its seeded entries gains the read access. A changed level
  // or a removed module counts as the administrator's own choice and is left alone, and an entry
  // that already exists keeps its level. "SELECT 1" changes nothing.
  const Case cases[] = {
      {"SELECT 1", "read"},
      {"UPDATE role_modules SET access = 'read' WHERE role_id = 6 AND module = 'boq'", "none"},
      {"DELETE FROM role_modules WHERE role_id = 6 AND module = 'user_guide'", "none"},
      {"INSERT INTO role_modules (role_id, module, access) VALUES (6, 'payment_applications', 'write')", "write"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Every case needs a file of its own, since the one before has already been migrated.
    fs::path path = file("Roles" + std::to_string(++n) + ".kvxdb");
    make_file_at_version(path, 18);
    Connection conn = raw_connection(path);
    ASSERT_TRUE(conn.exec(c.change));
    auto done = run_migrations(conn, 18, 20);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(query(conn, kLevel), c.level) << c.change;
  }
}

TEST_F(WorkspaceTest, FailingMigrationLeavesTheFileAsItWas) {
  fs::path path = file("Old.kvxdb");
  make_file_at_version(path, 5);
  // The table is put in the way so that a step in the middle of the run fails, not the first one.
  query_file(path, "CREATE TABLE tenders (x INTEGER)");  // migration 0010 creates it too

  Reply r = call("open_workspace", {{"path", path.string()}});
  Json e = error_of(r);
  EXPECT_EQ(e["kind"], "database");
  // The message names the script that failed, followed by SQLite's own text.
  EXPECT_EQ(e["message"], "migration error: 0010_pricing.sql: table tenders already exists");
  EXPECT_FALSE(is_open());
  EXPECT_FALSE(fs::exists(path.string() + ".open"));
  // All steps are undone together, also those that succeeded before 0010. The tenders table that
  // remains is the one made by this test.
  EXPECT_EQ(query_file(path, "PRAGMA user_version"), "5");
  EXPECT_EQ(query_file(path, "SELECT group_concat(name) FROM sqlite_master WHERE name IN ('variations', 'tenders')"),
            "tenders");
}

TEST_F(WorkspaceTest, MarkerLeftBehindReportsAnUncleanShutdown) {
  fs::path path = file("Acme.kvxdb");
  create(path);
  {
    // The process dies: the record goes without a close.
    std::unique_lock lock(state.workspace_mutex);
    // Dropping the record bypasses close_workspace_file, so the marker stays on disk as it would
    // after a crash.
    state.workspace.reset();
  }
  ASSERT_TRUE(fs::exists(path.string() + ".open"));
  Reply r = call("open_workspace", {{"path", path.string()}});
  EXPECT_EQ(r.value["recoveredFromUncleanShutdown"], true);

  close_workspace_file(state);
  r = call("open_workspace", {{"path", path.string()}});
  // The close in between removed the marker, so the report must not repeat itself.
  EXPECT_EQ(r.value["recoveredFromUncleanShutdown"], false);
}

TEST_F(WorkspaceTest, DamagedFileAfterUncleanShutdownIsNotOpened) {
  fs::path path = file("Damaged.kvxdb");
  create(path);
  close_workspace_file(state);
  {
    // An index that no longer matches its table.
    Connection conn = raw_connection(path);
    // With writable_schema on, the stored definition is edited without rebuilding the index. The
    // index still holds the value 1 from column a while its definition now names column b, which
    // is 2, and the integrity check reports the mismatch.
    ASSERT_TRUE(conn.exec("CREATE TABLE t (a INTEGER, b INTEGER); CREATE INDEX t_a ON t (a);"
                          "INSERT INTO t VALUES (1, 2); PRAGMA writable_schema = ON;"
                          "UPDATE sqlite_master SET sql = 'CREATE INDEX t_a ON t (b)' WHERE name = 't_a';"));
  }

  // A clean previous close: no check, the file opens.
  EXPECT_EQ(call("open_workspace", {{"path", path.string()}}).status, Reply::Status::Ok);
  {
    // Simulates a crash again, because only an open that finds the marker runs the integrity
    // check.
    std::unique_lock lock(state.workspace_mutex);
    state.workspace.reset();
  }
  // Two attempts, because a failed check must leave the marker in place. If the first attempt
  // removed it, the second would take the file for one closed normally and open it unchecked.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Json e = error_of(call("open_workspace", {{"path", path.string()}}));
    EXPECT_THAT(e["message"].get<std::string>(), StartsWith("integrity check failed: "));
    EXPECT_THAT(e["message"].get<std::string>(), HasSubstr("t_a"));
    EXPECT_FALSE(is_open());
    EXPECT_TRUE(fs::exists(path.string() + ".open"));
  }
}

TEST_F(WorkspaceTest, RecentListKeepsTenNewestFirst) {
  std::vector<std::string> paths;
  // One more than the list keeps, so W0 has to drop out.
  for (int i = 0; i < 11; ++i) {
    paths.push_back(file("W" + std::to_string(i) + ".kvxdb").string());
    create(paths.back());
  }
  auto recent = read_recent_workspaces(state.config_dir);
  // The ten newest in reverse order of creation, W10 down to W1.
  std::vector<std::string> newest_first(paths.rbegin(), paths.rbegin() + 10);
  EXPECT_EQ(recent.recent, newest_first);
  EXPECT_EQ(recent.last, paths[10]);

  // Opening a workspace already on the list moves it to the front; it is not added twice, and no
  // other entry is pushed out.
  ASSERT_EQ(call("open_workspace", {{"path", paths[5]}}).status, Reply::Status::Ok);
  recent = read_recent_workspaces(state.config_dir);
  ASSERT_EQ(recent.recent.size(), 10u);
  EXPECT_EQ(recent.recent[0], paths[5]);
  EXPECT_EQ(std::count(recent.recent.begin(), recent.recent.end(), paths[5]), 1);
  EXPECT_EQ(Json::parse(read_text(state.config_dir / "workspaces.json")).begin().key(), "recent");

  // A deleted file is hidden by the status but stays in the file.
  close_workspace_file(state);
  fs::remove(paths[9]);
  Json status = call("workspace_status").value;
  // The list still has ten entries; only W9 is missing on disk, which leaves nine.
  EXPECT_EQ(status["recent"].size(), 9u);
  EXPECT_EQ(status["recent"][0], paths[5]);
  EXPECT_EQ(read_recent_workspaces(state.config_dir).recent.size(), 10u);
}

TEST_F(WorkspaceTest, RecentFileIsReadLeniently) {
  struct Case {
    std::string text;
    std::size_t recent;
    std::optional<std::string> last;
  };
  // Unknown keys are ignored and either key may be missing. A wrong type or a repeated key,
  // however, discards the whole file: a bad "last" empties the recent list too, and no part is
  // taken over.
  const Case cases[] = {
      {R"({"recent": ["/a.kvxdb", "/b.kvxdb"], "last": "/a.kvxdb", "other": 1})", 2, "/a.kvxdb"},
      {R"({"recent": ["/a.kvxdb"]})", 1, std::nullopt},
      {R"({"recent": [], "last": null})", 0, std::nullopt},
      {R"({"last": "/a.kvxdb"})", 0, std::nullopt},
      {R"({"recent": ["/a.kvxdb"], "recent": []})", 0, std::nullopt},
      {R"({"recent": ["/a.kvxdb"], "last": "/a", "last": "/b"})", 0, std::nullopt},
      {R"({"recent": [1], "last": "/a"})", 0, std::nullopt},
      {R"({"recent": ["/a.kvxdb"], "last": 3})", 0, std::nullopt},
      {R"(["/a.kvxdb"])", 0, std::nullopt},
      {"not json", 0, std::nullopt},
  };
  // No workspace has been opened in this test yet, so the folder is made here before the file is
  // written by hand.
  fs::create_directories(state.config_dir);
  for (const auto& c : cases) {
    write_text(state.config_dir / "workspaces.json", c.text);
    auto got = read_recent_workspaces(state.config_dir);
    EXPECT_EQ(got.recent.size(), c.recent) << c.text;
    EXPECT_EQ(got.last, c.last) << c.text;
  }

  // Other text is rewritten at the next successful open.
  write_text(state.config_dir / "workspaces.json", "garbage");
  create(file("A.kvxdb"));
  EXPECT_EQ(read_recent_workspaces(state.config_dir).recent, std::vector<std::string>{file("A.kvxdb").string()});
}

TEST_F(WorkspaceTest, StartUpOpensTheLastThenTheDefaultWorkspace) {
  fs::path last = file("Last.kvxdb");
  fs::path fallback = state.default_workspace_path;
  create(fallback, "Default");
  // Created second, so this one is recorded as the last workspace.
  create(last, "Last");
  close_workspace_file(state);

  open_workspace_at_start(state);
  EXPECT_EQ(workspace_info(state).value()->name, "Last");
  close_workspace_file(state);

  fs::remove(last);
  // A last workspace that no longer exists is passed over without an error, and the default takes
  // its place.
  open_workspace_at_start(state);
  EXPECT_EQ(workspace_info(state).value()->name, "Default");
  EXPECT_EQ(state.last_error_snapshot(), std::nullopt);
  close_workspace_file(state);

  // The last workspace fails to open: no second attempt with the default.
  create(last, "Last");
  close_workspace_file(state);
  // The file exists but has too new a schema, so this is a failed open and not a missing file.
  query_file(last, "PRAGMA user_version = 26");
  open_workspace_at_start(state);
  EXPECT_FALSE(is_open());
  // The stored text puts the path before the same message that the open command gives.
  EXPECT_EQ(state.last_error_snapshot(),
            "Could not open " + last.string() +
                ": this workspace was saved by a newer version of Korvata (schema 26); please update the app");
  Json status = call("workspace_status").value;
  // The status command passes the error on.
  EXPECT_EQ(status["error"], *state.last_error_snapshot());

  // A successful open empties the start-up error.
  create(file("Other.kvxdb"));
  EXPECT_EQ(state.last_error_snapshot(), std::nullopt);
}

TEST_F(WorkspaceTest, StartUpWithNothingToOpenOpensNothing) {
  open_workspace_at_start(state);
  EXPECT_FALSE(is_open());
  EXPECT_EQ(state.last_error_snapshot(), std::nullopt);
  // Start-up only looks for the default workspace and must not create it.
  EXPECT_FALSE(fs::exists(state.default_workspace_path));
}

TEST_F(WorkspaceTest, StatusAndCloseCommands) {
  // What the status looks like before anything has been opened; the default path is given even
  // though no such file exists.
  Json closed = {{"open", nullptr}, {"recent", Json::array()}, {"defaultPath", state.default_workspace_path.string()},
                 {"error", nullptr}};
  EXPECT_EQ(call("workspace_status").value, closed);
  EXPECT_EQ(call("close_workspace").value, nullptr) << "closing with nothing open";

  Json info = create(file("Acme.kvxdb"));
  state.set_session({.user_id = 3, .locked = false});
  Json status = call("workspace_status").value;
  // The status describes the open workspace with the same object that creating it returned.
  EXPECT_EQ(status["open"], info);
  EXPECT_EQ(status["recent"], Json::array({file("Acme.kvxdb").string()}));

  Reply r = call("close_workspace");
  EXPECT_EQ(r.status, Reply::Status::Ok);
  EXPECT_EQ(r.value, nullptr);
  // Closing also signs the user out, since the user belongs to that workspace.
  EXPECT_FALSE(state.session_snapshot().user_id);
  EXPECT_EQ(call("workspace_status").value["open"], nullptr);

  // An argument of the wrong type is answered with Rejected, apart from the Error status of a
  // command that ran and failed.
  EXPECT_EQ(call("open_workspace", {{"path", 5}}).status, Reply::Status::Rejected);
}

TEST_F(WorkspaceTest, OpeningSignsTheUserOutEvenWhenItFails) {
  create(file("Acme.kvxdb"));
  state.set_session({.user_id = 1, .locked = false});
  // Reopening the file that is already open counts as an opening too.
  ASSERT_EQ(call("open_workspace", {{"path", file("Acme.kvxdb").string()}}).status, Reply::Status::Ok);
  EXPECT_FALSE(state.session_snapshot().user_id);

  // The open above cleared the session, so it is set again for the failing case.
  state.set_session({.user_id = 1, .locked = false});
  // The content must not be empty, because SQLite takes an empty file for a new database; 8192
  // bytes without its header give the error wanted here.
  write_text(file("Garbage.kvxdb"), std::string(8192, 'x'));
  Json e = error_of(call("open_workspace", {{"path", file("Garbage.kvxdb").string()}}));
  EXPECT_EQ(e["message"], "connection pool error: timed out waiting for connection: file is not a database");
  EXPECT_FALSE(state.session_snapshot().user_id);
  EXPECT_FALSE(is_open());
}

TEST_F(WorkspaceTest, SessionGateWantsASessionThenAWorkspace) {
  GateContext context;
  // The session is checked first: with neither session nor workspace, the error is about the
  // login.
  EXPECT_EQ(run_session_gate(state, context).error(), CommandError::not_logged_in());

  state.set_session({.user_id = 2, .locked = false});
  EXPECT_EQ(run_session_gate(state, context).error(), CommandError::no_workspace());
  // Without a workspace the version is absent, not zero.
  EXPECT_EQ(workspace_schema_version(state), std::nullopt);

  create(file("Acme.kvxdb"));
  // A new workspace has no users, so the row for id 2 is added before the sessions below refer to
  // it.
  query_file(file("Acme.kvxdb"),
             "INSERT INTO users (id, uuid, name, username, password_hash, created_at, updated_at) "
             "VALUES (2, 'U2', 'Two', 'two', 'x', 't', 't')");
  // A locked session is refused with the same error as no session, even with a workspace open.
  state.set_session({.user_id = 2, .locked = true});
  EXPECT_EQ(run_session_gate(state, context).error(), CommandError::not_logged_in());

  state.set_session({.user_id = 2, .locked = false});
  ASSERT_TRUE(run_session_gate(state, context));
  EXPECT_EQ(context.user_id, 2);
  // On success the gate fills the context with the user and a connection to the open workspace,
  // which is used for the version query next.
  ASSERT_TRUE(context.connection);
  EXPECT_EQ(read_user_version(*context.connection), 25);
  EXPECT_EQ(workspace_schema_version(state), 25);
}

}  // namespace
}  // namespace kv::testing
