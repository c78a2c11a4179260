// Cost control on a large project: 50,000 items in 20 bills with budgets, 12
// applications with a quantity row per item (11 certified, the last a draft),
// 20,000 expenses and 2,000 commitments. Times get_cvr, the cost report by
// bill and by category and refresh_issues through the dispatcher, beside a
// raw sqlite3 read of the rows they stand on (items, the two applications the
// CVR values, expenses and commitments). Prints median milliseconds.
#include "bench_support.hpp"

namespace {

constexpr int kBills = 20;
const int kItems = kv::bench::sized(50'000, 200);
// The application number doubles as the month of its 2025 cutoff, so this can't go above 12.
// raw_read also names period ids 11 and 12 outright, which are the last two applications only
// while this is 12 and the ids start at 1.
constexpr int kPeriods = 12;
const int kExpenses = kv::bench::sized(20'000, 200);
const int kCommitments = kv::bench::sized(2'000, 50);

using Bench = kv::bench::Session;

bool build(Bench& b, const fs::path& path) {
  auto fill = [&](kv::Connection& db, const std::string& now) {
    const std::vector<std::int64_t> bills = kv::bench::add_bills(db, kBills, now);
    std::mt19937_64 rng(11);
    // Both vectors are indexed by the item's position: qty keeps the full quantity for the
    // applications to take a share of, and items keeps the row id that quantities and expenses
    // refer to.
    std::vector<std::int64_t> qty(kItems), items(kItems);
    for (int i = 0; i < kItems; ++i) {
      qty[i] = std::int64_t(rng() % 100'000'000);
      // Items are dealt to the bills in turn, so neighbouring rows belong to different bills. Item
      // 21 goes to the second bill with ref 2.00021.
      db.prepare("INSERT INTO boq_items (uuid, project_id, bill_id, ref, description, unit, qty_s, rate_s, budget_c, "
                 "sort, created_at, updated_at) VALUES (?1, 1, ?2, ?3, 'Concrete grade C30 in slabs', 'm3', ?4, ?5, ?6, "
                 "?7, ?8, ?8)")
          ->bind_all(kv::new_ulid(), bills[i % kBills], fmt::format("{}.{:05}", i % kBills + 1, i), qty[i],
                     std::int64_t(rng() % 50'000'000), std::int64_t(rng() % 10'000'000), i, now).run();
      items[i] = db.last_insert_rowid();
    }
    for (int p = 1; p <= kPeriods; ++p) {
      const bool last = p == kPeriods;
      // One bound value serves as both submitted_at and certified_at. For the draft it is an empty
      // optional, so the last application has neither date.
      db.prepare("INSERT INTO periods (uuid, project_id, no, cutoff, status, submitted_at, certified_at, created_at, "
                 "updated_at) VALUES (?1, 1, ?2, ?3, ?4, ?5, ?5, ?6, ?6)")
          ->bind_all(kv::new_ulid(), p, fmt::format("2025-{:02}-28", p), last ? "draft" : "certified",
                     last ? std::optional<std::string>() : fmt::format("2025-{:02}-28", p), now)
          .run();
      const std::int64_t period = db.last_insert_rowid();
      for (int i = 0; i < kItems; ++i) {
        // Quantities are cumulative: application p holds p twelfths of the item. Multiplying first
        // matters in whole numbers: a quantity of 100 gives 500 / 12 = 41 at p = 5, where 5 / 12
        // taken first would give 0. The last application comes out at exactly the full quantity.
        std::int64_t q = qty[i] * p / kPeriods;
        // Submitted and approved quantities are equal. At full size this insert runs 600,000
        // times, which makes it the bulk of the build.
        db.prepare("INSERT INTO period_quantities (period_id, boq_item_id, sub_qty_s, appr_qty_s) VALUES (?1, ?2, ?3, ?4)")
            ->bind_all(period, items[i], q, q).run();
      }
    }
    // Status and category are both picked by e % 5, so they go in fixed pairs: labour and plant
    // are approved, material is paid, subcontract is draft and other is rejected. The expenses
    // that raw_read counts therefore fall in the first three categories.
    const char* statuses[] = {"approved", "approved", "paid", "draft", "rejected"};
    const char* categories[] = {"labour", "plant", "material", "subcontract", "other"};
    for (int e = 0; e < kExpenses; ++e) {
      std::optional<std::int64_t> item;
      // Every tenth expense, from e = 0 on, has no item, which gives the raw query's GROUP BY
      // item_id a group for NULL.
      if (e % 10) item = items[rng() % kItems];
      db.prepare("INSERT INTO expenses (uuid, project_id, item_id, cost_category, date, actual_c, status, created_at, "
                 "updated_at) VALUES (?1, 1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)")
          ->bind_all(kv::new_ulid(), item, categories[e % 5], fmt::format("2025-{:02}-{:02}", rng() % 12 + 1, rng() % 28 + 1),
                     std::int64_t(rng() % 5'000'000), statuses[e % 5], now)
          .run();
    }
    for (int c = 0; c < kCommitments; ++c) {
      // A third of the commitments are coded by category and the rest by a number from 1 to 25,
      // five more numbers than there are bills. For example, c = 6 gives "plant", c = 4 gives "5"
      // and c = 49 gives "25".
      std::string code = c % 3 == 0 ? categories[c % 5] : std::to_string(c % (kBills + 5) + 1);
      // The doubled braces are fmt's escape for the literal braces of the JSON. Every twentieth
      // commitment is cancelled, starting with c = 0.
      db.prepare("INSERT INTO register_rows (uuid, project_id, register, ref, data, status, created_at, updated_at) "
                 "VALUES (?1, 1, 'commitments', ?2, ?3, ?4, ?5, ?5)")
          ->bind_all(kv::new_ulid(), fmt::format("PO-{:04}", c),
                     fmt::format(R"({{"cost_code":"{}","committed":"{}.50","order_date":"2025-{:02}-10"}})", code,
                                 rng() % 1'000'000, c % 12 + 1),
                     c % 20 ? "Open" : "Cancelled", now)
          .run();
    }
    // ANALYZE stores statistics about the tables for SQLite's query planner, so it must follow the
    // inserts to describe the full tables.
    db.exec("ANALYZE");
  };
  return kv::bench::build_workspace(b, path, kv::bench::Project::WithContract, fill);
}

// The rows the views stand on, read bare: the live items, the quantities of
// the two applications the CVR values, the counted expenses and the commitments.
double raw_read(const fs::path& path, std::int64_t& checksum) {
  // The expense date limit repeats the cutoff that main passes to get_cvr and get_cost_report, so
  // the two must change together. The last query returns the status along with the data and does
  // not drop cancelled commitments.
  const char* queries[] = {
      "SELECT i.id, i.bill_id, i.is_summary, i.budget_c, i.qty_s, i.rate_s FROM boq_items i JOIN bills b ON b.id = "
      "i.bill_id WHERE i.project_id = 1 AND i.deleted_at IS NULL ORDER BY b.sort, b.id, i.sort, i.id",
      "SELECT boq_item_id, sub_qty_s, appr_qty_s FROM period_quantities WHERE period_id IN (11, 12)",
      "SELECT item_id, SUM(actual_c) FROM expenses WHERE project_id = 1 AND deleted_at IS NULL AND status IN "
      "('approved', 'paid') AND date <= '2025-12-31' GROUP BY item_id",
      "SELECT data, status FROM register_rows WHERE project_id = 1 AND register = 'commitments' AND deleted_at IS NULL",
  };
  return kv::bench::raw_queries_ms(path, queries, checksum);
}

}  // namespace

int main() {
  const auto [folder, path] = kv::bench::bench_files("korvata-control-bench");
  Bench b;
  const double build_ms = kv::bench::timed_build([&] { return build(b, path); });

  std::vector<double> raw, cvr, by_bill, by_category, refresh;
  std::int64_t checksum = 0;
  std::size_t rows = 0;
  // Each run takes the raw read and the four commands in turn on the same workspace, so a passing
  // slowdown of the machine tends to touch all the figures rather than one, and the median then
  // damps it.
  for (int run = 0; run < kv::bench::runs(5); ++run) {
    raw.push_back(raw_read(path, checksum));
    // The CVR reply is used only for its row count, which is printed as a check that the command
    // had rows to work on. The value from the last run is the one that remains.
    rows = b.timed("get_cvr", {{"projectId", 1}, {"cutoff", "2025-12-31"}}, cvr)["rows"].size();
    b.timed("get_cost_report", {{"projectId", 1}, {"cutoff", "2025-12-31"}, {"group", "bill"}}, by_bill);
    b.timed("get_cost_report", {{"projectId", 1}, {"cutoff", "2025-12-31"}, {"group", "category"}}, by_category);
    b.timed("refresh_issues", {{"projectId", 1}}, refresh);
  }
  // The checksum sums over all the runs, so it compares between two executions only when they use
  // the same sizes and number of runs.
  std::printf("control bench: %d items, %d applications, %d expenses, %d commitments (built in %.0f ms), "
              "%zu CVR rows, checksum %lld\n",
              kItems, kPeriods, kExpenses, kCommitments, build_ms, rows, static_cast<long long>(checksum));
  std::printf("  raw sqlite3 read of the same rows          %8.1f ms\n", median(raw));
  std::printf("  get_cvr                                    %8.1f ms\n", median(cvr));
  std::printf("  get_cost_report by bill                    %8.1f ms\n", median(by_bill));
  std::printf("  get_cost_report by category                %8.1f ms\n", median(by_category));
  std::printf("  refresh_issues                             %8.1f ms\n", median(refresh));
  kv::bench::close_and_remove(b, folder);
  return 0;
}
