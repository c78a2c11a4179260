// Pricing on a large project, through the dispatcher as the shell calls it:
// get_tender over 50,000 items in 20 bills beside load_boq of the same bill,
// list_rate_analyses of 5,000 analyses with 8 lines each beside a raw sqlite3
// read of those lines, and export_adjudication. Prints median milliseconds.
#include "bench_support.hpp"

namespace {

constexpr int kBills = 20;
const int kItems = kv::bench::sized(50'000, 500);
const int kAnalyses = kv::bench::sized(5'000, 50);
constexpr int kLinesEach = 8;
const int kRuns = kv::bench::runs(5);

using Bench = kv::bench::Session;

// Seeds project 1 in the order its rows depend on each other: bills, their items, analyses on the
// items, lines on the analyses, then one tenders row. Returns what build_workspace answers.
bool build(Bench& b, const fs::path& path) {
  auto fill = [&](kv::Connection& db, const std::string& now) {
    const std::vector<std::int64_t> bills = kv::bench::add_bills(db, kBills, now);
    const std::vector<std::int64_t> items = kv::bench::add_priced_items(db, bills, kItems, 7, "Concrete", now);
    // A fixed seed gives the same sequence of figures on every run; it differs from the 7 passed
    // to add_priced_items.
    std::mt19937_64 rng(7 + 1);  // the lines' figures
    const char* kinds[] = {"labour", "plant", "material", "subcontract"};
    for (int a = 0; a < kAnalyses; ++a) {
      // Steps ten items at a time: 5,000 analyses over 50,000 item ids reach index 49,990, so no
      // item gets two. The modulo keeps the index in range if there are fewer items.
      db.prepare("INSERT INTO rate_analyses (uuid, project_id, item_id, version, title, markup_pct_s, created_at, "
                 "updated_at) VALUES (?1, 1, ?2, 1, ?3, 125000, ?4, ?4)")
          ->bind_all(kv::new_ulid(), items[(a * 10) % items.size()], fmt::format("Build-up {}", a + 1), now)
          .run();
      // Read before the lines go in, since each insert that follows moves last_insert_rowid on.
      std::int64_t analysis = db.last_insert_rowid();
      for (int l = 0; l < kLinesEach; ++l) {
        std::optional<std::int64_t> productivity;
        // Even lines get 10,000 to 509,999 and odd ones stay null. As the kinds repeat every four
        // lines, only labour and material lines carry a productivity.
        if (l % 2 == 0) productivity = std::int64_t(10'000 + rng() % 500'000);
        db.prepare("INSERT INTO rate_analysis_lines (analysis_id, kind, description, unit, qty_s, rate_s, "
                   "productivity_s, waste_pct_s, sort) VALUES (?1, ?2, ?3, 'day', ?4, ?5, ?6, ?7, ?8)")
            ->bind_all(analysis, kinds[l % 4], fmt::format("Resource {}", l + 1), std::int64_t(rng() % 100'000),
                       std::int64_t(rng() % 5'000'000), productivity, l % 3 ? std::optional<std::int64_t>() : 50'000,
                       l + 1)
            .run();
      }
    }
    db.prepare_uncached("INSERT INTO tenders (project_id, overheads_pct_s, risk_pct_s, profit_pct_s) "
                        "VALUES (1, 125000, 30000, 72500)")
        ->run();
  };
  return kv::bench::build_workspace(b, path, kv::bench::Project::Bare, fill);
}

// The lines of every live analysis of the project, as the list reads them.
double raw_lines(const fs::path& path, std::int64_t& checksum) {
  const char* sql =
      "SELECT l.id, l.kind, l.description, l.unit, l.qty_s, l.rate_s, l.productivity_s, l.waste_pct_s, "
      "l.analysis_id FROM rate_analysis_lines l JOIN rate_analyses a ON a.id = l.analysis_id "
      "WHERE a.project_id = 1 AND a.deleted_at IS NULL ORDER BY l.analysis_id, l.sort, l.id";
  return kv::bench::raw_read_ms(path, [&](sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      // Every selected column is fetched and goes into the checksum, so the read does real work. A
      // null productivity or waste reads as 0 and adds nothing.
      for (int c : {1, 2, 3}) checksum += sqlite3_column_bytes(stmt, c);
      for (int c : {0, 4, 5, 6, 7, 8}) checksum += sqlite3_column_int64(stmt, c);
    }
    sqlite3_finalize(stmt);
  });
}

}  // namespace

int main() {
  const auto [folder, path] = kv::bench::bench_files("korvata-pricing-bench");
  Bench b;
  const double build_ms = kv::bench::timed_build([&] { return build(b, path); });

  std::vector<double> boq, tender, raw, list, exported;
  // Carried through all the runs without a reset, so the printed figure grows with kRuns.
  std::int64_t checksum = 0;
  // Each pass times all five in turn, so a slow spell of the machine is shared among them instead
  // of falling on one. The size checks run after the clock is read.
  for (int run = 0; run < kRuns; ++run) {
    auto start = Clock::now();
    Json view = b.must("load_boq", {{"projectId", 1}});
    boq.push_back(ms_since(start));
    start = Clock::now();
    Json t = b.must("get_tender", {{"projectId", 1}});
    tender.push_back(ms_since(start));
    if (t["bills"].size() != kBills) return 1;
    raw.push_back(raw_lines(path, checksum));
    start = Clock::now();
    Json rows = b.must("list_rate_analyses", {{"projectId", 1}});
    list.push_back(ms_since(start));
    if (rows.size() != std::size_t(kAnalyses)) return 1;
    start = Clock::now();
    // Each run writes to the same path, so from the second run on the workbook of the run before
    // is already there.
    b.must("export_adjudication", {{"projectId", 1}, {"path", (folder / "adjudication.xlsx").string()}});
    exported.push_back(ms_since(start));
  }
  std::printf("pricing bench: %d items in %d bills, %d analyses x %d lines (built in %.0f ms, checksum %lld)\n",
              kItems, kBills, kAnalyses, kLinesEach, build_ms, static_cast<long long>(checksum));
  std::printf("  load_boq (beside)            %8.1f ms\n", median(boq));
  std::printf("  get_tender                   %8.1f ms\n", median(tender));
  std::printf("  raw sqlite3 read of lines    %8.1f ms\n", median(raw));
  std::printf("  list_rate_analyses           %8.1f ms\n", median(list));
  std::printf("  export_adjudication          %8.1f ms\n", median(exported));
  kv::bench::close_and_remove(b, folder);
  return 0;
}
