// The demo projects on a fresh workspace: add_demo_projects through the
// dispatcher as the shell calls it (three projects, each with its BOQ,
// applications, variations, site records, subcontracts, registers, notices,
// rate analyses, quotations and tasks), beside raw sqlite3 inserts of as many
// rows as the command writes audit rows, each in a transaction of its own (as
// each of the command's writes commits on its own). Prints milliseconds.
#include "bench_support.hpp"

namespace {

bool must(kv::Dispatcher& d, std::string_view name, const Json& args) {
  kv::Reply r = d.call(name, args);
  if (r.status != kv::Reply::Status::Ok) std::fprintf(stderr, "%.*s: %s\n", int(name.size()), name.data(), r.value.dump().c_str());
  return r.status == kv::Reply::Status::Ok;
}

long long count(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  long long n = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) n = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return n;
}

}  // namespace

int main() {
  const fs::path folder = kv::bench::temp_folder("korvata-demo-bench");
  fs::path path = folder / "bench.kvxdb";
  double command_ms = 0;
  {
    kv::AppState state;
    state.config_dir = folder / "config";
    kv::Dispatcher d(state, kv::command_table());
    if (!must(d, "create_workspace", {{"path", path.string()}, {"name", "Bench"}, {"country", "SA"}, {"currency", "SAR"}}) ||
        !must(d, "setup_first_admin", {{"name", "Bench Admin"}, {"username", "admin"}, {"password", "correct horse battery"}})) {
      return 1;
    }
    auto start = Clock::now();
    if (!must(d, "add_demo_projects", Json::object())) return 1;
    command_ms = ms_since(start);
    kv::close_workspace_file(state);
  }

  sqlite3* db = nullptr;
  if (sqlite3_open(path.string().c_str(), &db) != SQLITE_OK) return 1;
  long long audits = count(db, "SELECT COUNT(*) FROM audit_events");
  long long items = count(db, "SELECT COUNT(*) FROM boq_items");
  sqlite3_exec(db, "CREATE TABLE raw_rows (id INTEGER PRIMARY KEY, body TEXT)", nullptr, nullptr, nullptr);
  auto start = Clock::now();
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO raw_rows (body) VALUES (?1)", -1, &ins, nullptr);
  for (long long i = 0; i < audits; ++i) {
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_bind_text(ins, 1, "{\"demo\":true}", -1, SQLITE_STATIC);
    sqlite3_step(ins);
    sqlite3_reset(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(ins);
  double raw_ms = ms_since(start);
  sqlite3_close(db);

  std::printf("add_demo_projects on a fresh workspace: %lld audit rows, %lld BOQ items\n", audits, items);
  std::printf("  %-44s %10.1f ms\n", "add_demo_projects (dispatcher)", command_ms);
  std::printf("  %-44s %10.1f ms\n", "raw inserts, one transaction each", raw_ms);
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
