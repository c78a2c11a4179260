// Inserts and reads back 100,000 BOQ items through the repo layer (cached
// prepared statements, one transaction) and through a raw sqlite3 loop over the
// same rows, each into a fresh workspace file, and prints both times.
#include "bench_support.hpp"

namespace {

// Both insert loops index items up to this count, so main must fill exactly kRows entries. At
// 100,000 rows the largest sort value, i * 10, is 999,990, well inside an int.
const int kRows = kv::bench::sized(100'000, 2'000);

// One generated row. The vector in main owns the strings for the whole run, which lets raw_loop
// bind pointers to them without copying.
struct Item {
  std::string uuid, ref, description, unit;
  std::int64_t qty_s, rate_s;
};

// The ids are fixed at 1 because the bill and item statements name project 1 and bill 1 as
// literals. With foreign keys on, the project must go in first, then the bill, then the items, and
// a second run on the same file would collide on id 1.
constexpr std::string_view kInsertProject =
    "INSERT INTO projects (id, uuid, eps_node_id, code, name, created_at, updated_at) VALUES (1, ?1, 1, 'B-1', 'Bench', ?2, ?2)";
constexpr std::string_view kInsertBill =
    "INSERT INTO bills (id, uuid, project_id, no, name, created_at, updated_at) VALUES (1, ?1, 1, '1', 'Bill 1', ?2, ?2)";
// Eight parameters fill nine of the eleven columns, as ?8 serves both timestamps. The id is left
// to SQLite, and both files start fresh, so the ids added to the two checksums can agree.
constexpr std::string_view kInsertItem =
    "INSERT INTO boq_items (uuid, project_id, bill_id, ref, description, unit, qty_s, rate_s, sort, created_at, updated_at) "
    "VALUES (?1, 1, 1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)";
// Both read loops fetch by position (0 id, 1 to 4 the texts, 5 qty_s, 6 rate_s), so a change to
// the column order must be made in both.
constexpr std::string_view kSelectItems =
    "SELECT id, uuid, ref, description, unit, qty_s, rate_s FROM boq_items WHERE project_id = 1 AND deleted_at IS NULL "
    "ORDER BY sort, id";

// A fresh workspace file (schema 16, seeded) in `folder`.
bool make_workspace(const fs::path& path) {
  kv::AppState state;
  state.config_dir = path.parent_path() / "config";
  auto made = kv::create_workspace_file(state, path.string(), "Bench", "SA", "SAR");
  if (!made) std::fprintf(stderr, "create failed: %s\n", made.error().message.c_str());
  // Closed on failure too, and before the timed code opens the same file through its own
  // connection.
  kv::close_workspace_file(state);
  return bool(made);
}

struct Times {
  double insert_ms = 0, read_ms = 0;
  // Sum of ids, quantities, rates and text lengths over the rows read. main compares the two sums
  // to show that both paths read equivalent data.
  std::int64_t checksum = 0;
};

bool through_helpers(const fs::path& path, const std::vector<Item>& items, Times& t) {
  auto pool = kv::Pool::build(path);
  if (!pool) return false;
  auto conn = (*pool)->checkout();
  if (!conn) return false;
  kv::Connection& db = **conn;
  const std::string now = kv::now_rfc3339();

  auto start = Clock::now();
  {
    auto tx = kv::Transaction::begin(db);
    if (!tx) return false;
    if (!db.prepare(kInsertProject)->bind_all(kv::new_ulid(), now).run()) return false;
    if (!db.prepare(kInsertBill)->bind_all(kv::new_ulid(), now).run()) return false;
    for (int i = 0; i < kRows; ++i) {
      const Item& it = items[i];
      // Prepared anew on each pass, so the cost of finding the cached statement counts in the
      // insert time. raw_loop prepares once and reuses the handle.
      auto stmt = db.prepare(kInsertItem);
      if (!stmt || !stmt->bind_all(it.uuid, it.ref, it.description, it.unit, it.qty_s, it.rate_s, i * 10, now).run()) {
        return false;
      }
    }
    // Committed before the clock is read, so the cost of the commit is part of insert_ms, as in
    // raw_loop.
    if (!tx->commit()) return false;
  }
  t.insert_ms = ms_since(start);

  start = Clock::now();
  auto stmt = db.prepare(kSelectItems);
  if (!stmt) return false;
  while (true) {
    // The result has two layers: an empty outer value is an error, while a false inner value means
    // that the rows have ended.
    auto row = stmt->step();
    if (!row) return false;
    if (!*row) break;
    std::string uuid = stmt->column_text(1), ref = stmt->column_text(2), description = stmt->column_text(3),
                unit = stmt->column_text(4);
    t.checksum += stmt->column_int64(0) + stmt->column_int64(5) + stmt->column_int64(6) +
                  std::int64_t(uuid.size() + ref.size() + description.size() + unit.size());
  }
  t.read_ms = ms_since(start);
  return true;
}

bool raw_loop(const fs::path& path, const std::vector<Item>& items, Times& t) {
  sqlite3* db = nullptr;
  // Without the CREATE flag the open fails unless make_workspace has already made the file.
  // NOMUTEX requires that no two threads use the connection at once, and here a single thread
  // does.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) return false;
  // These run before BEGIN because SQLite ignores a foreign_keys change inside a transaction and
  // refuses to change synchronous there.
  sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;"
                   "PRAGMA busy_timeout = 5000; PRAGMA temp_store = MEMORY;", nullptr, nullptr, nullptr);
  const std::string now = kv::now_rfc3339();
  // Runs a statement whose two parameters are a uuid and the shared timestamp, and succeeds only
  // if the step reports SQLITE_DONE.
  auto exec_with = [&](std::string_view sql, const std::string& uuid) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &s, nullptr);
    sqlite3_bind_text(s, 1, uuid.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, now.c_str(), -1, SQLITE_TRANSIENT);
    int rc = sqlite3_step(s);
    sqlite3_finalize(s);
    return rc == SQLITE_DONE;
  };

  auto start = Clock::now();
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (!exec_with(kInsertProject, kv::new_ulid()) || !exec_with(kInsertBill, kv::new_ulid())) return false;
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, kInsertItem.data(), int(kInsertItem.size()), &ins, nullptr);
  for (int i = 0; i < kRows; ++i) {
    const Item& it = items[i];
    // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text, so items and now
    // must stay unchanged while the statement uses them.
    sqlite3_bind_text(ins, 1, it.uuid.data(), int(it.uuid.size()), SQLITE_STATIC);
    sqlite3_bind_text(ins, 2, it.ref.data(), int(it.ref.size()), SQLITE_STATIC);
    sqlite3_bind_text(ins, 3, it.description.data(), int(it.description.size()), SQLITE_STATIC);
    sqlite3_bind_text(ins, 4, it.unit.data(), int(it.unit.size()), SQLITE_STATIC);
    sqlite3_bind_int64(ins, 5, it.qty_s);
    sqlite3_bind_int64(ins, 6, it.rate_s);
    sqlite3_bind_int64(ins, 7, i * 10);
    sqlite3_bind_text(ins, 8, now.data(), int(now.size()), SQLITE_STATIC);
    if (sqlite3_step(ins) != SQLITE_DONE) return false;
    // A statement must be reset before it can be bound again. Reset keeps the old bindings, but
    // the next pass overwrites all eight.
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  t.insert_ms = ms_since(start);

  start = Clock::now();
  sqlite3_stmt* sel = nullptr;
  sqlite3_prepare_v2(db, kSelectItems.data(), int(kSelectItems.size()), &sel, nullptr);
  while (sqlite3_step(sel) == SQLITE_ROW) {
    auto text = [&](int c) {
      // The text is copied because SQLite's pointer lasts only until the next step. It also
      // matches the string copies made in through_helpers.
      return std::string(reinterpret_cast<const char*>(sqlite3_column_text(sel, c)), sqlite3_column_bytes(sel, c));
    };
    std::string uuid = text(1), ref = text(2), description = text(3), unit = text(4);
    t.checksum += sqlite3_column_int64(sel, 0) + sqlite3_column_int64(sel, 5) + sqlite3_column_int64(sel, 6) +
                  std::int64_t(uuid.size() + ref.size() + description.size() + unit.size());
  }
  sqlite3_finalize(sel);
  t.read_ms = ms_since(start);
  sqlite3_close_v2(db);
  return true;
}

}  // namespace

int main() {
  const fs::path folder = kv::bench::temp_folder("korvata-db-bench");

  std::vector<Item> items;
  items.reserve(kRows);
  // The fixed seed repeats the same quantities and rates on each run.
  std::mt19937_64 rng(42);
  const char* units[] = {"m3", "m2", "m", "nr", "t", "item"};
  for (int i = 0; i < kRows; ++i) {
    // For i = 27 the ref is "B.027", the depth 7 and the unit "nr". Refs repeat after 13,000 rows,
    // so they are not unique keys.
    items.push_back({kv::new_ulid(), fmt::format("{}.{:03}", char('A' + i % 26), i % 1000),
                     fmt::format("Excavation in material {} to a depth not exceeding {} m, disposal off site", i, i % 7 + 1),
                     units[i % 6], std::int64_t(rng() % 100'000'000), std::int64_t(rng() % 50'000'000)});
  }

  Times helpers, raw;
  bool ok = make_workspace(folder / "Helpers.kvxdb") && make_workspace(folder / "Raw.kvxdb") &&
            through_helpers(folder / "Helpers.kvxdb", items, helpers) && raw_loop(folder / "Raw.kvxdb", items, raw);
  std::error_code ec;
  // Removed before the result is checked, so a failed run also cleans up. The error_code overload
  // reports a failure there instead of throwing.
  fs::remove_all(folder, ec);
  if (!ok || helpers.checksum != raw.checksum) {
    std::fprintf(stderr, "bench failed (checksums %lld / %lld)\n", (long long)helpers.checksum, (long long)raw.checksum);
    return 1;
  }

  std::printf("%d boq_items, one transaction, full-text triggers on\n", kRows);
  std::printf("%-22s %12s %12s\n", "", "insert ms", "read ms");
  std::printf("%-22s %12.1f %12.1f\n", "repo helpers", helpers.insert_ms, helpers.read_ms);
  std::printf("%-22s %12.1f %12.1f\n", "raw sqlite3 loop", raw.insert_ms, raw.read_ms);
  // A ratio above 1 means that the helpers were slower: 300 ms against 200 ms prints 1.50x.
  std::printf("%-22s %11.2fx %11.2fx\n", "helpers / raw", helpers.insert_ms / raw.insert_ms, helpers.read_ms / raw.read_ms);
  return 0;
}
