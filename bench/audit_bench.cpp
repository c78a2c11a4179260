// The commercial audit, the QS calendar and the consolidated BOQ on large
// data. Project 1: 50,000 items in 20 bills, 12 applications with a quantity
// row per item (11 certified, the last a draft), 2,000 register rows
// (dayworks, claims and contra-charges) and 200 weekly QS tasks started ten
// years ago. Projects 2 to 21: 2,500 items each with two certified
// applications. Times run_commercial_audit beside load_boq plus get_period of
// the last application (the two reads it stands on), get_qs_calendar beside a
// raw read of the tasks, and consolidated_boq of the twenty small projects
// beside load_boq of each, and forensic_compare of the first and last
// applications of project 1 (every item changed) beside get_period of both and
// a raw read of their quantity rows. Prints median milliseconds.
#include "bench_support.hpp"

namespace {

// Applies to the small projects too. Items are dealt out to the bills in turn by `i % kBills`, so
// bills of one project differ by at most one item.
constexpr int kBills = 20;
const int kItems = kv::bench::sized(50'000, 200);
// Unlike the sizes around it, this stays at 12 in the smoke run. It is also the divisor of the
// application quantities and the distance `main` uses to find the first application's id. The
// period number becomes a month in the cutoff date, so it can't go past 12.
constexpr int kPeriods = 12;
const int kRegisterRows = kv::bench::sized(2'000, 60);
const int kTasks = kv::bench::sized(200, 20);
const int kSmallProjects = kv::bench::sized(20, 3);
const int kSmallItems = kv::bench::sized(2'500, 40);

using Bench = kv::bench::Session;

// A project with bills, items and applications; answers the id of its last application.
std::int64_t add_project(kv::Connection& db, int id, int items, int periods, const std::string& now, std::mt19937_64& rng) {
  // The SELECT gives one row per root EPS node, so exactly one root must exist: with none no
  // project is written, with two the fixed id would clash. Ids divisible by 3 are in USD, the rest
  // in SAR, so the consolidated projects mix two currencies.
  db.prepare("INSERT INTO projects (id, uuid, eps_node_id, code, name, currency, created_at, updated_at) "
             "SELECT ?1, ?2, id, ?3, 'Bench tower', ?4, ?5, ?5 FROM eps_nodes WHERE parent_id IS NULL")
      ->bind_all(id, kv::new_ulid(), fmt::format("P{:02}", id), id % 3 ? "SAR" : "USD", now).run();
  db.prepare("INSERT INTO contracts (project_id) VALUES (?1)")->bind_all(id).run();
  db.prepare("INSERT INTO project_settings (project_id) VALUES (?1)")->bind_all(id).run();
  std::vector<std::int64_t> bills;
  for (int i = 0; i < kBills; ++i) {
    db.prepare("INSERT INTO bills (uuid, project_id, no, name, sort, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)")
        ->bind_all(kv::new_ulid(), id, std::to_string(i + 1), fmt::format("Bill {}", i + 1), i, now).run();
    bills.push_back(db.last_insert_rowid());
  }
  // Kept in memory so the application loop below can scale each quantity and name its item without
  // reading the rows back.
  std::vector<std::int64_t> qty(items), ids(items);
  for (int i = 0; i < items; ++i) {
    // Below 100,000,000, so the later multiplication by at most 12 stays far inside 64 bits.
    qty[i] = std::int64_t(rng() % 100'000'000);
    db.prepare("INSERT INTO boq_items (uuid, project_id, bill_id, ref, description, unit, qty_s, rate_s, sort, "
               "variation_id, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, 'Concrete grade C30 in slabs', 'm3', "
               "?5, ?6, ?7, ?8, ?9, ?9)")
        ->bind_all(kv::new_ulid(), id, bills[i % kBills], fmt::format("{}.{:05}", i % kBills + 1, i), qty[i],
                   std::int64_t(rng() % 50'000'000), i, i % 50 ? std::optional<std::int64_t>() : std::int64_t{1}, now)
        .run();
    ids[i] = db.last_insert_rowid();
  }
  std::int64_t period = 0;
  for (int p = 1; p <= periods; ++p) {
    // Only a project with more than two applications ends in a draft; the small projects have two,
    // both certified. The draft gets null submission and certification times.
    const bool last = p == periods && periods > 2;
    db.prepare("INSERT INTO periods (uuid, project_id, no, cutoff, status, submitted_at, certified_at, created_at, "
               "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, ?7, ?7)")
        ->bind_all(kv::new_ulid(), id, p, fmt::format("2025-{:02}-28", p), last ? "draft" : "certified",
                   last ? std::optional<std::string>() : fmt::format("2025-{:02}-28", p), now)
        .run();
    // Read before the quantity rows go in, as their inserts may change the connection's last
    // rowid. A project's applications are inserted one after another, so on this fresh table their
    // ids run without gaps, which `main` relies on.
    period = db.last_insert_rowid();
    for (int i = 0; i < items; ++i) {
      // Cumulative, rounded down: a quantity of 100 gives 8 in application 1, 50 in application 6
      // and 100 in application 12. The divisor is always 12, so a small project's second
      // application reaches only a sixth of its quantity. In the draft the approved figure is half
      // the submitted one.
      std::int64_t q = qty[i] * p / kPeriods;
      db.prepare("INSERT INTO period_quantities (period_id, boq_item_id, sub_qty_s, appr_qty_s) VALUES (?1, ?2, ?3, ?4)")
          ->bind_all(period, ids[i], q, last ? q / 2 : q).run();
    }
  }
  return period;
}

// Fills the workspace inside the single transaction of `build_workspace` and hands back project
// 1's last application id through `last_period`.
bool build(Bench& b, const fs::path& path, std::int64_t& last_period) {
  auto fill = [&](kv::Connection& db, const std::string& now) {
    // A fixed seed and a fixed order of draws give the same quantities, rates and register amounts
    // in every build; adding or moving a draw changes all that follow it.
    std::mt19937_64 rng(42);
    // Must come before the register rows and tasks, which name project 1 directly.
    last_period = add_project(db, 1, kItems, kPeriods, now, rng);
    for (int p = 0; p < kSmallProjects; ++p) add_project(db, p + 2, kSmallItems, 2, now, rng);
    const char* registers[] = {"dayworks", "claims", "contra"};
    for (int r = 0; r < kRegisterRows; ++r) {
      const char* reg = registers[r % 3];
      // Doubled braces are literal braces to fmt, and figures are stored as JSON strings. One
      // branch runs per row, so each row takes one draw.
      std::string data = r % 3 == 0   ? fmt::format(R"({{"date":"2025-{:02}-10","work":"Pump hire {}","labour":"{}",)"
                                                    R"("plant":"0","materials":"0","addon":"10","signed":"{}"}})",
                                                    r % 12 + 1, r % 40, rng() % 10'000, r % 2 ? "Yes" : "No")
                         : r % 3 == 1 ? fmt::format(R"({{"claimed":"{}","event":"Event {}"}})", rng() % 100'000, r)
                                      : fmt::format(R"({{"amount":"{}"}})", rng() % 10'000);
      // A daywork is certified when r is also divisible by 4, so for r = 0, 12, 24 and so on.
      // Those r are even, so every certified daywork has "signed" set to "No".
      const char* status = r % 3 == 0 ? (r % 4 ? "Submitted" : "Certified") : r % 3 == 1 ? "Submitted" : "Disputed";
      db.prepare("INSERT INTO register_rows (uuid, project_id, register, ref, data, status, created_at, updated_at) "
                 "VALUES (?1, 1, ?2, ?3, ?4, ?5, ?6, ?6)")
          ->bind_all(kv::new_ulid(), reg, fmt::format("R-{:04}", r), data, status, now).run();
    }
    for (int t = 0; t < kTasks; ++t) {
      // The modulo keeps the day within 1 to 28. The month asked for in `main`, March 2026, lies
      // some 530 weeks after these start dates.
      db.prepare("INSERT INTO qs_tasks (uuid, project_id, title, repeat, date, reminder_days, created_at, updated_at) "
                 "VALUES (?1, 1, ?2, 'weekly', ?3, 7, ?4, ?4)")
          ->bind_all(kv::new_ulid(), fmt::format("Weekly review {}", t), fmt::format("2016-01-{:02}", t % 28 + 1), now)
          .run();
    }
    // Runs after all the inserts so that SQLite's planner statistics describe the full tables.
    db.exec("ANALYZE");
  };
  // `Project::None`, because `add_project` above writes project 1 itself and a second row with id
  // 1 would clash.
  return kv::bench::build_workspace(b, path, kv::bench::Project::None, fill);
}

// Reads the rows of just the two applications, not those between them. Preparing, stepping and
// finalizing all fall within the measured time; the sum gives the read a printed result.
double raw_quantities(const fs::path& path, std::int64_t first, std::int64_t last, std::int64_t& checksum) {
  return kv::bench::raw_read_ms(path, [&](sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT boq_item_id, sub_qty_s, appr_qty_s FROM period_quantities WHERE period_id IN (?1, ?2)",
                       -1, &stmt, nullptr);
    sqlite3_bind_int64(stmt, 1, first);
    sqlite3_bind_int64(stmt, 2, last);
    while (sqlite3_step(stmt) == SQLITE_ROW) checksum += sqlite3_column_int64(stmt, 1);
    sqlite3_finalize(stmt);
  });
}

double raw_tasks(const fs::path& path, std::int64_t& checksum) {
  return kv::bench::raw_read_ms(path, [&](sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, title, date, repeat FROM qs_tasks WHERE project_id = 1 AND deleted_at IS NULL",
                       -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) checksum += sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
  });
}

}  // namespace

int main() {
  const auto [folder, path] = kv::bench::bench_files("korvata-audit-bench");
  Bench b;
  std::int64_t last_period = 0;
  const double build_ms = kv::bench::timed_build([&] { return build(b, path, last_period); });

  std::vector<double> boq, period, audit, raw, calendar, small_boq, consolidated, first_period, forensic, raw_qty;
  // Steps back over the gapless ids: with 12 applications, last id 12 gives first id 1.
  const std::int64_t first = last_period - kPeriods + 1;
  std::size_t changed = 0, reply_bytes = 0;
  std::int64_t checksum = 0;
  std::size_t findings = 0, entries = 0, rows = 0;
  Json small = Json::array();
  for (int p = 0; p < kSmallProjects; ++p) small.push_back(p + 2);
  for (int run = 0; run < kv::bench::runs(5); ++run) {
    b.timed("load_boq", {{"projectId", 1}}, boq);
    b.timed("get_period", {{"periodId", last_period}}, period);
    findings = b.timed("run_commercial_audit", {{"projectId", 1}, {"cutoff", "2025-12-31"}}, audit)["findings"].size();
    raw.push_back(raw_tasks(path, checksum));
    entries = b.timed("get_qs_calendar", {{"projectId", 1}, {"month", "2026-03"}}, calendar)["entries"].size();
    auto s = Clock::now();
    // Takes the single call times, since only the total of the whole loop counts as one sample
    // here.
    std::vector<double> ignored;
    for (int p = 0; p < kSmallProjects; ++p) b.timed("load_boq", {{"projectId", p + 2}}, ignored);
    small_boq.push_back(ms_since(s));
    rows = b.timed("consolidated_boq", {{"projectIds", small}}, consolidated)["rows"].size();
    // At most three samples, as against five for the other steps; the smoke run makes one.
    if (run < 3) {
      b.timed("get_period", {{"periodId", first}}, first_period);
      const Json compared =
          b.timed("forensic_compare", {{"periodA", first}, {"periodB", last_period}, {"certified", false}}, forensic);
      changed = compared["rows"].size();
      // Serialized after the clock has stopped, so the dump adds nothing to the forensic time.
      reply_bytes = compared.dump().size();
      raw_qty.push_back(raw_quantities(path, first, last_period, checksum));
    }
  }
  std::printf("audit bench: %d items, %d applications, %d register rows, %d weekly tasks, %d projects of %d items "
              "(built in %.0f ms); %zu findings, %zu calendar entries, %zu consolidated rows, checksum %lld\n",
              kItems, kPeriods, kRegisterRows, kTasks, kSmallProjects, kSmallItems, build_ms, findings, entries, rows,
              static_cast<long long>(checksum));
  // A sum of two medians, not the median of each run's sum.
  std::printf("  load_boq + get_period (the audit's two big reads) %8.1f ms\n", median(boq) + median(period));
  std::printf("  run_commercial_audit                              %8.1f ms\n", median(audit));
  std::printf("  raw sqlite3 read of the tasks                     %8.1f ms\n", median(raw));
  std::printf("  get_qs_calendar                                   %8.1f ms\n", median(calendar));
  std::printf("  load_boq of the 20 projects                       %8.1f ms\n", median(small_boq));
  std::printf("  consolidated_boq of the 20 projects               %8.1f ms\n", median(consolidated));
  std::printf("  raw sqlite3 read of two applications' quantities  %8.1f ms\n", median(raw_qty));
  std::printf("  get_period of both applications                   %8.1f ms\n", median(first_period) + median(period));
  std::printf("  forensic_compare, first and last                  %8.1f ms  (%zu changed items, %.1f MB)\n",
              median(forensic), changed, reply_bytes / 1e6);
  kv::bench::close_and_remove(b, folder);
  return 0;
}
