// Project files on a project of 50,000 BOQ items in 20 bills with 12 payment
// applications (600,000 application quantities): the dump and the file
// written, the file read back, the import as a new project, the copy inside
// the workspace and a merge that changes nothing, beside a raw sqlite3 read
// of the same rows and the floor of writing them (raw INSERT ... SELECT). Prints milliseconds and the file's size. First, the
// refusals of small files of eleven million empty rows and of two million
// attendance rows: their time and how far they raise the process's peak memory.
// Last, the command lane beside the import and the merge of that file run
// through the shells' runner: the worst wait of app_info, of the project list
// and of a cell edit on another project (a write waits for the merge's short
// write transaction, for one part of the import or the copy; none should wait
// over 100 ms), the worst app_info and edit beside the import, the merge and
// copy_project of the project printed beside their floor (the same calls, the
// lane quiet), and the import's and the copy's own time in parts and the
// merge's worked out ahead, each beside the same work in one transaction.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "export/files/kvx_writer.hpp"
#include "export/zip_writer.hpp"
#include "import/files/kvx_reader.hpp"
#include "import/zip_reader.hpp"
#include "repo/files/kvx_text.hpp"
#include "repo/db.hpp"
#include "repo/files/project_copy.hpp"
#include "repo/files/project_dump.hpp"
#include "repo/freeze_issued.hpp"
#include "repo/migrations.hpp"
#include "repo/project_version.hpp"
#include "shell/command_runner.hpp"

#include "bench_support.hpp"

namespace {

void must(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", what.c_str());
    std::exit(1);
  }
}

void exec(kv::Connection& conn, const std::string& sql) {
  auto done = conn.exec(sql);
  must(bool(done), sql + (done ? "" : ": " + done.error().message));
}

// Project 1 of `items` BOQ items in 20 bills with 12 applications, each
// application quantifying every item.
std::string project_rows_sql(int items) {
  return fmt::format(
       "INSERT INTO projects (id, uuid, eps_node_id, code, name, created_at, updated_at) "
       "SELECT 1, 'PROJECT', id, 'P1', 'Tower', '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00' "
       "FROM eps_nodes WHERE parent_id IS NULL;"
       "INSERT INTO project_settings (project_id) VALUES (1); INSERT INTO contracts (project_id) VALUES (1);"
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) "
       "INSERT INTO bills (id, uuid, project_id, no, name, sort, created_at, updated_at) "
       "SELECT i, 'BILL' || i, 1, i, 'Bill ' || i, i, 'n', 'n' FROM n;"
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
       "INSERT INTO boq_items (id, uuid, project_id, bill_id, parent_id, ref, description, unit, qty_s, rate_s, sort, "
       "is_summary, created_at, updated_at) "
       "SELECT i, printf('ITEM%08d', i), 1, 1 + (i - 1) / {1}, CASE WHEN i % 10 = 1 THEN NULL ELSE i - (i - 1) % 10 END, "
       "printf('%d.%d', (i - 1) / 10, (i - 1) % 10), 'Concrete grade C40 in columns, item ' || i, 'm3', "
       "i * 137 % 1000000, i * 7919 % 5000000, i, CASE WHEN i % 10 = 1 THEN 1 ELSE 0 END, 'n', 'n' FROM n;"
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12) "
       "INSERT INTO periods (id, uuid, project_id, no, cutoff, status, created_at, updated_at) "
       "SELECT i, 'PERIOD' || i, 1, i, printf('2024-%02d-28', i), CASE WHEN i < 12 THEN 'certified' ELSE 'draft' END, "
       "'n', 'n' FROM n;"
       "INSERT INTO period_quantities (period_id, boq_item_id, sub_qty_s, appr_qty_s) "
       "SELECT p.id, i.id, i.qty_s * p.id / 12, i.qty_s * p.id / 12 FROM periods p, boq_items i;",
       items, items / 20);
}

// The raw read: every row of the project's tables that hold data here.
long raw_read(sqlite3* db) {
  long cells = 0;
  for (const char* sql : {"SELECT * FROM projects WHERE id = 1", "SELECT * FROM bills WHERE project_id = 1",
                          "SELECT * FROM boq_items WHERE project_id = 1", "SELECT * FROM periods WHERE project_id = 1",
                          "SELECT q.* FROM period_quantities q JOIN periods p ON p.id = q.period_id "
                          "WHERE p.project_id = 1"}) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      int n = sqlite3_column_count(stmt);
      for (int i = 0; i < n; ++i) {
        if (sqlite3_column_type(stmt, i) == SQLITE_TEXT) (void)sqlite3_column_text(stmt, i);
        ++cells;
      }
    }
    sqlite3_finalize(stmt);
  }
  return cells;
}

// The floor of writing the same rows as a new project: each table copied by
// one INSERT ... SELECT with its ids and references moved by a fixed offset
// and fresh uuids, the full-text trigger out, in one transaction committed.
double raw_write(kv::Connection& conn) {
  constexpr std::int64_t kOffset = 1'000'000;
  auto moved = [&](const std::string& table, const std::map<std::string, std::string>& as) {
    std::string names, values;
    auto stmt = conn.prepare_uncached("SELECT name FROM pragma_table_info(?1)");
    stmt->bind(1, table);
    while (*stmt->step()) {
      std::string name = stmt->column_text(0);
      auto at = as.find(name);
      names += (names.empty() ? "" : ", ") + name;
      values += (values.empty() ? "" : ", ") + (at == as.end() ? name : at->second);
    }
    return fmt::format("INSERT INTO {} ({}) SELECT {} FROM {} ", table, names, values, table);
  };
  const std::string id = fmt::format("id + {}", kOffset);
  const std::string uuid = "uuid || 'R'";
  const std::string sql =
      "BEGIN IMMEDIATE; DROP TRIGGER boq_items_fts_ai;" +
      moved("projects", {{"id", "2000"}, {"uuid", uuid}, {"code", "'RAW'"}}) + "WHERE id = 1;" +
      moved("bills", {{"id", id}, {"uuid", uuid}, {"project_id", "2000"}}) + "WHERE project_id = 1;" +
      moved("boq_items", {{"id", id},
                          {"uuid", uuid},
                          {"project_id", "2000"},
                          {"bill_id", fmt::format("bill_id + {}", kOffset)},
                          {"parent_id", fmt::format("parent_id + {}", kOffset)}}) +
      "WHERE project_id = 1;" + moved("periods", {{"id", id}, {"uuid", uuid}, {"project_id", "2000"}}) +
      "WHERE project_id = 1;" +
      moved("period_quantities", {{"period_id", fmt::format("period_id + {}", kOffset)},
                                  {"boq_item_id", fmt::format("boq_item_id + {}", kOffset)}}) +
      "WHERE period_id IN (SELECT id FROM periods WHERE project_id = 1);";
  auto start = Clock::now();
  exec(conn, sql);
  exec(conn, "COMMIT;");
  return ms_since(start);
}

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(key + ":")) return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

// A small file of many rows: its time to refusal and how far it raises the
// process's peak memory.
void refusal_of(const fs::path& dir, const char* what, const std::string& table, const std::string& row, int rows) {
  const fs::path file = dir / "many-rows.kvx";
  {
    std::string text = R"({"tables":{")" + table + R"(":{"columns":["staff_id","date","hours"],"rows":[)";
    for (int i = 0; i < rows; ++i) (text += i ? "," : "") += row;
    text += "]}}}";
    auto zip = kv::ZipWriter::create(file);
    must(bool(zip), "zip");
    must(bool(zip->add("manifest.json", R"({"format":"kvx","version":1})")), "manifest");
    must(bool(zip->add("project.json", std::move(text))), "project");
    must(bool(zip->finish()), "finish");
  }
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  const long before = status_kib("VmRSS");
  auto start = Clock::now();
  auto read = kv::kvx::read_kvx_archive(file);
  double ms = ms_since(start);
  must(!read && read.error().message == kv::kvx::kOversizedProjectFile, "refusal");
  const double peak = double(status_kib("VmHWM") - before) / 1024;
  // The floor: opening the archive and reading the entry's sizes.
  start = Clock::now();
  auto zip = kv::import::ZipReader::open(file);
  must(zip && zip->find("project.json") && zip->entry_size(*zip->find("project.json")), "sizes");
  std::printf("%s (%.1f KiB): refused in %.1f ms, peak +%.1f MB  (floor: the archive's sizes read, %.2f ms)\n", what,
              double(fs::file_size(file)) / 1024, ms, peak, ms_since(start));
}

// A file of `rows` attendance rows of varied values (one of three staff, a
// day of five months, one of three units, drawn apart), which deflate to
// some 2.4 bytes a row, so the budget lets them in: the summary read (read_kvx_info's), the whole read, and the import as a
// new project (the rows refer to staff the file does not hold, so each is left
// out with a warning), each with its time and how far it raises the peak.
void varied_rows_of(const fs::path& dir, kv::Connection& conn, int rows) {
  const fs::path file = dir / "varied-rows.kvx";
  {
    std::string text = R"({"project":{"columns":["id","uuid","code","name"],"rows":[[1,"VARIED","V1","Varied"]]},)"
                       R"("tables":{"attendance":{"columns":["staff_id","date","units_s"],"rows":[)";
    std::uint64_t seed = 88172645463325252ull;
    auto next = [&seed] {
      seed ^= seed << 13;
      seed ^= seed >> 7;
      seed ^= seed << 17;
      return seed;
    };
    for (int i = 0; i < rows; ++i) {
      const std::uint64_t r = next();
      text += fmt::format("{}[{},\"2024-{:02}-{:02}\",{}]", i ? "," : "", 1 + r % 3, 1 + (r >> 17) % 5,
                          1 + (r >> 21) % 28, ((r >> 26) % 3) * 40000);
    }
    text += "]}}}";
    auto zip = kv::ZipWriter::create(file);
    must(bool(zip), "zip");
    must(bool(zip->add("manifest.json", R"({"format":"kvx","version":1})")), "manifest");
    must(bool(zip->add("project.json", std::move(text))), "project");
    must(bool(zip->finish()), "finish");
  }
  // Each in a process of its own, so that what one freed does not hide the next one's peak.
  auto measured = [&](const char* what, auto&& body) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
      std::ofstream("/proc/self/clear_refs") << "5";
      const long before = status_kib("VmRSS");
      auto start = Clock::now();
      body();
      const double ms = ms_since(start);
      std::printf("  %-34s %8.1f ms, peak +%.1f MB\n", what, ms, double(status_kib("VmHWM") - before) / 1024);
      std::fflush(stdout);
      std::_Exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    must(WIFEXITED(status) && WEXITSTATUS(status) == 0, what);
  };
  std::printf("%d three-value attendance rows of varied values (%.1f MB):\n", rows,
              double(fs::file_size(file)) / 1e6);
  measured("summary (read_kvx_info's read):", [&] { must(bool(kv::kvx::read_kvx_summary(file)), "summary"); });
  measured("whole read:", [&] { must(bool(kv::kvx::read_kvx_archive(file)), "read"); });
  // Each row refers to staff the file does not hold, so each is left out,
  // read whole first and then by import_kvx_new's read, which leaves them out
  // as it reads them.
  auto import_with = [&](const kv::kvx::RequiredParents* required) {
    auto read = kv::kvx::read_kvx_archive(file, required);
    must(bool(read), "read");
    exec(conn, "BEGIN IMMEDIATE;");
    auto r = kv::kvx::import_as_new_project(conn, 1, *read, 1, "V1", "Varied");
    must(bool(r), r ? "" : "import: " + r.error().message);
    must(!r->warnings.empty() && r->inserted == 0, "every row left out");
    exec(conn, "ROLLBACK;");
  };
  const auto required = kv::kvx::required_parents(conn);
  must(bool(required), "required parents");
  measured("whole read, then import:", [&] { import_with(nullptr); });
  measured("import_kvx_new's read and import:", [&] { import_with(&*required); });
}

// The worst and median wait of one kind of call, and how many failed.
struct Waits {
  std::vector<double> ms;
  int failed = 0;
  void add(double wait, bool ok) {
    ms.push_back(wait);
    if (!ok) ++failed;
  }
  std::string text() const {
    if (ms.empty()) return "no calls";
    return fmt::format("worst {:.1f} ms, median {:.1f} ms over {} calls, failed {}",
                       *std::max_element(ms.begin(), ms.end()), kv::bench::median(ms), ms.size(), failed);
  }
};

// The command lane beside a project file's import and merge, run through the
// shells' runner: while the file command works on the pool, one client sends
// app_info and the project list over and over and another edits a cell of a
// small project of its own. Prints the file command's time and the worst wait
// of each kind of call: first on a quiet lane, then beside each file command
// with reads alone, then with the edits too.
void lane_beside_file_commands(const fs::path& dir, int items) {
  kv::bench::Session s;
  if (!kv::bench::open_workspace(s, dir / "Lane.kvxdb")) std::exit(1);
  {
    auto conn = kv::workspace_connection(s.state);
    must(bool(conn), "workspace connection");
    kv::Connection& db = **conn;
    exec(db, "BEGIN;");
    kv::bench::add_admin(db, kv::now_rfc3339());
    exec(db, project_rows_sql(items));
    exec(db,
         "INSERT INTO projects (id, uuid, eps_node_id, code, name, created_at, updated_at) "
         "SELECT 2, 'SMALL', id, 'S1', 'Small works', 'n', 'n' FROM eps_nodes WHERE parent_id IS NULL;"
         "INSERT INTO project_settings (project_id) VALUES (2); INSERT INTO contracts (project_id) VALUES (2);"
         "INSERT INTO bills (id, uuid, project_id, no, name, sort, created_at, updated_at) "
         "VALUES (1000, 'SMALLBILL', 2, 1, 'Bill 1', 1, 'n', 'n');"
         "INSERT INTO boq_items (id, uuid, project_id, bill_id, ref, description, unit, qty_s, rate_s, sort, "
         "created_at, updated_at) VALUES (9000000, 'SMALLITEM', 2, 1000, '1.1', 'Blockwork', 'm2', 1000, 5000, 1, "
         "'n', 'n');");
    exec(db, "COMMIT;");
  }
  s.sign_in();
  const fs::path file = dir / "Lane.kvx";
  s.must("export_kvx", {{"projectId", 1}, {"path", file.string()}});

  kv::CommandRunner runner{*s.dispatcher};
  // Each timed run begins once the log of the writes before it has been
  // copied into the file, so that none pays for the checkpoints of another.
  auto settled = [&] {
    must(s.state.workspace_snapshot()->pool->checkpoints_settled(std::chrono::minutes(2)), "checkpoints settled");
  };
  int edits = 0;
  auto edit_once = [&](Waits& into) {
    const kv::Json args{{"projectId", 2},
                        {"version", s.version(2)},
                        {"edits", kv::Json::array({{{"itemId", 9000000},
                                                    {"field", "qty"},
                                                    {"value", std::to_string(1 + ++edits % 2)}}})}};
    auto start = Clock::now();
    kv::Reply r = runner.call("edit_boq_cells", args);
    into.add(ms_since(start), r.status == kv::Reply::Status::Ok);
  };
  auto read_once = [&](const char* name, const kv::Json& args, Waits& into) {
    auto start = Clock::now();
    kv::Reply r = runner.call(name, args);
    into.add(ms_since(start), r.status == kv::Reply::Status::Ok);
  };
  const kv::Json none = kv::Json::object();
  // The calls on a quiet lane (the raw limit of each): the floors of the
  // calls beside the file commands.
  double floor_app = 0, floor_edit = 0;
  {
    Waits app, tree, edit;
    for (int i = 0; i < kv::bench::sized(30, 3); ++i) {
      read_once("app_info", none, app);
      read_once("get_eps_tree", none, tree);
      edit_once(edit);
    }
    std::printf("quiet lane: app_info %s\n            get_eps_tree %s\n            edit_boq_cells %s\n",
                app.text().c_str(), tree.text().c_str(), edit.text().c_str());
    floor_app = *std::max_element(app.ms.begin(), app.ms.end());
    floor_edit = *std::max_element(edit.ms.begin(), edit.ms.end());
  }
  std::map<std::string, std::pair<double, double>> worst;  // app_info and edit, by command with edits
  auto beside = [&](const char* what, const char* name, const std::function<kv::Json()>& args, bool with_edits) {
    Waits app, tree, edit;
    settled();
    std::atomic<bool> done{false};
    double own_ms = 0;
    std::string failure;
    std::thread big([&] {
      const kv::Json a = args();
      auto start = Clock::now();
      kv::Reply r = runner.call(name, a);
      own_ms = ms_since(start);
      if (r.status != kv::Reply::Status::Ok) failure = r.value.dump().substr(0, 300);
      done = true;
    });
    std::thread writer([&] {
      while (with_edits && !done) {
        edit_once(edit);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
    });
    while (!done) {
      read_once("app_info", none, app);
      read_once("get_eps_tree", none, tree);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    big.join();
    writer.join();
    must(failure.empty(), std::string(name) + ": " + failure);
    std::printf("%s%s: %.1f ms; meanwhile\n  app_info %s\n  get_eps_tree %s\n", what,
                with_edits ? ", with cell edits" : "", own_ms, app.text().c_str(), tree.text().c_str());
    if (with_edits) std::printf("  edit_boq_cells (another project) %s\n", edit.text().c_str());
    if (with_edits) {
      worst[name] = {*std::max_element(app.ms.begin(), app.ms.end()),
                     edit.ms.empty() ? 0 : *std::max_element(edit.ms.begin(), edit.ms.end())};
    }
    return std::max({app.ms.empty() ? 0 : *std::max_element(app.ms.begin(), app.ms.end()),
                     tree.ms.empty() ? 0 : *std::max_element(tree.ms.begin(), tree.ms.end())});
  };
  std::int32_t root = 0;
  {
    auto conn = kv::workspace_connection(s.state);
    auto stmt = (*conn)->prepare("SELECT id FROM eps_nodes WHERE parent_id IS NULL");
    must(stmt && *stmt->step(), "root node");
    root = stmt->column_int32(0);
  }
  int imports = 0;
  auto import_args = [&] {
    return kv::Json{
        {"path", file.string()}, {"epsNodeId", root}, {"code", fmt::format("P{}", 2 + imports++)}, {"name", "Imported"}};
  };
  auto merge_args = [&] {
    return kv::Json{{"path", file.string()}, {"projectId", 1}, {"version", s.version(1)}, {"force", kv::Json::array()}};
  };
  // The import's own time, the lane quiet: as the command writes it, in
  // parts, beside the same read of the file and the same rows written in one
  // transaction, as the command wrote them before (the project and its rows,
  // the frozen certificates), each twice, the best kept.
  double one_write_ms = 1e300, parts_ms = 1e300;
  for (int round = 0; round < 2; ++round) {
    settled();
    {
      auto conn = kv::workspace_connection(s.state);
      must(bool(conn), "workspace connection");
      auto start = Clock::now();
      const auto required = kv::kvx::required_parents(**conn);
      must(bool(required), "required parents");
      auto dump = kv::kvx::read_kvx_archive(file.string(), &*required);
      must(bool(dump), "read");
      exec(**conn, "BEGIN IMMEDIATE;");
      auto r = kv::kvx::import_as_new_project(**conn, 1, *dump, root, fmt::format("W{}", round), "One write");
      must(bool(r), r ? "" : "import: " + r.error().message);
      must(bool(kv::freeze_unissued_certificates(**conn, r->project_id)), "freeze");
      exec(**conn, "COMMIT;");
      one_write_ms = std::min(one_write_ms, ms_since(start));
    }
    settled();
    auto start = Clock::now();
    kv::Reply r = runner.call("import_kvx_new", import_args());
    must(r.status == kv::Reply::Status::Ok, "import_kvx_new: " + r.value.dump().substr(0, 300));
    parts_ms = std::min(parts_ms, ms_since(start));
  }
  // Reads alone: none waits on the file command.
  double worst_read = beside("import_kvx_new through the runner", "import_kvx_new", import_args, false);
  worst_read = std::max(worst_read, beside("merge_kvx (nothing changed) through the runner", "merge_kvx", merge_args, false));
  std::printf("worst read beside the file commands: %.1f ms  (goal: at most 100 ms)\n", worst_read);
  // With writes: an edit waits for the merge's short write transaction, or
  // for one part of the import, and the calls sent behind it on the command
  // lane wait with it.
  beside("import_kvx_new through the runner", "import_kvx_new", import_args, true);
  beside("merge_kvx (nothing changed) through the runner", "merge_kvx", merge_args, true);

  // The copy of the project inside the workspace, as the command makes it,
  // in parts, beside the copy in one transaction as the command made it
  // before (the rows, the members), each twice, the best kept.
  int copies = 0;
  auto copy_args = [&] { return kv::Json{{"id", 1}, {"code", fmt::format("C{}", ++copies)}, {"name", "Copy"}}; };
  double copy_one_ms = 1e300, copy_parts_ms = 1e300;
  for (int round = 0; round < 2; ++round) {
    settled();
    {
      auto conn = kv::workspace_connection(s.state);
      must(bool(conn), "workspace connection");
      auto start = Clock::now();
      exec(**conn, "BEGIN IMMEDIATE;");
      auto r = kv::kvx::copy_as_new_project(**conn, 1, 1, "Bench", root, fmt::format("CW{}", round), "One write");
      must(bool(r), r ? "" : "copy: " + r.error().message);
      exec(**conn, fmt::format("INSERT OR IGNORE INTO project_members (project_id, user_id, role) "
                               "SELECT {}, user_id, role FROM project_members WHERE project_id = 1;",
                               r->project_id));
      exec(**conn, "COMMIT;");
      copy_one_ms = std::min(copy_one_ms, ms_since(start));
    }
    settled();
    auto start = Clock::now();
    kv::Reply r = runner.call("copy_project", copy_args());
    must(r.status == kv::Reply::Status::Ok, "copy_project: " + r.value.dump().substr(0, 300));
    copy_parts_ms = std::min(copy_parts_ms, ms_since(start));
  }
  beside("copy_project through the runner", "copy_project", copy_args, true);

  // The merge's own time, the lane quiet: as the command makes it, worked
  // out on a read transaction and written in a short one, beside the same
  // read of the file and merge in one write transaction (the version guard,
  // the rows, the certificates), each twice, the best kept.
  double merge_one_ms = 1e300, merge_ahead_ms = 1e300;
  for (int round = 0; round < 2; ++round) {
    settled();
    {
      auto conn = kv::workspace_connection(s.state);
      must(bool(conn), "workspace connection");
      auto start = Clock::now();
      const auto required = kv::kvx::merge_required_parents(**conn);
      must(bool(required), "required parents");
      auto dump = kv::kvx::read_kvx_archive(file.string(), &*required);
      must(bool(dump), "read");
      exec(**conn, "BEGIN IMMEDIATE;");
      std::string time;
      {
        auto stmt = (*conn)->prepare("SELECT updated_at FROM projects WHERE id = 1");
        must(stmt && *stmt->step(), "project time");
        time = stmt->column_text(0);
      }
      must(bool(kv::bump_project_version(**conn, 1, s.version(1))), "version");
      auto r = kv::kvx::merge_into_project(**conn, *dump, 1, time, {});
      must(bool(r), r ? "" : "merge: " + r.error().message);
      must(bool(kv::freeze_unissued_certificates(**conn, 1)), "freeze");
      exec(**conn, "COMMIT;");
      merge_one_ms = std::min(merge_one_ms, ms_since(start));
    }
    settled();
    auto start = Clock::now();
    kv::Reply r = runner.call("merge_kvx", merge_args());
    must(r.status == kv::Reply::Status::Ok, "merge_kvx: " + r.value.dump().substr(0, 300));
    merge_ahead_ms = std::min(merge_ahead_ms, ms_since(start));
  }
  for (const char* name : {"import_kvx_new", "merge_kvx", "copy_project"}) {
    std::printf("beside %s with cell edits: worst app_info %.1f ms (floor %.1f ms), worst edit %.1f ms (floor %.1f "
                "ms)  (goal: each at most 100 ms)\n",
                name, worst[name].first, floor_app, worst[name].second, floor_edit);
  }
  std::printf(
      "import_kvx_new in parts, the lane quiet: %.1f ms beside %.1f ms in one write: %.2f times  (goal: at most 1.3)\n"
      "copy_project in parts, the lane quiet: %.1f ms beside %.1f ms in one write: %.2f times\n",
      parts_ms, one_write_ms, parts_ms / one_write_ms, copy_parts_ms, copy_one_ms, copy_parts_ms / copy_one_ms);
  std::printf("merge_kvx worked out ahead, the lane quiet: %.1f ms beside %.1f ms in one write: %.2f times  (goal: at "
              "most 1.3)\n",
              merge_ahead_ms, merge_one_ms, merge_ahead_ms / merge_one_ms);
  kv::close_workspace_file(s.state);
}

}  // namespace

int main() {
  const fs::path dir = kv::bench::temp_folder("korvata-kvx-bench");
  refusal_of(dir, "11,000,000 empty rows", "no_such_table", "[]", 11'000'000);
  refusal_of(dir, "2,000,000 three-value attendance rows", "attendance", R"([1,"2024-01-01",8])", 2'000'000);
  const fs::path db_path = dir / "Bench.kvxdb";
  auto opened = kv::Connection::open(db_path);
  must(bool(opened), "open");
  kv::Connection conn = std::move(*opened);
  must(bool(kv::run_migrations(conn, 0)), "migrations");
  // The connection is set up as the workspace pool sets up its own.
  exec(conn,
       "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA temp_store = MEMORY; "
       "PRAGMA cache_size = -131072;");
  const int items = kv::bench::sized(50'000, 500);
  exec(conn, "BEGIN; INSERT INTO users (uuid, name, username, password_hash, created_at, updated_at) "
             "VALUES ('USER', 'Bench', 'bench', 'x', 'n', 'n');" + project_rows_sql(items) + "COMMIT;");

  varied_rows_of(dir, conn, kv::bench::sized(2'000'000, 20'000));

  auto start = Clock::now();
  long cells = raw_read(conn.handle());
  double raw_ms = ms_since(start);

  start = Clock::now();
  auto dump = kv::kvx::dump_project_rows(conn, 1, "Bench");
  must(bool(dump), "dump");
  double dump_ms = ms_since(start);
  const fs::path file = dir / "Tower.kvx";
  start = Clock::now();
  must(bool(kv::kvx::write_project_file(*dump, file)), "write");
  double write_ms = ms_since(start);

  start = Clock::now();
  auto read = kv::kvx::read_kvx_archive(file);
  must(bool(read), "read");
  double read_ms = ms_since(start);

  auto timed_tx = [&](auto&& body) {
    auto begin = Clock::now();
    exec(conn, "BEGIN IMMEDIATE;");
    body();
    exec(conn, "COMMIT;");
    return ms_since(begin);
  };
  double import_ms = timed_tx([&] {
    auto r = kv::kvx::import_as_new_project(conn, 1, *read, 1, "P2", "Imported");
    must(bool(r), r ? "" : "import: " + r.error().message);
  });
  double copy_ms = timed_tx([&] {
    auto r = kv::kvx::copy_as_new_project(conn, 1, 1, "Bench", 1, "P3", "Copy");
    must(bool(r), r ? "" : "copy: " + r.error().message);
  });
  kv::kvx::MergeReport merged;
  double merge_ms = timed_tx([&] {
    auto r = kv::kvx::merge_into_project(conn, *read, 1, "2024-01-01T00:00:00+00:00", {});
    must(bool(r), r ? "" : "merge: " + r.error().message);
    merged = *r;
  });

  // Last: it leaves a project behind without its full-text trigger.
  const double raw_write_ms = raw_write(conn);

  std::printf("project: %d items, 20 bills, 12 applications (%d quantities); %ld cells\n", items, items * 12, cells);
  std::printf("raw sqlite3 read of the same rows: %8.1f ms\n", raw_ms);
  std::printf("raw sqlite3 INSERT ... SELECT of them: %5.1f ms  (the floor of writing them; no full-text index)\n",
              raw_write_ms);
  std::printf("dump:                              %8.1f ms\n", dump_ms);
  std::printf("write file:                        %8.1f ms  (%.1f MB)\n", write_ms, double(fs::file_size(file)) / 1e6);
  std::printf("read file:                         %8.1f ms\n", read_ms);
  {
    auto zip = kv::import::ZipReader::open(file);
    auto size = zip->entry_size(*zip->find("project.json"));
    std::printf("its text:                          %8.1f times its stored bytes  (budget %d)\n",
                double(size->inflated) / double(size->stored), int(kv::kvx::kTextPerStoredByte));
  }
  std::size_t file_rows = 0;
  for (const auto& [key, table] : read->tables) file_rows += table.rows.size();
  std::printf("its rows:                          %8zu\n", file_rows);
  std::printf("read file, a row:                  %8.2f us\n", read_ms * 1000 / double(file_rows));
  std::printf("import as a new project:           %8.1f ms  (%.2f us a row)\n", import_ms,
              import_ms * 1000 / double(file_rows));
  std::printf("copy inside the workspace:         %8.1f ms\n", copy_ms);
  std::printf("merge, nothing changed:            %8.1f ms  (unchanged %d, inserted %d, kept %d)\n", merge_ms,
              merged.unchanged, merged.inserted, merged.locked_skipped);
  lane_beside_file_commands(dir, items);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
