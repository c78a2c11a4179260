// Twenty subcontracts of 200 lines linked to BOQ items, 24 certificates each
// with a quantity row per line: list_subcontracts, get_subcontract,
// get_sc_cert and push_subcontracts_to_ipc through the dispatcher, beside a
// raw sqlite3 read of the quantity rows each of them stands on. Prints median
// milliseconds.
#include "repo/project_version.hpp"

#include "bench_support.hpp"

namespace {

// At full size, 20 subcontracts of 200 lines with 24 certificates make 96,000 quantity rows on
// 4,000 items.
const int kSubcontracts = kv::bench::sized(20, 3);
const int kLines = kv::bench::sized(200, 20);
const int kCerts = kv::bench::sized(24, 3);
const int kRuns = kv::bench::runs(7);

// Prints the statement and ends the program on failure, so callers need no check. The SQL is
// mostly formatted with its values, so its text seldom repeats and is prepared uncached.
void run(kv::Connection& db, const std::string& sql) {
  if (auto done = db.prepare_uncached(sql)->run(); !done) {
    std::fprintf(stderr, "%s\n", sql.c_str());
    std::exit(1);
  }
}

// The ids that main passes to the timed commands.
struct Built {
  std::int32_t project = 0;
  std::int32_t subcontract = 0;  // the first one
  std::int32_t cert = 0;         // its latest certificate
};

// Creates the workspace and fills it in a single transaction. Any failure to create or commit
// exits the program, so the returned ids belong to stored rows.
Built build(kv::AppState& state, const fs::path& path) {
  state.config_dir = path.parent_path() / "config";
  if (auto made = kv::create_workspace_file(state, path.string(), "Bench", "SA", "SAR"); !made) {
    std::fprintf(stderr, "create failed: %s\n", made.error().message.c_str());
    std::exit(1);
  }
  auto conn = kv::workspace_connection(state);
  kv::Connection& db = **conn;
  Built b;
  auto tx = kv::Transaction::begin(db);
  run(db, "INSERT INTO users (id, uuid, name, username, password_hash, created_at, updated_at) "
          "VALUES (1, 'u1', 'Admin', 'admin', 'x', 'now', 'now')");
  run(db, "INSERT INTO user_roles (user_id, role_id) SELECT 1, id FROM roles WHERE key = 'admin'");
  // Takes the EPS node without a parent from the new workspace instead of assuming its id.
  run(db, "INSERT INTO projects (uuid, eps_node_id, code, name, created_at, updated_at) "
          "SELECT 'p1', id, 'BENCH', 'Bench tower', 'now', 'now' FROM eps_nodes WHERE parent_id IS NULL");
  // Must be read directly after the project insert, because the next insert changes the last row
  // id. The same holds for the bill and the subcontractor below.
  b.project = std::int32_t(db.last_insert_rowid());
  run(db, fmt::format("INSERT INTO contracts (project_id) VALUES ({})", b.project));
  run(db, fmt::format("INSERT INTO project_settings (project_id) VALUES ({})", b.project));
  run(db, fmt::format("INSERT INTO bills (uuid, project_id, no, name, sort, created_at, updated_at) "
                      "VALUES ('b1', {}, '1', 'Bill 1', 0, 'now', 'now')", b.project));
  auto bill = std::int32_t(db.last_insert_rowid());
  run(db, "INSERT INTO subcontractors (uuid, name, created_at, updated_at) VALUES ('s1', 'Steel Co', 'now', 'now')");
  auto pool = std::int32_t(db.last_insert_rowid());
  // The five statements from here on are prepared once and reused in the loops, where the quantity
  // insert alone runs 96,000 times at full size.
  auto item = db.prepare_uncached(
      "INSERT INTO boq_items (uuid, project_id, bill_id, ref, description, qty_s, rate_s, sort, created_at, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, 'Item', 10000000, 125000, ?5, 'now', 'now')");
  auto line = db.prepare_uncached(
      "INSERT INTO subcontract_lines (uuid, subcontract_id, boq_item_id, description, unit, qty_s, rate_s, sort) "
      "VALUES (?1, ?2, ?3, 'Line', 'm', 10000000, 115000, ?4)");
  auto cert = db.prepare_uncached(
      "INSERT INTO sc_certificates (uuid, subcontract_id, no, cutoff, status, mos_c, ded_c, certified_date, "
      "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 10000, 500, ?4, 'now', 'now')");
  auto qty = db.prepare_uncached(
      "INSERT INTO sc_certificate_quantities (cert_id, line_id, qty_cum_s) VALUES (?1, ?2, ?3)");
  auto pay = db.prepare_uncached(
      "INSERT INTO sc_payments (uuid, subcontract_id, type, date, amount_c, cert_id, created_at) "
      "VALUES (?1, ?2, 'interim', ?3, ?4, ?5, 'now')");
  for (int s = 0; s < kSubcontracts; ++s) {
    run(db, fmt::format("INSERT INTO subcontracts (uuid, project_id, subcontractor_id, ref, package, pay_days, "
                        "created_at, updated_at) VALUES ('{}', {}, {}, 'SC-{:03}', 'Package', 30, 'now', 'now')",
                        kv::new_ulid(), b.project, pool, s + 1));
    auto sc = std::int32_t(db.last_insert_rowid());
    // Only the first subcontract is kept; the detail command reads that one.
    if (s == 0) b.subcontract = sc;
    std::vector<std::int32_t> lines;
    for (int l = 0; l < kLines; ++l) {
      // Each statement is reset before use rather than after. On the first pass this does nothing,
      // since SQLite accepts a reset on a statement that has not been stepped.
      item->reset();
      (void)item->bind_all(kv::new_ulid(), b.project, bill, fmt::format("{}.{}", s + 1, l + 1), s * kLines + l).run();
      // The order of these steps matters: the line binds the last row id as its BOQ item, so the
      // item insert must come directly before it. The id read after the line insert is then that
      // of the line.
      line->reset();
      (void)line->bind_all(kv::new_ulid(), sc, std::int32_t(db.last_insert_rowid()), l + 1).run();
      lines.push_back(std::int32_t(db.last_insert_rowid()));
    }
    for (int c = 1; c <= kCerts; ++c) {
      // One certificate a month on the 28th: c = 1 gives 2024-01-28, c = 13 gives 2025-01-28 and c
      // = 24 gives 2025-12-28. The date also serves as certified date and payment date.
      std::string cutoff = fmt::format("{}-{:02}-28", 2024 + (c - 1) / 12, 1 + (c - 1) % 12);
      cert->reset();
      (void)cert->bind_all(kv::new_ulid(), sc, c, cutoff, c == kCerts ? "draft" : "certified").run();
      auto id = std::int32_t(db.last_insert_rowid());
      // Overwritten for each certificate of the first subcontract, so it ends up holding the last
      // one, the draft.
      if (s == 0) b.cert = id;
      // Here l is a row id and not a position, so c * 37500 + l differs from line to line. Each
      // certificate adds 37,500 to every line; with c = 24 the base is 900,000, well under the
      // line quantity of 10,000,000.
      for (std::int32_t l : lines) {
        qty->reset();
        (void)qty->bind_all(id, l, std::int64_t(c) * 37500 + l).run();
      }
      // Every certified certificate gets one payment and the draft gets none, which makes 23
      // payments for each subcontract at full size, with amounts from 100,001 to 100,023.
      if (c < kCerts) {
        pay->reset();
        (void)pay->bind_all(kv::new_ulid(), sc, cutoff, 100000 + c, id).run();
      }
    }
  }
  if (!tx || !tx->commit()) std::exit(1);
  // Set once the data is committed and before main sends its first command.
  state.set_session(kv::SessionSlot{1, false});
  return b;
}

// The quantity rows of the whole project (what the list and the push stand
// on), read with the lines' items and summed per item.
std::size_t raw_read(const fs::path& path, std::int32_t project) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT l.boq_item_id, q.qty_cum_s FROM sc_certificate_quantities q "
                     "JOIN sc_certificates c ON c.id = q.cert_id JOIN subcontract_lines l ON l.id = q.line_id "
                     "JOIN subcontracts s ON s.id = c.subcontract_id WHERE s.project_id = ?1 "
                     "AND c.deleted_at IS NULL AND l.deleted_at IS NULL",
                     -1, &stmt, nullptr);
  sqlite3_bind_int(stmt, 1, project);
  // One slot per item and one to spare. With item ids 1 to 4,000 and 4,001 slots the remainder is
  // the id itself, so each item has its own sum; for larger ids it still keeps the index within
  // the vector.
  std::vector<std::int64_t> sums(kSubcontracts * kLines + 1);
  std::size_t rows = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    sums[std::size_t(sqlite3_column_int(stmt, 0)) % sums.size()] += sqlite3_column_int64(stmt, 1);
    ++rows;
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

// Reads the project's current version for commands that take one, or 0 if it cannot be read.
std::int32_t project_version(kv::AppState& state, std::int32_t project) {
  auto conn = kv::workspace_connection(state);
  return kv::project_version(**conn, project).value_or(0);
}

}  // namespace

int main() {
  const fs::path dir = kv::bench::temp_folder("korvata-subcontract-bench");
  kv::AppState state;
  Built b = build(state, dir / "bench.kvxdb");
  kv::Dispatcher dispatcher(state, kv::command_table());
  // Runs once before the timing starts, and a refusal ends the program. Its cutoff of 2025-12-31
  // falls after the last certificate's cutoff of 2025-12-28.
  kv::Reply started = dispatcher.call("start_next_period", {{"projectId", b.project},
                                                            {"version", project_version(state, b.project)},
                                                            {"cutoff", "2025-12-31"}});
  if (started.status != kv::Reply::Status::Ok) {
    std::fprintf(stderr, "start_next_period: %s\n", started.value.dump().c_str());
    return 1;
  }
  std::vector<double> list, detail, cert, push, raw;
  std::size_t rows = 0;
  // The clock covers only the dispatcher call; the arguments are built before it starts and the
  // status is checked after it stops. A failed reply exits, so no error is timed as a result.
  auto timed = [&](std::vector<double>& into, const char* name, const Json& args) {
    auto start = Clock::now();
    kv::Reply r = dispatcher.call(name, args);
    into.push_back(ms_since(start));
    if (r.status != kv::Reply::Status::Ok) {
      std::fprintf(stderr, "%s: %s\n", name, r.value.dump().c_str());
      std::exit(1);
    }
  };
  for (int i = 0; i < kRuns; ++i) {
    timed(list, "list_subcontracts", {{"projectId", b.project}});
    timed(detail, "get_subcontract", {{"id", b.subcontract}});
    timed(cert, "get_sc_cert", {{"id", b.cert}});
    // The version is read again in every round, so the push does not go out with one from before
    // an earlier change. That read happens while the arguments are built and is not timed.
    timed(push, "push_subcontracts_to_ipc",
          {{"projectId", b.project}, {"version", project_version(state, b.project)}});
    auto start = Clock::now();
    // Each round reads the same file the commands have just used, through a connection of its own.
    rows = raw_read(dir / "bench.kvxdb", b.project);
    raw.push_back(ms_since(start));
  }
  std::printf("%d subcontracts x %d lines x %d certificates (median of %d runs, ms)\n", kSubcontracts, kLines, kCerts,
              kRuns);
  std::printf("  list_subcontracts                   %8.1f\n", median(list));
  std::printf("  get_subcontract                     %8.1f\n", median(detail));
  std::printf("  get_sc_cert                         %8.1f\n", median(cert));
  std::printf("  push_subcontracts_to_ipc (%d items) %8.1f\n", kSubcontracts * kLines, median(push));
  std::printf("  raw sqlite3 read of %zu quantity rows %6.1f\n", rows, median(raw));
  fs::remove_all(dir);
  return 0;
}
