// Payment applications on a large project: 50,000 items in 20 bills and 12
// applications with a quantity row per item (11 certified, the last a draft).
// Times list_periods, get_period (as the shells call it, its reply text
// written, and through the loopback to the last byte), set_period_quantities
// (1 and 5,000 edits), start_next_period, add_payment, delete_payment and the
// get_period after it through the dispatcher, each beside its raw limit in
// the same run: a raw sqlite3 read of
// the same rows (items and every application's quantities), and for
// get_period that read plus writing the reply's JSON text from its tree.
// Prints median milliseconds; the first get_period of the run (nothing kept
// yet) apart.
#include <httplib.h>

#include <thread>

#include "shell/command_runner.hpp"
#include "shell/event_hub.hpp"
#include "shell/loopback_server.hpp"

#include "bench_support.hpp"

namespace {

// Builds one workspace, then drives it in two loops that collect millisecond samples in a vector
// per command, and prints each median beside a limit. The first loop reads and edits the draft
// application, and adds and deletes a payment on the last certified one. The draft is then
// submitted, and the second loop starts and deletes the application after it. Direct calls and the
// loopback server share one dispatcher, so both act on the same session. The limits are only
// printed: a slow run still returns 0, while a failed check returns 1.
constexpr int kBills = 20;
const int kItems = kv::bench::sized(50'000, 500);
const int kPeriods = kv::bench::sized(12, 3);

// Row ids in insertion order: items[i] belongs to the i-th generated quantity, and periods[p - 1]
// is application number p.
struct Bench : kv::bench::Session {
  std::vector<std::int32_t> items;
  std::vector<std::int32_t> periods;};

bool build(Bench& b, const fs::path& path) {
  auto fill = [&](kv::Connection& db, const std::string& now) {
    const std::vector<std::int64_t> bills = kv::bench::add_bills(db, kBills, now);
    // The fixed seed gives the same quantities and rates on every run, so timings and checksums
    // can be compared between runs.
    std::mt19937_64 rng(11);
    std::vector<std::int64_t> qty(kItems);
    // Items go round the bills in turn, while sort keeps the running index. Item 21 lands in the
    // second bill with the reference 2.00021.
    for (int i = 0; i < kItems; ++i) {
      qty[i] = std::int64_t(rng() % 100'000'000);
      db.prepare("INSERT INTO boq_items (uuid, project_id, bill_id, ref, description, unit, qty_s, rate_s, sort, "
                 "created_at, updated_at) VALUES (?1, 1, ?2, ?3, 'Concrete grade C30 in slabs', 'm3', ?4, ?5, ?6, ?7, ?7)")
          ->bind_all(kv::new_ulid(), bills[i % kBills], fmt::format("{}.{:05}", i % kBills + 1, i), qty[i],
                     std::int64_t(rng() % 50'000'000), i, now).run();
      b.items.push_back(std::int32_t(db.last_insert_rowid()));
    }
    for (int p = 1; p <= kPeriods; ++p) {
      const bool last = p == kPeriods;
      // Parameter 6 fills both submitted_at and certified_at, and is null for the draft. The
      // application number doubles as the month of the cutoff, so kPeriods can't pass 12 without
      // making invalid dates.
      db.prepare("INSERT INTO periods (uuid, project_id, no, cutoff, status, mos_c, submitted_at, certified_at, created_at, "
                 "updated_at) VALUES (?1, 1, ?2, ?3, ?4, ?5, ?6, ?6, ?7, ?7)")
          ->bind_all(kv::new_ulid(), p, fmt::format("2025-{:02}-28", p), last ? "draft" : "certified",
                     std::int64_t(p) * 100000, last ? std::optional<std::string>() : fmt::format("2025-{:02}-28", p), now)
          .run();
      b.periods.push_back(std::int32_t(db.last_insert_rowid()));
      for (int i = 0; i < kItems; ++i) {
        // Quantities are cumulative and reach the item's full quantity in the last application.
        // Multiplying before dividing keeps the early shares from rounding to zero: with 12
        // applications, a quantity of 100 gives 8, then 16, and finally 100.
        std::int64_t q = qty[i] * p / kPeriods;
        db.prepare("INSERT INTO period_quantities (period_id, boq_item_id, sub_qty_s, appr_qty_s) VALUES (?1, ?2, ?3, ?4)")
            ->bind_all(b.periods.back(), b.items[i], q, q).run();
      }
    }
  };
  return kv::bench::build_workspace(b, path, kv::bench::Project::WithContract, fill);
}

// The checksum adds up over all calls and is printed at the end, so the values read are really
// used.
double raw_read(const fs::path& path, std::int64_t& checksum) {
  return kv::bench::raw_read_ms(path, [&](sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT i.id, i.ref, i.description, i.qty_s, i.rate_s FROM boq_items i JOIN bills b ON b.id = i.bill_id "
                       "WHERE i.project_id = 1 AND i.deleted_at IS NULL ORDER BY b.sort, b.id, i.sort, i.id",
                       -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) checksum += sqlite3_column_int64(stmt, 3) + sqlite3_column_bytes(stmt, 2);
    sqlite3_finalize(stmt);
    sqlite3_prepare_v2(db, "SELECT boq_item_id, sub_qty_s, appr_qty_s FROM period_quantities WHERE period_id = ?1", -1,
                       &stmt, nullptr);
    // Takes the period ids to be 1 to kPeriods, which holds when build's inserts are the first in
    // that table. With other ids the loop would match fewer rows and the limits derived from it
    // would come out too low.
    for (int p = 1; p <= kPeriods; ++p) {
      sqlite3_bind_int(stmt, 1, p);
      while (sqlite3_step(stmt) == SQLITE_ROW) checksum += sqlite3_column_int64(stmt, 1) + sqlite3_column_int64(stmt, 2);
      // SQLite refuses a new binding on a stepped statement until it is reset, so this has to come
      // before the next period's bind.
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
  });
}

}  // namespace

int main() {
  const auto [folder, path] = kv::bench::bench_files("korvata-valuation-bench");
  Bench b;
  const double build_ms = kv::bench::timed_build([&] { return build(b, path); });
  const std::int32_t draft = b.periods.back();
  // The application just before the draft: with 12, index 10 is number 11. This needs at least two
  // applications.
  const std::int32_t certified = b.periods[kPeriods - 2];

  std::vector<double> raw, list, detail, one_edit, many_edits, start_next, payment, unpay, after_unpay, json, loopback,
      first_detail;
  std::int64_t checksum = 0;
  // Has to stay ahead of the loops, since any earlier get_period would end the cold state this
  // single sample measures.
  Json kept = b.shell_timed("get_period", {{"periodId", draft}}, first_detail);

  kv::CommandRunner runner{*b.dispatcher};
  kv::EventHub events;
  kv::LoopbackServer server{runner, events, "bench-token"};
  // Port 0 lets the system choose a free port. Binding before the thread starts means the port is
  // known, and a failure can return with no thread to join.
  const int port = server.bind(0);
  if (port <= 0) return 1;
  std::thread serving([&] { server.serve(); });
  const std::string detail_args = Json{{"periodId", draft}}.dump();
  std::size_t loopback_bytes = 0;

  for (int run = 0; run < kv::bench::runs(5); ++run) {
    raw.push_back(raw_read(path, checksum));
    kept = b.shell_timed("list_periods", {{"projectId", 1}}, list);
    kept = b.shell_timed("get_period", {{"periodId", draft}}, detail);
    if (kept["items"].size() != std::size_t(kItems)) return 1;
    {
      // Only the writing of the text is timed, from the tree the call above returned. This is the
      // JSON half of the get_period limit.
      const auto start = Clock::now();
      const std::string text = kv::wire_text(kept);
      json.push_back(ms_since(start));
      checksum += std::int64_t(text.size());
    }
    {
      // A new client each run means that connecting is part of the timed request.
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(60, 0);
      const auto start = Clock::now();
      auto res = client.Post("/ipc/get_period", {{"X-Korvata-Token", "bench-token"}}, detail_args, "application/json");
      loopback.push_back(ms_since(start));
      if (!res || res->status != 200) return 1;
      loopback_bytes = res->body.size();
    }
    // Each run edits a different item, so the value isn't simply the one left by the run before.
    Json one = Json::array({{{"itemId", b.items[run]}, {"which", "sub"}, {"qty", "12.5"}}});
    // The version is read again for each write, because earlier writes may have moved it. As an
    // argument it is evaluated before timed is entered, so that read stays out of the sample.
    b.timed("set_period_quantities", {{"periodId", draft}, {"version", b.version()}, {"edits", one}}, one_edit);
    Json edits = Json::array();
    // With 50,000 items, run 0 edits items 0, 10, 20 up to 49,990 and run 1 edits 1, 11, 21 and so
    // on: 5,000 distinct items spread over the whole project. With fewer items the remainder wraps
    // round and items repeat within a batch.
    for (int i = 0; i < 5'000; ++i)
      edits.push_back({{"itemId", b.items[(i * 10 + run) % kItems]}, {"which", "sub"}, {"thisPeriod", "1.5"}});
    b.timed("set_period_quantities", {{"periodId", draft}, {"version", b.version()}, {"edits", edits}}, many_edits);
    b.timed("add_payment", {{"periodId", certified}, {"version", b.version()}, {"date", "2025-12-01"},
                            {"amount", "1000"}, {"reference", ""}}, payment);
    const Json payments = b.must("list_payments", {{"projectId", 1}});
    if (payments.empty()) return 1;
    // Removes the last payment listed, so payments don't pile up from run to run.
    b.timed("delete_payment", {{"paymentId", payments.back()["id"]}, {"version", b.version()}}, unpay);
    kept = b.shell_timed("get_period", {{"periodId", draft}}, after_unpay);
  }
  // Comes after the first loop, whose edits are made while the application is still a draft.
  b.must("transition_period", {{"periodId", draft}, {"version", b.version()}, {"action", "submit"}, {"on", nullptr}});
  for (int run = 0; run < kv::bench::runs(5); ++run) {
    // The reply is the new application's id. Deleting it untimed lets each run start again from
    // the same submitted application.
    Json id = b.timed("start_next_period", {{"projectId", 1}, {"version", b.version()}, {"cutoff", nullptr}}, start_next);
    b.must("delete_period", {{"periodId", id}, {"version", b.version()}});
  }
  // Stopping comes first because the join waits for serve to return.
  server.stop();
  serving.join();
  // These two medians make the get_period limit: a 40 ms read and 60 ms of JSON would allow 200
  // ms.
  const double read_ms = median(raw), json_ms = median(json);
  std::printf("valuation bench: %d items, %d applications (built in %.0f ms), checksum %lld\n", kItems, kPeriods,
              build_ms, static_cast<long long>(checksum));
  std::printf("  raw sqlite3 read of items and quantities   %8.1f ms\n", read_ms);
  std::printf("  JSON text of the get_period reply's tree   %8.1f ms\n", json_ms);
  std::printf("  get_period, first of the run               %8.1f ms   (limit 2 x (raw read + JSON) = %.1f ms)\n",
              median(first_detail), 2 * (read_ms + json_ms));
  std::printf("  get_period                                 %8.1f ms   (limit 2 x (raw read + JSON) = %.1f ms)\n",
              median(detail), 2 * (read_ms + json_ms));
  std::printf("  get_period through the loopback            %8.1f ms   (limit %.1f ms; %zu bytes)\n", median(loopback),
              2 * (read_ms + json_ms), loopback_bytes);
  std::printf("  list_periods                               %8.1f ms   (limit 50 ms; raw read %.1f ms)\n", median(list),
              read_ms);
  std::printf("  set_period_quantities, 1 edit              %8.1f ms   (limit 5 ms; raw read %.1f ms)\n",
              median(one_edit), read_ms);
  std::printf("  set_period_quantities, 5,000 edits         %8.1f ms   (limit 150 ms; raw read %.1f ms)\n",
              median(many_edits), read_ms);
  std::printf("  start_next_period (copies 50,000 rows)     %8.1f ms   (limit 300 ms; raw read %.1f ms)\n",
              median(start_next), read_ms);
  std::printf("  add_payment                                %8.1f ms   (limit 5 ms; raw read %.1f ms)\n",
              median(payment), read_ms);
  std::printf("  delete_payment                             %8.1f ms   (raw read %.1f ms)\n",
              median(unpay), read_ms);
  std::printf("  get_period right after delete_payment      %8.1f ms   (limit 2 x (raw read + JSON) = %.1f ms)\n",
              median(after_unpay), 2 * (read_ms + json_ms));
  // Runs after the join, so the serving thread is gone before the session closes.
  kv::bench::close_and_remove(b, folder);
  return 0;
}
