// BOQ workbooks at size: a 50,000-item project (20 bills, headings with
// sub-items) exported through the dispatcher, beside libxlsxwriter writing the
// same cells raw (no formats, widths or frame); then the export read back: the
// workbook reader alone, the import preview, the update import of the
// unedited editing export, and the import of the preview into a new project
// beside raw sqlite3 inserts of the same rows (with the full-text trigger, and
// without it plus one index insert after); each run imports into a new empty
// project, timed as the shells call it (reply written as text). The exports
// run first, several times interleaved with the raw write (export, raw,
// export, raw, ...) so that the machine's noise falls on both alike; the rest
// runs three times. Prints median milliseconds and the export's ratio to the
// raw write. Last, the import as the page makes it, through the loopback
// server (POST /ipc/preview_boq_import, then the preview's text sent back to
// POST /ipc/import_boq_preview), split into the reader, the reply built and
// written as text, the argument read straight from its text (beside the same
// text read into a tree and decoded into rows), and what is left of the apply
// (its writes and reply), beside the reader and the raw inserts as the floor.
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
#include "import/workbook.hpp"
#include "repo/boq/view.hpp"

#include "bench_support.hpp"

namespace {

constexpr int kBills = 20;
const int kItems = kv::bench::sized(50'000, 400);
constexpr int kGroup = 10;  // one heading and nine sub-items
const int kRuns = kv::bench::runs(3);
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

// The cells of the export written straight through libxlsxwriter: one sheet
// per bill, the same strings, numbers and formulas with cached results.
double raw_write(const kv::boq::BoqView& view, const fs::path& path) {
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
      ++row;
    }
  }
  workbook_close(wb);
  return ms_since(start);
}

// The preview's rows inserted straight through sqlite3 into a new project of
// their own (bills made first, untimed), in one transaction with one prepared
// statement. Without the trigger, the rows then go into the full-text index
// in one statement and the trigger is put back, all in the same transaction.
double raw_insert(const fs::path& db_path, const kv::boq::ImportPreview& preview, const std::string& code,
                  bool with_trigger) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  sqlite3_busy_timeout(db, 5000);
  auto exec = [&](const std::string& sql) { sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); };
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
  if (!with_trigger) exec("DROP TRIGGER boq_items_fts_ai");
  std::int64_t first = 0;
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO boq_items (uuid, project_id, bill_id, parent_id, ref, description, unit, qty_s, "
                     "rate_s, remarks, sort, is_summary, created_at, updated_at) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?13)",
                     -1, &insert, nullptr);
  std::unordered_map<std::int64_t, std::int64_t> heading, sort;
  for (std::size_t i = 0; i < preview.rows.size(); ++i) {
    const auto& row = preview.rows[i];
    std::int64_t bill = bills[row.bill_no.value_or("")];
    std::string uuid = kv::new_ulid();
    sqlite3_reset(insert);
    sqlite3_bind_text(insert, 1, uuid.c_str(), int(uuid.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 2, project);
    sqlite3_bind_int64(insert, 3, bill);
    if (row.is_sub_item && heading.contains(bill)) sqlite3_bind_int64(insert, 4, heading[bill]);
    else sqlite3_bind_null(insert, 4);
    sqlite3_bind_text(insert, 5, row.reference.c_str(), int(row.reference.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 6, row.description.c_str(), int(row.description.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 7, row.unit.c_str(), int(row.unit.size()), SQLITE_STATIC);
    sqlite3_bind_int64(insert, 8, qty[i]);
    sqlite3_bind_int64(insert, 9, rate[i]);
    sqlite3_bind_text(insert, 10, row.remarks.c_str(), int(row.remarks.size()), SQLITE_STATIC);
    sqlite3_bind_int64(insert, 11, sort[bill]);
    sort[bill] += 10;
    sqlite3_bind_int(insert, 12, row.is_summary ? 1 : 0);
    sqlite3_bind_text(insert, 13, now.c_str(), int(now.size()), SQLITE_STATIC);
    sqlite3_step(insert);
    std::int64_t id = sqlite3_last_insert_rowid(db);
    if (!first) first = id;
    if (row.is_summary) heading[bill] = id;
  }
  sqlite3_finalize(insert);
  if (!with_trigger) {
    exec(fmt::format("INSERT INTO boq_items_fts (rowid, description, ref, remarks) "
                     "SELECT id, description, ref, remarks FROM boq_items WHERE id >= {}",
                     first));
    exec(trigger);
  }
  exec("COMMIT");
  double ms = ms_since(start);
  sqlite3_close_v2(db);
  return ms;
}

}  // namespace

int main() {
  const auto [folder, path] = kv::bench::bench_files("korvata-workbook-bench");
  Bench b;
  std::printf("build 50,000 items: %.0f ms\n", kv::bench::timed_build([&] { return build(b, path); }));
  const fs::path plain = folder / "boq.xlsx", editing = folder / "boq-editing.xlsx", raw = folder / "raw.xlsx";

  kv::boq::BoqView view;
  {
    auto conn = kv::workspace_connection(b.state);
    view = *kv::boq::load_boq_view(**conn, 1, 1);
  }
  // Each export kind is followed by a raw write; its ratio is taken per pair.
  std::vector<double> t_cmd, t_cmd_edit, t_lib, t_raw, r_cmd, r_cmd_edit, r_lib;
  auto paired = [&](std::vector<double>& times, std::vector<double>& ratios, auto&& run) {
    const auto start = Clock::now();
    run();
    times.push_back(ms_since(start));
    t_raw.push_back(raw_write(view, raw));
    ratios.push_back(times.back() / t_raw.back());
  };
  for (int run = 0; run < kExportRuns; ++run) {
    paired(t_cmd, r_cmd, [&] {
      b.must("export_boq_excel", {{"projectId", 1}, {"path", plain.string()}, {"forEditing", false}});
    });
    paired(t_cmd_edit, r_cmd_edit, [&] {
      b.must("export_boq_excel", {{"projectId", 1}, {"path", editing.string()}, {"forEditing", true}});
    });
    paired(t_lib, r_lib, [&] {
      if (!kv::export_boq_workbook(view, "BENCH — Bench tower", folder / "lib.xlsx")) std::exit(1);
    });
  }
  auto size = [](const fs::path& p) { return double(fs::file_size(p)) / (1 << 20); };
  std::printf("export_boq_excel (command, plain):      %7.0f ms  (%.1f MiB)  %.2fx raw\n", median(t_cmd), size(plain),
              median(r_cmd));
  std::printf("export_boq_excel (command, for editing): %6.0f ms  (%.1f MiB)  %.2fx raw\n", median(t_cmd_edit),
              size(editing), median(r_cmd_edit));
  std::printf("export_boq_workbook (from a loaded view): %5.0f ms  %.2fx raw\n", median(t_lib), median(r_lib));
  std::printf("libxlsxwriter, same cells raw:           %6.0f ms  (%.1f MiB)  %d runs, each after one export\n",
              median(t_raw), size(raw), int(t_raw.size()));
  std::fflush(stdout);

  std::vector<double> t_open, t_preview, t_preview_cmd, t_updates, t_import, t_raw_trigger, t_raw_bulk;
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
    start = Clock::now();
    Json p = b.must("preview_boq_import", {{"path", plain.string()}});
    t_preview_cmd.push_back(ms_since(start));

    start = Clock::now();
    Json u = b.must("import_boq_updates", {{"projectId", 1}, {"version", b.version(1)}, {"path", editing.string()}});
    t_updates.push_back(ms_since(start));
    if (u["changedCells"] != 0 || u["unknownKeys"] != 0) {
      std::fprintf(stderr, "update import changed %s\n", u["changedCells"].dump().c_str());
      return 1;
    }
    {  // each run imports into an empty project of its own, so every run does the same work
      std::int32_t target = 2;
      if (run > 0) {
        auto conn = kv::workspace_connection(b.state);
        target = b.add_project(**conn, fmt::format("COPY{}", run));
      }
      Json v = b.shell_timed("import_boq_preview", {{"projectId", target}, {"version", b.version(target)}, {"preview", p}},
                       t_import);
      if (v["items"].size() != std::size_t(kItems)) return 1;
    }
    t_raw_trigger.push_back(raw_insert(folder / "Bench.kvxdb", *preview, fmt::format("RAW{}", run), true));
    t_raw_bulk.push_back(raw_insert(folder / "Bench.kvxdb", *preview, fmt::format("BULK{}", run), false));
  }
  // The import through the loopback, as the page makes it.
  std::vector<double> t_build, t_text, t_page_preview, t_parse, t_decode, t_by_text, t_page_apply;
  {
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
    for (int run = 0; run < kRuns; ++run) {
      auto preview = kv::import::read_boq_workbook(plain);
      auto start = Clock::now();
      Json reply = kv::boq::import_preview_reply(*preview);
      t_build.push_back(ms_since(start));
      start = Clock::now();
      std::string reply_text = kv::wire_text(reply);
      t_text.push_back(ms_since(start));

      std::string preview_text = post("preview_boq_import", kv::wire_text(Json{{"path", plain.string()}}), t_page_preview);
      if (preview_text != reply_text) {
        std::fprintf(stderr, "the preview's reply differs from its JSON\n");
        return 1;
      }
      std::int32_t target;
      {
        auto conn = kv::workspace_connection(b.state);
        target = b.add_project(**conn, fmt::format("PAGE{}", run));
      }
      std::string body = fmt::format(R"({{"projectId":{},"version":{},"preview":)", target, b.version(target));
      body += preview_text;
      body += '}';
      start = Clock::now();
      kv::ParsedArgs parsed = kv::parse_args_json(body, 1, apply_spec);
      t_parse.push_back(ms_since(start));
      start = Clock::now();
      kv::boq::ImportPreview decoded = kv::boq::read_import_preview(parsed.value["preview"], "preview");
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
      std::string view = post("import_boq_preview", body, t_page_apply);
      if (Json::parse(view)["items"].size() != std::size_t(kItems)) return 1;
    }
    server.stop();
    serving.join();
  }

  std::printf("open_workbook (read every cell):         %6.0f ms\n", median(t_open));
  std::printf("read_boq_workbook (preview):             %6.0f ms\n", median(t_preview));
  std::printf("preview_boq_import (command, with JSON): %6.0f ms\n", median(t_preview_cmd));
  std::printf("import_boq_updates (unedited, 0 edits):  %6.0f ms\n", median(t_updates));
  std::printf("import_boq_preview (50,000 rows):        %6.0f ms\n", median(t_import));
  std::printf("raw sqlite3 insert, full-text trigger:   %6.0f ms\n", median(t_raw_trigger));
  std::printf("raw sqlite3 insert, one index insert:    %6.0f ms\n", median(t_raw_bulk));
  const double page_preview = median(t_page_preview), page_apply = median(t_page_apply);
  const double reader = median(t_preview), writes = std::min(median(t_raw_trigger), median(t_raw_bulk));
  std::printf("through the loopback, as the page:\n");
  std::printf("  POST preview_boq_import:               %6.0f ms\n", page_preview);
  std::printf("    reader (read_boq_workbook):          %6.0f ms\n", reader);
  std::printf("    preview reply built:                 %6.0f ms\n", median(t_build));
  std::printf("    preview reply written as text:       %6.0f ms\n", median(t_text));
  std::printf("  POST import_boq_preview (preview back):%6.0f ms\n", page_apply);
  std::printf("    argument read from its text:         %6.0f ms\n", median(t_by_text));
  std::printf("      (as a tree, then decoded: %.0f + %.0f ms)\n", median(t_parse), median(t_decode));
  std::printf("    rest (writes, bills, audit, reply):  %6.0f ms\n", page_apply - median(t_by_text));
  std::printf("  preview + apply:                       %6.0f ms, floor (reader + the faster raw insert) %.0f ms, "
              "%.2fx the floor\n",
              page_preview + page_apply, reader + writes, (page_preview + page_apply) / (reader + writes));
  std::error_code ec;
  b.state.clear_session();
  fs::remove_all(folder, ec);
  return 0;
}
