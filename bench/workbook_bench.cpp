// BOQ workbooks at size: a 50,000-item project (20 bills, headings with
// sub-items) exported through the dispatcher, beside libxlsxwriter writing the
// same cells raw (no formats, widths or frame; for the export for editing, with
// its item keys); then the export read back: the
// workbook reader alone, the import preview, the update import of the
// unedited editing export, and the import of the preview into a new project,
// timed as the shells call it (reply written as text). The exports run first,
// several times interleaved with the raw write (export, raw, export, raw, ...)
// so that the machine's noise falls on both alike, each ending with its freed
// memory merged back (settle_heap) so that neither pays for the other's; the
// rest runs three times,
// the import through the loopback five.
// Prints median milliseconds and the export's ratio to the raw write. Last,
// the import as the page makes it, through the loopback server (POST
// /ipc/preview_boq_import, then the preview's text sent back to POST
// /ipc/import_boq_preview), each call beside its floor in the same run: the
// preview beside the reader alone, the apply beside raw sqlite3 inserts of the
// same rows (a statement a row, and batched; without the full-text trigger,
// plus one index insert after; then with the undo history's rows too, into
// a full-text index settled first as the apply's is), with the ratio of each
// pair and their medians; and the apply's bytes moved
// alone, up and back, by a bare cpp-httplib server answering the same view
// text to the same client, the library's own part of the loopback, with the
// apply's ratio to the raw rows plus it; then, where a spreadsheet
// application is installed (`scripts/install-deps --bench`), the same file
// converted headless by it, beside the preview and apply together.
// Then the export as an old binary workbook (xls), read through the reader
// child beside the same read in this process.
// `bench_workbook_bench import` times only the import (one export to read back).
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <thread>

#include <httplib.h>
#include <xlsxwriter.h>

#include "base/json_parse.hpp"
#include "commands/boq/import_wire.hpp"
#include "shell/command_runner.hpp"
#include "shell/event_hub.hpp"
#include "shell/loopback_server.hpp"

#include "export/boq/workbook.hpp"
#include "import/boq/workbook_reader.hpp"
#include "import/reader_child.hpp"
#include "import/workbook.hpp"
#include "repo/batched_insert.hpp"
#include "repo/boq/view.hpp"

#include "bench_support.hpp"

namespace {

constexpr int kBills = 20;
const int kItems = kv::bench::sized(50'000, 400);
constexpr int kGroup = 10;  // one heading and nine sub-items
const int kRuns = kv::bench::runs(3);
// The import through the loopback swings most from run to run on a shared
// machine (its floor by a third): its medians are taken over more pairs.
const int kLoopbackRuns = kv::bench::runs(5);
const int kExportRuns = kv::bench::runs(7);

struct Bench : kv::bench::Session {

  Json must(std::string_view name, const Json& args) {
    kv::Reply r = dispatcher->call(name, args);
    if (r.status != kv::Reply::Status::Ok) {
      std::fprintf(stderr, "%.*s failed: %s\n", int(name.size()), name.data(), r.value.dump().substr(0, 400).c_str());
      std::exit(1);
    }
    return std::move(r.value);
  }
  std::int32_t version(std::int32_t project) {
    auto conn = kv::workspace_connection(state);
    auto stmt = (*conn)->prepare("SELECT version FROM projects WHERE id = ?1");
    stmt->bind(1, project);
    (void)stmt->single_row();
    return stmt->column_int32(0);
  }
  std::int32_t add_project(kv::Connection& db, const std::string& code) {
    db.prepare_uncached("INSERT INTO projects (uuid, eps_node_id, code, name, created_at, updated_at) "
                        "SELECT ?1, id, ?2, 'Bench tower', ?3, ?3 FROM eps_nodes WHERE parent_id IS NULL")
        ->bind_all(kv::new_ulid(), code, kv::now_rfc3339())
        .run();
    return std::int32_t(db.last_insert_rowid());
  }
};

bool build(Bench& b, const fs::path& path) {
  auto fill = [&](kv::Connection& db, const std::string& now) {
    std::int32_t project = b.add_project(db, "BENCH");
    b.add_project(db, "COPY");
    std::vector<std::int64_t> bills;
    for (int i = 0; i < kBills; ++i) {
      db.prepare("INSERT INTO bills (uuid, project_id, no, name, sort, created_at, updated_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)")
          ->bind_all(kv::new_ulid(), project, std::to_string(i + 1), fmt::format("Works package {}", i + 1), i, now)
          .run();
      bills.push_back(db.last_insert_rowid());
    }
    std::mt19937_64 rng(11);
    const char* units[] = {"m3", "m2", "m", "nr", "t", "kg"};
    std::int64_t heading = 0;
    for (int i = 0; i < kItems; ++i) {
      int bill = i * kBills / kItems;
      bool summary = i % kGroup == 0;
      std::string ref = summary ? fmt::format("{}.{}", bill + 1, i / kGroup) : fmt::format("{}.{}.{}", bill + 1, i / kGroup, i % kGroup);
      auto stmt = db.prepare(
          "INSERT INTO boq_items (uuid, project_id, bill_id, parent_id, ref, description, unit, qty_s, rate_s, remarks, "
          "sort, is_summary, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?13)");
      stmt->bind_all(kv::new_ulid(), project, bills[bill], summary ? std::optional<std::int64_t>() : heading, ref,
                     fmt::format("Excavation type {} in material {}, depth not exceeding {} m, disposal off site", i % 10,
                                 i / 7, i % 5),
                     summary ? "" : units[rng() % 6], summary ? 0 : std::int64_t(rng() % 100'000'000),
                     summary ? 0 : std::int64_t(rng() % 50'000'000), i % 50 == 1 ? "see www.example.com/drawings" : "",
                     (i % 2500) * 10, summary ? 1 : 0, now);
      (void)stmt->run();
      if (summary) heading = db.last_insert_rowid();
    }
  };
  return kv::bench::build_workspace(b, path, kv::bench::Project::None, fill);
}

// Ends a timed write with its memory given back in full: the allocator keeps
// small freed blocks apart and merges them only at the next large request,
// which would otherwise fall to whatever the next timed step is. Each timed
// write, the export and the raw one, ends with it, so each pays for
// releasing what it made and neither for the other.
void settle_heap() {
  void* volatile block = std::malloc(std::size_t(1) << 16);
  std::free(block);
}

// The cells of the export written straight through libxlsxwriter: one sheet
// per bill, the same strings, numbers and formulas with cached results.
// With `keys`, each item's key (its uuid) in the column after, as the export
// for editing writes it.
double raw_write(const kv::boq::BoqView& view, const fs::path& path,
                 const std::unordered_map<std::int32_t, std::string>* keys = nullptr) {
  auto start = Clock::now();
  lxw_workbook* wb = workbook_new(path.c_str());
  std::vector<std::vector<const kv::boq::ItemRow*>> by_bill(view.bills.size());
  std::unordered_map<std::int32_t, std::size_t> index;
  for (std::size_t i = 0; i < view.bills.size(); ++i) index[view.bills[i].id] = i;
  for (const auto& item : view.items) by_bill[index[item.bill_id]].push_back(&item);
  for (std::size_t b = 0; b < view.bills.size(); ++b) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, fmt::format("Bill {}", view.bills[b].no).c_str());
    lxw_row_t row = 2;
    for (const auto* item : by_bill[b]) {
      worksheet_write_string(ws, row, 0, item->reference.c_str(), nullptr);
      worksheet_write_string(ws, row, 1, item->description.c_str(), nullptr);
      worksheet_write_string(ws, row, 2, item->unit.c_str(), nullptr);
      worksheet_write_number(ws, row, 3, kv::Decimal::from_s(item->qty_s).to_double(), nullptr);
      worksheet_write_number(ws, row, 4, kv::Decimal::from_s(item->rate_s).to_double(), nullptr);
      std::string f = fmt::format("ROUND(D{0}*E{0},2)", row + 1);
      worksheet_write_formula_num(ws, row, 5, f.c_str(), nullptr, item->amount.to_double());
      if (!item->remarks.empty()) worksheet_write_string(ws, row, 6, item->remarks.c_str(), nullptr);
      worksheet_write_number(ws, row, 7, item->parent_id ? 1 : 0, nullptr);
      if (keys) worksheet_write_string(ws, row, 8, keys->at(item->id).c_str(), nullptr);
      ++row;
    }
  }
  workbook_close(wb);
  settle_heap();
  return ms_since(start);
}

// How the raw insert writes the preview's rows.
struct RawWay {
  bool trigger = false;   // the full-text trigger kept per row, else one index insert after the rows
  bool batched = false;   // many rows a statement (as BatchedInsert), else one prepared statement a row
  bool edit_log = false;  // with the undo history's row of each item, made in one INSERT ... SELECT
};

// The preview's rows inserted straight through sqlite3 into a new project of
// their own (bills made first, untimed), in one transaction, over a connection
// set up as the workspace's own are. Without the
// trigger, the rows then go into the full-text index in one statement and the
// trigger is put back, all in the same transaction. With the edit log, each
// new item's row of the undo history (its state as JSON made by SQLite, as the
// import stores it) and the batch's row go in too.
double raw_insert(const fs::path& db_path, const kv::boq::ImportPreview& preview, const std::string& code, RawWay way) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  sqlite3_busy_timeout(db, 5000);
  auto exec = [&](const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::fprintf(stderr, "raw insert: %s\n", error ? error : "?");
      std::exit(1);
    }
  };
  // The settings of the workspace's own connections (repo/pool.cpp): the same
  // checks, cache and syncing, and the log checkpointed apart from the writer.
  for (const char* pragma :
       {"PRAGMA synchronous = NORMAL", "PRAGMA foreign_keys = ON", "PRAGMA temp_store = MEMORY",
        "PRAGMA cache_size = -131072", "PRAGMA mmap_size = 268435456", "PRAGMA wal_autocheckpoint = 0"}) {
    exec(pragma);
  }
  const std::string now = kv::now_rfc3339();
  exec(fmt::format("INSERT INTO projects (uuid, eps_node_id, code, name, created_at, updated_at) SELECT '{}', id, "
                   "'{}', 'Raw', '{}', '{}' FROM eps_nodes WHERE parent_id IS NULL",
                   kv::new_ulid(), code, now, now));
  const std::int64_t project = sqlite3_last_insert_rowid(db);
  std::unordered_map<std::string, std::int64_t> bills;
  for (const auto& row : preview.rows) {
    std::string no = row.bill_no.value_or("");
    if (bills.contains(no)) continue;
    exec(fmt::format("INSERT INTO bills (uuid, project_id, no, name, sort, created_at, updated_at) "
                     "VALUES ('{}', {}, '{}', 'Bill', {}, '{}', '{}')",
                     kv::new_ulid(), project, no, bills.size(), now, now));
    bills.emplace(no, sqlite3_last_insert_rowid(db));
  }
  std::string trigger;
  {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE name = 'boq_items_fts_ai'", -1, &s, nullptr);
    if (sqlite3_step(s) == SQLITE_ROW) trigger = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
  }
  std::vector<std::int64_t> qty, rate;
  for (const auto& row : preview.rows) {
    qty.push_back(*kv::store_s(kv::parse_decimal_or_zero(row.qty)));
    rate.push_back(*kv::store_s(kv::parse_decimal_or_zero(row.rate)));
  }
  auto start = Clock::now();
  exec("BEGIN IMMEDIATE");
  if (!way.trigger) exec("DROP TRIGGER boq_items_fts_ai");
  // The ids the rows take, given here so that a batch of rows knows its headings.
  std::int64_t first = 0;
  {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT coalesce(max(id), 0) + 1 FROM boq_items", -1, &s, nullptr);
    sqlite3_step(s);
    first = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
  }
  constexpr int kColumns = 15;
  const std::size_t per = way.batched ? kv::BatchedInsert::kValuesPerStatement / kColumns : 1;
  auto statement = [&](std::size_t rows) {
    std::string sql =
        "INSERT INTO boq_items (id, uuid, project_id, bill_id, parent_id, ref, description, unit, qty_s, rate_s, "
        "remarks, sort, is_summary, created_at, updated_at) VALUES ";
    for (std::size_t r = 0; r < rows; ++r) sql += r ? ", (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)" : "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    return stmt;
  };
  sqlite3_stmt* full = statement(per);
  std::unordered_map<std::int64_t, std::int64_t> heading, sort;
  std::vector<std::string> uuids(per);
  const std::size_t n = preview.rows.size();
  for (std::size_t at = 0; at < n; at += per) {
    const std::size_t rows = std::min(per, n - at);
    sqlite3_stmt* insert = rows == per ? full : statement(rows);
    int p = 0;
    for (std::size_t k = 0; k < rows; ++k) {
      const std::size_t i = at + k;
      const auto& row = preview.rows[i];
      const std::int64_t id = first + std::int64_t(i);
      std::int64_t bill = bills[row.bill_no.value_or("")];
      uuids[k] = kv::new_ulid();
      sqlite3_bind_int64(insert, ++p, id);
      sqlite3_bind_text(insert, ++p, uuids[k].c_str(), int(uuids[k].size()), SQLITE_STATIC);
      sqlite3_bind_int64(insert, ++p, project);
      sqlite3_bind_int64(insert, ++p, bill);
      if (row.is_sub_item && heading.contains(bill)) sqlite3_bind_int64(insert, ++p, heading[bill]);
      else sqlite3_bind_null(insert, ++p);
      sqlite3_bind_text(insert, ++p, row.reference.c_str(), int(row.reference.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, ++p, row.description.c_str(), int(row.description.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, ++p, row.unit.c_str(), int(row.unit.size()), SQLITE_STATIC);
      sqlite3_bind_int64(insert, ++p, qty[i]);
      sqlite3_bind_int64(insert, ++p, rate[i]);
      sqlite3_bind_text(insert, ++p, row.remarks.c_str(), int(row.remarks.size()), SQLITE_STATIC);
      sqlite3_bind_int64(insert, ++p, sort[bill]);
      sort[bill] += 10;
      sqlite3_bind_int(insert, ++p, row.is_summary ? 1 : 0);
      sqlite3_bind_text(insert, ++p, now.c_str(), int(now.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, ++p, now.c_str(), int(now.size()), SQLITE_STATIC);
      if (row.is_summary) heading[bill] = id;
    }
    if (sqlite3_step(insert) != SQLITE_DONE) {
      std::fprintf(stderr, "raw insert: %s\n", sqlite3_errmsg(db));
      std::exit(1);
    }
    sqlite3_reset(insert);
    if (insert != full) sqlite3_finalize(insert);
  }
  sqlite3_finalize(full);
  const std::int64_t last = first + std::int64_t(n) - 1;
  if (!way.trigger) {
    exec(fmt::format("INSERT INTO boq_items_fts (rowid, description, ref, remarks) "
                     "SELECT id, description, ref, remarks FROM boq_items WHERE id BETWEEN {} AND {} ORDER BY id",
                     first, last));
    exec(trigger);
  }
  if (way.edit_log) {
    const std::string batch = kv::new_ulid();
    // The import's own images are json_object's output: their json_valid checks are left out, as it leaves them.
    exec("PRAGMA ignore_check_constraints = ON");
    exec(fmt::format(
        "INSERT INTO edit_log (project_id, user_id, batch_id, \"table\", row_id, before, after, at, label) "
        "SELECT {0}, 1, '{1}', 'boq_items', i.id, NULL, json_object('activity_code', i.activity_code, 'basis', "
        "i.basis, 'bill_id', i.bill_id, 'budget_c', i.budget_c, 'deleted_at', i.deleted_at, 'description', "
        "i.description, 'fee_pct_s', i.fee_pct_s, 'is_summary', i.is_summary, 'parent_id', i.parent_id, 'qty_s', "
        "i.qty_s, 'rate_s', i.rate_s, 'ref', i.ref, 'remarks', i.remarks, 'resource_id', i.resource_id, 'section', "
        "i.section, 'sort', i.sort, 'unit', i.unit), '{2}', 'paste_rows' FROM boq_items i "
        "WHERE i.id BETWEEN {3} AND {4} ORDER BY i.id",
        project, batch, now, first, last));
    exec("PRAGMA ignore_check_constraints = OFF");
    exec(fmt::format("INSERT INTO edit_batches (batch_id, project_id, user_id) VALUES ('{}', {}, 1)", batch, project));
  }
  exec("COMMIT");
  double ms = ms_since(start);
  sqlite3_close_v2(db);
  return ms;
}


// The first of these on PATH: a spreadsheet application that converts a
// workbook headless. None is needed to build or test; `scripts/install-deps
// --bench` installs one.
std::optional<std::string> spreadsheet_application() {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  for (std::string_view name : {"soffice", "libreoffice"}) {
    std::string_view rest = path;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const fs::path candidate = fs::path(std::string(rest.substr(0, colon))) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  return std::nullopt;
}

// The application converting the workbook headless (`filter`: the target
// format, with its options), with a profile of its own under `folder`;
// milliseconds, or a negative figure when it failed.
double spreadsheet_conversion(const std::string& program, const std::string& filter, const fs::path& workbook,
                              const fs::path& folder) {
  const fs::path out = folder / "converted";
  std::error_code ec;
  fs::remove_all(out, ec);
  fs::create_directories(out);
  const std::string profile = "-env:UserInstallation=file://" + (folder / "spreadsheet-profile").string();
  std::vector<std::string> args = {program, "--headless", "--norestore", profile, "--convert-to", filter,
                                   "--outdir", out.string(), workbook.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "conversion status %d\n", status);
    return -1;
  }
  const double ms = ms_since(start);
  bool written = false;
  for (const auto& entry : fs::directory_iterator(out, ec)) written = written || entry.file_size(ec) > 0;
  if (!written) std::fprintf(stderr, "conversion wrote nothing\n");
  return written ? ms : -1;
}

// The full-text index merged into one segment, untimed, so that the insert
// timed next starts from the same index as the one it is paired with: the
// index merges its segments now and then as rows go in, and that cost falls
// on whichever insert comes when it does (about 100 or 250 ms for 50,000 rows).
void settle_index(const fs::path& db_path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  sqlite3_busy_timeout(db, 5000);
  char* error = nullptr;
  if (sqlite3_exec(db, "INSERT INTO boq_items_fts (boq_items_fts) VALUES ('optimize')", nullptr, nullptr, &error) !=
      SQLITE_OK) {
    std::fprintf(stderr, "settling the index: %s\n", error ? error : "?");
    std::exit(1);
  }
  sqlite3_close_v2(db);
}

}  // namespace

int main(int argc, char** argv) {
  // `bench_workbook_bench import`: only the import, without the exports and the update import.
  const bool import_only = argc > 1 && std::string_view(argv[1]) == "import";
  const auto [folder, path] = kv::bench::bench_files("korvata-workbook-bench");
  Bench b;
  std::printf("build 50,000 items: %.0f ms\n", kv::bench::timed_build([&] { return build(b, path); }));
  const fs::path plain = folder / "boq.xlsx", editing = folder / "boq-editing.xlsx", raw = folder / "raw.xlsx";

  kv::boq::BoqView view;
  {
    auto conn = kv::workspace_connection(b.state);
    view = *kv::boq::load_boq_view(**conn, 1, 1);
  }
  std::unordered_map<std::int32_t, std::string> keys;
  {
    auto conn = kv::workspace_connection(b.state);
    auto stmt = (*conn)->prepare("SELECT id, uuid FROM boq_items");
    while (*stmt->step()) keys.emplace(stmt->column_int32(0), stmt->column_text(1));
  }
  // Each export kind is followed by a raw write (for the export for editing,
  // one with the item keys too); its ratio is taken per pair.
  std::vector<double> t_cmd, t_cmd_edit, t_lib, t_raw, t_raw_keys, r_cmd, r_cmd_edit, r_lib;
  auto paired = [&](std::vector<double>& times, std::vector<double>& ratios, auto&& run, bool with_keys = false) {
    const auto start = Clock::now();
    run();
    settle_heap();
    times.push_back(ms_since(start));
    if (with_keys) t_raw_keys.push_back(raw_write(view, raw, &keys));
    else t_raw.push_back(raw_write(view, raw));
    ratios.push_back(times.back() / (with_keys ? t_raw_keys : t_raw).back());
  };
  for (int run = 0; run < (import_only ? 1 : kExportRuns); ++run) {
    paired(t_cmd, r_cmd, [&] {
      b.must("export_boq_excel", {{"projectId", 1}, {"path", plain.string()}, {"forEditing", false}});
    });
    paired(t_cmd_edit, r_cmd_edit, [&] {
      b.must("export_boq_excel", {{"projectId", 1}, {"path", editing.string()}, {"forEditing", true}});
    }, true);
    paired(t_lib, r_lib, [&] {
      if (!kv::export_boq_workbook(view, "BENCH — Bench tower", folder / "lib.xlsx")) std::exit(1);
    });
  }
  auto size = [](const fs::path& p) { return double(fs::file_size(p)) / (1 << 20); };
  std::printf("export_boq_excel (command, plain):      %7.0f ms  (%.1f MiB)  %.2fx raw\n", median(t_cmd), size(plain),
              median(r_cmd));
  std::printf("export_boq_excel (command, for editing): %6.0f ms  (%.1f MiB)  %.2fx raw with the keys (%.0f ms)\n",
              median(t_cmd_edit), size(editing), median(r_cmd_edit), median(t_raw_keys));
  std::printf("export_boq_workbook (from a loaded view): %5.0f ms  %.2fx raw\n", median(t_lib), median(r_lib));
  std::printf("libxlsxwriter, same cells raw:           %6.0f ms  (%.1f MiB)  %d runs, each after one export\n",
              median(t_raw), size(raw), int(t_raw.size()));
  std::fflush(stdout);
  if (argc > 1 && std::string_view(argv[1]) == "export") {
    kv::bench::close_and_remove(b, folder);
    return 0;
  }

  const fs::path db_path = folder / "Bench.kvxdb";
  int projects = 0;  // the projects imported into so far, for their codes
  auto new_project = [&] {
    auto conn = kv::workspace_connection(b.state);
    return b.add_project(**conn, fmt::format("COPY{}", ++projects));
  };
  const auto rows = kv::import::read_boq_workbook(plain);
  if (!rows) return 1;
  auto raw_ms = [&](RawWay way) { return raw_insert(db_path, *rows, fmt::format("RAW{}", ++projects), way); };

  // Through the dispatcher, as the shells call it.
  std::vector<double> t_open, t_preview, t_preview_cmd, t_updates, t_import, t_raw_trigger;
  for (int run = 0; run < kRuns; ++run) {
    auto start = Clock::now();
    auto wb = kv::import::open_workbook(plain);
    t_open.push_back(ms_since(start));
    if (!wb) return 1;
    start = Clock::now();
    auto preview = kv::import::read_boq_workbook(plain);
    t_preview.push_back(ms_since(start));
    if (!preview || preview->rows.size() != std::size_t(kItems)) {
      std::fprintf(stderr, "preview: %zu rows\n", preview ? preview->rows.size() : 0);
      return 1;
    }
    Json p = b.shell_timed("preview_boq_import", {{"path", plain.string()}}, t_preview_cmd);
    if (!import_only) {
      start = Clock::now();
      Json u = b.must("import_boq_updates", {{"projectId", 1}, {"version", b.version(1)}, {"path", editing.string()}});
      t_updates.push_back(ms_since(start));
      if (u["changedCells"] != 0 || u["unknownKeys"] != 0) {
        std::fprintf(stderr, "update import changed %s\n", u["changedCells"].dump().c_str());
        return 1;
      }
      t_raw_trigger.push_back(raw_ms(RawWay{.trigger = true}));
    }
    // Each run imports into an empty project of its own, so every run does the same work.
    const std::int32_t target = new_project();
    Json v = b.shell_timed("import_boq_preview", {{"projectId", target}, {"version", b.version(target)}, {"preview", p}},
                           t_import);
    if (v["items"].size() != std::size_t(kItems)) return 1;
  }
  std::printf("open_workbook (read every cell):         %6.0f ms\n", median(t_open));
  std::printf("read_boq_workbook (the reader):          %6.0f ms\n", median(t_preview));
  std::printf("preview_boq_import (command, as text):   %6.0f ms\n", median(t_preview_cmd));
  if (!import_only) {
    std::printf("import_boq_updates (unedited, 0 edits):  %6.0f ms\n", median(t_updates));
    std::printf("raw sqlite3 insert, full-text trigger:   %6.0f ms\n", median(t_raw_trigger));
  }
  std::printf("import_boq_preview (command, as text):   %6.0f ms\n", median(t_import));
  std::fflush(stdout);

  // The import as the page makes it, through the loopback. Each call is
  // paired with its floor measured beside it (the reader before the preview;
  // the raw inserts on either side of the apply, in turn), so that both meet
  // the same machine and a workspace of the same size, the apply and the
  // raw inserts with the undo history each into a full-text index settled
  // first; the ratios are taken per pair.
  std::vector<double> t_reader, t_page_preview, r_preview, t_build, t_text;
  std::vector<double> t_raw_rows, t_raw_batched, t_raw_logged, t_page_apply, r_apply, r_apply_rows;
  std::vector<double> t_parse, t_decode, t_by_text, t_bare, r_apply_floors;
  {
    // The library alone moving the same bytes: a bare cpp-httplib server
    // that takes the apply's body into its request and answers the view's
    // text, held ready, through a provider as ours does.
    httplib::Server bare;
    std::string bare_reply;
    bare.Post("/bare", [&](const httplib::Request& req, httplib::Response& res) {
      if (req.body.empty()) res.status = 400;
      res.set_content_provider(bare_reply.size(), "application/json; charset=utf-8",
                               [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 return sink.write(bare_reply.data() + offset, length);
                               });
    });
    const int bare_port = bare.bind_to_any_port("127.0.0.1");
    std::thread bare_serving([&] { bare.listen_after_bind(); });
    httplib::Client bare_client("127.0.0.1", bare_port);
    bare_client.set_read_timeout(300, 0);
    bare_client.set_write_timeout(300, 0);
    kv::CommandRunner runner{*b.dispatcher};
    kv::EventHub events;
    kv::LoopbackServer server{runner, events, "bench-token"};
    const int port = server.bind(0);
    if (port <= 0) return 1;
    std::thread serving([&] { server.serve(); });
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(300, 0);
    client.set_write_timeout(300, 0);
    const httplib::Headers token{{"X-Korvata-Token", "bench-token"}};
    auto post = [&](const std::string& name, const std::string& body, std::vector<double>& into) {
      const auto start = Clock::now();
      auto res = client.Post(("/ipc/" + name).c_str(), token, body, "application/json");
      into.push_back(ms_since(start));
      if (!res || res->status != 200) {
        std::fprintf(stderr, "%s failed: %s\n", name.c_str(), res ? res->body.substr(0, 400).c_str() : "no answer");
        std::exit(1);
      }
      return std::move(res->body);
    };
    const kv::CommandSpec* apply_spec = b.dispatcher->find("import_boq_preview");
    for (int run = 0; run < kLoopbackRuns; ++run) {
      auto start = Clock::now();
      auto preview = kv::import::read_boq_workbook(plain);
      t_reader.push_back(ms_since(start));
      std::string preview_text = post("preview_boq_import", kv::wire_text(Json{{"path", plain.string()}}), t_page_preview);
      r_preview.push_back(t_page_preview.back() / t_reader.back());
      start = Clock::now();
      Json reply = kv::boq::import_preview_reply(*preview);
      t_build.push_back(ms_since(start));
      start = Clock::now();
      std::string reply_text = kv::wire_text(reply);
      t_text.push_back(ms_since(start));
      if (preview_text != reply_text) {
        std::fprintf(stderr, "the preview's reply differs from its JSON\n");
        return 1;
      }

      // The floor's rows and the apply's each go into the newest project, so
      // that both are written at the end of the indexes that lead with the
      // project (in the middle, each insert splits more pages): the floors
      // run before the apply's project is made, or after its rows are in.
      auto floors = [&] {
        t_raw_rows.push_back(raw_ms(RawWay{}));
        t_raw_batched.push_back(raw_ms(RawWay{.batched = true}));
        settle_index(db_path);
        t_raw_logged.push_back(raw_ms(RawWay{.batched = true, .edit_log = true}));
      };
      if (run % 2 == 0) floors();
      const std::int32_t target = new_project();
      std::string body = fmt::format(R"({{"projectId":{},"version":{},"preview":)", target, b.version(target));
      body += preview_text;
      body += '}';
      start = Clock::now();
      kv::ParsedArgs parsed = kv::parse_args_json(body, 1, apply_spec);
      t_parse.push_back(ms_since(start));
      start = Clock::now();
      kv::boq::ImportPreview decoded = kv::decode_record<kv::boq::ImportPreview>(parsed.value["preview"]).value();
      t_decode.push_back(ms_since(start));
      if (decoded.rows.size() != std::size_t(kItems)) return 1;
      start = Clock::now();
      auto by_text = kv::read_args_by_text(body, *apply_spec);
      t_by_text.push_back(ms_since(start));
      if (!by_text || by_text->read.size() != 1 ||
          static_cast<kv::boq::PreviewArgument&>(*by_text->read[0].second).preview.rows != decoded.rows) {
        std::fprintf(stderr, "the preview read from its text differs from its tree\n");
        return 1;
      }
      settle_index(db_path);
      std::string view = post("import_boq_preview", body, t_page_apply);
      if (run % 2 == 1) floors();
      bare_reply = view;
      {
        const auto bare_start = Clock::now();
        auto res = bare_client.Post("/bare", body, "application/json");
        t_bare.push_back(ms_since(bare_start));
        if (!res || res->status != 200 || res->body.size() != view.size()) return 1;
      }
      r_apply_floors.push_back(t_page_apply.back() / (t_raw_logged.back() + t_bare.back()));
      if (Json::parse(view)["items"].size() != std::size_t(kItems)) return 1;
      const double rows_floor = std::min(t_raw_rows.back(), t_raw_batched.back());
      r_apply_rows.push_back(t_page_apply.back() / rows_floor);
      r_apply.push_back(t_page_apply.back() / t_raw_logged.back());
    }
    server.stop();
    serving.join();
    bare.stop();
    bare_serving.join();
  }
  const double page_preview = median(t_page_preview), page_apply = median(t_page_apply);
  std::printf("through the loopback, as the page (each beside its floor in the same run):\n");
  std::printf("  the reader alone (read_boq_workbook):  %6.0f ms  (floor of the preview)\n", median(t_reader));
  std::printf("  POST preview_boq_import:               %6.0f ms  %.2fx the reader (goal <= 1.2x)\n", page_preview,
              median(r_preview));
  std::printf("    preview reply built / as text:       %6.0f / %.0f ms\n", median(t_build), median(t_text));
  std::printf("  raw inserts, a statement a row:        %6.0f ms\n", median(t_raw_rows));
  std::printf("  raw inserts, batched:                  %6.0f ms\n", median(t_raw_batched));
  std::printf("  raw inserts, batched, with edit log:   %6.0f ms  (floor of the apply: the same rows)\n",
              median(t_raw_logged));
  std::printf("  POST import_boq_preview:               %6.0f ms  %.2fx the same rows raw (goal <= 1.2x), "
              "%.2fx the items alone\n",
              page_apply, median(r_apply), median(r_apply_rows));
  std::printf("    argument read from its text:         %6.0f ms  (as a tree, then decoded: %.0f + %.0f ms)\n",
              median(t_by_text), median(t_parse), median(t_decode));
  std::printf("  the same bytes up and back, bare cpp-httplib: %.0f ms  (the apply %.2fx the rows raw plus these)\n",
              median(t_bare), median(r_apply_floors));
  std::printf("  preview + apply:                       %6.0f ms\n", page_preview + page_apply);
  // The same file converted headless by a spreadsheet application, where
  // one is installed: to text, every sheet (the lightest conversion that
  // reads the whole workbook), and to a workbook again; once untimed first
  // (it makes its profile).
  if (auto program = spreadsheet_application(); program && !kv::bench::smoke()) {
    const std::pair<const char*, std::string> kinds[] = {
        {"to text, every sheet", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"},
        {"to a workbook again", "xlsx"}};
    bool converted = spreadsheet_conversion(*program, kinds[0].second, plain, folder) >= 0;
    for (const auto& [label, filter] : kinds) {
      std::vector<double> t_convert;
      for (int run = 0; converted && run < kRuns; ++run) {
        const double ms = spreadsheet_conversion(*program, filter, plain, folder);
        converted = ms >= 0;
        t_convert.push_back(ms);
      }
      if (!converted) {
        std::printf("  a spreadsheet application converting the same file headless: it failed (%s)\n",
                    program->c_str());
        break;
      }
      std::printf("  a spreadsheet application converting the same file headless, %s: %.0f ms  "
                  "(preview + apply %.1fx faster; goal >= 3x)\n",
                  label, median(t_convert), median(t_convert) / (page_preview + page_apply));
    }
  } else if (!kv::bench::smoke()) {
    std::printf("  a spreadsheet application converting the same file headless: not measured, none installed "
                "(scripts/install-deps --bench)\n");
  }
  // The old binary workbook, read through the reader child beside the same
  // read in this process (its floor: what the import read before the child),
  // interleaved: the export converted to xls by the spreadsheet application
  // where one is installed, or else the file KORVATA_BENCH_XLS names.
  fs::path xls;
  if (const char* given = std::getenv("KORVATA_BENCH_XLS"); given && *given) {
    xls = given;
  } else if (auto program = spreadsheet_application(); program && !kv::bench::smoke()) {
    if (spreadsheet_conversion(*program, "xls", plain, folder) >= 0) xls = folder / "converted" / "boq.xls";
  }
  if (!xls.empty()) {
    std::vector<double> t_child, t_here, t_xls_preview;
    std::uint64_t cells = 0;
    for (int run = 0; run < kRuns; ++run) {
      auto start = Clock::now();
      auto read = kv::import::open_workbook(xls);
      t_child.push_back(ms_since(start));
      start = Clock::now();
      auto here = kv::import::read_xls(xls);
      t_here.push_back(ms_since(start));
      if (!read || !here) {
        std::fprintf(stderr, "xls: %s\n", read ? here.error().text.c_str() : read.error().c_str());
        return 1;
      }
      cells = 0;
      for (const auto& sheet : read->sheets) {
        for (const auto& row : sheet.cells.stored_rows) cells += row.cells.size();
      }
      b.shell_timed("preview_boq_import", {{"path", xls.string()}}, t_xls_preview);
    }
    std::printf("the export as xls (%.1f MiB, %llu cells):\n", double(fs::file_size(xls)) / (1 << 20),
                static_cast<unsigned long long>(cells));
    std::printf("  open_workbook, through the reader child: %6.0f ms  %.2fx read_xls in this process (%.0f ms)\n",
                median(t_child), median(t_child) / median(t_here), median(t_here));
    std::printf("  preview_boq_import (command, as text):   %6.0f ms\n", median(t_xls_preview));
  } else if (!kv::bench::smoke()) {
    std::printf("the export as xls: not measured, no spreadsheet application installed and no KORVATA_BENCH_XLS\n");
  }
  std::error_code ec;
  b.state.clear_session();
  fs::remove_all(folder, ec);
  return 0;
}
