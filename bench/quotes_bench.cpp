// Quote packages: get_quote_package of 2,000 lines × 10 suppliers (every cell
// priced) and list_quote_packages of 50 packages of 40 lines × 5 suppliers,
// through the dispatcher as the shell calls them, beside a raw sqlite3 read of
// the same rows. Prints median milliseconds.
#include "bench_support.hpp"

namespace {

const int kBigLines = kv::bench::sized(2'000, 100);
constexpr int kBigSuppliers = 10;
// Counts the big package too: at full size 49 small ones are added beside it.
const int kPackages = kv::bench::sized(50, 3);
constexpr int kSmallLines = 40;
constexpr int kSmallSuppliers = 5;
const int kRuns = kv::bench::runs(7);

// Runs one seeding statement and ends the process if it can't be prepared or run, so no figure is
// printed over a half-filled workspace. The length goes to fprintf because a string_view need not
// end in a null.
void run(kv::Connection& db, std::string_view sql) {
  auto stmt = db.prepare_uncached(sql);
  if (!stmt || !stmt->run()) {
    std::fprintf(stderr, "seed failed: %.*s\n", int(sql.size()), sql.data());
    std::exit(1);
  }
}

// One package of `lines` lines on the project's items and `suppliers` suppliers, every cell priced.
std::int32_t add_package(kv::Connection& db, std::int32_t project, const std::string& name, int lines, int suppliers,
                         std::int64_t first_item) {
  // Writes the package, then its suppliers, then each line with its prices, because the later rows
  // hold the ids of the earlier ones. Returns the package id; first_item is the id of the item
  // behind the first line.
  const std::string now = kv::now_rfc3339();
  run(db, fmt::format("INSERT INTO quote_packages (uuid, project_id, name, created_at, updated_at) "
                      "VALUES ('{}', {}, '{}', '{}', '{}')",
                      kv::new_ulid(), project, name, now, now));
  const auto package = std::int32_t(db.last_insert_rowid());
  std::vector<std::int64_t> supplier_ids;
  for (int s = 0; s < suppliers; ++s) {
    // Discounts go round 0, 25,000 and 50,000, so suppliers 1, 4, 7 and 10 have none.
    run(db, fmt::format("INSERT INTO quote_suppliers (package_id, name, discount_pct_s, sort) "
                        "VALUES ({}, 'Supplier {}', {}, {})",
                        package, s + 1, (s % 3) * 25000, s + 1));
    supplier_ids.push_back(db.last_insert_rowid());
  }
  for (int l = 0; l < lines; ++l) {
    // Copies the wording, unit and quantity from item first_item + l, which relies on the items
    // having consecutive ids. An id without an item would insert no line, and the rowid read next
    // would still be that of the row before.
    run(db, fmt::format("INSERT INTO quote_lines (package_id, item_id, description, unit, qty_s, sort) "
                        "SELECT {}, id, description, unit, qty_s, {} FROM boq_items WHERE id = {}",
                        package, l + 1, first_item + l));
    const std::int64_t line = db.last_insert_rowid();
    for (std::size_t s = 0; s < supplier_ids.size(); ++s) {
      run(db, fmt::format("INSERT INTO quote_prices (line_id, supplier_id, rate_s) VALUES ({}, {}, {})", line,
                          supplier_ids[s], 100000 + (line * 31 + supplier_ids[s] * 17) % 9000 * 100));
    }
  }
  return package;
}

struct Built {
  std::int32_t project = 0;
  std::int32_t big = 0;
};

// The workspace at path with the packages on project 1; the admin signed in.
Built build(kv::bench::Session& s, const fs::path& path) {
  Built b;
  b.project = 1;  // the project bench_support writes
  // Captures b by reference: big is filled in while build_workspace runs this, so b is complete
  // only after that call.
  auto fill = [&](kv::Connection& db, const std::string& now) {
    run(db, fmt::format("INSERT INTO bills (uuid, project_id, no, name, sort, created_at, updated_at) "
                        "VALUES ('{}', {}, '1', 'Bill 1', 1, '{}', '{}')",
                        kv::new_ulid(), b.project, now, now));
    const std::int64_t bill = db.last_insert_rowid();
    std::int64_t first_item = 0;
    // Quantities repeat every 500 items, from 10,000 to 5,000,000, and rates every 90, from
    // 100,000 to 990,000.
    for (int i = 0; i < kBigLines; ++i) {
      run(db, fmt::format("INSERT INTO boq_items (uuid, project_id, bill_id, ref, description, unit, qty_s, rate_s, sort, "
                          "created_at, updated_at) VALUES ('{}', {}, {}, 'A{}', 'Finishes item {} of the works', 'm2', "
                          "{}, {}, {}, '{}', '{}')",
                          kv::new_ulid(), b.project, bill, i + 1, i + 1, (i % 500 + 1) * 10000, (i % 90 + 10) * 10000,
                          i + 1, now, now));
      if (i == 0) first_item = db.last_insert_rowid();
    }
    b.big = add_package(db, b.project, "Finishes", kBigLines, kBigSuppliers, first_item);
    for (int p = 0; p < kPackages - 1; ++p) {
      // Each small package takes the next 40 items. The last, p = 48, covers offsets 1,920 to
      // 1,959, inside the 2,000 items seeded; more or longer packages would need more items.
      add_package(db, b.project, fmt::format("Trade {:02}", p), kSmallLines, kSmallSuppliers, first_item + p * kSmallLines);
    }
  };
  if (!kv::bench::build_workspace(s, path, kv::bench::Project::Bare, fill)) std::exit(1);
  return b;
}

// The rows a view is built from, read with sqlite3 alone: suppliers, lines
// with their items, and the price cells. Answers how many rows it read.
std::size_t raw_read(sqlite3* db, std::string_view where, std::int64_t key) {
  // Each query joins quote_packages as p, so one condition on p with ?1 as its key fits all three.
  // For the big package at full size that makes 10 suppliers, 2,000 lines and 20,000 prices, or
  // 22,010 rows.
  const std::string queries[] = {
      fmt::format("SELECT s.id, s.name, s.subcontractor_id, s.discount_pct_s, s.notes FROM quote_suppliers s "
                  "JOIN quote_packages p ON p.id = s.package_id WHERE {} AND s.deleted_at IS NULL "
                  "ORDER BY s.package_id, s.sort, s.id",
                  where),
      fmt::format("SELECT l.id, l.item_id, i.ref, l.description, l.unit, l.qty_s, i.rate_s FROM quote_lines l "
                  "JOIN quote_packages p ON p.id = l.package_id LEFT JOIN boq_items i ON i.id = l.item_id "
                  "WHERE {} AND l.deleted_at IS NULL ORDER BY l.package_id, l.sort, l.id",
                  where),
      fmt::format("SELECT q.line_id, q.supplier_id, q.rate_s FROM quote_prices q JOIN quote_lines l ON l.id = q.line_id "
                  "JOIN quote_packages p ON p.id = l.package_id WHERE {}",
                  where),
  };
  std::size_t rows = 0;
  for (const std::string& sql : queries) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    sqlite3_bind_int64(stmt, 1, key);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      // Asking for text makes SQLite convert the numbers as well; the values are dropped, as only
      // the cost of fetching them counts here.
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) (void)sqlite3_column_text(stmt, c);
      ++rows;
    }
    sqlite3_finalize(stmt);
  }
  return rows;
}

}  // namespace

int main() {
  const auto [dir, path] = kv::bench::bench_files("korvata-quotes-bench");
  kv::bench::Session s;
  const Built built = build(s, path);
  sqlite3* raw = nullptr;
  // Opened once and kept for all the runs, so the raw times hold no opening cost.
  sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  std::vector<double> get, list, raw_get, raw_list;
  std::size_t get_bytes = 0, list_rows = 0, raw_rows = 0;
  for (int i = 0; i < kRuns; ++i) {
    auto start = Clock::now();
    kv::Reply r = s.dispatcher->call("get_quote_package", {{"id", built.big}});
    get.push_back(ms_since(start));
    if (r.status != kv::Reply::Status::Ok) return 1;
    get_bytes = r.value.dump().size();

    start = Clock::now();
    r = s.dispatcher->call("list_quote_packages", {{"projectId", built.project}});
    list.push_back(ms_since(start));
    if (r.status != kv::Reply::Status::Ok) return 1;
    list_rows = r.value.size();

    start = Clock::now();
    raw_rows = raw_read(raw, "p.id = ?1", built.big);
    raw_get.push_back(ms_since(start));

    // The same queries over every undeleted package of the project. The row count isn't kept, so
    // raw_rows stays that of the one package.
    start = Clock::now();
    (void)raw_read(raw, "p.project_id = ?1 AND p.deleted_at IS NULL", built.project);
    raw_list.push_back(ms_since(start));
  }
  sqlite3_close(raw);
  std::printf("quote packages (median of %d runs, ms)\n", kRuns);
  std::printf("  get_quote_package, %d lines x %d suppliers (reply %.1f MB)  %8.1f\n", kBigLines, kBigSuppliers,
              get_bytes / 1e6, median(get));
  std::printf("  raw sqlite3 read of its %zu rows                          %8.1f\n", raw_rows, median(raw_get));
  std::printf("  list_quote_packages, %zu packages                         %8.1f\n", list_rows, median(list));
  std::printf("  raw sqlite3 read of all their rows                        %8.1f\n", median(raw_list));
  kv::bench::close_and_remove(s, dir);
  return 0;
}
