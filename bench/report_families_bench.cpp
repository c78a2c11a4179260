// Two of the report families on a large project: the variation line detail
// over 500 variations of 20 lines each, and the subcontract statements over
// 100 subcontracts of 24 certificates each (5 lines, one quantity row per line
// and certificate). Times build_report through the dispatcher beside a raw
// sqlite3 read of the rows each report stands on. Prints median milliseconds.
#include "bench_support.hpp"

namespace {

// At full size, 500 variations of 20 lines make 10,000 line rows.
const int kVariations = kv::bench::sized(500, 20);
constexpr int kVoLines = 20;
const int kSubcontracts = kv::bench::sized(100, 4);
// At full size, 100 subcontracts with 24 certificates and 5 lines each make 12,000 quantity rows.
const int kCerts = kv::bench::sized(24, 3);
constexpr int kScLines = 5;

using Bench = kv::bench::Session;

// Hands all inserts to build_workspace as a callback and passes its result back. Parents go in
// before their children, because each child row needs the row id of the one above it.
bool build(Bench& b, const fs::path& path) {
  auto fill = [&](kv::Connection& db, const std::string& now) {
    // A fixed seed, so that quantities and rates repeat from run to run.
    std::mt19937_64 rng(39);
    const char* statuses[] = {"draft", "pending", "approved", "rejected"};
    // Indexed by l % 4, so 5 of the 20 lines in each variation are omissions and 15 are additions.
    const char* modes[] = {"add", "add", "omit", "add"};  // free lines: no rate lines
    for (int v = 0; v < kVariations; ++v) {
      // Month and day come from separate remainders: v = 30 gives 2025-07-03. Days stop at 28 so
      // that every month accepts them. The pairs repeat after 84 variations, so several share a
      // date and the ordering by date and then ref has ties to settle. The statuses rotate, 125
      // variations of each at full size.
      db.prepare("INSERT INTO variations (uuid, project_id, ref, title, date, status, created_at, updated_at) "
                 "VALUES (?1, 1, ?2, 'Extra drainage works', ?3, ?4, ?5, ?5)")
          ->bind_all(kv::new_ulid(), fmt::format("VO-{:03}", v + 1), fmt::format("2025-{:02}-{:02}", v % 12 + 1, v % 28 + 1),
                     statuses[v % 4], now)
          .run();
      // Read before the lines are inserted, since each of those inserts changes the last row id.
      const std::int64_t id = db.last_insert_rowid();
      for (int l = 0; l < kVoLines; ++l) {
        db.prepare("INSERT INTO variation_items (uuid, variation_id, description, unit, qty_s, rate_s, mode, sort) "
                   "VALUES (?1, ?2, 'Pipe laying 300 mm', 'm', ?3, ?4, ?5, ?6)")
            ->bind_all(kv::new_ulid(), id, std::int64_t(rng() % 10'000'000), std::int64_t(rng() % 5'000'000),
                       modes[l % 4], l)
            .run();
      }
    }
    // The id is fixed at 1 because the subcontract insert below names subcontractor 1 literally.
    db.prepare_uncached("INSERT INTO subcontractors (id, uuid, name, created_at, updated_at) "
                        "VALUES (1, 'pool-1', 'Steel Co', ?1, ?1)")->bind_all(now).run();
    for (int s = 0; s < kSubcontracts; ++s) {
      db.prepare("INSERT INTO subcontracts (uuid, project_id, subcontractor_id, ref, package, retention_pct_s, "
                 "retention_limit_pct_s, recovery_pct_s, vat_pct_s, pay_days, created_at, updated_at) "
                 "VALUES (?1, 1, 1, ?2, 'Steelwork', 100000, 50000, 200000, 150000, 30, ?3, ?3)")
          ->bind_all(kv::new_ulid(), fmt::format("SC-{:03}", s + 1), now).run();
      const std::int64_t sc = db.last_insert_rowid();
      // The line ids are kept so that every certificate can add a quantity row for each line of
      // its own subcontract.
      std::vector<std::int64_t> lines;
      for (int l = 0; l < kScLines; ++l) {
        db.prepare("INSERT INTO subcontract_lines (uuid, subcontract_id, description, unit, qty_s, rate_s, sort) "
                   "VALUES (?1, ?2, 'Steel frame', 't', 10000000, ?3, ?4)")
            ->bind_all(kv::new_ulid(), sc, std::int64_t(rng() % 50'000'000), l).run();
        lines.push_back(db.last_insert_rowid());
      }
      for (int c = 1; c <= kCerts; ++c) {
        // Certificates run month by month from January 2024: c = 12 gives 2024-12-28, c = 13 gives
        // 2025-01-28 and c = 24 gives 2025-12-28. Only the last one is a draft; those before it
        // are certified.
        db.prepare("INSERT INTO sc_certificates (uuid, subcontract_id, no, cutoff, status, created_at, updated_at) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)")
            ->bind_all(kv::new_ulid(), sc, c, fmt::format("{}-{:02}-28", 2024 + (c - 1) / 12, (c - 1) % 12 + 1),
                       c == kCerts ? "draft" : "certified", now)
            .run();
        const std::int64_t cert = db.last_insert_rowid();
        for (std::int64_t line : lines) {
          // The quantity is cumulative and grows evenly up to the full line quantity of
          // 10,000,000: with 24 certificates, c = 1 stores 416,666, c = 12 stores 5,000,000 and c
          // = 24 stores all of it. The product is taken in 64 bits before dividing, so little is
          // lost to rounding.
          db.prepare("INSERT INTO sc_certificate_quantities (cert_id, line_id, qty_cum_s) VALUES (?1, ?2, ?3)")
              ->bind_all(cert, line, std::int64_t(10000000) * c / kCerts).run();
        }
      }
    }
    // Runs after the rows are in, so the statistics of SQLite's query planner describe the full
    // tables.
    db.exec("ANALYZE");
  };
  return kv::bench::build_workspace(b, path, kv::bench::Project::WithContract, fill);
}

}  // namespace

int main() {
  const auto [folder, path] = kv::bench::bench_files("korvata-report-families-bench");
  Bench b;
  const double build_ms = kv::bench::timed_build([&] { return build(b, path); });

  // The second query needs its left join: the lines inserted here have no BOQ item, and an inner
  // join would return none of them.
  const std::vector<const char*> vo_rows = {
      "SELECT id, ref, title, date, status FROM variations WHERE project_id = 1 AND deleted_at IS NULL ORDER BY date, ref",
      "SELECT vi.variation_id, vi.qty_s, vi.rate_s, vi.mode, vi.description, i.ref FROM variation_items vi JOIN "
      "variations v ON v.id = vi.variation_id LEFT JOIN boq_items i ON i.id = vi.boq_item_id WHERE v.project_id = 1 "
      "AND v.deleted_at IS NULL ORDER BY vi.variation_id, vi.sort, vi.id",
  };
  // Four separate reads, one each for subcontracts with their subcontractor, lines, certificates
  // and quantities. Joining them all in one query would repeat the parent columns on every
  // quantity row.
  const std::vector<const char*> sc_rows = {
      "SELECT s.id, s.value_c, s.ref, x.name FROM subcontracts s JOIN subcontractors x ON x.id = s.subcontractor_id "
      "WHERE s.project_id = 1 AND s.deleted_at IS NULL ORDER BY s.ref",
      "SELECT l.subcontract_id, l.qty_s, l.rate_s FROM subcontract_lines l JOIN subcontracts s ON s.id = "
      "l.subcontract_id WHERE s.project_id = 1 AND l.deleted_at IS NULL",
      "SELECT c.subcontract_id, c.no, c.status, c.mos_c, c.ded_c FROM sc_certificates c JOIN subcontracts s ON s.id = "
      "c.subcontract_id WHERE s.project_id = 1 AND c.deleted_at IS NULL ORDER BY c.subcontract_id, c.no",
      "SELECT q.cert_id, q.qty_cum_s FROM sc_certificate_quantities q JOIN sc_certificates c ON c.id = q.cert_id JOIN "
      "subcontracts s ON s.id = c.subcontract_id WHERE s.project_id = 1",
  };
  std::vector<double> raw_vo, raw_sc, vo_detail, sc_statements;
  // Passed to every raw read and printed at the end beside the sizes.
  std::int64_t checksum = 0;
  std::size_t vo_blocks = 0, sc_blocks = 0;
  const Json params = Json::object();
  // Raw read and report take turns within each round, so a change in machine load or a warmer file
  // cache affects both sides rather than one.
  for (int run = 0; run < kv::bench::runs(5); ++run) {
    raw_vo.push_back(kv::bench::raw_queries_ms(path, vo_rows, checksum));
    // The block count comes from the last round and is printed, which shows that the report had
    // content.
    vo_blocks = b.timed("build_report", {{"projectId", 1}, {"key", "vo_detail"}, {"params", params}}, vo_detail)
                    ["blocks"].size();
    raw_sc.push_back(kv::bench::raw_queries_ms(path, sc_rows, checksum));
    sc_blocks = b.timed("build_report", {{"projectId", 1}, {"key", "sc_statements"}, {"params", params}},
                        sc_statements)["blocks"].size();
  }
  std::printf("report families bench: %d variations x %d lines, %d subcontracts x %d certificates x %d lines "
              "(built in %.0f ms), %zu + %zu blocks, checksum %lld\n",
              kVariations, kVoLines, kSubcontracts, kCerts, kScLines, build_ms, vo_blocks, sc_blocks,
              static_cast<long long>(checksum));
  std::printf("  raw sqlite3 read of the variation rows     %8.1f ms\n", median(raw_vo));
  std::printf("  build_report vo_detail                     %8.1f ms\n", median(vo_detail));
  std::printf("  raw sqlite3 read of the subcontract rows   %8.1f ms\n", median(raw_sc));
  std::printf("  build_report sc_statements                 %8.1f ms\n", median(sc_statements));
  kv::bench::close_and_remove(b, folder);
  return 0;
}
