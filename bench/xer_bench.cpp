// The XER import on generated schedules of 20,000 and 50,000 activities (with
// WBS, relationships, costed assignments, calendars and activity codes), and
// once more with a 256 MB table the import does not keep, holding a 64 MB line.
// Each measurement runs in a child process of its own, so its peak memory is
// its own: a bare line-and-tab scan of the file, the reader, and the whole
// import (read, work out, store), beside raw prepared sqlite3 inserts of the
// same rows, three rounds of both and their medians with the import's
// multiple of the raw inserts. Prints milliseconds and megabytes. Then the schedule figures over
// the imported 20,000 activities mapped to 20 bills: bill curves from the
// schedule, the distribution grid, cash flow, earned value and the health
// check through the dispatcher, beside a raw sqlite3 read of the rows they read.
// The import of 20,000 activities as the page runs it, too: the job started
// through the loopback server and followed on its event stream, from the start
// call to the job's last event, each beside the bench's own import of the same
// file in the same round.
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <httplib.h>

#include "domain/schedule/xer_schedule.hpp"
#include "import/schedule/xer_reader.hpp"
#include "repo/pool.hpp"
#include "repo/schedule/schedules.hpp"
#include "shell/command_runner.hpp"
#include "shell/event_hub.hpp"
#include "shell/loopback_server.hpp"

#include "bench_support.hpp"

namespace {

// The counts carry limits write_schedule relies on: at least one WBS row, because activities take
// `t % wbs`, and at least two activities, because relationships take a remainder by `activities -
// 1`.
struct Shape {
  int activities, wbs, relationships, assignments;
};

// Writes the schedule; `filler_mb` adds an unkept table of that size whose
// first row is a line of `long_line_mb`.
std::uint64_t write_schedule(const fs::path& path, const Shape& s, int filler_mb = 0, int long_line_mb = 0) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs("ERMHDR\t19.12\t2024-01-01\tProject\tadmin\tBench\tdbxDatabaseNoName\tProject Management\tUSD\n", f);
  std::fputs("%T\tCURRTYPE\n%F\tcurr_id\tdecimal_digit_cnt\tcurr_symbol\n%R\t1\t2\t$\n", f);
  std::fputs("%T\tPROJECT\n%F\tproj_id\tfy_start_month_num\tproj_short_name\tlast_recalc_date\tplan_start_date\n", f);
  std::fputs("%R\t1\t1\tBENCH-TOWER\t2024-06-01 00:00\t2024-01-01 08:00\n", f);
  std::fputs("%T\tCALENDAR\n%F\tclndr_id\tdefault_flag\tclndr_name\tday_hr_cnt\tweek_hr_cnt\n", f);
  // Calendars differ in their working day: calendar 1 has 7 hours a day and 35 a week, calendar 5
  // has 11 and 55.
  for (int c = 1; c <= 5; ++c) std::fprintf(f, "%%R\t%d\tN\tCalendar %d\t%d\t%d\n", c, c, 6 + c, (6 + c) * 5);
  std::fputs("%T\tPROJWBS\n%F\twbs_id\tproj_id\tobs_id\tseq_num\tproj_node_flag\tparent_wbs_id\twbs_short_name\twbs_name\n", f);
  for (int w = 0; w < s.wbs; ++w) {
    // The WBS is a tree eight wide, and a parent is written before its children: row 0 is the root
    // with an empty parent, rows 1 to 8 hang under 1000, and row 9 under 1001, as (9 - 1) / 8 is
    // 1.
    std::fprintf(f, "%%R\t%d\t1\t5\t%d\t%s\t%s\tW%d\tWork package %d of the tower\n", 1000 + w, w, w == 0 ? "Y" : "N",
                 w == 0 ? "" : std::to_string(1000 + (w - 1) / 8).c_str(), w, w);
  }
  if (filler_mb > 0) {
    std::fputs("%T\tRSRCCURVDATA\n%F\tcurv_id\tcurv_data\n", f);
    // One 1 MiB block is written again and again, so a filler of any size costs the parent process
    // only this much memory.
    const std::string chunk(1 << 20, 'z');
    std::fputs("%R\t1\t", f);
    // The first row grows in place, with no newline until the loop ends. For 256 and 64 this gives
    // one line of 64 MiB, then 192 rows of 1 MiB each, so the long line counts toward the table's
    // size.
    for (int m = 0; m < long_line_mb; ++m) std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fputs("\n", f);
    for (int m = long_line_mb; m < filler_mb; ++m) {
      std::fprintf(f, "%%R\t%d\t", m);
      std::fwrite(chunk.data(), 1, chunk.size(), f);
      std::fputs("\n", f);
    }
  }
  std::fputs("%T\tTASK\n%F\ttask_id\tproj_id\twbs_id\tclndr_id\tphys_complete_pct\trev_fdbk_flag\ttask_type\t"
             "status_code\ttask_code\ttask_name\ttotal_float_hr_cnt\tfree_float_hr_cnt\tremain_drtn_hr_cnt\t"
             "target_drtn_hr_cnt\tcstr_date\tact_start_date\tact_end_date\tlate_start_date\tlate_end_date\t"
             "early_start_date\tearly_end_date\ttarget_start_date\ttarget_end_date\tcstr_type\tguid\n", f);
  for (int t = 0; t < s.activities; ++t) {
    // Starts cycle through 700 days and lengths run from 5 to 94 days. Activity 750 starts at
    // offset 50 and lasts 5 + 30 = 35 days, so it ends at offset 85.
    const int start = t % 700, length = 5 + t % 90;
    // Counts days on the calendar from 1 January 2024, so month ends and the leap day come out
    // right: offset 60 gives 2024-03-01 08:00.
    auto day = [](int offset) {
      const auto d = std::chrono::sys_days(std::chrono::year{2024} / 1 / 1) + std::chrono::days(offset);
      const std::chrono::year_month_day ymd(d);
      return fmt::format("{:04}-{:02}-{:02} 08:00", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
    };
    // The arguments must follow the column order of the %F line above. The run of tabs after the
    // durations leaves the constraint and both actual dates empty, and the late dates are the
    // early ones plus ten days. The strings from day() live until fprintf returns, so their
    // c_str() pointers hold.
    std::fprintf(f, "%%R\t%d\t1\t%d\t%d\t%d\tN\tTT_Task\tTK_NotStart\tA%05d\tActivity %d: pour and cure section\t%d\t0\t%d\t%d\t\t\t\t%s\t%s\t%s\t%s\t%s\t%s\t\tG%d\n",
                 100000 + t, 1000 + t % s.wbs, 1 + t % 5, t % 100, t, t, (t % 40) * 8, length * 8, length * 8,
                 day(start + 10).c_str(), day(start + length + 10).c_str(), day(start).c_str(),
                 day(start + length).c_str(), day(start).c_str(), day(start + length).c_str(), t);
  }
  std::fputs("%T\tTASKPRED\n%F\ttask_pred_id\ttask_id\tpred_task_id\tproj_id\tpred_proj_id\tpred_type\tlag_hr_cnt\n", f);
  for (int r = 0; r < s.relationships; ++r) {
    // The successor is never activity 0, which has nothing before it to depend on.
    const int succ = 1 + r % (s.activities - 1);
    // The predecessor always has a lower number than the successor, so the network has no loops or
    // self-links: `r % 3 % succ` is below succ, so taking it and one more away stops at 0 or
    // above. For r = 2, succ is 3 and the predecessor is 3 - 1 - 2 = 0. Lags cycle through 0, 8,
    // 16 and 24 hours.
    std::fprintf(f, "%%R\t%d\t%d\t%d\t1\t1\tPR_FS\t%d\n", r, 100000 + succ, 100000 + succ - 1 - r % 3 % succ, r % 4 * 8);
  }
  std::fputs("%T\tACTVTYPE\n%F\tactv_code_type_id\tactv_short_len\tseq_num\tactv_code_type\n", f);
  for (int c = 0; c < 3; ++c) std::fprintf(f, "%%R\t%d\t10\t%d\tType %d\n", c, c, c);
  std::fputs("%T\tACTVCODE\n%F\tactv_code_id\tparent_actv_code_id\tactv_code_type_id\tactv_code_name\tshort_name\tseq_num\n", f);
  for (int v = 0; v < 30; ++v) std::fprintf(f, "%%R\t%d\t\t%d\tValue %d\tV%02d\t%d\n", v, v % 3, v, v, v);
  std::fputs("%T\tTASKACTV\n%F\ttask_id\tactv_code_type_id\tactv_code_id\tproj_id\n", f);
  // The type and the value agree because 30 is a multiple of 3: activity 47 gets type 2 and value
  // 17, and value 17 was written above under type 17 % 3 = 2. Changing either count alone can
  // break this.
  for (int t = 0; t < s.activities; ++t) std::fprintf(f, "%%R\t%d\t%d\t%d\t1\n", 100000 + t, t % 3, t % 30);
  std::fputs("%T\tTASKRSRC\n%F\ttaskrsrc_id\ttask_id\tproj_id\trsrc_id\ttarget_qty\ttarget_cost\tact_reg_cost\t"
             "target_start_date\ttarget_end_date\n", f);
  // Assignments wrap around the activities, so with 25,000 on 20,000 the first 5,000 activities
  // carry two each. Costs stay between 1000.00 and 250999.99, and the date columns are left empty.
  for (int a = 0; a < s.assignments; ++a) {
    std::fprintf(f, "%%R\t%d\t%d\t1\t%d\t%d\t%d.%02d\t0\t\t\n", a, 100000 + a % s.activities, a % 50, 10 + a % 90,
                 1000 + a * 37 % 250000, a % 100);
  }
  std::fputs("%E\n", f);
  std::fclose(f);
  // The size is taken after fclose, as bytes still in the stream's buffer would be missing from
  // it.
  return fs::file_size(path);
}

// Whether a child failed: the bench then ends with status 1.
bool g_child_failed = false;

// Runs `work` in a child; prints its label, the figures it writes and its peak
// memory; answers the first figure written (its milliseconds). A child that
// dies, or whose text says it failed, fails the bench.
template <class Work>
double in_child(const std::string& label, Work&& work) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    // Each side closes the pipe end it does not use. The child keeps only the write end.
    close(pipe_fds[0]);
    const std::string text = work();
    (void)!write(pipe_fds[1], text.data(), text.size());
    // _exit skips the stdio flush and exit handlers. With a plain exit, headings the parent had
    // printed but not yet flushed would be in the child's copy of the buffer and come out twice.
    _exit(0);
  }
  // The parent must drop its own write end before reading: while any writer is open, read never
  // reports the end, and the loop below would wait forever.
  close(pipe_fds[1]);
  std::string text;
  char buffer[512];
  // Reads to the end before waiting for the child. The other way round, a text larger than the
  // pipe holds would block the child in write and the parent in wait4.
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
  close(pipe_fds[0]);
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this one child, where getrusage over all children would give the
  // largest peak so far.
  wait4(pid, &status, 0, &usage);
  // The word "failed" anywhere in the text marks a failure, so the functions passed as `work`
  // report errors with it and must keep it out of their normal results.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty() || text.find("failed") != std::string::npos) {
    g_child_failed = true;
  }
  // Linux gives ru_maxrss in kibibytes, so 204800 prints as 200.0 MB.
  std::printf("  %-34s %-52s peak %6.1f MB\n", label.c_str(), text.c_str(), usage.ru_maxrss / 1024.0);
  std::fflush(stdout);
  // strtod skips the padding in front of the number and stops at " ms". A text that begins with a
  // word gives 0, so only works that put their milliseconds first have a usable answer.
  return std::strtod(text.c_str(), nullptr);
}

// A fresh workspace with one user and project; answers the project id.
std::int32_t fresh_workspace(const fs::path& path) {
  kv::AppState state;
  state.config_dir = path.parent_path() / "config";
  // The callers run inside in_child, so this exit ends only the child, and the parent sees the
  // status and marks the bench failed.
  if (!kv::create_workspace_file(state, path.string(), "Bench", "SA", "SAR")) std::exit(1);
  kv::close_workspace_file(state);
  auto conn = kv::Connection::open(path);
  // The user's id is set to 1 because the store calls further down name user 1. The project hangs
  // under the root EPS node that the new workspace already holds.
  const std::string now = kv::now_rfc3339();
  (void)conn->prepare_uncached("INSERT INTO users (id, uuid, name, username, password_hash, created_at, updated_at) "
                               "VALUES (1, ?1, 'Admin', 'admin', 'x', ?2, ?2)")->bind_all(kv::new_ulid(), now).run();
  (void)conn->prepare_uncached("INSERT INTO projects (uuid, eps_node_id, code, name, created_at, updated_at) "
                               "SELECT ?1, id, 'BENCH', 'Bench tower', ?2, ?2 FROM eps_nodes WHERE parent_id IS NULL")
      ->bind_all(kv::new_ulid(), now).run();
  // Holds the project's id because the project is the last row inserted on this connection;
  // another insert placed before this line would change the answer.
  return std::int32_t(conn->last_insert_rowid());
}

// A floor for the reader: the same bytes go through memory in 1 MiB blocks with only two
// comparisons each, and nothing is kept. The counts are printed, which also keeps the loop from
// being optimised away.
std::string bare_scan(const fs::path& path) {
  const auto start = Clock::now();
  const int fd = open(path.c_str(), O_RDONLY);
  std::string buffer(1 << 20, '\0');
  std::uint64_t lines = 0, tabs = 0;
  for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) {
    for (ssize_t i = 0; i < n; ++i) {
      lines += buffer[std::size_t(i)] == '\n';
      tabs += buffer[std::size_t(i)] == '\t';
    }
  }
  close(fd);
  return fmt::format("{:8.1f} ms ({} lines, {} tabs)", ms_since(start), lines, tabs);
}

// Must stay below in_child and bare_scan. They call the POSIX read with three arguments, and a
// function of the same name declared earlier in this namespace would hide it there.
tl::expected<kv::XerTables, kv::xer::XerReadError> read(const fs::path& path) {
  bool cancelled = false;
  return kv::xer::read_xer_file(path, nullptr, cancelled);
}

// The clock stops before the tables are freed, and the activity count shows that the TASK table
// was really read.
std::string read_only(const fs::path& path) {
  const auto start = Clock::now();
  auto tables = read(path);
  if (!tables) return "failed: " + tables.error().message;
  return fmt::format("{:8.1f} ms ({} activities)", ms_since(start), tables->table("TASK").size());
}

std::string whole_import(const fs::path& path, const fs::path& workspace) {
  const std::int32_t project = fresh_workspace(workspace);
  auto conn = kv::Connection::open(workspace);
  (void)kv::init_connection(*conn);
  // Creating, opening and preparing the workspace happen before this point, so the total covers
  // reading, working out and storing alone.
  const auto start = Clock::now();
  auto tables = read(path);
  if (!tables) return "failed: " + tables.error().message;
  const double read_ms = ms_since(start);
  auto records = kv::build_schedule_records(*tables);
  if (!records) return "failed: " + records.error().message;
  // Both times run from `start`, so taking away the reading leaves the building of the records:
  // 900 ms since the start with 600 ms of reading gives 300 ms.
  const double work_ms = ms_since(start) - read_ms;
  const auto begin = Clock::now();
  double transaction_ms = 0;
  // The third hook notes the time since `begin` at the moment store_schedule calls it. Anything
  // the store does after that call shows only in the total. The lambda holds references to locals,
  // so `hooks` must not outlive this function.
  kv::ScheduleStoreHooks hooks{nullptr, nullptr, [&] { transaction_ms = ms_since(begin); }};
  auto stored = kv::store_schedule(*conn, project, 1, path.filename().string(), *records, hooks);
  // Two layers are tested: the call itself can fail, and a call that succeeded can still carry an
  // empty or false result.
  if (!stored || !*stored) return "failed to store";
  return fmt::format("{:8.1f} ms (read {:.1f}, work out {:.1f}, write transaction {:.1f})", ms_since(start), read_ms,
                     work_ms, transaction_ms);
}

// The same rows through bare sqlite3 prepared statements in one transaction.
std::string raw_inserts(const fs::path& path, const fs::path& workspace) {
  const std::int32_t project = fresh_workspace(workspace);
  auto tables = read(path);
  auto records = kv::build_schedule_records(*tables);
  sqlite3* db = nullptr;
  sqlite3_open(workspace.c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
  // Reading the file and building the records are done by now, so the figure holds the inserts and
  // their commit but none of the parsing.
  const auto start = Clock::now();
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  sqlite3_exec(db,
               fmt::format("INSERT INTO schedules (uuid, project_id, source_file, imported_at) VALUES ('{}', {}, 'x', 'now')",
                           kv::new_ulid(), project).c_str(), nullptr, nullptr, nullptr);
  // Must be read before the inserts below, since each of them moves the connection's last row id,
  // and every child row needs the schedule's.
  const auto id = sqlite3_last_insert_rowid(db);
  auto prepare = [&](const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    return stmt;
  };
  // SQLITE_STATIC tells sqlite not to copy the text, so the bytes must stay in place until the
  // parameter is bound again or the statement is finalized. They belong to `records`, which
  // outlives the statements; a temporary string passed here would dangle.
  auto text = [](sqlite3_stmt* s, int i, std::string_view v) { sqlite3_bind_text(s, i, v.data(), int(v.size()), SQLITE_STATIC); };
  // The null must be bound outright: sqlite3_reset keeps earlier bindings, so a skipped parameter
  // would store the previous row's value.
  auto opt = [&](sqlite3_stmt* s, int i, const std::optional<std::string>& v) {
    if (v) text(s, i, *v);
    else sqlite3_bind_null(s, i);
  };
  // The reset makes the statement ready for the next row without preparing it again, which is the
  // point of this baseline.
  auto step = [](sqlite3_stmt* s) {
    sqlite3_step(s);
    sqlite3_reset(s);
  };
  sqlite3_stmt* w = prepare("INSERT INTO schedule_wbs (schedule_id, ext_id, parent_ext, code, name, seq) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  for (const auto& r : records->wbs) {
    sqlite3_bind_int64(w, 1, id);
    text(w, 2, r.ext_id);
    if (r.parent_ext) text(w, 3, *r.parent_ext);
    else sqlite3_bind_null(w, 3);
    text(w, 4, r.code);
    text(w, 5, r.name);
    sqlite3_bind_int64(w, 6, r.seq);
    step(w);
  }
  sqlite3_stmt* a = prepare(
      "INSERT INTO schedule_activities (schedule_id, ext_id, wbs_ext, code, name, kind, status, planned_start, "
      "planned_finish, early_start, early_finish, actual_start, actual_finish, planned_h_s, remaining_h_s, float_h_s, "
      "pct_complete_s, cost_c, constraint_type, day_hours_s) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
      "?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20)");
  for (const auto& r : records->activities) {
    sqlite3_bind_int64(a, 1, id);
    text(a, 2, r.ext_id);
    text(a, 3, r.wbs_ext);
    text(a, 4, r.code);
    text(a, 5, r.name);
    text(a, 6, r.kind);
    text(a, 7, r.status);
    opt(a, 8, r.planned_start);
    opt(a, 9, r.planned_finish);
    opt(a, 10, r.early_start);
    opt(a, 11, r.early_finish);
    opt(a, 12, r.actual_start);
    opt(a, 13, r.actual_finish);
    sqlite3_bind_int64(a, 14, r.planned_h_s);
    sqlite3_bind_int64(a, 15, r.remaining_h_s);
    // The float is an optional number, so it cannot go through `opt`, which takes text.
    if (r.float_h_s) sqlite3_bind_int64(a, 16, *r.float_h_s);
    else sqlite3_bind_null(a, 16);
    sqlite3_bind_int64(a, 17, r.pct_complete_s);
    sqlite3_bind_int64(a, 18, r.cost_c);
    text(a, 19, r.constraint_type);
    sqlite3_bind_int64(a, 20, r.day_hours_s);
    step(a);
  }
  sqlite3_stmt* p = prepare("INSERT INTO schedule_relationships (schedule_id, pred_ext, succ_ext, kind, lag_h_s) VALUES (?1, ?2, ?3, ?4, ?5)");
  for (const auto& r : records->relationships) {
    sqlite3_bind_int64(p, 1, id);
    text(p, 2, r.pred_ext);
    text(p, 3, r.succ_ext);
    text(p, 4, r.kind);
    sqlite3_bind_int64(p, 5, r.lag_h_s);
    step(p);
  }
  sqlite3_stmt* c = prepare("INSERT INTO schedule_codes (schedule_id, activity_ext, type_name, value, description) VALUES (?1, ?2, ?3, ?4, ?5)");
  for (const auto& r : records->codes) {
    sqlite3_bind_int64(c, 1, id);
    text(c, 2, r.activity_ext);
    text(c, 3, r.type_name);
    text(c, 4, r.value);
    text(c, 5, r.description);
    step(c);
  }
  sqlite3_stmt* m = prepare("INSERT INTO schedule_cost_months (schedule_id, activity_ext, month, cost_c) VALUES (?1, ?2, ?3, ?4)");
  for (const auto& r : records->cost_months) {
    sqlite3_bind_int64(m, 1, id);
    text(m, 2, r.activity_ext);
    text(m, 3, r.month);
    sqlite3_bind_int64(m, 4, r.cost_c);
    step(m);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  // Taken after COMMIT but before the close, because closing the last connection to a WAL database
  // can fold the log back into the main file, and that work is not part of the inserts.
  const double ms = ms_since(start);
  // Statements go before the connection: sqlite3_close refuses to close while any is still open.
  for (sqlite3_stmt* s : {w, a, p, c, m}) sqlite3_finalize(s);
  sqlite3_close(db);
  return fmt::format("{:8.1f} ms ({} rows)", ms,
                     records->wbs.size() + records->activities.size() + records->relationships.size() +
                         records->codes.size() + records->cost_months.size());
}

// The import as the page runs it: the workspace open behind the loopback
// server, its event stream listened to, start_xer_import posted, and the
// clock stopped at the job's last event (its status no longer "running").
std::string job_through_loopback(const fs::path& xer, const fs::path& workspace) {
  // Declared before the session, whose emit_event callback holds a reference to it, so the hub is
  // destroyed after the session.
  kv::EventHub hub;
  kv::bench::Session s;
  s.state.emit_event = [&hub](const std::string& event, const Json& payload) { hub.emit(event, payload); };
  if (!kv::bench::build_workspace(s, workspace, kv::bench::Project::Bare, [](kv::Connection&, const std::string&) {})) {
    return "failed: no workspace";
  }
  kv::CommandRunner runner(*s.dispatcher);
  kv::LoopbackServer server(runner, hub, "bench-token");
  // Port 0 asks the system for a free one, so runs side by side do not collide. Binding comes
  // before the serving thread starts, as the clients below need the number.
  const int port = server.bind(0);
  if (port <= 0) return "failed: the loopback server did not bind";
  // From here on nothing returns early: failures go into `out`, so each path reaches the stop and
  // the joins at the end. Destroying a thread that was not joined would end the process.
  std::thread serving([&] { server.serve(); });
  const httplib::Headers token{{"X-Korvata-Token", "bench-token"}};

  // Every event frame's data, as the stream hands them over.
  std::mutex mutex;
  std::condition_variable arrived;
  // Filled by the listening thread and read by this one, both under `mutex`.
  std::vector<Json> reports;
  httplib::Client listener("127.0.0.1", port);
  listener.set_read_timeout(300, 0);
  std::thread listening([&] {
    // Chunks need not match frames, so text gathers here until a blank line closes a frame. A
    // chunk ending in the middle of a frame leaves that part for the next one. The `continue`
    // below still runs the loop's erase, so skipped frames are dropped too.
    std::string pending;
    (void)listener.Get("/events", token, [&](const char* data, std::size_t n) {
      pending.append(data, n);
      for (std::size_t end; (end = pending.find("\n\n")) != std::string::npos; pending.erase(0, end + 2)) {
        const std::string frame = pending.substr(0, end);
        const std::size_t at = frame.find("data: ");
        if (frame.find("event: job://progress") == std::string::npos || at == std::string::npos) continue;
        // The payload starts after the six characters of "data: " and runs to the end of the
        // frame. With exceptions off, bad JSON becomes a discarded value, which the is_object test
        // below passes over.
        Json report = Json::parse(frame.substr(at + 6), nullptr, false);
        std::lock_guard lock(mutex);
        reports.push_back(std::move(report));
        arrived.notify_all();
      }
      // Keeps the stream open, so Get returns only once the server ends it.
      return true;
    });
  });
  std::string out;
  // The job starts only when the stream is known to be open, so that its events are heard from the
  // first; the wait for the last event below has no time limit of its own.
  if (!server.wait_for_event_streams(1, std::chrono::seconds(30))) {
    out = "failed: no event stream";
  } else {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(300, 0);
    // Project 1 is the one made by build_workspace in the new workspace.
    const Json args{{"projectId", 1}, {"path", xer.string()}};
    const auto start = Clock::now();
    auto res = client.Post("/ipc/start_xer_import", token, kv::wire_text(args), "application/json");
    if (!res || res->status != 200) {
      out = "failed: " + (res ? res->body.substr(0, 400) : std::string("no answer"));
    } else {
      const std::string id = Json::parse(res->body).get<std::string>();
      const double answered = ms_since(start);
      std::unique_lock lock(mutex);
      // `seen` starts at 0 because events may arrive before the start call is answered and the
      // job's id is known. They wait in `reports` and are matched here.
      std::size_t seen = 0, events = 0;
      // Points into `reports`, which may move its elements when it grows. That is sound because
      // the lock is held from the moment `last` is set until the result text is built, so the
      // listener cannot add to it.
      const Json* last = nullptr;
      while (!last) {
        arrived.wait(lock, [&] { return reports.size() > seen; });
        for (; seen < reports.size(); ++seen) {
          const Json& r = reports[seen];
          // The is_object test must come first, as value() throws on anything but an object.
          // Events of other jobs are passed over and not counted.
          if (!r.is_object() || r.value("jobId", "") != id) continue;
          ++events;
          if (r.value("status", "") != "running") last = &r;
        }
      }
      const double ms = ms_since(start);
      out = last->value("status", "") != "done"
                ? "failed: " + last->dump()
                : fmt::format("{:8.1f} ms (start answered in {:.1f}, {} events)", ms, answered, events);
    }
  }
  // The order matters: stopping the server ends serve() and the event stream, which lets both
  // threads finish. Joining the listener first would wait on a stream that is still open. The
  // workspace closes last, when no request can be using it.
  server.stop();
  serving.join();
  listening.join();
  kv::close_workspace_file(s.state);
  return out;
}

// A workspace through the application state, signed in as an administrator,
// with one valued project of 20 bills of 100 items each; answers the project.
std::int32_t figures_workspace(kv::AppState& state, const fs::path& path) {
  state.config_dir = path.parent_path() / "config";
  if (!kv::create_workspace_file(state, path.string(), "Bench", "SA", "SAR")) std::exit(1);
  auto conn = kv::workspace_connection(state);
  kv::Connection& db = **conn;
  const std::string now = kv::now_rfc3339();
  auto tx = kv::Transaction::begin(db);
  (void)db.prepare_uncached("INSERT INTO users (id, uuid, name, username, password_hash, created_at, updated_at) "
                            "VALUES (1, ?1, 'Admin', 'admin', 'x', ?2, ?2)")->bind_all(kv::new_ulid(), now).run();
  (void)db.prepare_uncached("INSERT INTO user_roles (user_id, role_id) SELECT 1, id FROM roles WHERE key = 'admin'")->run();
  (void)db.prepare_uncached("INSERT INTO projects (uuid, eps_node_id, code, name, created_at, updated_at) "
                            "SELECT ?1, id, 'BENCH', 'Bench tower', ?2, ?2 FROM eps_nodes WHERE parent_id IS NULL")
      ->bind_all(kv::new_ulid(), now).run();
  // Read at once, before the inserts into contracts and project_settings move the last row id.
  const auto project = std::int32_t(db.last_insert_rowid());
  (void)db.prepare_uncached("INSERT INTO contracts (project_id) VALUES (?1)")->bind_all(project).run();
  (void)db.prepare_uncached("INSERT INTO project_settings (project_id) VALUES (?1)")->bind_all(project).run();
  for (int b = 0; b < 20; ++b) {
    (void)db.prepare("INSERT INTO bills (uuid, project_id, no, name, sort, created_at, updated_at) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)")
        ->bind_all(kv::new_ulid(), project, std::to_string(b + 1), fmt::format("Bill {}", b + 1), b, now).run();
    const auto bill = db.last_insert_rowid();
    // Quantities and rates vary by item and bill, so no two bills have the same value: the
    // quantity factor runs from 10 to 109 within each bill, and the rate factor from 100 to 119
    // across them.
    for (int i = 0; i < 100; ++i) {
      (void)db.prepare("INSERT INTO boq_items (uuid, project_id, bill_id, ref, description, qty_s, rate_s, sort, "
                       "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, 'Item', ?5, ?6, ?7, ?8, ?8)")
          ->bind_all(kv::new_ulid(), project, bill, fmt::format("{}.{}", b + 1, i + 1), (10 + i) * 10000,
                     (100 + b) * 10000, i, now).run();
    }
  }
  if (!tx || !tx->commit()) std::exit(1);
  // Signs in user 1, who was given the admin role above, so the dispatcher's calls run under that
  // session.
  state.set_session(kv::SessionSlot{1, false});
  return project;
}

// The raw read of what the figures read: cost months, activities, relationships and curve rows.
std::string raw_figure_rows(const fs::path& workspace, std::int32_t project) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(workspace.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  std::uint64_t rows = 0;
  const auto start = Clock::now();
  for (const char* sql :
       {"SELECT activity_ext, month, cost_c FROM schedule_cost_months",
        "SELECT ext_id, kind, status, float_h_s, planned_h_s, constraint_type, planned_finish, early_start, "
        "early_finish, actual_start, actual_finish, cost_c, day_hours_s FROM schedule_activities",
        "SELECT pred_ext, succ_ext, kind, lag_h_s FROM schedule_relationships",
        "SELECT bill_id, item_id, month, pct_s, source FROM time_distribution WHERE project_id = ?1"}) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    // Only the last query has a ?1. For the others sqlite answers this bind with a range error,
    // which changes nothing. They read whole tables, which suits a workspace holding a single
    // schedule.
    sqlite3_bind_int(stmt, 1, project);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      // Asking for text makes sqlite fetch every column and turn numbers into text, so no column
      // of the row is left unread.
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) (void)sqlite3_column_text(stmt, c);
      ++rows;
    }
    sqlite3_finalize(stmt);
  }
  const double ms = ms_since(start);
  sqlite3_close(db);
  return fmt::format("{:8.1f} ms ({} rows)", ms, rows);
}

std::string schedule_figures(const fs::path& xer, const fs::path& workspace) {
  kv::AppState state;
  const std::int32_t project = figures_workspace(state, workspace);
  {
    // The inner scope lets go of this connection handle, the tables and the records before the
    // dispatcher's calls are timed.
    auto conn = kv::workspace_connection(state);
    auto tables = read(xer);
    auto records = kv::build_schedule_records(*tables);
    if (!records) return "failed: " + records.error().message;
    auto stored = kv::store_schedule(**conn, project, 1, xer.filename().string(), *records, {});
    if (!stored || !*stored) return "failed to store";
    // Bill b takes the WBS branch 1001 + b (with everything below it).
    Json map = Json::object();
    auto bill = (*conn)->prepare_uncached("SELECT id FROM bills WHERE project_id = ?1 ORDER BY sort");
    bill->bind_all(project);
    // Keys are the bills' row ids, in sort order, and 20 bills take 1001 to 1020, so the schedule
    // needs at least 21 WBS rows. These branches nest: 1009 lies under 1001, so the ninth bill's
    // branch is also inside the first's. A failed step ends the loop like the last row.
    for (int b = 0; bill->step().value_or(false); ++b) map[std::to_string(bill->column_int64(0))] = {std::to_string(1001 + b)};
    (void)(*conn)->prepare_uncached("INSERT INTO schedule_mapping (project_id, map_by, map) VALUES (?1, 'wbs', ?2)")
        ->bind_all(project, map.dump()).run();
  }
  kv::Dispatcher dispatcher(state, kv::command_table());
  std::string out;
  // Answers an empty string when all runs succeed and has then added the median to `out`;
  // otherwise answers the error text, which the loop below returns at once.
  auto timed = [&](const char* name, const Json& args) {
    std::vector<double> times;
    for (int run = 0; run < kv::bench::runs(5); ++run) {
      Json with = args;
      // The 0 in the argument list only marks that the command takes a version. The current one is
      // fetched before each run, outside the clock, so a run that moved it does not leave the next
      // with an old number.
      if (with.contains("version")) {
        with["version"] = dispatcher.call("project_version_of", {{"projectId", project}}).value;
      }
      const auto start = Clock::now();
      kv::Reply r = dispatcher.call(name, with);
      times.push_back(ms_since(start));
      if (r.status != kv::Reply::Status::Ok) return std::string(name) + " failed: " + r.value.dump();
    }
    out += fmt::format("{} {:.1f} ms; ", name, median(times));
    return std::string();
  };
  // The order is part of the measurement: curves_from_schedule runs first, and the other commands
  // are timed on the workspace as it leaves it.
  for (const auto& [name, args] : std::vector<std::pair<const char*, Json>>{
           {"curves_from_schedule", {{"projectId", project}, {"version", 0}}},
           {"get_distribution", {{"projectId", project}}},
           {"get_cash_flow", {{"projectId", project}}},
           {"get_earned_value", {{"projectId", project}}},
           {"schedule_health_check", {{"projectId", project}, {"scheduleId", nullptr}}}}) {
    if (std::string failed = timed(name, args); !failed.empty()) return failed;
  }
  // The raw read comes last, so it sees the rows as the commands left them. This text starts with
  // a command's name, so in_child answers 0 for it and main does not use the answer.
  return out + "raw read " + raw_figure_rows(workspace, project);
}

// Rounds of the job through the loopback, each beside the bench's own import
// of the same file, so both see the same load.
void measure_job(const fs::path& dir, const fs::path& file) {
  std::printf("the import as a job through the loopback, start to its last event:\n");
  std::vector<double> jobs, imports, ratios;
  for (int round = 0; round < kv::bench::runs(5); ++round) {
    // A new ULID in each name gives every round its own empty workspace. The files pile up in
    // `dir` until main removes it.
    imports.push_back(in_child("import: read, work out, store",
                               [&] { return whole_import(file, dir / ("a-" + kv::new_ulid() + ".kvxdb")); }));
    jobs.push_back(in_child("start_xer_import to its last event",
                            [&] { return job_through_loopback(file, dir / ("j-" + kv::new_ulid() + ".kvxdb")); }));
    ratios.push_back(jobs.back() / imports.back());
  }
  // The multiple is the median job over the median import, not the median of the pairs. Jobs of
  // 110, 120 and 150 ms beside imports of 100, 100 and 120 ms give 1.20x, with pairs from 1.10x to
  // 1.25x.
  std::printf("  median: job %.1f ms, import %.1f ms: %.2fx the import (pairs %.2f-%.2fx)\n", median(jobs),
              median(imports), median(jobs) / median(imports), *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()));
}

void measure(const fs::path& dir, const std::string& title, const fs::path& file) {
  // File sizes are in millions of bytes, while the peaks printed by in_child are in units of 1024
  // squared, so the two differ by about five percent.
  std::printf("%s: %.1f MB\n", title.c_str(), double(fs::file_size(file)) / 1e6);
  in_child("bare line-and-tab scan", [&] { return bare_scan(file); });
  in_child("reading (read_xer_file)", [&] { return read_only(file); });
  // Three rounds, each the import beside the raw inserts, so both see the same load.
  std::vector<double> imports, raws;
  for (int round = 0; round < kv::bench::runs(3); ++round) {
    imports.push_back(in_child("import: read, work out, store",
                               [&] { return whole_import(file, dir / ("a-" + kv::new_ulid() + ".kvxdb")); }));
    raws.push_back(in_child("raw sqlite3 inserts of the rows",
                            [&] { return raw_inserts(file, dir / ("b-" + kv::new_ulid() + ".kvxdb")); }));
  }
  const double import_ms = kv::bench::median(imports), raw_ms = kv::bench::median(raws);
  std::printf("  median: import %.1f ms, raw inserts %.1f ms: %.2fx the raw inserts\n", import_ms, raw_ms,
              import_ms / raw_ms);
}

}  // namespace

// With the argument "import", only the import of 20,000 activities beside its
// raw inserts; with "job", only the job through the loopback beside the import.
int main(int argc, char** argv) {
  const fs::path dir = kv::bench::temp_folder("korvata-xer-bench");
  // The second shape is for the smoke run. Its 40 WBS rows still cover the branches 1001 to 1020
  // that schedule_figures maps.
  const Shape medium = kv::bench::sized(Shape{20'000, 1'000, 30'000, 25'000}, Shape{400, 40, 600, 500});
  const Shape large = kv::bench::sized(Shape{50'000, 2'500, 75'000, 62'500}, Shape{1'000, 100, 1'500, 1'250});
  // Written here in the parent, so no child's time includes making the file, and the children all
  // read the same one.
  write_schedule(dir / "20k.xer", medium);
  if (argc > 1 && std::string_view(argv[1]) == "job") {
    measure_job(dir, dir / "20k.xer");
    fs::remove_all(dir);
    return g_child_failed ? 1 : 0;
  }
  measure(dir, "20,000 activities, 1,000 WBS, 30,000 relationships, 25,000 costed assignments", dir / "20k.xer");
  if (argc > 1 && std::string_view(argv[1]) == "import") {
    fs::remove_all(dir);
    return g_child_failed ? 1 : 0;
  }
  std::printf("schedule figures, 20,000 activities mapped to 20 bills (median of 5 calls):\n");
  in_child("figures through the dispatcher", [&] { return schedule_figures(dir / "20k.xer", dir / ("f-" + kv::new_ulid() + ".kvxdb")); });
  measure_job(dir, dir / "20k.xer");
  write_schedule(dir / "50k.xer", large);
  measure(dir, "50,000 activities, 2,500 WBS, 75,000 relationships, 62,500 costed assignments", dir / "50k.xer");
  // Deleted early so that the large file and the filler file do not take up disk space together.
  fs::remove(dir / "50k.xer");
  // The long line stays past the reader's 16 MiB line limit in the smoke run too.
  write_schedule(dir / "20k-filler.xer", medium, kv::bench::sized(256, 24), kv::bench::sized(64, 20));
  std::printf("%s: %.1f MB\n", "20,000 activities with a 256 MB unkept table holding a 64 MB line",
              double(fs::file_size(dir / "20k-filler.xer")) / 1e6);
  // This file is only scanned and read, not imported: the peak of the reader beside that of the
  // scan shows what the unkept table costs in memory.
  in_child("bare line-and-tab scan", [&] { return bare_scan(dir / "20k-filler.xer"); });
  in_child("reading (read_xer_file)", [&] { return read_only(dir / "20k-filler.xer"); });
  // Takes the generated files and all the workspaces the children left behind.
  fs::remove_all(dir);
  return g_child_failed ? 1 : 0;
}
