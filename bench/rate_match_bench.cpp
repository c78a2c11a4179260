// Rate matching: 50,000 generated BOQ descriptions against a 20,000-entry
// pool (tokenising, then the indexed best three at 30 or above), beside the
// plain walk over every entry on the first 1,000 items, which must agree; then
// suggest_rates through the dispatcher for 500 unpriced items against 2,000
// library rows and 100,000 other-project items, beside a raw sqlite3 read of
// the rows it draws on. Prints milliseconds.
#include "domain/pricing/rate_matching.hpp"

#include "bench_support.hpp"

using namespace kv::pricing;

namespace {

const int kItems = kv::bench::sized(50'000, 1'000);
const int kPool = kv::bench::sized(20'000, 500);
const int kWalkItems = kv::bench::sized(1'000, 50);
const int kLibraryRows = kv::bench::sized(2'000, 100);
const int kForeignRows = kv::bench::sized(100'000, 1'000);
const int kUnpriced = kv::bench::sized(500, 20);

// Descriptions of BOQ-like wording: a few common trade words and a tail of rarer ones.
class Wording {
 public:
  // Builds 3,000 made-up words by writing i in base 26, lowest digit first, padded with 'a' to
  // three letters: 0 gives aaaite and 27 gives bbaite. As 3,000 is below 26 cubed, the words all
  // differ.
  explicit Wording(unsigned seed) : gen_(seed) {
    for (int i = 0; i < 3000; ++i) {
      std::string w;
      for (int n = i; w.size() < 3 || n > 0; n /= 26) w += char('a' + n % 26);
      rare_.push_back(w + "ite");
    }
  }
  // One to three common words, then two to six rare ones, each followed by a space. A word can
  // come twice.
  std::string description() {
    static const std::vector<std::string> common = {
        "concrete", "reinforced", "excavation", "trench",  "blockwork", "plaster",  "paint",   "tiles",
        "formwork", "steel",      "supply",     "install", "including", "200mm",    "1.5m",    "deep",
        "walls",    "slabs",      "beams",      "columns", "of",        "the",      "and",     "in"};
    std::string out;
    const int n_common = 1 + int(gen_() % 3);
    const int n_rare = 2 + int(gen_() % 5);
    for (int i = 0; i < n_common; ++i) out += common[gen_() % common.size()] + " ";
    for (int i = 0; i < n_rare; ++i) out += rare_[skewed()] + " ";
    return out;
  }
  std::string unit() {
    // Units are drawn apart from the wording and in several spellings, such as m2 beside sqm, so
    // entries with like words often differ in unit.
    static const std::vector<std::string> units = {"m3", "Cu.M", "m2", "sqm", "m", "Lin. m", "nr", "each", "kg", "t", "LS"};
    return units[gen_() % units.size()];
  }

 private:
  std::size_t skewed() {  // rarer words are rarer
    // Squaring u pulls the index towards 0: half the draws, those with u under 0.5, land in the
    // first 750 of the 3,000 words. As u stays below 1, the index stays in range.
    const double u = std::uniform_real_distribution<double>(0, 1)(gen_);
    return std::size_t(u * u * double(rare_.size()));
  }
  // Every draw comes from this one generator, so adding or dropping a call changes the texts after
  // it.
  std::mt19937 gen_;
  std::vector<std::string> rare_;
};

// Times the matcher without a database: it indexes the pool, scores the items through the index,
// then repeats the first ones with the plain walk and compares the two answers. Ends the process
// if any differ.
void pure_matching() {
  Wording words(42);
  std::vector<std::pair<std::string, std::string>> items, pool_text;
  // All texts are made before the clock starts, so generating them isn't timed.
  for (int i = 0; i < kItems; ++i) items.emplace_back(words.description(), words.unit());
  for (int i = 0; i < kPool; ++i) pool_text.emplace_back(words.description(), words.unit());

  auto start = Clock::now();
  // The same dictionary makes the entries of the pool and of the items, so both sides draw on one
  // vocabulary.
  TokenDictionary dictionary;
  std::vector<MatchEntry> pool;
  pool.reserve(pool_text.size());
  for (const auto& [d, u] : pool_text) pool.push_back(dictionary.entry(d, u));
  // The index takes over the pool, so the local vector must not be read after this.
  const MatchIndex index(std::move(pool));
  const double build_pool = ms_since(start);
  start = Clock::now();
  std::vector<MatchEntry> item_entries;
  item_entries.reserve(items.size());
  for (const auto& [d, u] : items) item_entries.push_back(dictionary.entry(d, u));
  const double tokenise_items = ms_since(start);

  start = Clock::now();
  std::size_t kept = 0;
  for (const MatchEntry& item : item_entries) kept += index.best(item, 30, 3).size();
  const double indexed = ms_since(start);

  start = Clock::now();
  std::size_t disagree = 0;
  // The walk's answers are stored so that the comparison can run outside the timed part.
  std::vector<std::vector<MatchHit>> walked;
  for (int i = 0; i < kWalkItems; ++i) walked.push_back(index.best_by_walk(item_entries[i], 30, 3));
  const double walk = ms_since(start);
  // Asks the index again, untimed. The two vectors must agree in length, in order and hit by hit,
  // so the same hits in another order count as a disagreement.
  for (int i = 0; i < kWalkItems; ++i) disagree += walked[i] != index.best(item_entries[i], 30, 3);

  std::printf("matching, %d items against %d entries (ms)\n", kItems, kPool);
  std::printf("  tokenising %d item descriptions              %9.1f\n", kItems, tokenise_items);
  std::printf("  tokenising and indexing %d entries           %9.1f\n", kPool, build_pool);
  std::printf("  indexed best 3 at >= 30, all %d items        %9.1f  (%.3f per item, %zu kept)\n", kItems, indexed,
              indexed / kItems, kept);
  std::printf("  walk over every entry, first %d items         %9.1f  (%.3f per item)\n", kWalkItems, walk,
              walk / kWalkItems);
  std::printf("  items where index and walk disagree           %9zu\n", disagree);
  if (disagree) std::exit(1);
}

void run(kv::Connection& db, std::string_view sql) {
  auto stmt = db.prepare_uncached(sql);
  if (!stmt || !stmt->run()) {
    std::fprintf(stderr, "seed failed: %.*s\n", int(sql.size()), sql.data());
    std::exit(1);
  }
}

// Seeds a workspace of its own, times suggest_rates on the first project, then reads the pool rows
// with sqlite3 alone for comparison.
void suggestions(const fs::path& dir) {
  kv::AppState state;
  state.config_dir = dir / "config";
  const fs::path path = dir / "bench.kvxdb";
  if (auto made = kv::create_workspace_file(state, path.string(), "Bench", "SA", "SAR"); !made) {
    std::fprintf(stderr, "create failed: %s\n", made.error().message.c_str());
    std::exit(1);
  }
  Wording words(7);
  std::int32_t project = 0;
  {
    // The connection, the transaction and the statements live only in this block and are gone
    // before the dispatcher runs.
    auto conn = kv::workspace_connection(state);
    kv::Connection& db = **conn;
    const std::string now = kv::now_rfc3339();
    // One transaction around the whole seed spares a commit for each of the 100,000 or so rows.
    // Whether it began is checked at the commit.
    auto tx = kv::Transaction::begin(db);
    // The id is fixed at 1 because the role row that follows and the session slot set below both
    // name it.
    run(db, fmt::format("INSERT INTO users (id, uuid, name, username, password_hash, created_at, updated_at) "
                        "VALUES (1, '{}', 'Admin', 'admin', 'x', '{}', '{}')",
                        kv::new_ulid(), now, now));
    run(db, "INSERT INTO user_roles (user_id, role_id) SELECT 1, id FROM roles WHERE key = 'admin'");
    auto statement = [&](std::string_view sql) {
      auto stmt = db.prepare(sql);
      if (!stmt) std::exit(1);
      return std::move(*stmt);
    };
    auto add_project = statement(
        "INSERT INTO projects (uuid, eps_node_id, code, name, created_at, updated_at) "
        "SELECT ?1, id, ?2, ?2, ?3, ?3 FROM eps_nodes WHERE parent_id IS NULL");
    auto add_bill = statement(
        "INSERT INTO bills (uuid, project_id, no, name, sort, created_at, updated_at) VALUES (?1, ?2, '1', 'Bill', 1, ?3, ?3)");
    auto add_item = statement(
        "INSERT INTO boq_items (uuid, project_id, bill_id, ref, description, unit, qty_s, rate_s, sort, created_at, "
        "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 10000, ?7, ?8, ?9, ?9)");
    auto add_rate = statement(
        "INSERT INTO rate_library (uuid, code, description, unit, rate_s, source, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 'Bench list', ?6, ?6)");
    // The project to price, then 20 other projects of 5,000 priced items each.
    for (int p = 0; p <= 20; ++p) {
      add_project.bind_all(kv::new_ulid(), fmt::format("P{}", p), now);
      if (!add_project.run()) std::exit(1);
      add_project.reset();
      const auto pid = std::int32_t(db.last_insert_rowid());
      // The first project inserted is the one to price; the raw query below leaves it out by the
      // literal id 1, so no project may come before it.
      if (p == 0) project = pid;
      add_bill.bind_all(kv::new_ulid(), pid, now);
      if (!add_bill.run()) std::exit(1);
      add_bill.reset();
      const auto bill = db.last_insert_rowid();
      const int n = p == 0 ? kUnpriced : kForeignRows / 20;
      for (int i = 0; i < n; ++i) {
        // A rate of 0 leaves the first project's items unpriced; the others go up from 10,000 and
        // so pass the rate_s > 0 test of the raw query.
        add_item.bind_all(kv::new_ulid(), pid, bill, fmt::format("{}.{}", p, i), words.description(), words.unit(),
                          p == 0 ? 0 : 10000 + i, i + 1, now);
        if (!add_item.run()) std::exit(1);
        add_item.reset();
      }
    }
    for (int i = 0; i < kLibraryRows; ++i) {
      add_rate.bind_all(kv::new_ulid(), fmt::format("L{}", i), words.description(), words.unit(), 10000 + i, now);
      if (!add_rate.run()) std::exit(1);
      add_rate.reset();
    }
    if (!tx || !tx->commit()) std::exit(1);
  }
  state.set_session(kv::SessionSlot{1, false});
  kv::Dispatcher dispatcher(state, kv::command_table());
  std::vector<double> runs;
  std::size_t candidates = 0;
  for (int i = 0; i < kv::bench::runs(5); ++i) {
    const auto start = Clock::now();
    kv::Reply r = dispatcher.call("suggest_rates", {{"projectId", project}, {"minConfidence", 30}});
    runs.push_back(ms_since(start));
    // The reply must hold one entry for each unpriced item, whether or not it found candidates.
    if (r.status != kv::Reply::Status::Ok || r.value.size() != std::size_t(kUnpriced)) {
      std::fprintf(stderr, "suggest_rates failed: %s\n", r.value.dump().substr(0, 300).c_str());
      std::exit(1);
    }
    // Reset on each run, so the count is that of the last run and not a sum.
    candidates = 0;
    for (const Json& s : r.value) candidates += s["candidates"].size();
  }
  std::sort(runs.begin(), runs.end());

  sqlite3* raw = nullptr;
  sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  std::vector<double> raw_runs;
  std::size_t raw_rows = 0;
  for (int i = 0; i < kv::bench::runs(5); ++i) {
    const auto start = Clock::now();
    raw_rows = 0;
    // The limits of 2,000 and 100,000 equal the full sizes of the library and of the other
    // projects, so at full size all 102,000 rows are read.
    for (const char* sql :
         {"SELECT id, code, description, unit, rate_s, source FROM rate_library WHERE deleted_at IS NULL "
          "ORDER BY description LIMIT 2000",
          "SELECT p.id, p.code, i.ref, i.description, i.unit, i.rate_s FROM boq_items i JOIN projects p ON "
          "p.id = i.project_id WHERE i.project_id != 1 AND i.deleted_at IS NULL AND p.deleted_at IS NULL AND "
          "i.is_summary = 0 AND i.rate_s > 0 ORDER BY i.id LIMIT 100000"}) {
      sqlite3_stmt* stmt = nullptr;
      sqlite3_prepare_v2(raw, sql, -1, &stmt, nullptr);
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) (void)sqlite3_column_text(stmt, c);
        ++raw_rows;
      }
      sqlite3_finalize(stmt);
    }
    raw_runs.push_back(ms_since(start));
  }
  sqlite3_close(raw);
  std::sort(raw_runs.begin(), raw_runs.end());
  std::printf("suggest_rates, %d items, %d library rows, %d other-project items (median of 5, ms)\n", kUnpriced,
              kLibraryRows, kForeignRows);
  std::printf("  suggest_rates through the dispatcher          %9.1f  (%zu candidates, %.2fx the raw read)\n",
              median(runs), candidates, median(runs) / median(raw_runs));
  std::printf("  raw sqlite3 read of its %zu pool rows     %9.1f\n", raw_rows, median(raw_runs));
}

}  // namespace

int main() {
  pure_matching();
  const fs::path dir = kv::bench::temp_folder("korvata-rate-bench");
  suggestions(dir);
  fs::remove_all(dir);
  return 0;
}
