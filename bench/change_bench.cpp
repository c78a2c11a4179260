// Variations on a large project: list_variations of 500 variations with 20
// lines each (10,000 lines, half of them on BOQ items) beside a raw sqlite3
// read of the same rows, and approving a 200-line variation (lines on items
// spread over 20 bills, "same" integration) in a 50,000-item BOQ, through
// the dispatcher as the shell calls them. Prints median milliseconds.
#include "bench_support.hpp"

namespace {

// The list figures come from kVariations times kLinesEach, while the approval figure depends on
// kApprovalLines and on how many items the BOQ holds. kLinesEach is best kept a multiple of four,
// because build deals line modes in cycles of four and the half share of lines on items rests on
// whole cycles.
constexpr int kBills = 20;
const int kItems = kv::bench::sized(50'000, 500);
const int kVariations = kv::bench::sized(500, 20);
constexpr int kLinesEach = 20;
const int kApprovalLines = kv::bench::sized(200, 20);
const int kRuns = kv::bench::runs(5);

// items holds the row ids of the BOQ items. build fills it, and both build and pending_variation
// pick from it modulo its size, so it must not be empty when either does.
struct Bench : kv::bench::Session {
  std::vector<std::int64_t> items;
};

bool build(Bench& b, const fs::path& path) {
  auto fill = [&](kv::Connection& db, const std::string& now) {
    const std::vector<std::int64_t> bills = kv::bench::add_bills(db, kBills, now);
    b.items = kv::bench::add_priced_items(db, bills, kItems, 11, "Excavation", now);
    // A fixed seed repeats the same sequence of draws on each build, so timings from separate runs
    // rest on comparable data.
    std::mt19937_64 rng(11 + 1);  // the lines' figures
    // "add" stands twice so that half the lines carry no BOQ item: the 20 lines of a variation
    // come to 10 add, 5 omit and 5 rate.
    const char* modes[] = {"add", "omit", "rate", "add"};
    for (int v = 0; v < kVariations; ++v) {
      // Taking the day modulo 28 keeps each date valid in any month: v = 13 gives 2025-02-14.
      // Every third variation, from v = 0 on, is pending and the others are drafts.
      db.prepare("INSERT INTO variations (uuid, project_id, ref, title, date, status, created_at, updated_at) "
                 "VALUES (?1, 1, ?2, ?3, ?4, ?5, ?6, ?6)")
          ->bind_all(kv::new_ulid(), fmt::format("VO-{:03}", v + 1), fmt::format("Variation {}", v + 1),
                     fmt::format("2025-{:02}-{:02}", 1 + v % 12, 1 + v % 28), v % 3 ? "draft" : "pending", now)
          .run();
      // This has to be read before the lines go in, because each line insert moves the last row id
      // on.
      std::int64_t variation = db.last_insert_rowid();
      for (int l = 0; l < kLinesEach; ++l) {
        const char* mode = modes[l % 4];
        std::optional<std::int64_t> item;
        // The string_view makes this a comparison of text, not of pointers. For "add" the optional
        // stays empty, which is why raw_read needs a LEFT JOIN to reach the item.
        if (mode != std::string_view("add")) item = b.items[rng() % b.items.size()];
        db.prepare("INSERT INTO variation_items (uuid, variation_id, boq_item_id, description, unit, qty_s, rate_s, "
                   "mode, sort) VALUES (?1, ?2, ?3, ?4, 'm3', ?5, ?6, ?7, ?8)")
            ->bind_all(kv::new_ulid(), variation, item, fmt::format("Line {} of VO {}", l + 1, v + 1),
                       std::int64_t(rng() % 10'000'000), std::int64_t(rng() % 10'000'000), mode, l + 1)
            .run();
      }
    }
  };
  return kv::bench::build_workspace(b, path, kv::bench::Project::Bare, fill);
}

// The variations and their lines with the items' rates, as the listing reads them.
double raw_read(const fs::path& path, std::int64_t& checksum) {
  // The inner join leaves out a variation without lines, and the LEFT JOIN keeps the lines that
  // have no BOQ item. The column numbers used below follow this select list, counted from 0, so a
  // change here must be carried over there.
  const char* sql =
      "SELECT v.id, v.ref, v.title, v.date, v.status, vi.id, vi.description, vi.qty_s, vi.rate_s, vi.mode, i.ref, "
      "i.rate_s FROM variations v JOIN variation_items vi ON vi.variation_id = v.id "
      "LEFT JOIN boq_items i ON i.id = vi.boq_item_id WHERE v.project_id = 1 AND v.deleted_at IS NULL "
      "ORDER BY v.date, v.ref, vi.sort, vi.id";
  return kv::bench::raw_read_ms(path, [&](sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    // If the statement does not compile, stmt stays null, the first step returns something other
    // than SQLITE_ROW and the checksum is left as it was.
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      // Asking for the byte length makes SQLite fetch each text value. Column 10, the item's ref,
      // is NULL on an add line and counts as 0, as does its rate in column 11.
      for (int c : {1, 2, 6, 9, 10}) checksum += sqlite3_column_bytes(stmt, c);
      checksum += sqlite3_column_int64(stmt, 7) + sqlite3_column_int64(stmt, 8) + sqlite3_column_int64(stmt, 11);
    }
    sqlite3_finalize(stmt);
  });
}

// A pending "same" variation of 200 omit and rate lines on items across the bills; its id.
std::int32_t pending_variation(Bench& b, int run) {
  auto conn = kv::workspace_connection(b.state);
  kv::Connection& db = **conn;
  // The variation and its lines go in under one transaction, so they cost one commit and appear
  // together.
  auto tx = kv::Transaction::begin(db);
  const std::string now = kv::now_rfc3339();
  db.prepare("INSERT INTO variations (uuid, project_id, ref, title, date, status, integration, created_at, "
             "updated_at) VALUES (?1, 1, ?2, 'Large change', '2025-06-01', 'pending', 'same', ?3, ?3)")
      ->bind_all(kv::new_ulid(), fmt::format("BIG-{}", run), now)
      .run();
  std::int64_t variation = db.last_insert_rowid();
  for (int l = 0; l < kApprovalLines; ++l) {
    // Even lines omit and odd lines change the rate. The stride spreads the lines over the BOQ:
    // with 50,000 items and 200 lines, run 0 takes indexes 0, 241, 482 up to 47,959. Each later
    // run shifts by 17, so runs 0 to 4 never touch the same item twice.
    db.prepare("INSERT INTO variation_items (uuid, variation_id, boq_item_id, description, unit, qty_s, rate_s, "
               "mode, sort) VALUES (?1, ?2, ?3, 'Change', 'm3', 10000, 20000, ?4, ?5)")
        ->bind_all(kv::new_ulid(), variation, b.items[(l * 241 + run * 17) % b.items.size()], l % 2 ? "rate" : "omit",
                   l + 1)
        .run();
  }
  (void)tx->commit();
  return std::int32_t(variation);
}

}  // namespace

int main() {
  const auto [folder, path] = kv::bench::bench_files("korvata-change-bench");
  Bench b;
  const double build_ms = kv::bench::timed_build([&] { return build(b, path); });

  std::vector<double> raw, list, approve;
  std::int64_t checksum = 0;
  Json kept;
  // Within a run the raw read and the listing see the same rows, since the new variation is added
  // only after both. The next run then reads one variation more.
  for (int run = 0; run < kRuns; ++run) {
    raw.push_back(raw_read(path, checksum));
    auto start = Clock::now();
    kept = b.must("list_variations", {{"projectId", 1}});
    list.push_back(ms_since(start));
    // The test is "fewer than" because the list grows: with 500 built, run 0 expects 500 and run 4
    // finds 504.
    if (kept.size() < std::size_t(kVariations)) {  // each run adds one approved variation
      std::fprintf(stderr, "listed %zu variations\n", kept.size());
      return 1;
    }
    std::int32_t id = pending_variation(b, run);
    // The arguments, with the version read after the insert, are made before the clock restarts,
    // so the approval time covers neither them nor the making of the variation.
    Json args = {{"id", id}, {"version", b.version()}, {"action", "approve"}, {"on", nullptr}};
    start = Clock::now();
    b.must("transition_vo", args);
    approve.push_back(ms_since(start));
  }
  std::printf("setup (%d items, %d variations x %d lines): %.0f ms\n", kItems, kVariations, kLinesEach, build_ms);
  std::printf("raw sqlite3 read of the variation lines:    %8.2f ms\n", median(raw));
  std::printf("list_variations (500 x 20 lines):           %8.2f ms\n", median(list));
  std::printf("approve a 200-line variation (same bill):   %8.2f ms\n", median(approve));
  std::printf("(checksum %lld)\n", static_cast<long long>(checksum));
  kv::bench::close_and_remove(b, folder);
  return 0;
}
