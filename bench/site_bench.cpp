// The measured quantity per BOQ item over 50,000 items, 40,000 measurement
// sheets and 10,000 inspection requests, beside a raw SQLite GROUP BY over the
// same sheets; and one month of attendance for 300 staff × 31 days, beside a
// raw read of the same rows. Each is run a few times; the best run is printed.
#include <optional>

#include <nlohmann/json.hpp>

#include "commands/site/attendance.hpp"
#include "repo/site/measured_qty.hpp"
#include "repo/pool.hpp"

#include "bench_support.hpp"

namespace {

// Item, request and staff ids below are assigned from 1 up to these counts, which lets random
// links be drawn without reading any ids back.
const int kItems = kv::bench::sized(50'000, 500), kSheets = kv::bench::sized(40'000, 400),
          kIrs = kv::bench::sized(10'000, 100), kStaff = kv::bench::sized(300, 10), kRuns = kv::bench::runs(5);
constexpr int kPositions = 20;

// Prints the database message and returns false on failure, so that calls can be chained with ||
// and &&.
bool run(kv::Connection& db, const std::string& sql) {
  if (auto done = db.exec(sql); !done) {
    std::fprintf(stderr, "%s\n", done.error().message.c_str());
    return false;
  }
  return true;
}

// Fills the tables inside one explicit transaction, parents before children. Any failed insert
// returns false before the commit, and main then ends with exit code 1.
bool fill(kv::Connection& db) {
  std::mt19937 rng(7);
  const std::string now = kv::now_rfc3339();
  if (!run(db, "BEGIN")) return false;
  // Project and bill get the fixed id 1, which the later inserts name literally. The EPS node 1 is
  // not inserted here, so it has to come with the new workspace.
  if (!run(db, fmt::format("INSERT INTO projects (id, uuid, eps_node_id, code, name, created_at, updated_at) "
                           "VALUES (1, '{}', 1, 'B-1', 'Bench', '{}', '{}')", kv::new_ulid(), now, now)) ||
      !run(db, fmt::format("INSERT INTO bills (id, uuid, project_id, no, name, created_at, updated_at) "
                           "VALUES (1, '{}', 1, '1', 'Bill 1', '{}', '{}')", kv::new_ulid(), now, now))) {
    return false;
  }
  // Prepared once and run for every item, which saves parsing the SQL 50,000 times. ?1 serves as
  // both id and sort, and ?4 as both timestamps.
  auto item = db.prepare(
      "INSERT INTO boq_items (id, uuid, project_id, bill_id, ref, description, qty_s, rate_s, sort, created_at, "
      "updated_at) VALUES (?1, ?2, 1, 1, ?3, 'Item', 10000, 10000, ?1, ?4, ?4)");
  for (int i = 1; i <= kItems; ++i) {
    if (!item->bind_all(i, kv::new_ulid(), fmt::format("A{}", i), now).run()) return false;
    // SQLite refuses new bindings on a statement that has been stepped until it is reset.
    item->reset();
  }
  // A status listed twice is drawn twice as often, so about half of the requests are approved.
  const char* ir_status[] = {"submitted", "approved", "approved", "rejected"};
  auto ir = db.prepare(
      "INSERT INTO inspection_requests (id, uuid, project_id, no, item_id, qty_s, status, date, created_at, "
      "updated_at) VALUES (?1, ?2, 1, 'IR', ?3, ?4, ?5, ?6, ?7, ?7)");
  for (int i = 1; i <= kIrs; ++i) {
    // Adding 1 moves the remainder from 0..kItems-1 to 1..kItems, the ids given to the items
    // above. Two requests may fall on the same item.
    if (!ir->bind_all(i, kv::new_ulid(), int(rng() % kItems) + 1, std::int64_t(rng() % 100000), ir_status[rng() % 4],
                      fmt::format("2024-{:02}-{:02}", rng() % 12 + 1, rng() % 28 + 1), now)
             .run()) {
      return false;
    }
    ir->reset();
  }
  // Two of the five entries are approved, so about 16,000 of the 40,000 sheets are.
  const char* sheet_status[] = {"draft", "submitted", "approved", "approved", "rejected"};
  auto sheet = db.prepare(
      "INSERT INTO measurement_sheets (uuid, project_id, no, item_id, qty_s, status, date, ir_id, created_at, "
      "updated_at) VALUES (?1, 1, 'MS', ?2, ?3, ?4, ?5, ?6, ?7, ?7)");
  for (int i = 1; i <= kSheets; ++i) {
    // About half of the sheets link to a request and the rest store null. The requests are
    // inserted first so that every drawn id exists.
    std::optional<int> link;
    if (rng() % 2) link = int(rng() % kIrs) + 1;
    if (!sheet->bind_all(kv::new_ulid(), int(rng() % kItems) + 1, std::int64_t(rng() % 100000),
                         sheet_status[rng() % 5], fmt::format("2024-{:02}-{:02}", rng() % 12 + 1, rng() % 28 + 1),
                         link, now)
             .run()) {
      return false;
    }
    sheet->reset();
  }
  auto position = db.prepare(
      "INSERT INTO positions (id, uuid, project_id, title, rate_s, created_at, updated_at) "
      "VALUES (?1, ?2, 1, ?3, ?4, ?5, ?5)");
  for (int p = 1; p <= kPositions; ++p) {
    // Gives each position its own rate, from 1,012,345 for the first to 1,246,900 for the
    // twentieth.
    if (!position->bind_all(p, kv::new_ulid(), fmt::format("Title {}", p), std::int64_t(1'000'000 + p * 12345), now)
             .run()) {
      return false;
    }
    position->reset();
  }
  auto staff = db.prepare(
      "INSERT INTO staff (id, uuid, project_id, name, position_id, created_at, updated_at) "
      "VALUES (?1, ?2, 1, ?3, ?4, ?5, ?5)");
  auto cell = db.prepare("INSERT INTO attendance (staff_id, date, units_s) VALUES (?1, ?2, ?3)");
  for (int s = 1; s <= kStaff; ++s) {
    // Spreads staff evenly over the positions: member 19 gets position 20 and member 20 gets
    // position 1. With 300 members that makes 15 in each.
    if (!staff->bind_all(s, kv::new_ulid(), fmt::format("Member {}", s), s % kPositions + 1, now).run()) return false;
    staff->reset();
    // The months on either side give the March query rows to leave out. Only March is filled to
    // day 31; the other two stop at 28. At full size that makes 9,300 rows for March out of
    // 26,100.
    for (const char* month : {"2024-02", "2024-03", "2024-04"}) {
      for (int d = 1; d <= 31; ++d) {
        if (std::string(month) != "2024-03" && d > 28) continue;
        // The remainder is taken before the multiplication, so the units are 10,000, 12,500 or
        // 15,000.
        if (!cell->bind_all(s, fmt::format("{}-{:02}", month, d), std::int64_t(10000 + rng() % 3 * 2500)).run()) {
          return false;
        }
        cell->reset();
      }
    }
  }
  // The planner statistics are gathered only once the commit has succeeded.
  return run(db, "COMMIT") && run(db, "ANALYZE");
}

// Returns the shortest of kRuns timings, or -1 as soon as one call reports failure, so a failed
// measurement prints as -1.00 ms. The callable must return something that tests true on success.
template <class F>
double best_of(F&& f) {
  double best = 1e300;
  for (int i = 0; i < kRuns; ++i) {
    auto start = Clock::now();
    if (!f()) return -1;
    best = std::min(best, ms_since(start));
  }
  return best;
}

}  // namespace

int main() {
  const fs::path folder = kv::bench::temp_folder("korvata-site-bench");
  fs::path path = folder / "bench.kvxdb";
  {
    // The inner scope ends the application state before the pool opens the same file. The
    // workspace is closed before the result is checked, so that happens on both paths.
    kv::AppState state;
    state.config_dir = folder / "config";
    auto made = kv::create_workspace_file(state, path.string(), "Bench", "SA", "SAR");
    kv::close_workspace_file(state);
    if (!made) return std::fprintf(stderr, "create failed: %s\n", made.error().message.c_str()), 1;
  }
  auto pool = kv::Pool::build(path);
  if (!pool) return 1;
  auto conn = (*pool)->checkout();
  if (!conn) return 1;
  kv::Connection& db = **conn;
  if (!fill(db)) return 1;

  std::size_t entries = 0;
  // The entry count is copied out of the map within the timed call, as the map itself is gone when
  // the lambda returns.
  double measured = best_of([&] {
    auto map = kv::measured_qty_by_item(db, 1, "2024-06-30");
    entries = map ? map->size() : 0;
    return bool(map);
  });
  std::int64_t groups = 0;
  double raw_group = best_of([&] {
    // Preparing is part of the timed call. The cutoff matches the 2024-06-30 given to
    // measured_qty_by_item, but this query reads the sheets alone and leaves the inspection
    // requests aside.
    auto stmt = db.prepare_uncached(
        "SELECT item_id, sum(qty_s) FROM measurement_sheets WHERE project_id = 1 AND deleted_at IS NULL "
        "AND status = 'approved' AND date <= '2024-06-30' GROUP BY item_id");
    if (!stmt) return false;
    // Set back in every run; otherwise five runs would print five times the number of groups.
    groups = 0;
    while (*stmt->step()) ++groups;
    return true;
  });
  std::size_t cells = 0;
  double month = best_of([&] {
    auto m = kv::attendance_month_json(db, 1, "2024-03");
    if (m) cells = (*m)["units"].size();
    return bool(m);
  });
  std::int64_t rows = 0;
  double raw_month = best_of([&] {
    // ISO dates sort as text, so the half-open range takes in all of March without knowing its
    // last day. No project filter is needed, as all staff belong to project 1.
    auto stmt = db.prepare_uncached(
        "SELECT staff_id, date, units_s FROM attendance WHERE date >= '2024-03-01' AND date < '2024-04-01'");
    if (!stmt) return false;
    rows = 0;
    while (*stmt->step()) ++rows;
    return true;
  });
  std::printf("measured_qty_by_item: %d items, %d sheets, %d IRs -> %zu entries\n", kItems, kSheets, kIrs, entries);
  std::printf("  %-40s %10.2f ms\n", "measured_qty_by_item (two statements)", measured);
  std::printf("  %-40s %10.2f ms (%lld groups)\n", "raw GROUP BY of approved sheets", raw_group, (long long)groups);
  std::printf("attendance_month: %d staff x 31 days (%zu members in the month)\n", kStaff, cells);
  std::printf("  %-40s %10.2f ms\n", "attendance_month", month);
  std::printf("  %-40s %10.2f ms (%lld rows)\n", "raw read of the month's rows", raw_month, (long long)rows);
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
