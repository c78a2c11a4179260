// The one range of stored figures on every route in: commands, project files
// (new project and merge), past certificates and application workbooks meet
// the same rule, each refusal naming the field (and, for a file, its table and
// row) with nothing written; and a project holding every kind of figure at its
// range's limit reads in every view, report, export and its project backup.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "base/figure_range.hpp"
#include "export/files/kvx_writer.hpp"
#include "repo/files/kvx_text.hpp"
#include "repo/issued_figures.hpp"
#include "repo/files/project_dump.hpp"
#include "support/subcontract_fixture.hpp"
#include "support/workbook_files.hpp"

namespace kv::testing {
namespace {

// The final event of each background job, by job id.
class FinalJobEvents {
 public:
  // A status other than "running" is taken as final, so a failed job ends the wait as a finished
  // one does. The notify follows running events too; a waiter woken by one of those finds its
  // condition still false and goes back to sleep.
  void add(const Json& e) {
    std::lock_guard lock(mutex_);
    const std::string status = e["status"].get<std::string>();
    if (status != "running") finals_[e["jobId"].get<std::string>()] = e;
    changed_.notify_all();
  }
  // Blocks until add has stored a final event for this id, at most 120 seconds. The condition is
  // tested before sleeping, so a job that ended before the call is answered at once. On a timeout
  // the expectation fails and finals_[id] inserts and returns an empty Json, so the caller gets a
  // value without a status.
  Json wait_final(const std::string& id) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(120), [&] { return finals_.contains(id); }));
    return finals_[id];
  }

 private:
  // Guards finals_: events may come from a job's own thread while the test waits on its own.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Json> finals_;
};

// Adds two things to the subcontract fixture: a collector of job events and one priced BOQ item.
// The tests push a figure past its range by some route, then compare the reply with the exact
// refusal and the whole database with a copy taken before.
class StoredFiguresTest : public SubcontractFixture {
 protected:
  void SetUp() override {
    // Set before the base set-up, so the collector is in place for whatever that starts. The
    // lambda holds its own copy of the shared pointer, so an event that comes late still finds a
    // live collector after the fixture's member is gone.
    state.emit_event = [events = events](const std::string&, const Json& payload) { events->add(payload); };
    SubcontractFixture::SetUp();
    // Stored quantities and rates are whole numbers of ten-thousandths, so 10000 is 1.0000: the
    // item is 1 at a rate of 1. It needs the project and bill, hence its place after the base
    // set-up.
    item = add_item(project, bill, {.ref = "1.1", .qty_s = 10000, .rate_s = 10000, .sort = 1});
  }

  // Every row of every table: what a refused call leaves as it was.
  std::string every_row() {
    std::string out;
    // The names are read from the schema, so a table added later is compared without a change
    // here. The fixed order of names keeps two results comparable as text.
    const std::string names = sql("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    for (std::size_t at = 0; at < names.size();) {
      // The last name has no newline after it: find gives npos, which min cuts to the length, and
      // the next start then lies past the end and stops the loop. For "a\nbc" the ends are 1 and
      // 4, and the starts are 0, 2 and 5.
      const std::size_t end = std::min(names.find('\n', at), names.size());
      const std::string name = names.substr(at, end - at);
      // Tables whose names start with boq_fts are left out, so a difference there does not count
      // as a written row. The name goes before the rows, so that the same rows under another table
      // do not compare equal.
      if (!name.starts_with("boq_fts")) out += name + "\n" + sql("SELECT * FROM \"" + name + "\"") + "\n";
      at = end + 1;
    }
    return out;
  }

  // A failed dump is reported and an empty one returned, so the error is on record before a caller
  // goes on to look for its tables.
  kvx::ProjectDump dump_of(std::int32_t id) {
    auto conn = workspace_connection(state);
    auto dump = kvx::dump_project_rows(**conn, id, "Tester");
    EXPECT_TRUE(dump) << dump.error().message;
    return dump ? std::move(*dump) : kvx::ProjectDump{};
  }

  // The dump of the project with one value of one table's first row replaced.
  std::string file_with(const std::string& table, const std::string& column, const Json& value,
                        const std::string& name) {
    // The value is put into the dump and not into the database, whose own statements would refuse
    // it; that is how a file comes to hold a figure the application would not have stored. A new
    // dump is taken at each call, so changes meant for one file do not reach the next.
    kvx::ProjectDump dump = dump_of(project);
    kvx::TableData& data = dump.tables.at(table);
    const auto at = kvx::column_index(data.columns, column);
    EXPECT_TRUE(at && !data.rows.empty()) << table << "." << column;
    // The refusals expected by the callers name the row by its id, so the first dumped row has to
    // be the one the test made. If a fixture adds an earlier row to the same table, those messages
    // no longer match.
    if (at && !data.rows.empty()) data.rows[0][*at] = value;
    const std::string path = file(name).string();
    auto done = kvx::write_project_file(dump, path);
    EXPECT_TRUE(done) << done.error().message;
    return path;
  }

  static std::string limit(FigureKind kind) { return figure_limit_text(kind); }

  // The node without a parent, under which the tests place a project imported from a file. With
  // several such nodes, stoi would read the first id and stop at the newline.
  std::int32_t root() { return std::stoi(sql("SELECT id FROM eps_nodes WHERE parent_id IS NULL")); }

  std::shared_ptr<FinalJobEvents> events = std::make_shared<FinalJobEvents>();
  std::int32_t item = 0;
};

// A past certificate's figures as decimal text, zero or null but for the gross, so that a refusal
// can be about the gross alone.
Json hist_with(const std::string& gross) {
  return {{"wd", "0"},  {"vo", "0"},  {"claims", "0"}, {"mos", "0"}, {"gross", gross},
          {"ret", "0"}, {"adv", "0"}, {"ded", "0"},    {"net", nullptr}, {"vat", nullptr}};
}

// Builds one bad input for each route, then sends them one after another at the same database.
// Each must answer with its exact message and leave the rows as they were before the first, so a
// write that slips through one case also shows in the cases after it.
TEST_F(StoredFiguresTest, EveryRouteRefusesAFigureBeyondItsRangeWithNothingWritten) {
  const std::int32_t period = started(project, "2026-01-31");
  const Json header = {{"id", nullptr},          {"ref", "VO-1"},        {"title", "Extra"}, {"reason", ""},
                       {"date", "2026-01-10"}, {"integration", "separate"}, {"billId", nullptr}};
  const std::int32_t variation =
      ok("save_variation", {{"projectId", project}, {"version", version(project)}, {"header", header}});
  const std::int32_t line = add_line(sc, "1", "1");
  const std::int32_t cert = started_cert(sc, "2026-01-31");
  // The stored terms are read back and one member is changed, so nothing else in them can cause
  // the refusal. 1001 is past both the range of stored percentages and the 0 to 100 of this field,
  // and the field's own rule is the one expected to answer.
  Json sc_terms = ok("get_subcontract", {{"id", sc}})["terms"];
  sc_terms["retentionPct"] = "1001";
  sql(fmt::format("UPDATE boq_items SET basis = 'ps' WHERE id = {}", item));
  // The rate is one above its limit of 1,000,000,000. These are fixed texts, while the messages
  // below take their limits from figure_limit_text: if a limit is raised, the messages follow by
  // themselves but these values have to be raised by hand.
  const std::string past_qty = "10000000001", past_rate = "1000000001";
  const std::string quantity = "Quantity beyond ±" + limit(FigureKind::Quantity) + " is too large to compute.";
  const std::string rate = "Rate beyond ±" + limit(FigureKind::Rate) + " is too large to compute.";
  const std::string amount = " beyond ±" + limit(FigureKind::Amount) + " is too large to compute.";
  // Past the 32,767 characters allowed to stored text in general. The cases with 20,001, 61 and
  // 121 characters are under that and meet the shorter limit of their own field.
  const std::string long_text(40000, 'd');
  const std::string item_row = "Table boq_items, row " + std::to_string(item);
  // Gives the dump a code_types row whose name a case can replace. The returned id is kept because
  // the refusal names the row by it.
  const std::string code_type = sql(fmt::format(
      "INSERT INTO code_types (uuid, project_id, name, created_at, updated_at) VALUES ('ct-1', {}, 'Zone', 'now', "
      "'now') RETURNING id",
      project));
  // The largest whole number an SQLite column holds. As a stored quantity or rate it stands for
  // 922,337,203,685,477.5807. Json::parse makes it a number, so it fails on its range and not on
  // its type.
  const std::string int64_max = "9223372036854775807";
  // The project's workbook for editing, its item's quantity put past the range.
  const std::string updates = file("updates.xlsx").string();
  // The workbook has to be exported while its figures are still in range and spoiled afterwards,
  // since the application would refuse to store the large quantity it should contain.
  ok("export_boq_excel", {{"projectId", project}, {"path", updates}, {"forEditing", true}});
  // Looks for the row by the item's ref in column 1 and replaces the number in column 4, on
  // whichever sheet it stands. If the layout of the export moves either column, nothing is
  // replaced and the case below fails for want of a refusal.
  test::run_python(file("updates.xlsx").parent_path(),
                   "import sys, openpyxl\nwb = openpyxl.load_workbook(sys.argv[1])\n"
                   "for ws in wb.worksheets:\n"
                   "  for r in range(1, ws.max_row + 1):\n"
                   "    if ws.cell(r, 1).value == '1.1':\n      ws.cell(r, 4).value = " + past_qty + "\n"
                   "wb.save(sys.argv[1])\n",
                   {updates});

  // The route serves the failure output alone. The version is left out of args, because the loop
  // adds it just before the call.
  struct Case {
    std::string route;
    std::string command;
    Json args;
    std::string message;
  };
  auto vo_line = [](const std::string& qty, const std::string& rate_text) {
    return Json{{"id", nullptr}, {"boqItemId", nullptr}, {"description", "Work"}, {"unit", "m"},
                {"qty", qty},    {"rate", rate_text},    {"mode", "add"}};
  };
  auto sc_line = [](const std::string& qty, const std::string& rate_text) {
    return Json{{"subItemCode", ""}, {"description", "Work"}, {"unit", "m"}, {"qty", qty}, {"rate", rate_text}};
  };
  auto cells = [&](const std::string& field, const std::string& value) {
    return Json{{"projectId", project},
                {"edits", Json::array({{{"itemId", item}, {"field", field}, {"value", value}}})}};
  };
  // Creates a project, so there is no project version to send; the loop below leaves it out for
  // this command.
  auto kvx_new = [&](const std::string& path) {
    return Json{{"path", path}, {"epsNodeId", root()}, {"code", "NEW"}, {"name", "New"}};
  };
  auto kvx_merge = [&](const std::string& path) {
    return Json{{"path", path}, {"projectId", project}, {"force", Json::array()}};
  };
  // The files for import and merge are written while this array is being built, each from a new
  // dump with one value replaced. A limit times the scale plus 1 is the smallest stored step past
  // it: 0.0001 for a percentage (_s columns), one cent for an amount (_c columns).
  const Case cases[] = {
      // Commands, one per kind of figure.
      {"BOQ cell", "edit_boq_cells", cells("qty", past_qty), quantity},
      {"BOQ cell", "edit_boq_cells", cells("rate", past_rate), rate},
      {"BOQ rows", "append_boq_rows",
       {{"projectId", project},
        {"billId", bill},
        {"rows", Json::array({{{"billNo", "1"}, {"ref", "N"}, {"description", "Item"}, {"unit", "m"},
                               {"qty", "1"}, {"rate", past_rate}, {"remarks", ""}, {"isSubItem", false},
                               {"isSummary", false}}})}},
       "Row 1: Rate beyond ±" + limit(FigureKind::Rate) + " is too large to compute."},
      {"BOQ rows", "append_boq_rows",
       {{"projectId", project},
        {"billId", bill},
        {"rows", Json::array({{{"billNo", "1"}, {"ref", "N"}, {"description", "Item"}, {"unit", "m"},
                               {"qty", past_qty}, {"rate", "1"}, {"remarks", ""}, {"isSubItem", false},
                               {"isSummary", false}}})}},
       "Row 1: Quantity beyond ±" + limit(FigureKind::Quantity) + " is too large to compute."},
      {"BOQ workbook import", "import_boq_preview",
       {{"projectId", project},
        {"preview",
         {{"rows", Json::array({{{"billNo", "9"}, {"ref", "N"}, {"description", "Item"}, {"unit", "m"},
                                 {"qty", past_qty}, {"rate", "1"}, {"remarks", ""}, {"isSubItem", false},
                                 {"isSummary", false}}})},
          {"bills", Json::array({{{"no", "9"}, {"name", "New bill"}, {"items", 1}, {"computed", "0.00"},
                                  {"stated", ""}}})},
          {"findings", Json::array()}}}},
       "Row 1: Quantity beyond ±" + limit(FigureKind::Quantity) + " is too large to compute."},
      {"application", "set_period_quantities",
       {{"periodId", period}, {"edits", {edit(item, "sub", "qty", past_qty.c_str())}}},
       "Submitted quantity beyond ±" + limit(FigureKind::Quantity) + " is too large to compute."},
      // A percentage of the terms keeps its own, shorter range.
      {"subcontract terms", "save_subcontract", {{"projectId", project}, {"subcontract", sc_terms}},
       "Retention must be between 0 and 100 %."},
      {"past certificate", "add_history_period",
       {{"projectId", project}, {"cutoff", "2025-12-31"}, {"status", "certified"}, {"certifiedAt", nullptr},
        {"ipcRef", ""}, {"hist", hist_with("7e28")}},
       "Gross" + amount},
      {"variation line", "save_vo_line", {{"variationId", variation}, {"line", vo_line(past_qty, "1")}}, quantity},
      {"subcontract line", "save_sc_line", {{"subcontractId", sc}, {"line", sc_line("1", past_rate)}}, rate},
      {"subcontract certificate", "set_sc_cert_quantities",
       {{"id", cert}, {"edits", {{{"lineId", line}, {"qtyCum", past_qty}}}}},
       "Quantity cumulative beyond ±" + limit(FigureKind::Quantity) + " is too large to compute."},
      {"instruction", "save_instruction",
       {{"projectId", project},
        {"instruction",
         {{"id", nullptr}, {"itemId", item}, {"ref", "I-1"}, {"date", "2026-01-05"}, {"description", "x"},
          {"amount", "1000000000000001"}, {"qty", nullptr}}}},
       "Amount" + amount},
      // Workbooks, whole, naming the sheet and the row.
      {"workbook of updates", "import_boq_updates", {{"projectId", project}, {"path", updates}},
       "Sheet Bill 1 Bill 1, row 3: " + quantity},
      // Project files, whole: a new project and a merge.
      {"new project from a file", "import_kvx_new",
       kvx_new(file_with("boq_items", "qty_s", Json::parse(int64_max), "qty.kvx")),
       item_row + ", field qty_s: " + quantity},
      {"merge of a file", "merge_kvx", kvx_merge(file_with("boq_items", "rate_s", Json::parse(int64_max), "rate.kvx")),
       item_row + ", field rate_s: " + rate},
      {"new project from a file", "import_kvx_new",
       kvx_new(file_with("project_settings", "vat_pct_s", Json(kMaxPercentage * 10'000 + 1), "pct.kvx")),
       "Table project_settings, row 1, field vat_pct_s: VAT percentage beyond ±" + limit(FigureKind::Percentage) +
           " is too large to compute."},
      {"merge of a file", "merge_kvx",
       kvx_merge(file_with("periods", "mos_c", Json(kMaxAmount * 100 + 1), "amount.kvx")),
       "Table periods, row " + std::to_string(period) + ", field mos_c: Materials on site" + amount},
      {"new project from a file", "import_kvx_new",
       kvx_new(file_with("boq_items", "description", long_text, "text.kvx")),
       item_row + ", field description: Description is too long (32,767 characters at most)."},
      {"merge of a file", "merge_kvx", kvx_merge(file_with("boq_items", "description", long_text, "text2.kvx")),
       item_row + ", field description: Description is too long (32,767 characters at most)."},
      // A field's shorter limit holds for files too.
      {"merge of a file", "merge_kvx",
       kvx_merge(file_with("boq_items", "description", std::string(20001, 'd'), "text3.kvx")),
       item_row + ", field description: Description is too long (20,000 characters at most)."},
      {"new project from a file", "import_kvx_new", kvx_new(file_with("boq_items", "ref", std::string(61, 'r'), "ref.kvx")),
       item_row + ", field ref: BOQ ID is too long (60 characters at most)."},
      {"new project from a file", "import_kvx_new",
       kvx_new(file_with("code_types", "name", std::string(121, 'n'), "code.kvx")),
       "Table code_types, row " + code_type + ", field name: Code type name is too long (120 characters at most)."},
  };
  // Taken after the cases are built, so that the rows set up for them above are part of what must
  // stay unchanged.
  const std::string before = every_row();
  for (const Case& c : cases) {
    Json args = c.args;
    if (c.command != "import_kvx_new") {
      // Read anew for each call, so that the figure is what gets refused and not an outdated
      // version.
      args["version"] = version(project);
    }
    EXPECT_EQ(error(c.command, args), (Json{{"kind", "invalid"}, {"message", c.message}})) << c.route;
    EXPECT_EQ(every_row(), before) << c.route;
  }
}

// A write run outside a transaction is refused with nothing stored, whichever
// way its statement runs; one within the range is stored and committed.
TEST(StoredFiguresOutsideTransactions, ARefusedWriteLeavesNoRow) {
  // A bare connection to a database in memory, with no fixture and no transaction opened by the
  // test, so each statement has to keep or undo its own work.
  auto conn = Connection::open_in_memory();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->exec("CREATE TABLE lines (id INTEGER PRIMARY KEY, qty_s INTEGER NOT NULL);"
                         "INSERT INTO lines (id, qty_s) VALUES (1, 10000)"));
  // Comes after the tables are made, since it is their columns it has to take in; the checks of
  // qty_s below count on it.
  ASSERT_TRUE(conn->refresh_figure_columns());
  // One ten-thousandth above the largest quantity, the smallest excess the column can express.
  const std::string past = std::to_string(kMaxQuantity * 10'000 + 1);
  const std::string refusal = "Quantity beyond ±" + figure_limit_text(FigureKind::Quantity) + " is too large to compute.";
  // The whole table as one text, such as "1:10000 6:7" for two rows. Row 1 is never deleted, so
  // group_concat always has something to join and does not give null.
  auto rows = [&] {
    auto stmt = conn->prepare("SELECT group_concat(id || ':' || qty_s, ' ') FROM lines");
    EXPECT_TRUE(stmt && stmt->single_row());
    return stmt ? stmt->column_text(0) : std::string();
  };
  struct Case {
    std::string how;
    std::string sql;
    bool cached;  // through prepare and run, else through exec
  };
  // The excess is placed where a simpler check could miss it: in the second of two inserted rows,
  // where the good row 3 must not stay either; in the update half of an upsert whose inserted
  // value 1 is in range; behind a RETURNING clause; and below zero, in the second statement of a
  // script.
  const Case cases[] = {
      {"insert", "INSERT INTO lines (id, qty_s) VALUES (2, " + past + ")", true},
      {"insert of several rows", "INSERT INTO lines (id, qty_s) VALUES (3, 5), (4, " + past + ")", true},
      {"insert answering its row", "INSERT INTO lines (id, qty_s) VALUES (5, " + past + ") RETURNING id", true},
      {"update", "UPDATE lines SET qty_s = " + past + " WHERE id = 1", true},
      {"upsert", "INSERT INTO lines (id, qty_s) VALUES (1, 1) ON CONFLICT (id) DO UPDATE SET qty_s = " + past, true},
      {"script", "INSERT INTO lines (id, qty_s) VALUES (6, 7); UPDATE lines SET qty_s = -" + past, false},
  };
  for (const Case& c : cases) {
    DbResult<void> done;
    if (c.cached) {
      auto stmt = conn->prepare(c.sql);
      ASSERT_TRUE(stmt) << c.how;
      done = stmt->run();
    } else {
      done = conn->exec(c.sql);
    }
    ASSERT_FALSE(done) << c.how;
    // The refused flag sets the range rule apart from an ordinary database error, which would also
    // leave done without a value.
    EXPECT_TRUE(done.error().refused) << c.how;
    EXPECT_EQ(done.error().message, refusal) << c.how;
    // SQLite answers non-zero here when no transaction is open. A refusal that undid its write but
    // left a transaction behind would draw the next case's statement into it.
    EXPECT_TRUE(sqlite3_get_autocommit(conn->handle())) << c.how;
    // The script's first statement, within the range, was its own write.
    EXPECT_EQ(rows(), c.cached ? "1:10000" : "1:10000 6:7") << c.how;
    // Row 6 is the part of the script that was rightly kept. It is removed so that the table is
    // back at "1:10000" for the rows expected at the end.
    if (!c.cached) ASSERT_TRUE(conn->exec("DELETE FROM lines WHERE id = 6"));
  }
  // The accepted side of the edge: exactly the largest quantity, this time bound as a parameter
  // and not written into the statement's text.
  auto good = conn->prepare("INSERT INTO lines (id, qty_s) VALUES (7, ?1) RETURNING id");
  ASSERT_TRUE(good);
  good->bind(1, kMaxQuantity * 10'000);
  // Stops at the returned row without running the statement to its end, so the write is still to
  // be settled when the statement is dropped.
  ASSERT_TRUE(good->single_row());
  *good = Statement();  // dropped after its row: the write stands
  // Dropping the statement must settle the write and close whatever transaction was opened round
  // it; the row expected next shows that it was kept and not undone.
  EXPECT_TRUE(sqlite3_get_autocommit(conn->handle()));
  EXPECT_EQ(rows(), "1:10000 7:" + std::to_string(kMaxQuantity * 10'000));
}

// A bulk insert whose figures its writer checked before binding them is not
// checked again, and nothing else is let through: not a change of its rows,
// not a row of another table, not an insert once the scope is gone.
TEST(StoredFiguresOutsideTransactions, InsertsCheckedAheadLeaveOnlyThatTablesInsertsUnchecked) {
  // Two tables with the same figure column, so the cases can tell a scope that frees the inserts
  // of one table from one that turns the check off for the connection.
  auto conn = Connection::open_in_memory();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->exec("CREATE TABLE lines (id INTEGER PRIMARY KEY, qty_s INTEGER NOT NULL);"
                         "CREATE TABLE others (id INTEGER PRIMARY KEY, qty_s INTEGER NOT NULL);"
                         "INSERT INTO lines (id, qty_s) VALUES (1, 10000)"));
  ASSERT_TRUE(conn->refresh_figure_columns());
  const std::string past = std::to_string(kMaxQuantity * 10'000 + 1);
  enum class Scope { None, Lines, LinesWithin };  // LinesWithin: inside a scope on others, then lines
  struct Case {
    std::string how, sql;
    Scope scope;
    bool written;
  };
  // The value is the same beyond-range quantity throughout; what varies is the statement and the
  // scope it runs in. The upsert shows the finer point: it begins as an insert into the scope's
  // own table, but the conflict on id 1 turns it into an update, and an update stays checked.
  const Case cases[] = {
      {"insert, checked ahead", "INSERT INTO lines (id, qty_s) VALUES (2, " + past + ")", Scope::Lines, true},
      {"insert, nested scope", "INSERT INTO lines (id, qty_s) VALUES (3, " + past + ")", Scope::LinesWithin, true},
      {"update of its table", "UPDATE lines SET qty_s = " + past + " WHERE id = 1", Scope::Lines, false},
      {"upsert of its table", "INSERT INTO lines (id, qty_s) VALUES (1, 1) ON CONFLICT (id) DO UPDATE SET qty_s = " + past,
       Scope::Lines, false},
      {"insert into another table", "INSERT INTO others (id, qty_s) VALUES (1, " + past + ")", Scope::Lines, false},
      {"insert without the scope", "INSERT INTO lines (id, qty_s) VALUES (4, " + past + ")", Scope::None, false},
  };
  for (const Case& c : cases) {
    DbResult<void> done;
    {
      // Optionals let each case choose at run time which scopes it opens. Both last through the
      // exec and end with this block, the inner first as it was declared last, so nested scopes
      // are closed in the reverse of the order they were opened in.
      std::optional<InsertsCheckedAhead> outer, inner;
      if (c.scope == Scope::LinesWithin) outer.emplace(*conn, "others");
      if (c.scope != Scope::None) inner.emplace(*conn, "lines");
      done = conn->exec(c.sql);
    }
    EXPECT_EQ(bool(done), c.written) << c.how;
    if (!done) {
      EXPECT_TRUE(done.error().refused) << c.how;
    }
  }
  // Once every scope is gone, the table's inserts are checked again.
  {
    // The outer scope is still open when the insert runs, but it names the other table. The end of
    // the inner scope must therefore put the check on lines back at once, without waiting for the
    // outer one to end.
    InsertsCheckedAhead outer(*conn, "others");
    { InsertsCheckedAhead inner(*conn, "lines"); }
    EXPECT_FALSE(conn->exec("INSERT INTO lines (id, qty_s) VALUES (5, " + past + ")"));
  }
  // The inner select fixes the order of the rows, so the text can be compared whole.
  auto stmt = conn->prepare("SELECT group_concat(id || ':' || qty_s, ' ') FROM (SELECT * FROM lines ORDER BY id)");
  ASSERT_TRUE(stmt && stmt->single_row());
  // Rows 2 and 3 are the two inserts made in a scope naming their table. Row 1 kept its 10000
  // through the update and the upsert, and rows 4 and 5 were refused.
  EXPECT_EQ(stmt->column_text(0), "1:10000 2:" + past + " 3:" + past);
}

// A copy writes its rows through the same rule: a figure stored before the
// range held (written here past the statements) is refused, not copied.
TEST_F(StoredFiguresTest, ACopyOfAProjectMeetsTheRangeAsEveryWriteDoes) {
  {
    // The block gives the connection back before the copy is called.
    auto conn = workspace_connection(state);
    ASSERT_TRUE(conn);
    // Stored in ten-thousandths this is a rate of 900,000,000,000,000, far past the limit of
    // 1,000,000,000 yet still within a 64-bit column.
    const std::string legacy = fmt::format("UPDATE boq_items SET rate_s = 9000000000000000000 WHERE id = {}", item);
    // Run on the raw SQLite handle, since the connection's own exec would refuse the figure.
    ASSERT_EQ(sqlite3_exec((*conn)->handle(), legacy.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  }
  const std::string before = every_row();
  // The message names the field but no table or row, which are given for files; here the refusal
  // comes from the copy's own write.
  EXPECT_EQ(error("copy_project", {{"id", project}, {"code", "P1-COPY"}, {"name", "Copy"}}),
            (Json{{"kind", "invalid"},
                  {"message", "Rate beyond ±" + limit(FigureKind::Rate) + " is too large to compute."}}));
  EXPECT_EQ(every_row(), before);
}

TEST_F(StoredFiguresTest, AFileOfPastCertificatesBeyondTheAmountRangeIsRefusedWhole) {
  // Entered with a gross in range, so that there is a valid row to dump; the command itself
  // refuses the larger one.
  const std::int32_t past = ok("add_history_period", {{"projectId", project}, {"version", version(project)},
                                                      {"cutoff", "2025-12-31"}, {"status", "certified"},
                                                      {"certifiedAt", nullptr}, {"ipcRef", ""},
                                                      {"hist", hist_with("1000")}});
  kvx::ProjectDump dump = dump_of(project);
  kvx::TableData& periods = dump.tables.at("periods");
  const auto at = kvx::column_index(periods.columns, "hist");
  ASSERT_TRUE(at);
  // The cell holds JSON as text, so the figure lies one level deeper than a column's value: it is
  // parsed, changed and written back as text. A check of the numeric columns alone would let it
  // through.
  Json letters = Json::parse(periods.rows[0][*at].get<std::string>());
  letters["gross"] = "7e28";
  periods.rows[0][*at] = letters.dump();
  const std::string path = file("hist.kvx").string();
  ASSERT_TRUE(kvx::write_project_file(dump, path));
  const std::string before = every_row();
  EXPECT_EQ(error("import_kvx_new", {{"path", path}, {"epsNodeId", root()}, {"code", "NEW"}, {"name", "New"}}),
            (Json{{"kind", "invalid"},
                  {"message", "Table periods, row " + std::to_string(past) +
                                  ", field hist: Gross beyond ±" + limit(FigureKind::Amount) +
                                  " is too large to compute."}}));
  EXPECT_EQ(every_row(), before);
}

// Damages one member of an issued record at a time and sends the result by four ways: the check
// itself, a direct update of the row, a new project from a file and a merge. They must agree on
// the reason, and the two file routes put the table, row and field before it.
TEST_F(StoredFiguresTest, AnIssuedRecordBeyondItsRangeIsRefusedWholeOnEveryRoute) {
  // A certified payment certificate and a certified subcontract certificate, each with its issued record.
  const std::int32_t period = started(project, "2026-01-31");
  ok("set_period_quantities", {{"periodId", period}, {"version", version(project)},
                               {"edits", {edit(item, "sub", "qty", "2")}}});
  // The order matters: a period is submitted first and certified after that, and the certified one
  // has the issued record the cases read.
  for (const char* action : {"submit", "certify"}) {
    ok("transition_period", {{"periodId", period}, {"version", version(project)}, {"action", action}, {"on", nullptr}});
  }
  const std::int32_t line = add_line(sc, "10", "100");
  const std::int32_t cert = started_cert(sc, "2026-01-31");
  expect_ok(set_qty(cert, {{{"lineId", line}, {"qtyCum", "5"}}}));
  expect_ok(transition(cert, "certify", "2026-02-02"));
  // A certificate's amounts are worked out, held to the range of what the application works out.
  const std::string amount = " beyond ±100,000,000,000,000,000,000,000,000 is too large to compute.";
  struct Case {
    std::string table;
    std::vector<std::string> member;  // the group and the key within the record
    Json value;
    std::string message;
  };
  // The record keeps a line's rate under the line's sort, not its id, so the sort is read here to
  // serve both as the key to change and as the name in the message.
  const std::string place = sql(fmt::format("SELECT sort FROM subcontract_lines WHERE id = {}", line));
  // Range and damage are told apart. 7e28 still reads as a number and is refused for its size, as
  // is a value one cent past the limit below zero; "a lot" is no number, and a bare 7 is a number
  // where text is expected, so both are damaged. Days and percentages have ranges of their own:
  // 3651 is one day past 3650.
  const Case cases[] = {
      {"periods", {"certified", "j"}, "7e28", "Issued certified j" + amount},
      {"periods", {"applied", "a"}, "-100000000000000000000000000.01", "Issued applied a" + amount},
      {"periods", {"originalSum"}, "7e28", "Issued originalSum" + amount},
      {"periods", {"terms", "vatPct"}, "1001",
       "Issued terms vatPct beyond ±" + limit(FigureKind::Percentage) + " is too large to compute."},
      {"periods", {"days", "payDays"}, "3651", "Issued days payDays must be between 0 and 3650 days."},
      {"periods", {"certified", "hc"}, "a lot", "Issued certified hc is damaged."},
      {"periods", {"certified", "d"}, 7, "Issued certified d is damaged."},
      {"sc_certificates", {"figures", "due"}, "7e28", "Issued figures due" + amount},
      {"sc_certificates", {"rates", place}, "1000000001",
       "Issued rates " + place + " beyond ±" + limit(FigureKind::Rate) + " is too large to compute."},
      {"sc_certificates", {"terms", "value"}, "7e28", "Issued terms value" + amount},
      {"sc_certificates", {"terms", "payDays"}, "-1", "Issued terms payDays must be between 0 and 3650 days."},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The record is read from the database again for each case, where the earlier refusals left it
    // intact, so a record never carries two faults. A member of one name lies at the top of the
    // record, one of two names inside a group.
    const std::int32_t row = c.table == "periods" ? period : cert;
    // The one check the restore and the file readers call.
    Json record = Json::parse(sql(fmt::format("SELECT issued FROM {} WHERE id = {}", c.table, row)));
    (c.member.size() == 1 ? record[c.member[0]] : record[c.member[0]][c.member[1]]) = c.value;
    const auto checked = check_issued_record(c.table, record.dump());
    ASSERT_FALSE(checked) << c.message;
    EXPECT_EQ(checked.error().message, c.message);
    // Every route in: a write of the row, a new project from a file, a merge.
    const std::string before = every_row();
    const std::string text = record.dump();
    // The text goes into the statement as a quoted literal, where a single quote has to be
    // doubled: it's becomes it''s.
    std::string quoted;
    for (char ch : text) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
    auto conn = workspace_connection(state);
    auto written = (*conn)->exec(fmt::format("UPDATE {} SET issued = '{}' WHERE id = {}", c.table, quoted, row));
    EXPECT_FALSE(written) << c.message;
    // The counter gives each case a file of its own, so an earlier case's file is never read by
    // mistake.
    const std::string path = file_with(c.table, "issued", text, fmt::format("issued{}.kvx", ++n));
    const std::string refusal = fmt::format("Table {}, row {}, field issued: {}", c.table, row, c.message);
    EXPECT_EQ(error("import_kvx_new", {{"path", path}, {"epsNodeId", root()}, {"code", "NEW"}, {"name", "New"}}),
              (Json{{"kind", "invalid"}, {"message", refusal}}));
    EXPECT_EQ(error("merge_kvx", {{"path", path}, {"projectId", project}, {"force", Json::array()},
                                  {"version", version(project)}}),
              (Json{{"kind", "invalid"}, {"message", refusal}}));
    EXPECT_EQ(every_row(), before) << c.message;
  }
}

TEST_F(StoredFiguresTest, AnApplicationRowThatCannotBeComputedIsNamedAndSkipped) {
  add_line(sc, "200", "1");
  // Uses call and not ok or error, because one workbook below is expected to succeed and the other
  // to fail.
  auto verify = [&](const std::filesystem::path& path) {
    return call("verify_sc_application", {{"subcontractId", sc}, {"cutoff", nullptr}, {"path", path.string()}});
  };
  using test::TestSheet;
  const auto book = file("application.xlsx");
  // The headings are row 1, so A is row 2, the number its finding must give. A has a rate far past
  // its limit, B a quantity too large to be read as a number, and C is the ordinary row that lets
  // the application as a whole be verified.
  test::write_xlsx(book, {TestSheet{"Claim",
                                    {{std::string("Ref"), std::string("Description"), std::string("Qty"),
                                      std::string("Rate")},
                                     {std::string("A"), std::string("Dear"), 100.0, 1e27},
                                     {std::string("B"), std::string("Huge"), 1e29, 1.0},
                                     {std::string("C"), std::string("Plain"), 5.0, 1.0}}}});
  Reply r = verify(book);
  ASSERT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
  const Json& lines = r.value["lines"];
  ASSERT_EQ(lines.size(), 2u) << lines.dump();  // B is no number, as the text "1e29" is not
  EXPECT_EQ(lines[0]["reference"], "A");
  EXPECT_EQ(lines[0]["findings"],
            Json::array({"Row 2 cannot be computed: Rate beyond ±" + limit(FigureKind::Rate) +
                         " is too large to compute."}));
  // A row that cannot be computed puts no amount at risk; it is reported through its finding
  // alone.
  EXPECT_EQ(lines[0]["atRisk"], "0.00");
  EXPECT_EQ(lines[1]["reference"], "C");
  // C alone counts: 5 at a rate of 1. The amount of A is left out of the total and does not make
  // the whole total fail.
  EXPECT_EQ(r.value["claimed"], "5.00");

  const auto dear = file("dear.xlsx");
  // The same bad row with no good one beside it. Nothing is left to add up, so the whole
  // application is refused, and the refusal repeats the reason given for the row.
  test::write_xlsx(dear, {TestSheet{"Claim",
                                    {{std::string("Ref"), std::string("Qty"), std::string("Rate")},
                                     {std::string("A"), 100.0, 1e27}}}});
  EXPECT_EQ(verify(dear).value,
            (Json{{"kind", "invalid"},
                  {"message", "No row of the application can be computed. Row 2 cannot be computed: Rate beyond ±" +
                                  limit(FigureKind::Rate) + " is too large to compute."}}));
}

// Every kind of figure at its range's limit, on both sides of zero, and every
// read of the project answers: views, reports, exports and the project backup.
TEST_F(StoredFiguresTest, FiguresAtTheirLimitsReadInEveryViewReportAndExport) {
  // The largest figures in stored form: ten-thousandths for quantities, rates and percentages,
  // cents for amounts.
  const std::int64_t qty_s = kMaxQuantity * 10'000, rate_s = kMaxRate * 10'000, pct_s = kMaxPercentage * 10'000;
  const std::int64_t amount_c = kMaxAmount * 100;
  sql(fmt::format("UPDATE boq_items SET qty_s = {}, rate_s = {} WHERE id = {}", qty_s, rate_s, item));
  // Adds 400 items at the limits: even numbers have a negative quantity and multiples of three a
  // negative rate, so all four pairs of signs occur. In each run of six the products cancel; the
  // last four give one positive and three negative, which with item 1.1 leaves the bill at minus
  // one largest product, while the steps on the way there run far beyond it.
  sql(fmt::format(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
      "INSERT INTO boq_items (uuid, project_id, bill_id, ref, description, qty_s, rate_s, sort, created_at, "
      "updated_at) SELECT 'limit-' || i, {}, {}, '2.' || i, 'Item', CASE WHEN i % 2 = 0 THEN -{} ELSE {} END, "
      "CASE WHEN i % 3 = 0 THEN -{} ELSE {} END, 10 + i, 'now', 'now' FROM n",
      project, bill, qty_s, qty_s, rate_s, rate_s));
  // One value fills six percentages through the repeated {0}, so retention, advance, recovery and
  // tax are at their limit together.
  settings(project, fmt::format("retention_pct_s = {0}, retention_limit_pct_s = {0}, advance_pct_s = {0}, "
                                "recovery_pct_s = {0}, vat_pct_s = {0}, mos_pct_s = {0}",
                                pct_s));
  const std::int32_t past = ok("add_history_period", {{"projectId", project}, {"version", version(project)},
                                                      {"cutoff", "2025-12-31"}, {"status", "certified"},
                                                      {"certifiedAt", nullptr}, {"ipcRef", ""},
                                                      {"hist", {{"wd", std::to_string(kMaxAmount)},
                                                                {"vo", std::to_string(kMaxAmount)},
                                                                {"claims", std::to_string(-kMaxAmount)},
                                                                {"mos", std::to_string(kMaxAmount)},
                                                                {"gross", std::to_string(kMaxAmount)},
                                                                {"ret", std::to_string(kMaxAmount)},
                                                                {"adv", std::to_string(kMaxAmount)},
                                                                {"ded", std::to_string(kMaxAmount)},
                                                                {"net", std::to_string(kMaxAmount)},
                                                                {"vat", std::to_string(kMaxAmount)}}}});
  ASSERT_GT(past, 0);
  const std::int32_t period = started(project, "2026-01-31");
  // Replaces the rows the period may already have for these items. The submitted and the approved
  // quantity both equal the BOQ quantity, so the items are applied for and approved in full, signs
  // included.
  sql(fmt::format("INSERT OR REPLACE INTO period_quantities (period_id, boq_item_id, sub_qty_s, appr_qty_s) "
                  "SELECT {}, id, qty_s, qty_s FROM boq_items WHERE project_id = {}",
                  period, project));
  sql(fmt::format("UPDATE periods SET mos_c = {0}, mos_appr_c = {0}, ded_c = {0} WHERE id = {1}", amount_c, period));
  const Json header = {{"id", nullptr},          {"ref", "VO-1"},        {"title", "Extra"}, {"reason", ""},
                       {"date", "2026-01-10"}, {"integration", "separate"}, {"billId", nullptr}};
  for (const char* ref : {"VO-1", "VO-2"}) {
    Json h = header;
    h["ref"] = ref;
    const std::int32_t variation =
        ok("save_variation", {{"projectId", project}, {"version", version(project)}, {"header", h}});
    // Each variation gets one added and one omitted line at the same limits. The ref is the last
    // argument but is used first, as {3}, to keep the uuids of the two variations apart.
    sql(fmt::format("INSERT INTO variation_items (uuid, variation_id, description, unit, qty_s, rate_s, mode, sort) "
                    "VALUES ('{3}-a', {0}, 'Work', 'm', {1}, {2}, 'add', 1), "
                    "('{3}-o', {0}, 'Work', 'm', {1}, {2}, 'omit', 2)",
                    variation, qty_s, rate_s, ref));
  }
  // Must come before the certificate is started: the update of its cumulative quantities further
  // down changes rows that exist already and would pass silently over a line the certificate does
  // not have.
  sql(fmt::format("INSERT INTO subcontract_lines (uuid, subcontract_id, description, unit, qty_s, rate_s, sort) "
                  "VALUES ('sc-limit', {}, 'Work', 'm', {}, {}, 1)",
                  sc, qty_s, rate_s));
  // Written straight to the table, because the command for subcontract terms keeps retention to 0
  // to 100, short of the range a stored percentage may have.
  sql(fmt::format("UPDATE subcontracts SET retention_pct_s = {0}, vat_pct_s = {0} WHERE id = {1}", pct_s, sc));
  const std::int32_t cert = started_cert(sc, "2026-01-31");
  sql(fmt::format("UPDATE sc_certificate_quantities SET qty_cum_s = {} WHERE cert_id = {}", qty_s, cert));
  ok("add_payment", {{"periodId", past}, {"version", version(project)}, {"date", "2026-01-05"},
                     {"amount", std::to_string(kMaxAmount)}, {"reference", ""}});

  const Json projects = Json::array({project});
  struct Read {
    std::string command;
    Json args;
  };
  // Both kinds of period are read, the draft and the past certificate, since the figures of the
  // one come from quantities and of the other from the amounts entered. Each export writes to a
  // file name of its own.
  std::vector<Read> reads = {
      {"load_boq", {{"projectId", project}}},
      {"export_boq_excel", {{"projectId", project}, {"path", file("boq.xlsx").string()}, {"forEditing", false}}},
      {"list_periods", {{"projectId", project}}},
      {"get_period", {{"periodId", period}}},
      {"get_period", {{"periodId", past}}},
      {"export_ipc_excel", {{"periodId", period}, {"path", file("ipc.xlsx").string()}}},
      {"export_ipc_excel", {{"periodId", past}, {"path", file("past.xlsx").string()}}},
      {"export_calendar_excel", {{"projectId", project}, {"path", file("calendar.xlsx").string()}}},
      {"list_payments", {{"projectId", project}}},
      {"basis_summary", {{"projectId", project}}},
      {"list_sums", {{"projectId", project}, {"cutoff", nullptr}}},
      {"list_variations", {{"projectId", project}}},
      {"export_vo_register", {{"projectId", project}, {"path", file("vo.xlsx").string()}}},
      {"list_subcontracts", {{"projectId", project}}},
      {"get_subcontract", {{"id", sc}}},
      {"get_sc_cert", {{"id", cert}}},
      {"export_sc_cert_excel", {{"id", cert}, {"path", file("sc.xlsx").string()}}},
      {"get_cvr", {{"projectId", project}, {"cutoff", nullptr}}},
      {"get_cost_report", {{"projectId", project}, {"cutoff", nullptr}, {"group", "bill"}}},
      {"get_cash_flow", {{"projectId", project}}},
      {"get_earned_value", {{"projectId", project}}},
      {"consolidated_boq", {{"projectIds", projects}}},
      {"get_dashboard", {{"projectIds", projects}, {"cutoff", nullptr}}},
      {"export_dashboard", {{"projectIds", projects}, {"cutoff", nullptr}, {"path", file("dash.xlsx").string()}}},
  };
  // The reports are taken from the application's own list, so a report added later is built here
  // too without a change to the test.
  for (const Json& def : ok("list_reports")) {
    reads.push_back({"build_report", {{"projectId", project}, {"key", def["key"]}, {"params", Json::object()}}});
  }
  for (const Read& read : reads) {
    Reply r = call(read.command, read.args);
    // An expectation and not an assertion, so one run lists every read that fails. The arguments
    // and the reply are cut to 120 and 300 characters to keep the output readable.
    EXPECT_EQ(r.status, Reply::Status::Ok) << read.command << " " << read.args.dump().substr(0, 120) << ": "
                                           << r.value.dump().substr(0, 300);
  }
  // Kept out of the list above because the second call needs the id the first one returns.
  const Json run = ok("run_commercial_audit", {{"projectId", project}, {"cutoff", nullptr}});
  ok("audit_report", {{"runId", run["id"]}, {"lang", "en"}});

  // The command answers with a job id straight away, which says nothing yet about the backup; its
  // outcome comes as an event, awaited next.
  const std::string job =
      ok("start_project_backup", {{"projectId", project}, {"path", file("backup.zip").string()}}).get<std::string>();
  const Json final = events->wait_final(job);
  EXPECT_EQ(final["status"], "done") << final.dump();
}

// What a draft accepts can be issued: on every route a figure enters a bill
// or an application by, the largest figure accepted leaves a bill that is
// baselined and an application, applied in full, that is submitted and
// certified (its item values kept to the cent); just past it the entry is
// refused, naming the figure, with nothing written.
TEST_F(StoredFiguresTest, WhatADraftAcceptsIsBaselinedSubmittedAndCertified) {
  // Each case runs in a project of its own. The figure just past the edge is refused first, then
  // the edge figure is entered in the same project and carried through baseline, submission and
  // certification. The refusal must therefore leave the project fit for use as well as unchanged.
  const std::string beyond = " beyond ±" + limit(FigureKind::Amount) + " is too large to compute.";
  // A project of its own for each case: one bill, item 1.1 (quantity and rate
  // stored as given), and a draft application when the case needs one.
  struct Made {
    // Ids of what a case has made; zero means it has none. The loop at the end decides by draft
    // and variation what is still to be done before certifying.
    std::int32_t project = 0, bill = 0, item = 0, draft = 0, variation = 0;
  };
  int made = 0;
  // The counter gives the codes E1, E2 and so on, so that no two projects share one.
  auto make = [&](std::int64_t qty_s, std::int64_t rate_s, bool with_draft) {
    Made m;
    m.project = add_valued_project("E" + std::to_string(++made));
    m.bill = add_bill(m.project, "1");
    m.item = add_item(m.project, m.bill, {.ref = "1.1", .qty_s = qty_s, .rate_s = rate_s, .sort = 1});
    if (with_draft) m.draft = started(m.project, "2026-01-31");
    return m;
  };
  // The version is looked up when the call is made, not when the case is prepared, because the
  // writes in between may have moved it on.
  auto with_version = [&](const Made& m, Json args) {
    args["version"] = version(m.project);
    return args;
  };
  auto cells = [&](const Made& m, const std::string& field, const std::string& value) {
    return call("edit_boq_cells", with_version(m, {{"projectId", m.project},
                                                   {"edits", Json::array({cell(m.item, field, value)})}}));
  };
  auto import_row = [](const std::string& ref, const std::string& qty, const std::string& rate) {
    return Json{{"billNo", "1"},  {"ref", ref},          {"description", "Item"}, {"unit", "m"},
                {"qty", qty},     {"rate", rate},        {"remarks", ""},         {"isSubItem", false},
                {"isSummary", false}};
  };
  auto vo_line = [](const std::string& qty, const std::string& rate) {
    return Json{{"id", nullptr}, {"boqItemId", nullptr}, {"description", "Work"}, {"unit", "m"},
                {"qty", qty},    {"rate", rate},         {"mode", "add"}};
  };
  // Takes the case by reference to record the new id, which both the line command and the final
  // loop read.
  auto new_variation = [&](Made& m) {
    const Json header = {{"id", nullptr},          {"ref", "VO-1"},        {"title", "Extra"}, {"reason", ""},
                         {"date", "2026-01-10"}, {"integration", "separate"}, {"billId", nullptr}};
    m.variation = ok("save_variation", with_version(m, {{"projectId", m.project}, {"header", header}}));
  };
  const std::int64_t billion_s = kMaxRate * 10'000;  // a rate of 1,000,000,000
  // Preparing and entering are functions, so a project is made when its case runs. Entering runs
  // twice on the same project, first with the figure past the edge and then with the edge itself,
  // so it must not depend on being called once.
  struct Case {
    std::string route;
    std::function<Made()> prepare;
    // Enters the figure; the edge figure is accepted, the one past it refused.
    std::function<Reply(Made&, const std::string&)> enter;
    std::string edge, past;
    std::string refusal;  // of the figure past the edge
  };
  // The edges are where the product reaches the largest amount, 10^15. 1,000,000 × 1,000,000,000
  // is exactly that, and one more ten-thousandth of quantity adds 100,000. For the rate case the
  // stored 20,000,000,000 is a quantity of 2,000,000, which meets the limit at 500,000,000; a cent
  // more on the rate adds 20,000.
  const Case cases[] = {
      {"BOQ cell, quantity", [&] { return make(10'000, billion_s, false); },
       [&](Made& m, const std::string& qty) { return cells(m, "qty", qty); }, "1000000", "1000000.0001",
       "The amount of item 1.1 (1000000.0001 × 1000000000)" + beyond},
      {"BOQ cell, rate", [&] { return make(20'000'000'000, 10'000, false); },
       [&](Made& m, const std::string& rate) { return cells(m, "rate", rate); }, "500000000", "500000000.01",
       "The amount of item 1.1 (2000000 × 500000000.01)" + beyond},
      // Each sub-item's amount in range, the summary item's above them not.
      {"BOQ cell under a summary item", [&] {
         // Half the limit: the stored 5,000,000,000 is a quantity of 500,000, which at a rate of
         // 1,000,000,000 comes to 5 × 10^14.
         Made m = make(5'000'000'000, billion_s, false);
         const std::int32_t heading = add_item(m.project, m.bill, {.ref = "H", .sort = 0, .summary = true});
         sql(fmt::format("UPDATE boq_items SET parent_id = {} WHERE id = {}", heading, m.item));
         // From here on the figure is entered on the second sub-item, which has no quantity yet.
         // At 500,000 it brings the other half and the heading stands exactly at the limit;
         // neither sub-item is near it alone.
         m.item = add_item(m.project, m.bill, {.ref = "1.2", .rate_s = billion_s, .parent = heading, .sort = 2});
         return m;
       },
       [&](Made& m, const std::string& qty) { return cells(m, "qty", qty); }, "500000", "500000.0001",
       "The amount of item H" + beyond},
      {"BOQ rows pasted", [&] { return make(0, 0, false); },
       [&](Made& m, const std::string& qty) {
         return call("append_boq_rows", with_version(m, {{"projectId", m.project},
                                                         {"billId", m.bill},
                                                         {"rows", Json::array({import_row("N", qty, "1000000000")})}}));
       },
       "1000000", "1000000.0001", "The amount of item N (1000000.0001 × 1000000000)" + beyond},
      {"BOQ workbook import", [&] { return make(0, 0, false); },
       [&](Made& m, const std::string& qty) {
         const Json preview = {
             {"rows", Json::array({import_row("N", qty, "1000000000")})},
             {"bills", Json::array({{{"no", "1"}, {"name", "Bill 1"}, {"items", 1}, {"computed", "0.00"}, {"stated", ""}}})},
             {"findings", Json::array()}};
         return call("import_boq_preview", with_version(m, {{"projectId", m.project}, {"preview", preview}}));
       },
       "1000000", "1000000.0001", "The amount of item N (1000000.0001 × 1000000000)" + beyond},
      // Each item in range, their sum (the contract sum a baseline keeps) not.
      {"BOQ rows, contract sum", [&] { return make(5'000'000'000, billion_s, false); },
       [&](Made& m, const std::string& qty) {
         // The new row has no heading in common with the item already there. The two halves of 5 ×
         // 10^14 meet only in the contract sum, which is what the refusal must name.
         return call("append_boq_rows", with_version(m, {{"projectId", m.project},
                                                         {"billId", m.bill},
                                                         {"rows", Json::array({import_row("N", qty, "1000000000")})}}));
       },
       "500000", "500000.0001", "The contract sum" + beyond},
      {"application quantity", [&] { return make(10'000, billion_s, true); },
       [&](Made& m, const std::string& qty) {
         // The item's own quantity is 1, so its BOQ amount is a millionth of the limit. It is the
         // quantity applied for, far above the one in the bill, that takes the value to the edge.
         return on_period("set_period_quantities", m.draft, {{"edits", {edit(m.item, "sub", "qty", qty.c_str())}}});
       },
       "1000000", "1000000.0001", "The submitted value of item 1.1" + beyond},
      // Each sub-item's value in range, the summary item's above them not.
      {"application quantity under a summary item", [&] {
         Made m = make(10'000, billion_s, true);
         const std::int32_t heading = add_item(m.project, m.bill, {.ref = "H", .sort = 0, .summary = true});
         const std::int32_t other = add_item(m.project, m.bill, {.ref = "1.2", .qty_s = 10'000, .rate_s = billion_s,
                                                                 .parent = heading, .sort = 2});
         sql(fmt::format("UPDATE boq_items SET parent_id = {} WHERE id = {}", heading, m.item));
         // Fills half of the heading's value before the case starts; the figure entered on the
         // other sub-item then has to fit into the remaining half.
         on_period("set_period_quantities", m.draft, {{"edits", {edit(other, "sub", "qty", "500000")}}});
         return m;
       },
       [&](Made& m, const std::string& qty) {
         return on_period("set_period_quantities", m.draft, {{"edits", {edit(m.item, "sub", "qty", qty.c_str())}}});
       },
       "500000", "500000.0001", "The submitted value of item H" + beyond},
      {"application measured on site", [&] { return make(10'000, billion_s, true); },
       [&](Made& m, const std::string& qty) {
         // The approved sheet is put in as a row of its own, and the draft is then switched to
         // take its quantities from measurement. The sheet is written before the command, so it
         // outlasts the refusal and the loop has to remove it. The new ulid lets a second sheet be
         // added for the edge figure.
         sql(fmt::format("INSERT INTO measurement_sheets (uuid, project_id, no, item_id, qty_s, status, date, "
                         "created_at, updated_at) VALUES ('{}', {}, 'MS', {}, {}, 'approved', '2026-01-20', 'now', "
                         "'now')",
                         new_ulid(), m.project, m.item, *decimal_to_s(*parse_decimal(qty))));
         return on_period("update_draft", m.draft, {{"source", "measurement"}});
       },
       "1000000", "1000000.0001", "The submitted value of item 1.1" + beyond},
      // A later change of the rate meets the value an application holds.
      {"rate of an applied item", [&] {
         Made m = make(10'000, 10'000, true);
         // 2,000,000 is applied for at a rate of 1. Raising the rate to 500,000,000 makes the BOQ
         // amount, at quantity 1, a mere 500,000,000, but the applied value reaches 10^15, so a
         // check of the bill alone would not be enough.
         on_period("set_period_quantities", m.draft, {{"edits", {edit(m.item, "sub", "qty", "2000000")}}});
         return m;
       },
       [&](Made& m, const std::string& rate) { return cells(m, "rate", rate); }, "500000000", "500000000.01",
       "The value of item 1.1 in an application (2000000 × 500000000.01)" + beyond},
      {"variation line", [&] {
         Made m = make(0, 0, false);
         new_variation(m);
         return m;
       },
       [&](Made& m, const std::string& qty) {
         return call("save_vo_line", with_version(m, {{"variationId", m.variation}, {"line", vo_line(qty, "1000000000")}}));
       },
       "1000000", "1000000.0001", "The amount of line 1 (1000000.0001 × 1000000000)" + beyond},
      {"variation total", [&] {
         Made m = make(0, 0, false);
         new_variation(m);
         // A first line of 5 × 10^14. The line entered by the case is no larger, so it is the
         // total of the two that meets the limit.
         ok("save_vo_line", with_version(m, {{"variationId", m.variation}, {"line", vo_line("500000", "1000000000")}}));
         return m;
       },
       [&](Made& m, const std::string& qty) {
         return call("save_vo_line", with_version(m, {{"variationId", m.variation}, {"line", vo_line(qty, "1000000000")}}));
       },
       "500000", "500000.0001", "The variation's total" + beyond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    Made m = c.prepare();
    // Just past the edge: refused, nothing written (a sheet measured on site is the site's own row).
    const std::string sheets = sql("SELECT count(*) FROM measurement_sheets");
    // Taken after the case is prepared, so it covers the project, its draft and its variation.
    const std::string before = every_row();
    const Reply refused = c.enter(m, c.past);
    EXPECT_EQ(refused.value, (Json{{"kind", "invalid"}, {"message", c.refusal}}));
    // Only the case measured on site adds a sheet. The newest one is the sheet holding the refused
    // quantity; left in place, it would fail the comparison below and be counted again with the
    // edge figure.
    if (sql("SELECT count(*) FROM measurement_sheets") != sheets) {
      sql("DELETE FROM measurement_sheets WHERE id = (SELECT MAX(id) FROM measurement_sheets)");
    }
    EXPECT_EQ(every_row(), before);
    // At the edge: accepted, and everything it made can be issued.
    const Reply accepted = c.enter(m, c.edge);
    ASSERT_EQ(accepted.status, Reply::Status::Ok) << accepted.value.dump();
    // The variation is approved before the baseline and the application are made, and dated within
    // the application's period, so that its lines can take part in both.
    if (m.variation) {
      ok("transition_vo", with_version(m, {{"id", m.variation}, {"action", "submit"}, {"on", nullptr}}));
      ok("transition_vo", with_version(m, {{"id", m.variation}, {"action", "approve"}, {"on", "2026-01-15"}}));
    }
    ok("create_baseline", {{"projectId", m.project}, {"name", "Baseline"}});
    // Cases about the bill or a variation have no application yet. One is started and its items
    // applied for in full, which carries the largest BOQ amount over into a submitted value.
    if (!m.draft) {
      m.draft = started(m.project, "2026-01-31");
      Json in_full = Json::array();
      // Each row becomes a pair such as [7,10000]; joined by commas and put in brackets they parse
      // as one array. Summary items are left out, as their values come from the items beneath
      // them.
      for (const Json& row : Json::parse("[" + sql(fmt::format("SELECT group_concat(json_array(id, qty_s)) FROM "
                                                              "boq_items WHERE project_id = {} AND deleted_at IS NULL AND is_summary = 0",
                                                              m.project)) + "]")) {
        // The command takes quantities as decimal text, so the stored number is turned back: 10000
        // is sent as 1.
        in_full.push_back({{"itemId", row[0]}, {"which", "sub"}, {"qty", decimal_text(Decimal::from_s(row[1].get<std::int64_t>()))}});
      }
      period_ok("set_period_quantities", m.draft, {{"edits", in_full}});
    }
    // Named with its class because the plain name, as used on the subcontract certificate above,
    // acts on a certificate and not on a period.
    PeriodTest::transition(m.draft, "submit", "2026-02-05");
    PeriodTest::transition(m.draft, "certify", "2026-02-10");
    // Reaching this status shows that submission and certification both accepted the figures. The
    // sum that follows skips summary items, whose values would count the same money twice, and
    // must equal the largest amount in cents, so nothing was lost to rounding on the way.
    EXPECT_EQ(sql(fmt::format("SELECT status FROM periods WHERE id = {}", m.draft)), "certified");
    // The items add up to the largest amount, kept as issued.
    EXPECT_EQ(sql(fmt::format("SELECT SUM(sub_value_c) FROM period_lines WHERE period_id = {} AND is_summary = 0",
                              m.draft)),
              std::to_string(kMaxAmount * 100));
  }
}

}  // namespace
}  // namespace kv::testing
