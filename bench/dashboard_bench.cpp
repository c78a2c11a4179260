// The cost dashboard of a large project: 50,000 items in 20 bills, 24
// certified applications over every item, 2,000 register rows (claims and
// risks) and a few manual inputs. Times get_dashboard and export_dashboard
// through the dispatcher beside load_boq of the same project (the raw limit:
// the dashboard reads the whole bill once), then the dashboard of ten such
// projects combined. Prints median milliseconds. The number of projects of
// the combined run can be lowered with KV_DASH_PROJECTS.
#include "base/command.hpp"

#include "bench_support.hpp"

namespace {

constexpr int kBills = 20;
const int kItems = kv::bench::sized(50'000, 300);
// Applications are monthly from January 2025, so 24 of them reach December 2026, the month in
// which the contracts complete.
constexpr int kPeriods = 24;
const int kRegisterRows = kv::bench::sized(2'000, 40);

// A failed statement ends the whole program with its SQL and message on stderr, so no timing is
// taken on a workspace that is only partly filled.
void exec(kv::Connection& db, const std::string& sql) {
  if (auto done = db.exec(sql); !done) {
    std::fprintf(stderr, "%s\n%s\n", sql.c_str(), done.error().message.c_str());
    std::exit(1);
  }
}

// One project with its bills, items, applications, registers and inputs, by SQL.
void add_project(kv::Connection& db, int id, std::mt19937_64& rng) {
  const std::string now = kv::now_rfc3339();
  // The project hangs from the root EPS node. Without a root the SELECT gives no row and nothing
  // is inserted, yet the statement still succeeds. The id is set outright because main asks for
  // projects 1, 2 and so on by number.
  exec(db, fmt::format("INSERT INTO projects (id, uuid, eps_node_id, code, name, created_at, updated_at) "
                       "SELECT {0}, '{1}', id, 'P{0}', 'Tower {0}', '{2}', '{2}' FROM eps_nodes WHERE parent_id IS NULL",
                       id, kv::new_ulid(), now));
  exec(db, fmt::format("INSERT INTO contracts (project_id, start, completion) VALUES ({}, '2025-01-01', '2026-12-31')",
                       id));
  exec(db, fmt::format("INSERT INTO project_settings (project_id, retention_pct_s, retention_limit_pct_s) "
                       "VALUES ({}, 100000, 50000)",
                       id));
  // Bill ids are laid out in blocks of 100 per project: project 1 has 100 to 119 and project 2 has
  // 200 to 219. More than 100 bills in a project would run into the next block.
  const int first_bill = id * 100;
  for (int b = 0; b < kBills; ++b) {
    exec(db, fmt::format("INSERT INTO bills (id, uuid, project_id, no, name, sort, created_at, updated_at) "
                         "VALUES ({}, '{}', {}, '{}', 'Bill {}', {}, '{}', '{}')",
                         first_bill + b, kv::new_ulid(), id, b + 1, b + 1, b, now, now));
  }
  // The statement is compiled once and reused for every item, which spares parsing the SQL 50,000
  // times per project.
  auto item = db.prepare(
      "INSERT INTO boq_items (uuid, project_id, bill_id, ref, description, unit, qty_s, rate_s, sort, created_at, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 'm3', ?6, ?7, ?8, ?9, ?9)");
  for (int i = 0; i < kItems; ++i) {
    item->bind_all(kv::new_ulid(), id, first_bill + i % kBills, fmt::format("{}.{}", i % kBills + 1, i),
                   fmt::format("Excavation item {} in material {}", i, i % 7), std::int64_t(rng() % 100'000'000),
                   std::int64_t(rng() % 50'000'000), i, now);
    (void)item->run();
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so this must
    // come before the next bind_all.
    item->reset();
  }
  for (int p = 1; p <= kPeriods; ++p) {
    // Counting from p - 1 makes the year turn over after twelve: p = 12 is 2025-12, p = 13 is
    // 2026-01 and p = 24 is 2026-12.
    const int year = 2025 + (p - 1) / 12, month = (p - 1) % 12 + 1;
    exec(db, fmt::format("INSERT INTO periods (uuid, project_id, no, cutoff, status, submitted_at, certified_at, "
                         "created_at, updated_at) VALUES ('{}', {}, {}, '{:04}-{:02}-28', 'certified', "
                         "'{:04}-{:02}-28', '{:04}-{:02}-28', '{}', '{}')",
                         kv::new_ulid(), id, p, year, month, year, month, year, month, now, now));
    // One INSERT ... SELECT writes the rows of all items for an application inside SQLite. The
    // period must already exist, as its id is looked up by project and number. Integer division
    // drops the remainder: a quantity of 100 gives 700 / 24 = 29 at p = 7, and p = 24 gives the
    // full 100.
    exec(db, fmt::format("INSERT INTO period_quantities (period_id, boq_item_id, sub_qty_s, appr_qty_s) "
                         "SELECT (SELECT id FROM periods WHERE project_id = {2} AND no = {0}), i.id, "
                         "i.qty_s * {0} / {1}, i.qty_s * {0} / {1} FROM boq_items i WHERE i.project_id = {2}",
                         p, kPeriods, id));
  }
  auto reg = db.prepare(
      "INSERT INTO register_rows (uuid, project_id, register, ref, data, status, sort, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, 'Open', ?6, ?7, ?7)");
  for (int r = 0; r < kRegisterRows; ++r) {
    // Rows alternate between the two registers, each with its own JSON fields, so the default size
    // gives 1,000 claims and 1,000 risks per project.
    const bool claim = r % 2 == 0;
    const std::string data = claim ? fmt::format(R"({{"claimed":"{}.00","agreed":"{}.00","eot_claimed":"3"}})",
                                                 rng() % 100000, rng() % 50000)
                                   : fmt::format(R"({{"p":"{}","i":"{}","impact":"{}.00","prob":"20"}})", rng() % 5 + 1,
                                                 rng() % 5 + 1, rng() % 100000);
    reg->bind_all(kv::new_ulid(), id, claim ? "claims" : "risk", fmt::format("R-{}", r), data, r, now);
    (void)reg->run();
    reg->reset();
  }
  // The manual inputs are these 50 early warnings, the same number at any bench size.
  for (int e = 0; e < 50; ++e) {
    exec(db, fmt::format("INSERT INTO dash_early_warnings (project_id, ref, title, likelihood, updated_at) "
                         "VALUES ({}, 'EW-{:03}', 'Warning {}', 'High', '{}')",
                         id, e + 1, e, now));
  }
}

using Bench = kv::bench::Session;

}  // namespace

int main() {
  // The clamp covers the environment value too: text that is not a number reads as 0 and becomes
  // 1, and 25 becomes 10.
  const int combined = std::clamp(
      std::getenv("KV_DASH_PROJECTS") ? std::atoi(std::getenv("KV_DASH_PROJECTS")) : kv::bench::sized(10, 2), 1, 10);
  const auto [dir, path] = kv::bench::bench_files("korvata-dash-bench");
  Bench b;
  double build_ms = 0;
  // The clock runs inside the fill, so the build time leaves out the creation of the workspace
  // around it. The projects share one generator, so each gets different figures while the whole
  // set repeats from one execution to the next.
  auto fill = [&](kv::Connection& db, const std::string&) {
    std::mt19937_64 rng(11);
    const auto start = Clock::now();
    for (int p = 1; p <= combined; ++p) add_project(db, p, rng);
    build_ms = ms_since(start);
  };
  if (!kv::bench::build_workspace(b, path, kv::bench::Project::None, fill)) return 1;
  std::printf("built %d project(s) in %.0f ms\n", combined, build_ms);

  std::vector<double> boq, dash, exported, all;
  // This cutoff falls after application 18, dated 2026-06-28, so six later applications lie beyond
  // the date asked for.
  const Json one{{"projectIds", {1}}, {"cutoff", "2026-06-30"}};
  Json view;
  for (int run = 0; run < kv::bench::runs(5); ++run) {
    b.timed("load_boq", {{"projectId", 1}}, boq);
    // The reply is kept so that the section and alert counts can be printed with the timing.
    view = b.timed("get_dashboard", one, dash);
    b.timed("export_dashboard", {{"projectIds", {1}}, {"cutoff", "2026-06-30"}, {"path", (dir / "dash.xlsx").string()}},
            exported);
  }
  Json ids = Json::array();
  for (int p = 1; p <= combined; ++p) ids.push_back(p);
  // The combined dashboard is timed after the loop with a run count of its own. With one project
  // it sends the same request as the single dashboard.
  for (int run = 0; run < kv::bench::runs(3); ++run) b.timed("get_dashboard", {{"projectIds", ids}, {"cutoff", "2026-06-30"}}, all);
  std::printf("load_boq (raw limit)           %8.1f ms\n", median(boq));
  // The limits are printed for comparison only: going over one does not change the exit code. A
  // load_boq median of 100 ms gives a limit of 150 ms here.
  std::printf("get_dashboard, one project     %8.1f ms  (limit 1.5 x load_boq = %.1f ms; %zu sections, %zu alerts)\n",
              median(dash), 1.5 * median(boq), view["sections"].size(), view["alerts"].size());
  std::printf("export_dashboard, one project  %8.1f ms\n", median(exported));
  // This limit grows with the number of projects: ten projects at a single median of 40 ms may
  // take 400 ms.
  std::printf("get_dashboard, %2d projects     %8.1f ms  (limit %d x one project = %.1f ms)\n", combined, median(all),
              combined, combined * median(dash));
  b.dispatcher.reset();
  kv::bench::close_and_remove(b, dir);
  return 0;
}
