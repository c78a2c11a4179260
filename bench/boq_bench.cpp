// The BOQ engine on a large project: 50,000 items in 20 bills, three outline
// levels (one bill of 5,000 items). Times load_boq, a one-cell edit with its
// patch, undo, renumbering the 5,000-item bill and find and replace over all
// items, each through the dispatcher as the shell calls it, beside a raw
// sqlite3 read of the same rows and the least raw SQL work of the same logged
// bulk changes; the baseline commands beside a raw
// INSERT ... SELECT and load_boq; the first load_boq of a fresh process that
// opens the closed workspace, as the application does, beside a fresh
// process's raw read and its first writes of fresh memory; the first
// load_boq after the workspace is opened afresh in the same process; then the
// same project again with 1,000,000 more edit-log rows (of the caller and of
// another user); and one column set on every item in one call, a
// user-defined field beside a code column, with undo and redo. Prints median
// milliseconds.
//
//   bench_boq_bench                       (the whole bench)
//   bench_boq_bench global                (only a column set on every item: a user-defined
//                                          field beside a code column, with undo and redo)
//   bench_boq_bench replace               (only find and replace of every leaf and its undo, the same)
//   bench_boq_bench renumber              (only renumbering the 5,000-item bill beside its raw floor)
//   bench_boq_bench structure             (only the structure changes, directly and through the loopback)
//   bench_boq_bench --first-load FILE     (one fresh process's figures: what the bench runs)
//   bench_boq_bench --first-raw FILE
#include <sys/mman.h>

#include <cstring>
#include <functional>

#include <httplib.h>

#include "auth/password.hpp"
#include "bench_support.hpp"
#include "shell/command_runner.hpp"
#include "shell/event_hub.hpp"
#include "shell/loopback_server.hpp"

namespace {

constexpr int kBills = 20;
constexpr int kGroupSize = 50;          // 1 heading, 7 sub-headings, 6 items under each
const int kGroups = kv::bench::sized(1000, 10);       // 50,000 items
const int kBigBillGroups = kv::bench::sized(100, 2);  // bill 1 holds 5,000 items

struct Bench : kv::bench::Session {
  std::int32_t project = 0;
  std::vector<std::int32_t> bills;
  std::vector<std::int32_t> leaves;
  std::vector<std::int32_t> items;  // every item, in the order built

  kv::Reply call(std::string_view name, const Json& args) { return dispatcher->call(name, args); }

  std::int32_t version() {
    auto conn = kv::workspace_connection(state);
    auto stmt = (*conn)->prepare("SELECT version FROM projects WHERE id = ?1");
    stmt->bind(1, project);
    (void)stmt->single_row();
    return stmt->column_int32(0);
  }
};

// The loopback server in front of the bench's dispatcher, and a client
// calling it as the page does.
struct Loopback {
  kv::CommandRunner runner;
  kv::EventHub events;
  kv::LoopbackServer server;
  int port = 0;
  std::thread serving;
  std::optional<httplib::Client> client;

  explicit Loopback(Bench& b) : runner(*b.dispatcher), server(runner, events, "bench-token") {
    port = server.bind(0);
    if (port <= 0) {
      std::fprintf(stderr, "the loopback server did not bind\n");
      std::exit(1);
    }
    serving = std::thread([this] { server.serve(); });
    client.emplace("127.0.0.1", port);
    client->set_read_timeout(300, 0);
    client->set_write_timeout(300, 0);
  }
  ~Loopback() {
    server.stop();
    serving.join();
  }

  // The call's value, its time (the request's text made, sent, answered and
  // received) added to into, and the reply's size to bytes.
  Json post(std::string_view name, const Json& args, std::vector<double>& into, std::size_t* bytes = nullptr) {
    const httplib::Headers token{{"X-Korvata-Token", "bench-token"}};
    const auto start = Clock::now();
    auto res = client->Post(("/ipc/" + std::string(name)).c_str(), token, kv::wire_text(args), "application/json");
    into.push_back(ms_since(start));
    if (!res || res->status != 200) {
      std::fprintf(stderr, "%.*s failed: %s\n", int(name.size()), name.data(),
                   res ? res->body.substr(0, 400).c_str() : "no answer");
      std::exit(1);
    }
    if (bytes) *bytes = res->body.size();
    return Json::parse(res->body);
  }
};

bool build(Bench& b, const fs::path& path) {
  auto fill = [&](kv::Connection& db, const std::string& now) {
    db.prepare_uncached("INSERT INTO users (id, uuid, name, username, password_hash, created_at, updated_at) "
                        "VALUES (2, ?1, 'Other', 'other', 'x', ?2, ?2)")
        ->bind_all(kv::new_ulid(), now)
        .run();
    b.project = 1;
    for (std::int64_t bill : kv::bench::add_bills(db, kBills, now)) b.bills.push_back(std::int32_t(bill));
    std::mt19937_64 rng(7);
    const char* units[] = {"m3", "m2", "m", "nr", "t", "kg"};
    std::vector<int> next_sort(kBills, 0), next_top(kBills, 1);
    auto insert = [&](int bill, std::optional<std::int64_t> parent, const std::string& ref, const std::string& text,
                      bool summary, std::int64_t qty_s, std::int64_t rate_s) {
      auto stmt = db.prepare(
          "INSERT INTO boq_items (uuid, project_id, bill_id, parent_id, ref, description, unit, qty_s, rate_s, sort, "
          "is_summary, created_at, updated_at) VALUES (?1, 1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11)");
      stmt->bind_all(kv::new_ulid(), b.bills[bill], parent, ref, text, summary ? "" : units[rng() % 6], qty_s, rate_s,
                     next_sort[bill], summary ? 1 : 0, now);
      next_sort[bill] += 10;
      (void)stmt->run();
      b.items.push_back(std::int32_t(db.last_insert_rowid()));
      return db.last_insert_rowid();
    };
    for (int g = 0; g < kGroups; ++g) {
      int bill = g < kBigBillGroups ? 0 : 1 + (g - kBigBillGroups) % (kBills - 1);
      std::string top_ref = fmt::format("{}.{:03}", bill + 1, next_top[bill]++);
      auto top = insert(bill, std::nullopt, top_ref, fmt::format("Section {} of the works", g), true, 0, 0);
      for (int s = 1; s <= 7; ++s) {
        std::string sub_ref = fmt::format("{}.{:02}", top_ref, s);
        auto sub = insert(bill, top, sub_ref, fmt::format("Element {} of section {}", s, g), true, 0, 0);
        for (int k = 1; k <= 6; ++k) {
          auto id = insert(bill, sub, fmt::format("{}.{:02}", sub_ref, k),
                           fmt::format("Excavation type {} in material {}, depth not exceeding {} m, disposal off site",
                                       (g * 42 + s * 6 + k) % 10, g, k),
                           false, std::int64_t(rng() % 100'000'000), std::int64_t(rng() % 50'000'000));
          b.leaves.push_back(std::int32_t(id));
        }
      }
    }
    // A user-defined text field and a code type with two values, for the
    // global change of one column over every item.
    db.prepare_uncached("INSERT INTO udfs (id, uuid, project_id, name, type, created_at, updated_at) "
                        "VALUES (1, ?1, 1, 'Zone', 'text', ?2, ?2)")
        ->bind_all(kv::new_ulid(), now)
        .run();
    db.prepare_uncached("INSERT INTO code_types (id, uuid, project_id, name, created_at, updated_at) "
                        "VALUES (1, ?1, 1, 'Trade', ?2, ?2)")
        ->bind_all(kv::new_ulid(), now)
        .run();
    for (int v = 1; v <= 2; ++v) {
      db.prepare_uncached("INSERT INTO code_values (id, uuid, type_id, code, created_at, updated_at) "
                          "VALUES (?1, ?2, 1, ?3, ?4, ?4)")
          ->bind_all(v, kv::new_ulid(), fmt::format("T{}", v), now)
          .run();
    }
  };
  return kv::bench::build_workspace(b, path, kv::bench::Project::Bare, fill);
}

// The same rows the view reads (items with codes and UDF values), through sqlite3 directly.
double raw_read(const fs::path& path, std::int64_t& checksum) {
  const char* sql =
      "SELECT i.id, i.bill_id, i.parent_id, i.section, i.ref, i.description, i.unit, i.qty_s, i.rate_s, i.budget_c, "
      "i.basis, i.fee_pct_s, i.variation_id, i.resource_id, i.activity_code, i.remarks, i.sort, i.is_summary "
      "FROM boq_items i JOIN bills b ON b.id = i.bill_id "
      "WHERE i.project_id = 1 AND i.deleted_at IS NULL AND b.deleted_at IS NULL ORDER BY b.sort, b.id, i.sort, i.id";
  return kv::bench::raw_read_ms(path, [&](sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int c : {3, 4, 5, 6, 10, 14, 15}) {
        auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
        checksum += text ? std::string(text, sqlite3_column_bytes(stmt, c)).size() : 0;
      }
      checksum += sqlite3_column_int64(stmt, 0) + sqlite3_column_int64(stmt, 7) + sqlite3_column_int64(stmt, 8);
    }
    sqlite3_finalize(stmt);
  });
}

constexpr std::string_view kPassword = "bench password";

// Run as its own fresh process: opens the closed workspace at path and signs
// in with the password, as a person does, then times the first load_boq with
// its reply text. Prints "<open ms> <load ms> <page faults of the load>".
int first_load(const fs::path& path) {
  kv::bench::Session s;
  s.state.config_dir = path.parent_path() / "config";
  auto start = Clock::now();
  if (auto opened = kv::open_workspace_file(s.state, path); !opened) {
    std::fprintf(stderr, "open failed: %s\n", opened.error().message.c_str());
    return 1;
  }
  s.dispatcher = std::make_unique<kv::Dispatcher>(s.state, kv::command_table());
  const double open_ms = ms_since(start);
  (void)s.must("login", Json{{"username", "admin"}, {"password", kPassword}});
  kv::prepare_timing_guard();  // made ahead at the opening: done by the time a person has signed in
  const long faults = kv::bench::page_faults();
  start = Clock::now();
  kv::Reply r = s.dispatcher->call_for_shell("load_boq", Json{{"projectId", 1}});
  std::string text = kv::wire_text(r.value);
  const double load_ms = ms_since(start);
  const long load_faults = kv::bench::page_faults() - faults;
  if (r.status != kv::Reply::Status::Ok || text.size() < std::size_t(kGroups * kGroupSize) * 20) {
    std::fprintf(stderr, "load_boq failed: %s\n", text.substr(0, 400).c_str());
    return 1;
  }
  std::printf("%.3f %.3f %ld\n", open_ms, load_ms, load_faults);
  kv::close_workspace_file(s.state);
  return 0;
}

// Run as its own fresh process: the raw read, then the first writes of 64 MB
// of fresh memory in ordinary pages and in huge pages. Prints
// "<raw ms> <ordinary ms> <huge ms>".
int first_raw(const fs::path& path) {
  std::int64_t checksum = 0;
  const double raw_ms = raw_read(path, checksum);
  auto first_writes = [](bool huge) {
    constexpr std::size_t kBytes = std::size_t(64) << 20;
    void* block = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return -1.0;
    if (huge) (void)madvise(block, kBytes, MADV_HUGEPAGE);
    const auto start = Clock::now();
    std::memset(block, 1, kBytes);
    const double ms = ms_since(start);
    munmap(block, kBytes);
    return ms;
  };
  const double ordinary = first_writes(false);
  const double huge = first_writes(true);
  std::printf("%.3f %.3f %.3f\n", raw_ms, ordinary, huge);
  return checksum == 0;
}

// Runs this program again as `<self> <mode> <path>` and reads the numbers it prints.
std::vector<double> fresh_process(const char* mode, const fs::path& path) {
  const std::string command = fmt::format("'{}' {} '{}'", fs::read_symlink("/proc/self/exe").string(), mode, path.string());
  std::vector<double> figures;
  FILE* out = popen(command.c_str(), "r");
  if (!out) return figures;
  double value = 0;
  while (std::fscanf(out, "%lf", &value) == 1) figures.push_back(value);
  if (pclose(out) != 0) figures.clear();
  return figures;
}

// The least SQLite work a logged bulk change of items can do, on a copy of
// the workspace: the before images of the rows `where` picks held in a temp
// table, their full-text entries out, one UPDATE of `set` with the rows'
// change time, the entries back, the edit-log rows with both images and a
// batch id, time and label of the sizes the system writes, one commit; over a
// connection set up as the workspace's own are (the same checks, syncing,
// cache and mapping, the log checkpointed apart from the writer), its cache
// warm as the workspace's is. No reply is written.
double raw_bulk_change(const fs::path& path, const fs::path& scratch, const std::string& where, const std::string& set,
                       const std::string& label, std::int64_t& rows) {
  {
    sqlite3* from = nullptr;
    sqlite3* to = nullptr;
    sqlite3_open_v2(path.c_str(), &from, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_open_v2(scratch.c_str(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_backup* copy = sqlite3_backup_init(to, "main", from, "main");
    sqlite3_backup_step(copy, -1);
    sqlite3_backup_finish(copy);
    sqlite3_close_v2(from);
    sqlite3_exec(to, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    sqlite3_close_v2(to);
  }
  sqlite3* db = nullptr;
  sqlite3_open_v2(scratch.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  auto exec = [&](const std::string& sql) { sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); };
  // The settings of the workspace's own connections (repo/pool.cpp).
  exec("PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON; PRAGMA temp_store = MEMORY; "
       "PRAGMA cache_size = -131072; PRAGMA mmap_size = 268435456; PRAGMA wal_autocheckpoint = 0");
  std::string trigger;
  {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE name = 'boq_items_fts_au'", -1, &s, nullptr);
    if (sqlite3_step(s) == SQLITE_ROW) trigger = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
  }
  // Warm, as the workspace's own connection is: the items and the index read once.
  exec("SELECT sum(length(description) + length(ref) + length(remarks)) FROM boq_items");
  exec("SELECT sum(length(block)) FROM boq_items_fts_data");
  const std::string image =
      "json_object('activity_code', i.activity_code, 'basis', i.basis, 'bill_id', i.bill_id, 'budget_c', i.budget_c, "
      "'deleted_at', i.deleted_at, 'description', i.description, 'fee_pct_s', i.fee_pct_s, 'is_summary', "
      "i.is_summary, 'parent_id', i.parent_id, 'qty_s', i.qty_s, 'rate_s', i.rate_s, 'ref', i.ref, 'remarks', "
      "i.remarks, 'resource_id', i.resource_id, 'section', i.section, 'sort', i.sort, 'unit', i.unit)";
  // The log rows' batch id, time and label of the sizes the system writes.
  const std::string logged = fmt::format("'{}', 'boq_items', h.item, h.before, {}, '{}', '{}'", kv::new_ulid(), image,
                                         kv::now_rfc3339(), label);
  auto start = Clock::now();
  exec("BEGIN IMMEDIATE");
  exec("CREATE TEMP TABLE held (n INTEGER PRIMARY KEY, item INTEGER NOT NULL, before TEXT NOT NULL)");
  exec("INSERT INTO temp.held (item, before) SELECT i.id, " + image + " FROM boq_items i WHERE " + where);
  rows = sqlite3_changes(db);
  exec("DROP TRIGGER boq_items_fts_au");
  exec("INSERT INTO boq_items_fts (boq_items_fts, rowid, description, ref, remarks) SELECT 'delete', i.id, "
       "i.description, i.ref, i.remarks FROM temp.held h CROSS JOIN boq_items i ON i.id = h.item ORDER BY h.item");
  exec("UPDATE boq_items SET " + set + ", updated_at = '" + kv::now_rfc3339() +
       "' WHERE id IN (SELECT item FROM temp.held)");
  exec("INSERT INTO boq_items_fts (rowid, description, ref, remarks) SELECT i.id, i.description, i.ref, i.remarks "
       "FROM temp.held h CROSS JOIN boq_items i ON i.id = h.item ORDER BY h.item");
  exec(trigger);
  exec("PRAGMA ignore_check_constraints = ON");
  exec("INSERT INTO edit_log (project_id, user_id, batch_id, \"table\", row_id, before, after, at, label) SELECT 1, 1, " +
       logged + " FROM temp.held h CROSS JOIN boq_items i ON i.id = h.item ORDER BY h.n");
  exec("PRAGMA ignore_check_constraints = OFF");
  exec("COMMIT");
  const double ms = ms_since(start);
  sqlite3_close_v2(db);
  std::error_code ec;
  for (const char* end : {"", "-wal", "-shm"}) fs::remove(scratch.string() + end, ec);
  return ms;
}

// Baselines at full size: create_baseline of every item beside a raw
// INSERT ... SELECT of the same rows, then compare_baseline after a fifth of
// the leaves (up to 5,000) were requantified, beside load_boq.
struct BaselineFigures {
  std::vector<double> create, raw_insert, compare, load;
  std::size_t rows = 0, diffs = 0;
};

double raw_baseline_insert(const fs::path& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  sqlite3_busy_timeout(db, 5000);
  auto start = Clock::now();
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  const std::string header = fmt::format(
      "INSERT INTO baselines (uuid, project_id, name, total_c, created_at, updated_at) VALUES ('{}', 1, 'raw', 0, "
      "'now', 'now')",
      kv::new_ulid());
  sqlite3_exec(db, header.c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(db,
               "INSERT INTO baseline_items (baseline_id, item_uuid, bill_no, ref, description, unit, qty_s, rate_s, "
               "amount_c, is_summary, is_vo) SELECT last_insert_rowid(), i.uuid, b.no, i.ref, i.description, i.unit, "
               "i.qty_s, i.rate_s, i.qty_s * i.rate_s / 1000000, i.is_summary, i.variation_id IS NOT NULL "
               "FROM boq_items i JOIN bills b ON b.id = i.bill_id WHERE i.project_id = 1 AND i.deleted_at IS NULL "
               "AND b.deleted_at IS NULL ORDER BY b.sort, b.id, i.sort, i.id",
               nullptr, nullptr, nullptr);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  double ms = ms_since(start);
  sqlite3_close_v2(db);
  return ms;
}

BaselineFigures baseline_bench(Bench& b, const fs::path& path) {
  BaselineFigures f;
  const Json project = {{"projectId", b.project}};
  Json kept;
  std::int32_t first = 0;  // the contract baseline, made first
  for (int run = 0; run < kv::bench::runs(3); ++run) {
    kept = b.shell_timed("create_baseline", {{"projectId", b.project}, {"name", fmt::format("Baseline {}", run)}}, f.create);
    if (run == 0) first = kept.get<std::int32_t>();
    f.raw_insert.push_back(raw_baseline_insert(path));
  }
  Json edits = Json::array();
  for (std::size_t i = 0; i < b.leaves.size() && edits.size() < 5000; i += 8) {
    edits.push_back({{"itemId", b.leaves[i]}, {"field", "qty"}, {"value", "7.25"}});
  }
  b.must("edit_boq_cells", {{"projectId", b.project}, {"version", b.version()}, {"edits", edits}});
  for (int run = 0; run < kv::bench::runs(3); ++run) {
    kept = b.shell_timed("compare_baseline", {{"projectId", b.project}, {"baselineId", first}}, f.compare);
    f.diffs = kept.size();
    kept = b.shell_timed("load_boq", project, f.load);
  }
  auto conn = kv::workspace_connection(b.state);
  auto stmt = (*conn)->prepare("SELECT COUNT(*) FROM baseline_items WHERE baseline_id = ?1");
  stmt->bind(1, first);
  (void)stmt->single_row();
  f.rows = std::size_t(stmt->column_int64(0));
  return f;
}

// A long history: `rows` edit-log rows of the project in batches of ten,
// alternately of the caller and of another user, all done; one transaction.
void add_history(Bench& b, std::int64_t rows) {
  auto conn = kv::workspace_connection(b.state);
  kv::Connection& db = **conn;
  auto tx = kv::Transaction::begin(db);
  auto stmt = db.prepare(
      "INSERT INTO edit_log (project_id, user_id, batch_id, \"table\", row_id, before, after, at, label) "
      "VALUES (1, ?1, ?2, 'boq_items', ?3, ?4, ?5, ?6, 'edit')");
  const std::string at = kv::now_rfc3339();
  std::string batch;
  for (std::int64_t i = 0; i < rows; ++i) {
    if (i % 10 == 0) batch = kv::new_ulid();
    std::int32_t item = b.leaves[std::size_t(i) % b.leaves.size()];
    stmt->reset();
    stmt->bind_all(std::int64_t(1 + (i / 10) % 2), batch, item, fmt::format(R"({{"qty_s":{}}})", i),
                   fmt::format(R"({{"qty_s":{}}})", i + 1), at);
    (void)stmt->run();
  }
  db.prepare_uncached("INSERT INTO edit_batches (batch_id, project_id, user_id) SELECT batch_id, project_id, user_id "
                      "FROM edit_log WHERE label = 'edit' AND at = ?1 GROUP BY batch_id ORDER BY MIN(id)")
      ->bind_all(at)
      .run();
  (void)tx->commit();
}

}  // namespace

// The times of a round of structure changes, each answered with its patch.
struct StructureTimes {
  std::vector<double> add, indent, outdent, move_up, remove;
  std::size_t add_bytes = 0, move_bytes = 0;
};

using Caller = std::function<Json(std::string_view, const Json&, std::vector<double>&, std::size_t*)>;

// An item added after `after` (as "+ Item" adds it), indented under it and
// outdented again, moved up and deleted, each through `call`; then `after`
// made a plain item again (untimed), as it was.
void structure_round(Bench& b, std::int32_t after, const Caller& call, StructureTimes& t) {
  auto versioned = [&](Json args) {
    args["projectId"] = b.project;
    args["version"] = b.version();
    return args;
  };
  std::optional<std::int32_t> parent;
  std::int32_t bill = 0;
  {
    auto conn = kv::workspace_connection(b.state);
    auto stmt = (*conn)->prepare("SELECT parent_id, bill_id FROM boq_items WHERE id = ?1");
    stmt->bind(1, after);
    (void)stmt->single_row();
    if (!stmt->is_null(0)) parent = stmt->column_int32(0);
    bill = stmt->column_int32(1);
  }
  Json item = {{"billId", bill}, {"afterId", after}, {"parentId", parent ? Json(*parent) : Json()},
               {"ref", ""}, {"description", ""}, {"unit", ""}, {"qty", "0"}, {"rate", "0"}, {"isSummary", false}};
  Json kept = call("add_boq_item", versioned({{"item", item}}), t.add, &t.add_bytes);
  std::int32_t added = 0;
  for (const Json& row : kept["items"]) added = std::max(added, row["id"].get<std::int32_t>());
  kept = call("indent_boq_item", versioned({{"itemId", added}, {"indent", true}}), t.indent, nullptr);
  kept = call("indent_boq_item", versioned({{"itemId", added}, {"indent", false}}), t.outdent, nullptr);
  kept = call("move_boq_item", versioned({{"itemId", added}, {"direction", -1}}), t.move_up, &t.move_bytes);
  kept = call("delete_boq_items", versioned({{"ids", {added}}}), t.remove, nullptr);
  b.must("edit_boq_cells",
         versioned({{"edits", Json::array({{{"itemId", after}, {"field", "isSummary"}, {"value", "false"}}})}}));
}

std::pair<StructureTimes, StructureTimes> structure_bench(Bench& b) {
  StructureTimes direct, page;
  Loopback loopback(b);
  const Caller by_dispatcher = [&](std::string_view name, const Json& args, std::vector<double>& into,
                                   std::size_t* bytes) {
    Json reply = b.shell_timed(name, args, into);
    if (bytes) *bytes = reply.dump().size();
    return reply;
  };
  const Caller by_loopback = [&](std::string_view name, const Json& args, std::vector<double>& into,
                                 std::size_t* bytes) { return loopback.post(name, args, into, bytes); };
  for (int run = 0; run < kv::bench::runs(5); ++run) {
    structure_round(b, b.leaves[(2100 + run * 194) % b.leaves.size()], by_dispatcher, direct);
    structure_round(b, b.leaves[(2197 + run * 194) % b.leaves.size()], by_loopback, page);
  }
  return {direct, page};
}

// Find and replace over every leaf item's description and its undo, through
// the dispatcher and then through the loopback in each run.
struct ReplaceTimes {
  std::vector<double> replace, undo, page_replace, page_undo;
  int cells = 0;
  std::size_t bytes = 0, undo_bytes = 0;
};

ReplaceTimes replace_bench(Bench& b) {
  ReplaceTimes t;
  Loopback loopback(b);
  auto versioned = [&](Json args) {
    args["projectId"] = b.project;
    args["version"] = b.version();
    return args;
  };
  // Every leaf's description, whatever the bench replaced before.
  const Json request = {{"find", "off site"}, {"replace", "on site"}, {"fields", {"description"}},
                        {"matchCase", false}, {"wholeCell", false},  {"itemIds", Json::array()}};
  for (int run = 0; run < kv::bench::runs(3); ++run) {
    Json kept = b.shell_timed("find_replace_boq", versioned({{"request", request}}), t.replace);
    t.cells = kept["changed"].get<int>();
    if (t.cells == 0) {
      std::fprintf(stderr, "the replacement changed nothing\n");
      std::exit(1);
    }
    kept = b.shell_timed("undo_boq", versioned({{"redo", false}}), t.undo);
    kept = loopback.post("find_replace_boq", versioned({{"request", request}}), t.page_replace, &t.bytes);
    if (kept["changed"].get<int>() != t.cells) {
      std::fprintf(stderr, "the replacement through the loopback changed %d cells, not %d\n",
                   kept["changed"].get<int>(), t.cells);
      std::exit(1);
    }
    kept = loopback.post("undo_boq", versioned({{"redo", false}}), t.page_undo, &t.undo_bytes);
  }
  return t;
}

void print_replace(const ReplaceTimes& t) {
  std::printf("find and replace of %d cells, each with its patch:  %10s %10s %8s\n", t.cells, "command", "loopback",
              "multiple");
  std::printf("  %-42s %10.1f %10.1f %8.2f   (%zu bytes)\n", "find_replace_boq", median(t.replace),
              median(t.page_replace), median(t.page_replace) / median(t.replace), t.bytes);
  std::printf("  %-42s %10.1f %10.1f %8.2f   (%zu bytes; loopback beside the command's replace %.2f)\n",
              "undo_boq of it", median(t.undo), median(t.page_undo), median(t.page_undo) / median(t.undo), t.undo_bytes,
              median(t.page_undo) / median(t.replace));
}

void print_structure(const StructureTimes& direct, const StructureTimes& page) {
  std::printf("structure changes mid-bill, each with its patch:  %10s %10s %8s\n", "command", "loopback", "multiple");
  auto row = [](const char* what, const std::vector<double>& command, const std::vector<double>& loopback) {
    std::printf("  %-42s %10.1f %10.1f %8.2f\n", what, median(command), median(loopback),
                median(loopback) / median(command));
  };
  row("add_boq_item", direct.add, page.add);
  row("indent_boq_item", direct.indent, page.indent);
  row("indent_boq_item, outdent", direct.outdent, page.outdent);
  row("move_boq_item up", direct.move_up, page.move_up);
  row("delete_boq_items", direct.remove, page.remove);
  std::printf("  (patches: add %zu bytes, move %zu bytes)\n", page.add_bytes, page.move_bytes);
}

// One column set on every item in one call, as the grid's global change sends
// it, with its undo and redo: a user-defined field beside a code column, the
// two in turn in each run.
struct GlobalFigures {
  std::vector<double> udf, udf_undo, udf_redo, code, code_undo, code_redo;
};

GlobalFigures global_change(Bench& b) {
  GlobalFigures f;
  auto versioned = [&](Json args) {
    args["projectId"] = b.project;
    args["version"] = b.version();
    return args;
  };
  auto every_item = [&](const std::string& field, const std::string& value) {
    Json edits = Json::array();
    for (std::int32_t id : b.items) edits.push_back({{"itemId", id}, {"field", field}, {"value", value}});
    return edits;
  };
  Json kept;
  for (int run = 0; run < kv::bench::runs(3); ++run) {
    kept = b.shell_timed("edit_boq_cells", versioned({{"edits", every_item("udf:1", fmt::format("Zone {}", run))}}),
                         f.udf);
    kept = b.shell_timed("undo_boq", versioned({{"redo", false}}), f.udf_undo);
    kept = b.shell_timed("undo_boq", versioned({{"redo", true}}), f.udf_redo);
    kept = b.shell_timed("edit_boq_cells", versioned({{"edits", every_item("code:1", std::to_string(1 + run % 2))}}),
                         f.code);
    kept = b.shell_timed("undo_boq", versioned({{"redo", false}}), f.code_undo);
    kept = b.shell_timed("undo_boq", versioned({{"redo", true}}), f.code_redo);
  }
  return f;
}

void print_global(const GlobalFigures& f, std::size_t items) {
  std::printf("one column on all %zu items in one call (global change):\n", items);
  std::printf("%-44s %10s %10s %8s\n", "", "udf ms", "code ms", "multiple");
  auto row = [](const char* what, const std::vector<double>& udf, const std::vector<double>& code) {
    std::printf("%-44s %10.1f %10.1f %8.2f\n", what, median(udf), median(code), median(udf) / median(code));
  };
  row("  edit_boq_cells", f.udf, f.code);
  row("  undo_boq of it", f.udf_undo, f.code_undo);
  row("  undo_boq redo", f.udf_redo, f.code_redo);
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--first-load") return first_load(argv[2]);
  if (argc == 3 && std::string_view(argv[1]) == "--first-raw") return first_raw(argv[2]);
  const bool global_only = argc > 1 && std::string_view(argv[1]) == "global";
  const auto [folder, path] = kv::bench::bench_files("korvata-boq-bench");
  Bench b;
  const double build_ms = kv::bench::timed_build([&] { return build(b, path); });
  if (argc > 1 && std::string_view(argv[1]) == "structure") {
    b.sign_in();
    b.must("load_boq", {{"projectId", b.project}});  // as the page holds the view first
    const auto [direct, page] = structure_bench(b);
    kv::bench::close_and_remove(b, folder);
    print_structure(direct, page);
    return 0;
  }
  if (argc > 1 && std::string_view(argv[1]) == "replace") {
    b.sign_in();
    b.must("load_boq", {{"projectId", b.project}});  // as the page holds the view first
    const ReplaceTimes replaced = replace_bench(b);
    kv::bench::close_and_remove(b, folder);
    print_replace(replaced);
    return 0;
  }
  if (argc > 1 && std::string_view(argv[1]) == "renumber") {
    // Renumbering the 5,000-item bill, each run beside the raw logged change
    // of the same rows on a copy made before it, then undone.
    b.sign_in();
    b.must("load_boq", {{"projectId", b.project}});  // as the page holds the view first
    std::vector<double> raw, renumber, undo;
    std::int64_t rows = 0;
    std::size_t bytes = 0;
    auto versioned = [&](Json args) {
      args["projectId"] = b.project;
      args["version"] = b.version();
      return args;
    };
    for (int run = 0; run < kv::bench::runs(5); ++run) {
      raw.push_back(raw_bulk_change(path, folder / "Raw.kvxdb",
                                    fmt::format("i.bill_id = {} AND i.deleted_at IS NULL", b.bills[0]),
                                    "ref = 'R.' || id", "renumber", rows));
      bytes = b.shell_timed("renumber_bill", versioned({{"billId", b.bills[0]}}), renumber).dump().size();
      b.shell_timed("undo_boq", versioned({{"redo", false}}), undo);
    }
    kv::bench::close_and_remove(b, folder);
    std::printf("renumbering %lld items:  raw logged change %.1f ms, renumber_bill %.1f ms (%.2fx, %zu bytes), "
                "its undo %.1f ms\n",
                (long long)rows, median(raw), median(renumber), median(renumber) / median(raw), bytes, median(undo));
    return 0;
  }
  if (global_only) {
    b.sign_in();
    const GlobalFigures global = global_change(b);
    kv::bench::close_and_remove(b, folder);
    print_global(global, b.items.size());
    return 0;
  }

  // The application's case: a process opens the workspace, closed before,
  // and loads the BOQ. Each run is a fresh process, interleaved with a fresh
  // process's raw read.
  {
    auto conn = kv::workspace_connection(b.state);
    auto hash = kv::hash_password(kPassword);
    if (!conn || !hash) return 1;
    (*conn)->prepare_uncached("UPDATE users SET password_hash = ?1 WHERE id = 1")->bind_all(*hash).run();
  }
  kv::close_workspace_file(b.state);
  std::vector<double> fresh_open, fresh_load, fresh_faults, fresh_raw, fresh_small, fresh_huge;
  for (int run = 0; run < kv::bench::runs(3); ++run) {
    const auto loaded = fresh_process("--first-load", path);
    const auto raw_figures = fresh_process("--first-raw", path);
    if (loaded.size() != 3 || raw_figures.size() != 3) {
      std::fprintf(stderr, "a fresh process failed\n");
      return 1;
    }
    fresh_open.push_back(loaded[0]);
    fresh_load.push_back(loaded[1]);
    fresh_faults.push_back(loaded[2]);
    fresh_raw.push_back(raw_figures[0]);
    fresh_small.push_back(raw_figures[1]);
    fresh_huge.push_back(raw_figures[2]);
  }
  if (auto opened = kv::open_workspace_file(b.state, path); !opened) {
    std::fprintf(stderr, "reopen failed: %s\n", opened.error().message.c_str());
    return 1;
  }
  b.sign_in();
  const Json project = {{"projectId", b.project}};
  auto versioned = [&](Json args) {
    args["projectId"] = b.project;
    args["version"] = b.version();
    return args;
  };

  // Each answer is kept until the clock has been read: freeing a reply of
  // 50,000 items is the caller's cost, not the command's. Every call's time
  // includes writing its reply text, as the shells send it; the raw side's
  // "writing the view as JSON" is a plain write of the view's tree.
  std::vector<double> raw, load, dump, edit, undo, redo, renumber, renumber_undo, fr_none, fr_tenth, fr_all, fr_undo,
      fr_redo, load_late, edit_late;
  std::int64_t checksum = 0;
  std::size_t view_bytes = 0, patch_bytes = 0;
  Json kept;
  for (int run = 0; run < kv::bench::runs(5); ++run) {
    raw.push_back(raw_read(path, checksum));
    kept = b.shell_timed("load_boq", project, load);
    const auto start = Clock::now();
    view_bytes = kept.dump().size();
    dump.push_back(ms_since(start));
    if (kept["items"].size() != std::size_t(kGroups * kGroupSize)) {
      std::fprintf(stderr, "expected %d items, got %zu\n", kGroups * kGroupSize, kept["items"].size());
      return 1;
    }
  }
  // The first load_boq after the workspace is opened afresh (nothing kept,
  // no statement prepared), beside the raw read of the same run.
  std::vector<double> cold, cold_raw;
  for (int run = 0; run < kv::bench::runs(3); ++run) {
    kv::close_workspace_file(b.state);
    if (auto opened = kv::open_workspace_file(b.state, path); !opened) {
      std::fprintf(stderr, "reopen failed: %s\n", opened.error().message.c_str());
      return 1;
    }
    b.sign_in();
    cold_raw.push_back(raw_read(path, checksum));
    kept = b.shell_timed("load_boq", project, cold);
  }
  for (int run = 0; run < kv::bench::runs(5); ++run) {
    Json edits = Json::array({{{"itemId", b.leaves[run * 7919 % b.leaves.size()]}, {"field", "qty"}, {"value", "12.5"}}});
    kept = b.shell_timed("edit_boq_cells", versioned({{"edits", edits}}), edit);
    patch_bytes = kept.dump().size();
    kept = b.shell_timed("undo_boq", versioned({{"redo", false}}), undo);
    kept = b.shell_timed("undo_boq", versioned({{"redo", true}}), redo);
  }

  // Structure changes in the middle of the 5,000-item bill, each answered
  // with its patch: an item added after a leaf (as "+ Item" adds it),
  // indented under it and outdented again, moved up, and deleted. Each run
  // makes them through the dispatcher, then through the loopback as the page
  // does, each beside the other in the same run.
  const auto [direct, page] = structure_bench(b);

  // The floor of the same changes, each on a copy made before it.
  std::vector<double> raw_renumber, raw_replace;
  std::int64_t raw_renumber_rows = 0, raw_replace_rows = 0;
  for (int run = 0; run < kv::bench::runs(3); ++run) {
    raw_renumber.push_back(raw_bulk_change(path, folder / "Raw.kvxdb",
                                           fmt::format("i.bill_id = {} AND i.deleted_at IS NULL", b.bills[0]),
                                           "ref = 'R.' || id", "renumber", raw_renumber_rows));
    raw_replace.push_back(raw_bulk_change(path, folder / "Raw.kvxdb",
                                          "i.project_id = 1 AND i.deleted_at IS NULL AND i.description LIKE '%excavation%'",
                                          "description = replace(description, 'Excavation', 'Digging')", "edit_many",
                                          raw_replace_rows));
  }

  kept = b.shell_timed("renumber_bill", versioned({{"billId", b.bills[0]}}), renumber);
  kept = b.shell_timed("undo_boq", versioned({{"redo", false}}), renumber_undo);

  auto find_replace = [&](const std::string& find, const std::string& replace, std::vector<double>& into) {
    Json request = {{"find", find},       {"replace", replace},  {"fields", {"description"}},
                    {"matchCase", false}, {"wholeCell", false}, {"itemIds", Json::array()}};
    kept = b.shell_timed("find_replace_boq", versioned({{"request", request}}), into);
    return kept["changed"].get<int>();
  };
  const int none = find_replace("no such text", "x", fr_none);
  const int tenth = find_replace("type 3 ", "type three ", fr_tenth);
  const int all = find_replace("excavation", "Digging", fr_all);
  kept = b.shell_timed("undo_boq", versioned({{"redo", false}}), fr_undo);
  kept = b.shell_timed("undo_boq", versioned({{"redo", true}}), fr_redo);

  // The undo flags and the redo clean-up read the caller's edit-log rows: the
  // same calls again with the replacement's rows (done) in the log.
  for (int run = 0; run < kv::bench::runs(3); ++run) {
    kept = b.shell_timed("load_boq", project, load_late);
    Json edits = Json::array({{{"itemId", b.leaves[run]}, {"field", "rate"}, {"value", "3"}}});
    kept = b.shell_timed("edit_boq_cells", versioned({{"edits", edits}}), edit_late);
  }
  auto count_log = [&] {
    auto conn = kv::workspace_connection(b.state);
    auto stmt = (*conn)->prepare("SELECT COUNT(*) FROM edit_log");
    (void)stmt->single_row();
    return stmt->column_int64(0);
  };
  const std::int64_t log_rows = count_log();

  // The same calls once more with a million more edit-log rows.
  const auto start = Clock::now();
  add_history(b, kv::bench::sized(1'000'000, 5'000));
  const double history_ms = ms_since(start);
  const std::int64_t long_rows = count_log();
  std::vector<double> raw_long, load_long, edit_long, undo_long, redo_long;
  for (int run = 0; run < kv::bench::runs(5); ++run) {
    raw_long.push_back(raw_read(path, checksum));
    kept = b.shell_timed("load_boq", project, load_long);
    Json edits = Json::array({{{"itemId", b.leaves[run * 613 % b.leaves.size()]}, {"field", "qty"}, {"value", "7"}}});
    kept = b.shell_timed("edit_boq_cells", versioned({{"edits", edits}}), edit_long);
    kept = b.shell_timed("undo_boq", versioned({{"redo", false}}), undo_long);
    kept = b.shell_timed("undo_boq", versioned({{"redo", true}}), redo_long);
  }

  const BaselineFigures baseline = baseline_bench(b, path);
  const GlobalFigures global = global_change(b);
  const ReplaceTimes replaced = replace_bench(b);

  kv::bench::close_and_remove(b, folder);

  std::printf("BOQ of 50,000 items in %d bills, three outline levels (built in %.0f ms)\n", kBills, build_ms);
  std::printf("%-44s %10s\n", "", "median ms");
  std::printf("%-44s %10.1f\n", "raw sqlite3 read of the view's item rows", median(raw));
  std::printf("fresh processes (each its own, as the application opening the workspace):\n");
  std::printf("%-44s %10.1f\n", "  opening the workspace", median(fresh_open));
  std::printf("%-44s %10.1f   (%.0f page faults)\n", "  load_boq, the first call", median(fresh_load),
              median(fresh_faults));
  std::printf("%-44s %10.1f\n", "  raw sqlite3 read of the view's item rows", median(fresh_raw));
  std::printf("%-44s %10.1f   (%.1f us a 4 KB page)\n", "  first writes of 64 MB, ordinary pages", median(fresh_small),
              median(fresh_small) * 1000 / 16384);
  std::printf("%-44s %10.1f\n", "  first writes of 64 MB, huge pages", median(fresh_huge));
  std::printf("%-44s %10.1f\n", "load_boq, first call of this process", load.front());
  std::printf("%-44s %10.1f   (raw read in the same runs %.1f)\n", "load_boq, first call after opening afresh",
              median(cold), median(cold_raw));
  std::printf("%-44s %10.1f\n", "load_boq (with its reply text)", median(load));
  std::printf("%-44s %10.1f   (%zu bytes)\n", "  + writing the view as JSON text", median(dump), view_bytes);
  std::printf("%-44s %10.1f   (%zu bytes)\n", "edit_boq_cells, one cell, with its patch", median(edit), patch_bytes);
  std::printf("%-44s %10.1f\n", "undo_boq of that edit", median(undo));
  std::printf("%-44s %10.1f\n", "undo_boq redo", median(redo));
  print_structure(direct, page);
  std::printf("%-44s %10.1f   (%lld rows)\n", "raw sqlite3 logged change of the same rows", median(raw_renumber),
              (long long)raw_renumber_rows);
  std::printf("%-44s %10.1f\n", "renumber_bill, 5,000 items (with its patch)", median(renumber));
  std::printf("%-44s %10.1f\n", "undo_boq of the renumbering", median(renumber_undo));
  std::printf("%-44s %10.1f   (%d cells)\n", "find_replace_boq, no match", median(fr_none), none);
  std::printf("%-44s %10.1f   (%d cells)\n", "find_replace_boq, a tenth of the items", median(fr_tenth), tenth);
  std::printf("%-44s %10.1f   (%lld rows)\n", "raw sqlite3 logged change of the same rows", median(raw_replace),
              (long long)raw_replace_rows);
  std::printf("%-44s %10.1f   (%d cells)\n", "find_replace_boq, every leaf item", median(fr_all), all);
  std::printf("%-44s %10.1f\n", "undo_boq of the all-items replacement", median(fr_undo));
  std::printf("%-44s %10.1f\n", "undo_boq redo of it", median(fr_redo));
  std::printf("with %lld edit-log rows:\n", (long long)log_rows);
  std::printf("%-44s %10.1f\n", "load_boq", median(load_late));
  std::printf("%-44s %10.1f\n", "edit_boq_cells, one cell, with its patch", median(edit_late));
  std::printf("baselines (%zu rows each):\n", baseline.rows);
  std::printf("%-44s %10.1f\n", "raw INSERT ... SELECT of the same rows", median(baseline.raw_insert));
  std::printf("%-44s %10.1f\n", "create_baseline", median(baseline.create));
  std::printf("%-44s %10.1f   (%zu rows)\n", "compare_baseline, 5,000 items requantified", median(baseline.compare),
              baseline.diffs);
  std::printf("%-44s %10.1f\n", "load_boq beside it", median(baseline.load));
  std::printf("with %lld edit-log rows (%.0f ms to add them):\n", (long long)long_rows, history_ms);
  std::printf("%-44s %10.1f\n", "raw sqlite3 read of the view's item rows", median(raw_long));
  std::printf("%-44s %10.1f\n", "load_boq", median(load_long));
  std::printf("%-44s %10.1f\n", "edit_boq_cells, one cell, with its patch", median(edit_long));
  std::printf("%-44s %10.1f\n", "undo_boq of that edit", median(undo_long));
  std::printf("%-44s %10.1f\n", "undo_boq redo", median(redo_long));
  print_global(global, b.items.size());
  print_replace(replaced);
  return checksum == 0;
}
