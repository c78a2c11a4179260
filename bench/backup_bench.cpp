// The project backup of a project of 50,000 BOQ items in 20 bills with 24
// certified applications (1,200,000 application quantities): loading on one
// connection, writing the workbooks on one worker and on the job's pool, and
// zipping them with the project file, beside a raw libxlsxwriter write of the
// same rows (the BOQ and the 24 application item sheets) in the same run.
// Prints milliseconds, the workbook count and the zip's size.
#include <xlsxwriter.h>

#include "auth/session.hpp"
#include "commands/job_call.hpp"
#include "commands/files/project_backup.hpp"
#include "domain/files/archive_names.hpp"
#include "export/files/kvx_writer.hpp"

#include "bench_support.hpp"

namespace {

constexpr int kBills = 20;
const int kItems = kv::bench::sized(50'000, 300);
const int kPeriods = kv::bench::sized(24, 3);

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

void fill(kv::Connection& db) {
  exec(db, fmt::format(
               "BEGIN;"
               "INSERT INTO users (id, uuid, name, username, password_hash, created_at, updated_at) "
               "VALUES (1, 'USER', 'Admin', 'admin', 'x', 'n', 'n');"
               "INSERT INTO user_roles (user_id, role_id) SELECT 1, id FROM roles WHERE key = 'admin';"
               "INSERT INTO projects (id, uuid, eps_node_id, code, name, currency, created_at, updated_at) "
               "SELECT 1, 'PROJECT', id, 'P1', 'Tower', 'SAR', '2024-01-01T00:00:00+00:00', "
               "'2024-01-01T00:00:00+00:00' FROM eps_nodes WHERE parent_id IS NULL;"
               "INSERT INTO project_settings (project_id) VALUES (1); INSERT INTO contracts (project_id) VALUES (1);"
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
               "INSERT INTO bills (id, uuid, project_id, no, name, sort, created_at, updated_at) "
               "SELECT i, 'BILL' || i, 1, i, 'Bill ' || i, i, 'n', 'n' FROM n;"
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {1}) "
               "INSERT INTO boq_items (id, uuid, project_id, bill_id, ref, description, unit, qty_s, rate_s, sort, "
               "created_at, updated_at) "
               "SELECT i, printf('ITEM%08d', i), 1, 1 + (i - 1) % {0}, printf('%d.%05d', 1 + (i - 1) % {0}, i), "
               "'Concrete grade C40 in columns, item ' || i, 'm3', 10000 + i * 137 % 1000000, "
               "10000 + i * 7919 % 5000000, i, 'n', 'n' FROM n;"
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {2}) "
               "INSERT INTO periods (id, uuid, project_id, no, cutoff, status, submitted_at, certified_at, "
               "created_at, updated_at) "
               "SELECT i, 'PERIOD' || i, 1, i, printf('%04d-%02d-28', 2023 + (i - 1) / 12, 1 + (i - 1) % 12), "
               "'certified', 'n', 'n', 'n', 'n' FROM n;"
               "INSERT INTO period_quantities (period_id, boq_item_id, sub_qty_s, appr_qty_s) "
               "SELECT p.id, i.id, i.qty_s * p.id / {2}, i.qty_s * p.id / {2} FROM periods p, boq_items i;"
               "COMMIT;",
               kBills, kItems, kPeriods));
  exec(db, "ANALYZE");
}

// The same rows without the system: a BOQ sheet and one items sheet of 14
// columns per application, each its own workbook, in one thread.
double raw_write(const fs::path& dir) {
  auto start = Clock::now();
  for (int book = 0; book <= kPeriods; ++book) {
    const std::string file = (dir / fmt::format("raw-{}.xlsx", book)).string();
    lxw_workbook* wb = workbook_new(file.c_str());
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    const int columns = book == 0 ? 6 : 14;
    for (int c = 0; c < columns; ++c) worksheet_write_string(ws, 0, lxw_col_t(c), "Header", nullptr);
    for (int i = 1; i <= kItems; ++i) {
      const auto row = lxw_row_t(i);
      worksheet_write_string(ws, row, 0, fmt::format("{}.{:05}", 1 + (i - 1) % kBills, i).c_str(), nullptr);
      worksheet_write_string(ws, row, 1, fmt::format("Concrete grade C40 in columns, item {}", i).c_str(), nullptr);
      worksheet_write_string(ws, row, 2, "m3", nullptr);
      for (int c = 3; c < columns; ++c) worksheet_write_number(ws, row, lxw_col_t(c), i * 1.25 + c, nullptr);
    }
    must(workbook_close(wb) == LXW_NO_ERROR, "raw workbook");
  }
  return ms_since(start);
}

}  // namespace

int main() {
  const fs::path dir = kv::bench::temp_folder("korvata-backup-bench");
  kv::AppState state;
  state.config_dir = dir / "config";
  const fs::path db_path = dir / "Bench.kvxdb";
  must(bool(kv::create_workspace_file(state, db_path.string(), "Bench", "SA", "SAR")), "workspace");
  auto pooled = kv::workspace_connection(state);
  must(bool(pooled), "connection");
  kv::Connection& conn = **pooled;
  auto start = Clock::now();
  fill(conn);
  const double fill_ms = ms_since(start);
  auto session = kv::load_session(conn, 1);
  must(bool(session), "session");

  kv::JobReporter job{.id = "bench", .kind = "project-backup",
                      .cancel = std::make_shared<std::atomic<bool>>(false),
                      .context = std::make_shared<kv::JobContext>([](const kv::JobProgress&) {}, fs::path())};
  kv::JobCall jc(state, conn, *session, "start_project_backup");

  start = Clock::now();
  auto collected = kv::backup::collect_backup(jc, job, 1);
  const double load_ms = ms_since(start);
  must(bool(collected), collected ? "" : "collect: " + collected.error().message);
  const auto& list = collected->workbooks;

  std::vector<std::string> paths;
  for (const auto& w : list) paths.push_back(w.path);
  paths = kv::backup::unique_paths(std::move(paths));
  auto files_in = [&](const fs::path& root) {
    std::vector<fs::path> files;
    for (const std::string& p : paths) {
      files.push_back(root / p);
      fs::create_directories(files.back().parent_path());
    }
    return files;
  };
  const auto one = files_in(dir / "one");
  start = Clock::now();
  must(!kv::backup::write_backup_workbooks(list, one, collected->heading, 1), "write on one worker");
  const double one_ms = ms_since(start);
  const auto pooled_files = files_in(dir / "pool");
  const std::size_t workers = kv::backup::backup_workers(list.size());
  start = Clock::now();
  must(!kv::backup::write_backup_workbooks(list, pooled_files, collected->heading, workers), "write on the pool");
  const double pool_ms = ms_since(start);

  const fs::path kvx_file = dir / "pool" / "P1.kvx";
  start = Clock::now();
  must(bool(kv::kvx::write_project_file(collected->dump, kvx_file)), "project file");
  const double kvx_ms = ms_since(start);
  const fs::path zip = dir / "Backup.zip";
  start = Clock::now();
  auto zipped = kv::backup::zip_backup(job, zip, "P1", paths, pooled_files, kvx_file);
  const double zip_ms = ms_since(start);
  must(zipped && *zipped, "zip");

  const double raw_ms = raw_write(dir);

  std::printf("project: %d items, %d bills, %d certified applications (%d quantities); filled in %.0f ms\n", kItems,
              kBills, kPeriods, kItems * kPeriods, fill_ms);
  std::printf("loading (%zu workbooks and the dump):    %9.1f ms\n", list.size(), load_ms);
  std::printf("writing on 1 worker:                      %9.1f ms\n", one_ms);
  std::printf("writing on the pool (%zu workers):         %9.1f ms\n", workers, pool_ms);
  std::printf("project file:                             %9.1f ms\n", kvx_ms);
  std::printf("zipping:                                  %9.1f ms  (%.1f MB)\n", zip_ms, double(fs::file_size(zip)) / 1e6);
  std::printf("raw libxlsxwriter, same rows, 1 thread:   %9.1f ms\n", raw_ms);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
