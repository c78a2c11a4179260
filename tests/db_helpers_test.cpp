// The database layer under the commands: error conversion, the project version
// guard, the audit trail, statements, transactions and the connection pool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "repo/audit_events.hpp"
#include "repo/db_helpers.hpp"
#include "repo/pool.hpp"
#include "repo/project_version.hpp"
#include "support/hang_guard.hpp"
#include "workspace_fixture.hpp"

namespace kv::testing {
namespace {

using ::testing::StartsWith;

// A created workspace with one project (id 1, version 1) and one user.
class DbHelpersTest : public WorkspaceTest {
 protected:
  // Every test starts from these two rows and an open connection. The fatal assertions stop setup
  // early, so a failed insert is reported here and not as a puzzling mismatch later.
  void SetUp() override {
    create(file("Acme.kvxdb"));
    auto pooled = workspace_connection(state);
    ASSERT_TRUE(pooled);
    conn = std::move(*pooled);
    ASSERT_TRUE(db().exec(
        "INSERT INTO projects (id, uuid, eps_node_id, code, name, created_at, updated_at)"
        "  VALUES (1, 'P1', 1, 'P-1', 'Tower', 't0', 't0');"
        "INSERT INTO users (id, uuid, name, username, password_hash, created_at, updated_at)"
        "  VALUES (1, 'U1', 'Ann', 'ann', 'x', 't0', 't0');"));
  }
  // Assigning an empty handle gives the connection back before the fixture's members are
  // destroyed.
  void TearDown() override { conn = PooledConnection(); }

  Connection& db() { return *conn; }
  // For statements that are expected to fail. An unexpected success is recorded as a non-fatal
  // failure and yields a default DbError, so the calling loop carries on with its other cases.
  DbError error_of(std::string_view sql) {
    auto done = db().exec(sql);
    EXPECT_FALSE(done) << sql;
    return done ? DbError{} : done.error();
  }

  PooledConnection conn;
};

TEST_F(DbHelpersTest, MapDbErrorGivesFixedTextsForMissingRowsAndDuplicates) {
  using Kind = CommandError::Kind;
  struct Case {
    std::string sql;
    Kind kind;
    std::string message;  // for database errors: the start of SQLite's text
  };
  // Each insert breaks a single rule so that the mapping is unambiguous: 'P2' with code 'P-1'
  // repeats only the code, while 'P1' with code 'P-2' repeats only the uuid and gets the general
  // text. 'ANN' collides with the stored 'ann', so usernames are unique regardless of case. The
  // UPDATE cases need the project row from SetUp, because an update that touches no rows would
  // succeed.
  const Case cases[] = {
      {"INSERT INTO projects (uuid, eps_node_id, code, name, created_at, updated_at) VALUES ('P2', 1, 'P-1', 'x', 't', 't')",
       Kind::Invalid, "Another project already uses this code."},
      {"INSERT INTO users (uuid, name, username, password_hash, created_at, updated_at) VALUES ('U2', 'B', 'ANN', 'x', 't', 't')",
       Kind::Invalid, "Another user already has this username."},
      {"INSERT INTO projects (uuid, eps_node_id, code, name, created_at, updated_at) VALUES ('P1', 1, 'P-2', 'x', 't', 't')",
       Kind::Invalid, "This value is already in use."},
      {"UPDATE projects SET status = 'bogus'", Kind::Database, "CHECK constraint failed: "},
      {"UPDATE projects SET name = NULL", Kind::Database, "NOT NULL constraint failed: projects.name"},
      {"INSERT INTO bills (uuid, project_id, no, name, created_at, updated_at) VALUES ('B', 99, '1', 'x', 't', 't')",
       Kind::Database, "FOREIGN KEY constraint failed"},
      {"SELECT * FROM no_such_table", Kind::Database, "no such table: no_such_table"},
  };
  for (const auto& c : cases) {
    CommandError e = map_db_error(error_of(c.sql));
    EXPECT_EQ(e.kind, c.kind) << c.sql;
    // Only the start is compared because SQLite adds detail about the broken constraint after the
    // CHECK text. The fixed texts must match in full.
    if (c.kind == Kind::Database) {
      EXPECT_THAT(e.message, StartsWith(c.message)) << c.sql;
    } else {
      EXPECT_EQ(e.message, c.message) << c.sql;
    }
  }
  EXPECT_EQ(map_db_error(DbError::none_found()), CommandError::not_found("Not found."));
}

TEST_F(DbHelpersTest, BumpProjectVersionGuardsAgainstStaleAndDeletedProjects) {
  // The last argument is the version the caller believes is current. It matches the stored 1, so
  // the bump succeeds and returns the new version, 2.
  ASSERT_EQ(bump_project_version(db(), 1, 1), Result<std::int32_t>(2));
  EXPECT_EQ(project_version(db(), 1), Result<std::int32_t>(2));
  EXPECT_NE(query(db(), "SELECT updated_at FROM projects WHERE id = 1"), "t0");

  // The second save sent with the same version.
  auto stale = bump_project_version(db(), 1, 1);
  ASSERT_FALSE(stale);
  // The conflict carries the stored version, 2, not the 1 that was sent, so the client can tell
  // what it has missed.
  EXPECT_EQ(stale.error(), CommandError::conflict(2));
  EXPECT_EQ(serialize_command_error(stale.error()),
            Json({{"kind", "conflict"}, {"message", "Someone saved a newer copy of this project."}, {"currentVersion", 2}}));
  EXPECT_EQ(project_version(db(), 1), Result<std::int32_t>(2));

  // The row stays in the table with version 2. The calls below pass that matching version, so for
  // project 1 only deleted_at can be the reason for the refusal.
  ASSERT_TRUE(db().exec("UPDATE projects SET deleted_at = 't1' WHERE id = 1"));
  // 1 is the deleted project and 42 has no row; callers get the same answer for both.
  for (std::int32_t id : {1, 42}) {
    EXPECT_EQ(bump_project_version(db(), id, 2).error(), CommandError::not_found("Project not found.")) << id;
  }
}

TEST_F(DbHelpersTest, WritePathRollsBackVersionChangeAndAuditTogether) {
  {
    auto tx = Transaction::begin(db());
    ASSERT_TRUE(tx);
    ASSERT_TRUE(bump_project_version(db(), 1, 1));
    ASSERT_TRUE(record_audit_event(db(), {.user_id = 1, .project_id = 1, .entity = "project", .action = "update"}));
    // By default a failed constraint undoes only its own statement and leaves the transaction
    // open. The bump and the audit row are therefore still pending here, and it is the end of the
    // scope that rolls them back.
    EXPECT_FALSE(db().exec("UPDATE projects SET name = NULL WHERE id = 1"));
  }  // dropped without commit
  EXPECT_EQ(query(db(), "SELECT version, name, (SELECT count(*) FROM audit_events) FROM projects"), "1|Tower|0");

  // Beginning again on the same connection works only if the first transaction is really over.
  // Version 1 is accepted again because the earlier bump was undone.
  auto tx = Transaction::begin(db());
  ASSERT_TRUE(tx);
  ASSERT_TRUE(bump_project_version(db(), 1, 1));
  ASSERT_TRUE(tx->commit());
  EXPECT_EQ(project_version(db(), 1), Result<std::int32_t>(2));
}

TEST_F(DbHelpersTest, AuditEventsStoreCompactJsonAndNulls) {
  // The uneven spacing shows that the value is written out afresh in compact form. The keys are
  // not in alphabetical order, so the expected text also proves their order is kept: a sorting
  // type would put "nested" before "qty".
  Json before = Json::parse(R"({ "name" : "Old name", "qty" : [ 1, 2.5 ], "nested": {"a": null} })");
  // A bare string is stored as JSON, quotes included, so the column holds "x" with its quotes.
  ASSERT_TRUE(record_audit_event(db(), {.user_id = 1, .project_id = 1, .entity = "boq_item", .entity_id = 7,
                                        .action = "update", .before = before, .after = Json("x")}));
  // Fields left out here become SQL NULL, which differs from the JSON null stored inside the first
  // event's before value.
  ASSERT_TRUE(record_audit_event(db(), {.user_id = 1, .entity = "user", .action = "login"}));
  EXPECT_EQ(query(db(), "SELECT user_id, project_id, entity, entity_id, action, before, after FROM audit_events ORDER BY id"),
            "1|1|boq_item|7|update|{\"name\":\"Old name\",\"qty\":[1,2.5],\"nested\":{\"a\":null}}|\"x\"\n"
            "1|NULL|user|NULL|login|NULL|NULL");
  std::string at = query(db(), "SELECT at FROM audit_events WHERE id = 1");
  // The time must be in UTC with a written +00:00 offset; fractional seconds are optional.
  EXPECT_THAT(at, ::testing::MatchesRegex(R"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]+)?\+00:00)"));

  // A user id that is not there is the raw database error.
  auto bad = record_audit_event(db(), {.user_id = 99, .entity = "x", .action = "y"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(map_db_error(bad.error()), CommandError::database("FOREIGN KEY constraint failed"));
}

TEST_F(DbHelpersTest, StatementsAreCachedPerConnectionAndSafeToNest) {
  constexpr std::string_view kSql = "SELECT id FROM projects WHERE id = ?1";
  // Kept only to compare identities. It is not used to run anything once the wrapper that gave it
  // is gone.
  sqlite3_stmt* first = nullptr;
  {
    auto stmt = db().prepare(kSql);
    ASSERT_TRUE(stmt);
    first = stmt->handle();
    stmt->bind(1, 1);
    ASSERT_TRUE(stmt->single_row());
    // The same text while the first is still in use gets a statement of its own.
    auto nested = db().prepare(kSql);
    ASSERT_TRUE(nested);
    EXPECT_NE(nested->handle(), first);
    // No project has id 2, so the missing row is reported through the error's no_row flag. The
    // outer statement keeps its own binding of 1.
    EXPECT_EQ(nested->bind(1, 2).single_row().error().no_row, true);
  }
  auto again = db().prepare(kSql);
  // nested is destroyed before stmt, in reverse order of declaration, yet the first handle is the
  // one handed out again.
  EXPECT_EQ(again->handle(), first);
  auto unbound = again->single_row();  // bindings were cleared: ?1 is NULL
  EXPECT_TRUE(!unbound && unbound.error().no_row);

  // A bind to a parameter that is not there fails at the step.
  auto wrong = db().prepare("SELECT ?1");
  // bind returns the statement so calls can be chained, and its failure is held until step reports
  // it. This SQL has one parameter, so index 2 is out of range.
  EXPECT_EQ(wrong->bind(2, 5).step().error().code, SQLITE_RANGE);
}

TEST_F(DbHelpersTest, ConnectionsAreSetUpAsTheWorkspaceNeeds) {
  EXPECT_EQ(query(db(), "PRAGMA journal_mode"), "wal");
  // 1 is NORMAL; for temp_store below, 2 is MEMORY.
  EXPECT_EQ(query(db(), "PRAGMA synchronous"), "1");
  EXPECT_EQ(query(db(), "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(query(db(), "PRAGMA busy_timeout"), "5000");
  EXPECT_EQ(query(db(), "PRAGMA temp_store"), "2");
  // The pool's checkpointer copies the log; a connection of its own copies it itself.
  EXPECT_EQ(query(db(), "PRAGMA wal_autocheckpoint"), "0");
  // A negative cache size counts KiB rather than pages: 131072 KiB is 128 MiB. The mmap size below
  // is in bytes, 256 MiB.
  EXPECT_EQ(query(db(), "PRAGMA cache_size"), "-131072");
  EXPECT_EQ(query(db(), "PRAGMA mmap_size"), "268435456");
  auto own = Connection::open(file("Acme.kvxdb"));
  ASSERT_TRUE(own && init_connection(*own));
  EXPECT_EQ(query(*own, "PRAGMA wal_autocheckpoint"), "1000");
}

TEST(Pool, CheckoutTimesOutWhenEveryConnectionIsTaken) {
  TempFolder tmp;
  // Two connections and a 20 ms wait, so the third checkout fails quickly instead of hanging the
  // test.
  auto pool = Pool::build(tmp.path() / "p.kvxdb", 2, std::chrono::milliseconds(20));
  ASSERT_TRUE(pool) << pool.error();
  auto a = (*pool)->checkout();
  auto b = (*pool)->checkout();
  ASSERT_TRUE(a && b);
  auto c = (*pool)->checkout();
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), "timed out waiting for connection");

  *a = PooledConnection();  // back to the pool
  EXPECT_TRUE((*pool)->checkout());
}

TEST(Pool, ConnectionKeepsItsPoolAlive) {
  TempFolder tmp;
  // Declared outside the block so that it outlives the pool handle, and after tmp so that it
  // closes before the folder goes.
  PooledConnection conn;
  {
    auto pool = Pool::build(tmp.path() / "p.kvxdb", 1, std::chrono::milliseconds(20));
    ASSERT_TRUE(pool);
    conn = std::move((*pool)->checkout()).value();
  }  // the last other handle on the pool goes
  EXPECT_TRUE(conn->exec("CREATE TABLE t (x); INSERT INTO t VALUES (1);"));
  EXPECT_EQ(query(*conn, "SELECT x FROM t"), "1");
}

// Frames in the write-ahead log now (the log column of a PASSIVE checkpoint).
int wal_frames(Connection& conn) {
  auto stmt = conn.prepare_uncached("PRAGMA wal_checkpoint(PASSIVE)");
  EXPECT_TRUE(stmt && stmt->single_row());
  return stmt->column_int32(1);
}

TEST(Pool, TheCheckpointerCopiesWhatCommitsLeaveInTheLog) {
  TempFolder tmp;
  constexpr int kPages = 16;
  auto pool = Pool::build(tmp.path() / "p.kvxdb", 2, test::kHangGuard, kPages);
  ASSERT_TRUE(pool) << pool.error();
  auto conn = std::move((*pool)->checkout()).value();
  ASSERT_TRUE(conn->exec("CREATE TABLE t (x BLOB)"));
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(conn->exec("INSERT INTO t VALUES (randomblob(12000))"));  // ~3 pages each
  // Copying runs in the background, so without this wait the frame count below would depend on
  // timing.
  ASSERT_TRUE((*pool)->checkpoints_settled(test::kHangGuard));
  // Everything was copied, so the next commit starts the log over.
  ASSERT_TRUE(conn->exec("INSERT INTO t VALUES (1)"));
  EXPECT_LT(wal_frames(*conn), kPages);

  // Stopped, the checkpointer leaves each commit to copy the log itself: the
  // log (emptied first) never holds much more than the threshold.
  (*pool)->stop_checkpoints();
  // A restarted log is overwritten in place and its file does not shrink. Without truncation, the
  // size check below would measure the growth from the first half of the test.
  ASSERT_TRUE(conn->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(conn->exec("INSERT INTO t VALUES (randomblob(12000))"));
  const auto page = std::stoul(query(*conn, "PRAGMA page_size"));
  // A log file is a 32-byte header plus frames of one page and a 24-byte header each. With
  // 4096-byte pages the limit is 32 + 20 * 4120 = 82432 bytes. The four spare frames allow for a
  // commit that starts just under the threshold and passes it before copying begins.
  EXPECT_LE(fs::file_size(tmp.path() / "p.kvxdb-wal"), 32 + (kPages + 4) * (page + 24));
  // 40 blobs, the single 1, then 40 more blobs: no row was lost on the way.
  EXPECT_EQ(query(*conn, "SELECT count(*) FROM t"), "81");
}

TEST_F(WorkspaceTest, ClosingDuringACheckpointLeavesTheFileWholeAndNoLog) {
  fs::path path = file("Acme.kvxdb");
  create(path);
  // A command still holds its connection while the workspace closes.
  auto held = workspace_connection(state);
  ASSERT_TRUE(held);
  // About 1,500 pages: the commit asks the checkpointer to copy them, and the
  // close follows at once.
  ASSERT_TRUE((*held)->exec("CREATE TABLE t (x BLOB); INSERT INTO t VALUES (randomblob(6000000));"));
  close_workspace_file(state);
  // The held connection keeps the log file in existence, so it is checked for being empty here and
  // for being gone only after the last connection closes.
  EXPECT_EQ(fs::file_size(path.string() + "-wal"), 0u) << "the closing checkpoint copied and emptied the log";
  *held = PooledConnection();
  EXPECT_FALSE(fs::exists(path.string() + "-wal"));
  EXPECT_EQ(query_file(path, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(query_file(path, "SELECT length(x) FROM t"), "6000000");
}

TEST(Pool, BuildNamesTheLastConnectionError) {
  TempFolder tmp;
  write_text(tmp.path() / "text.kvxdb", std::string(4096, 'x'));
  auto pool = Pool::build(tmp.path() / "text.kvxdb", 4, std::chrono::milliseconds(20));
  ASSERT_FALSE(pool);
  // The timeout text alone would hide the cause, so the last error from opening a connection is
  // appended.
  EXPECT_EQ(pool.error(), "timed out waiting for connection: file is not a database");

  // SQLite creates a missing database file but not missing folders.
  auto missing_folder = Pool::build(tmp.path() / "no" / "such" / "p.kvxdb", 1, std::chrono::milliseconds(20));
  ASSERT_FALSE(missing_folder);
  EXPECT_EQ(missing_folder.error(), "timed out waiting for connection: unable to open database file");
}

TEST(Connection, PathIsNeverReadAsAUri) {
  TempFolder tmp;
  fs::path before = fs::current_path();
  // The name must be relative: an absolute path would not begin with "file:" and could not be
  // mistaken for a URI.
  fs::current_path(tmp.path());
  {
    // Read as a URI, this would ask for odd.kvxdb in read-only mode and fail, since there is no
    // such file. Read as a plain path, it creates a writable file with this odd name.
    auto conn = Connection::open("file:odd.kvxdb?mode=ro");
    ASSERT_TRUE(conn) << conn.error().message;
    EXPECT_TRUE(conn->exec("CREATE TABLE t (x)"));
  }
  // Restored after the connection has closed and before the temporary folder is removed, so later
  // tests do not run in a deleted directory.
  fs::current_path(before);
  EXPECT_TRUE(fs::exists(tmp.path() / "file:odd.kvxdb?mode=ro"));
}

TEST_F(WorkspaceTest, WorkspaceConnectionNeedsAnOpenWorkspace) {
  auto none = workspace_connection(state);
  ASSERT_FALSE(none);
  EXPECT_EQ(serialize_command_error(none.error()), Json({{"kind", "noWorkspace"}, {"message", "No workspace is open."}}));

  create(file("Acme.kvxdb"));
  auto conn = workspace_connection(state);
  ASSERT_TRUE(conn);
  // Closing under a held connection leaves it working.
  close_workspace_file(state);
  // The first star unwraps the result and the second the pooled handle.
  EXPECT_EQ(query(**conn, "SELECT name FROM workspace"), "Acme");
}

}  // namespace
}  // namespace kv::testing
