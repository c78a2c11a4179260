// The project backup of a project of 50,000 BOQ items in 20 bills with 24
// certified applications (1,200,000 application quantities): loading on one
// connection, writing the workbooks on one worker and on the job's pool, and
// zipping them with the project file, beside a raw libxlsxwriter write of the
// same rows (the BOQ and the 24 application item sheets) in the same run; then
// those 25 large workbooks one by one, each beside the library writing its
// same cells (formulas and formats included) alone.
// Prints milliseconds, the workbook count and the zip's size.
#include <xlsxwriter.h>

#include <charconv>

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

// The library's own floor of the backup's two large kinds of workbook, cell
// for cell as the system writes them, in one thread: the BOQ (a sheet a bill;
// texts, quantity and rate, the amount's formula with its result, the level
// and the item key) and each application (its items sheet: texts, numbers and
// the four formulas of a row with their results), with formats of the same
// kinds; what the system adds is its own work (figures read exactly, texts
// cleaned, widths fitted) and the 30 small workbooks (some 70 ms together).
struct Formats {
  lxw_format *text, *quantity, *money, *money_total, *indented;
};

Formats formats_of(lxw_workbook* wb) {
  auto base = [&](const char* num) {
    lxw_format* f = workbook_add_format(wb);
    format_set_font_name(f, "Arial");
    format_set_font_size(f, 10);
    if (num) format_set_num_format(f, num);
    return f;
  };
  Formats f{base(nullptr), base("#,##0.0000"), base("#,##0.00"), base("#,##0.00"), base(nullptr)};
  format_set_bold(f.money_total);
  format_set_indent(f.indented, 1);
  format_set_text_wrap(f.indented);
  return f;
}

double number(std::string_view text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

void text(lxw_worksheet* ws, lxw_row_t row, lxw_col_t col, const std::string& value, lxw_format* f) {
  if (!value.empty()) worksheet_write_string(ws, row, col, value.c_str(), f);
}

void raw_boq(const kv::backup::BoqContent& boq, const fs::path& file) {
  lxw_workbook* wb = workbook_new(file.string().c_str());
  const Formats f = formats_of(wb);
  char formula[64];
  for (const kv::boq::BillRow& bill : boq.view.bills) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, fmt::format("Bill {}", bill.no).c_str());
    lxw_row_t row = 2;
    for (const kv::boq::ItemRow& item : boq.view.items) {
      if (item.bill_id != bill.id) continue;
      text(ws, row, 0, item.reference, f.text);
      text(ws, row, 1, item.description, f.indented);
      text(ws, row, 2, item.unit, f.text);
      worksheet_write_number(ws, row, 3, double(item.qty_s) / 10000, f.quantity);
      worksheet_write_number(ws, row, 4, double(item.rate_s) / 10000, f.money);
      std::snprintf(formula, sizeof formula, "ROUND(D%u*E%u,2)", row + 1, row + 1);
      worksheet_write_formula_num(ws, row, 5, formula, f.money, number(item.amount.to_plain_string()));
      worksheet_write_number(ws, row, 7, 0, f.text);
      auto key = boq.keys.find(item.id);
      if (key != boq.keys.end()) text(ws, row, 8, key->second, f.text);
      ++row;
    }
  }
  must(workbook_close(wb) == LXW_NO_ERROR, "raw BOQ workbook");
}

void raw_ipc(const kv::PeriodDetail& detail, const fs::path& file) {
  lxw_workbook* wb = workbook_new(file.string().c_str());
  const Formats f = formats_of(wb);
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Items");
  char formula[64];
  lxw_row_t row = 2;
  for (const kv::PeriodItem& it : detail.items) {
    const unsigned r = row + 1;
    text(ws, row, 0, it.reference, f.text);
    text(ws, row, 1, it.description, f.text);
    text(ws, row, 2, it.unit, f.text);
    if (it.is_summary) {
      worksheet_write_string(ws, row++, 5, "S", f.text);
      continue;
    }
    worksheet_write_number(ws, row, 3, number(it.boq_qty), f.quantity);
    worksheet_write_number(ws, row, 4, number(it.rate), f.money);
    worksheet_write_string(ws, row, 5, it.is_vo ? "V" : "C", f.text);
    const std::string* sides[2][3] = {{&it.prev_sub, &it.sub, &it.sub_value}, {&it.prev_appr, &it.appr, &it.appr_value}};
    for (int side = 0; side < 2; ++side) {
      const auto prev_col = lxw_col_t(6 + 4 * side);
      const double prev = number(*sides[side][0]), qty = number(*sides[side][1]);
      worksheet_write_number(ws, row, prev_col, prev, f.quantity);
      worksheet_write_number(ws, row, prev_col + 1, qty, f.quantity);
      std::snprintf(formula, sizeof formula, "%c%u-%c%u", 'A' + prev_col + 1, r, 'A' + prev_col, r);
      worksheet_write_formula_num(ws, row, prev_col + 2, formula, f.quantity, qty - prev);
      std::snprintf(formula, sizeof formula, "ROUND(%c%u*E%u,2)", 'A' + prev_col + 1, r, r);
      worksheet_write_formula_num(ws, row, prev_col + 3, formula, f.money, number(*sides[side][2]));
    }
    ++row;
  }
  must(workbook_close(wb) == LXW_NO_ERROR, "raw IPC workbook");
}

// The large workbooks one by one, each written by the system on one worker
// and then by the library alone with its same cells, so that both see the
// same load: answers the two sums of milliseconds and the workbook count.
struct SideBySide {
  double system_ms = 0, library_ms = 0;
  int books = 0;
};
// The workbooks are moved out of `list`, one at a time, before each is timed.
SideBySide large_side_by_side(std::vector<kv::backup::BackupWorkbook>& list, const kv::backup::Heading& heading,
                              const fs::path& dir) {
  fs::create_directories(dir);
  SideBySide out;
  for (auto& w : list) {
    const auto* boq = std::get_if<kv::backup::BoqContent>(&w.content);
    const auto* detail = std::get_if<kv::PeriodDetail>(&w.content);
    if (!boq && !detail) continue;
    const fs::path system_file = dir / fmt::format("system-{}.xlsx", out.books);
    const fs::path library_file = dir / fmt::format("library-{}.xlsx", out.books);
    std::vector<kv::backup::BackupWorkbook> one;
    one.push_back(std::move(w));
    boq = std::get_if<kv::backup::BoqContent>(&one.front().content);
    detail = std::get_if<kv::PeriodDetail>(&one.front().content);
    auto start = Clock::now();
    must(!kv::backup::write_backup_workbooks(one, {system_file}, heading, 1), "large workbook");
    out.system_ms += ms_since(start);
    start = Clock::now();
    if (boq) raw_boq(*boq, library_file);
    else raw_ipc(*detail, library_file);
    out.library_ms += ms_since(start);
    ++out.books;
  }
  return out;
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
  const SideBySide large = large_side_by_side(collected->workbooks, collected->heading, dir / "large");

  std::printf("project: %d items, %d bills, %d certified applications (%d quantities); filled in %.0f ms\n", kItems,
              kBills, kPeriods, kItems * kPeriods, fill_ms);
  std::printf("loading (%zu workbooks and the dump):    %9.1f ms\n", list.size(), load_ms);
  std::printf("writing on 1 worker:                      %9.1f ms\n", one_ms);
  std::printf("writing on the pool (%zu workers):         %9.1f ms\n", workers, pool_ms);
  std::printf("project file:                             %9.1f ms\n", kvx_ms);
  std::printf("zipping:                                  %9.1f ms  (%.1f MB)\n", zip_ms, double(fs::file_size(zip)) / 1e6);
  std::printf("raw libxlsxwriter, same rows, 1 thread:   %9.1f ms  (1 worker: %.2fx)\n", raw_ms, one_ms / raw_ms);
  std::printf("the %d large workbooks, each on 1 worker:  %9.1f ms\n", large.books, large.system_ms);
  std::printf("  beside raw libxlsxwriter, same cells:   %9.1f ms  (%.2fx)\n", large.library_ms,
              large.system_ms / large.library_ms);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
