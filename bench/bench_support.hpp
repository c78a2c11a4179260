// What the benchmark programs share: their opening (the headers and names
// they read, the temp folder of their workspace, its build timed), the clock
// and median they report in, the smoke run, a workspace opened behind the
// dispatcher, the rows nearly every bench project starts from (the admin user
// and project 1) and their closing.
#pragma once

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/ulid.hpp"
#include "base/wire_text.hpp"
#include "commands/families.hpp"
#include "lib/dispatcher.hpp"
#include "repo/app_state.hpp"
#include "repo/db_helpers.hpp"
#include "workspace/workspace.hpp"

namespace kv::bench {

using Clock = std::chrono::steady_clock;

// The smoke run (KORVATA_BENCH_SMOKE set to anything but "" or "0"): every
// path a bench times runs at a small size in a second or so and its figures
// are printed, so a check can see that the bench still runs; the figures of
// such a run say nothing about speed. Read once.
inline bool smoke() {
  static const bool on = [] {
    const char* v = std::getenv("KORVATA_BENCH_SMOKE");
    return v && *v && std::string_view(v) != "0";
  }();
  return on;
}

// `full` in a real run, `small` in the smoke run.
template <class T>
T sized(T full, T small) {
  return smoke() ? small : full;
}

// How many times a bench repeats a timed step: `full`, or once in the smoke run.
inline int runs(int full) { return sized(full, 1); }

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The process's page faults so far (minor and major).
inline long page_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// Times read over a bare read-only sqlite3 connection to path; opening and closing it are not timed.
template <class Read>
double raw_read_ms(const std::filesystem::path& path, Read&& read) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  auto start = Clock::now();
  read(db);
  double ms = ms_since(start);
  sqlite3_close_v2(db);
  return ms;
}

// Times the queries over a bare read-only sqlite3 connection to path, adding
// column 1 of every row to checksum.
template <class Queries>
double raw_queries_ms(const std::filesystem::path& path, const Queries& queries, std::int64_t& checksum) {
  return raw_read_ms(path, [&](sqlite3* db) {
    for (const char* sql : queries) {
      sqlite3_stmt* stmt = nullptr;
      sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
      while (sqlite3_step(stmt) == SQLITE_ROW) checksum += sqlite3_column_int64(stmt, 1);
      sqlite3_finalize(stmt);
    }
  });
}

// A fresh folder "<prefix>-<random>" under the system temp directory.
inline std::filesystem::path temp_folder(std::string_view prefix) {
  auto folder = std::filesystem::temp_directory_path() / fmt::format("{}-{}", prefix, std::random_device{}());
  std::filesystem::create_directories(folder);
  return folder;
}

// A workspace with the whole command table behind a dispatcher, called as the shell calls it.
struct Session {
  kv::AppState state;
  std::unique_ptr<kv::Dispatcher> dispatcher;

  // The reply's value; a failed command ends the bench.
  kv::Json must(std::string_view name, const kv::Json& args) {
    kv::Reply r = dispatcher->call(name, args);
    if (r.status != kv::Reply::Status::Ok) {
      std::fprintf(stderr, "%.*s failed: %s\n", int(name.size()), name.data(), r.value.dump().c_str());
      std::exit(1);
    }
    return std::move(r.value);
  }

  // As must, with the call's time added to into.
  kv::Json timed(std::string_view name, const kv::Json& args, std::vector<double>& into) {
    auto start = Clock::now();
    kv::Reply r = dispatcher->call(name, args);
    into.push_back(ms_since(start));
    if (r.status != kv::Reply::Status::Ok) {
      std::fprintf(stderr, "%.*s failed: %s\n", int(name.size()), name.data(), r.value.dump().c_str());
      std::exit(1);
    }
    return std::move(r.value);
  }

  // As the shells call: the reply's JSON text is part of the time; it is read
  // back into a tree after the clock.
  kv::Json shell_timed(std::string_view name, const kv::Json& args, std::vector<double>& into) {
    auto start = Clock::now();
    kv::Reply r = dispatcher->call_for_shell(name, args);
    std::string text = kv::wire_text(r.value);
    into.push_back(ms_since(start));
    if (r.status != kv::Reply::Status::Ok) {
      std::fprintf(stderr, "%.*s failed: %s\n", int(name.size()), name.data(), text.substr(0, 400).c_str());
      std::exit(1);
    }
    return kv::Json::parse(text);
  }

  // The project's row version, which every edit command checks.
  std::int32_t version(std::int32_t project = 1) {
    auto conn = kv::workspace_connection(state);
    auto stmt = (*conn)->prepare("SELECT version FROM projects WHERE id = ?1");
    stmt->bind(1, project);
    (void)stmt->single_row();
    return stmt->column_int32(0);
  }

  // Signs the admin user (id 1) in.
  void sign_in() { state.set_session(kv::SessionSlot{1, false}); }
};

// Creates the workspace file at path (its config beside it) and the dispatcher
// over it; a failure is printed and answers false.
inline bool open_workspace(Session& s, const std::filesystem::path& path) {
  s.state.config_dir = path.parent_path() / "config";
  auto made = kv::create_workspace_file(s.state, path.string(), "Bench", "SA", "SAR");
  if (!made) {
    std::fprintf(stderr, "create failed: %s\n", made.error().message.c_str());
    return false;
  }
  s.dispatcher = std::make_unique<kv::Dispatcher>(s.state, kv::command_table());
  return true;
}

// The bench's temp folder and its workspace file "Bench.kvxdb" in it.
struct BenchFiles {
  std::filesystem::path folder;
  std::filesystem::path path;
};

inline BenchFiles bench_files(std::string_view prefix) {
  BenchFiles files{temp_folder(prefix), {}};
  files.path = files.folder / "Bench.kvxdb";
  return files;
}

// The milliseconds build() took; a build that answers false ends the bench (exit 1).
template <class Build>
double timed_build(Build&& build) {
  const auto start = Clock::now();
  if (!build()) {
    std::fprintf(stderr, "the bench's workspace could not be built\n");
    std::exit(1);
  }
  return ms_since(start);
}

// Closes the session's workspace and removes the bench's folder.
inline void close_and_remove(Session& s, const std::filesystem::path& folder) {
  kv::close_workspace_file(s.state);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

// User 1, 'admin', with the admin role.
inline void add_admin(kv::Connection& db, const std::string& now) {
  db.prepare_uncached("INSERT INTO users (id, uuid, name, username, password_hash, created_at, updated_at) "
                      "VALUES (1, ?1, 'Admin', 'admin', 'x', ?2, ?2)")
      ->bind_all(kv::new_ulid(), now)
      .run();
  db.prepare_uncached("INSERT INTO user_roles (user_id, role_id) SELECT 1, id FROM roles WHERE key = 'admin'")->run();
}

// Project 1, 'BENCH', under the root EPS node; with_contract adds its contract and settings rows.
inline void add_project(kv::Connection& db, const std::string& now, bool with_contract) {
  db.prepare_uncached("INSERT INTO projects (id, uuid, eps_node_id, code, name, created_at, updated_at) "
                      "SELECT 1, ?1, id, 'BENCH', 'Bench tower', ?2, ?2 FROM eps_nodes WHERE parent_id IS NULL")
      ->bind_all(kv::new_ulid(), now)
      .run();
  if (!with_contract) return;
  db.prepare_uncached("INSERT INTO contracts (project_id) VALUES (1)")->run();
  db.prepare_uncached("INSERT INTO project_settings (project_id) VALUES (1)")->run();
}

// Bills 1..count of project 1, in order; answers their ids.
inline std::vector<std::int64_t> add_bills(kv::Connection& db, int count, const std::string& now) {
  std::vector<std::int64_t> bills;
  for (int i = 0; i < count; ++i) {
    db.prepare("INSERT INTO bills (uuid, project_id, no, name, sort, created_at, updated_at) "
               "VALUES (?1, 1, ?2, ?3, ?4, ?5, ?5)")
        ->bind_all(kv::new_ulid(), std::to_string(i + 1), fmt::format("Bill {}", i + 1), i, now)
        .run();
    bills.push_back(db.last_insert_rowid());
  }
  return bills;
}

// `count` priced items of project 1 spread over `bills` in turn, described as
// "{word} item {i} in bill {n}", with quantities and rates drawn from `seed`;
// their ids in order.
inline std::vector<std::int64_t> add_priced_items(kv::Connection& db, const std::vector<std::int64_t>& bills, int count,
                                                  std::uint64_t seed, std::string_view word, const std::string& now) {
  std::mt19937_64 rng(seed);
  const int n = static_cast<int>(bills.size());
  std::vector<std::int64_t> items;
  items.reserve(count);
  for (int i = 0; i < count; ++i) {
    const int bill = i % n;
    db.prepare("INSERT INTO boq_items (uuid, project_id, bill_id, ref, description, unit, qty_s, rate_s, sort, "
               "created_at, updated_at) VALUES (?1, 1, ?2, ?3, ?4, 'm3', ?5, ?6, ?7, ?8, ?8)")
        ->bind_all(kv::new_ulid(), bills[bill], fmt::format("{}.{:05}", bill + 1, i / n),
                   fmt::format("{} item {} in bill {}", word, i, bill + 1), std::int64_t(rng() % 100'000'000),
                   std::int64_t(rng() % 50'000'000), (i / n) * 10, now)
        .run();
    items.push_back(db.last_insert_rowid());
  }
  return items;
}

// Which project rows build_workspace writes before the bench's own.
enum class Project { None, Bare, WithContract };

// Opens the workspace at path behind s's dispatcher and writes the bench's
// rows in one transaction: the admin user, project 1 as `project` says, then
// fill(db, now) with the time every row is stamped with. Signs the admin in.
// False when the workspace, the connection or the commit fails.
template <class Fill>
bool build_workspace(Session& s, const std::filesystem::path& path, Project project, Fill&& fill) {
  if (!open_workspace(s, path)) return false;
  auto conn = kv::workspace_connection(s.state);
  if (!conn) return false;
  kv::Connection& db = **conn;
  const std::string now = kv::now_rfc3339();
  auto tx = kv::Transaction::begin(db);
  add_admin(db, now);
  if (project != Project::None) add_project(db, now, project == Project::WithContract);
  fill(db, now);
  if (!tx || !tx->commit()) return false;
  s.sign_in();
  return true;
}

}  // namespace kv::bench

// The names every bench program reads.
namespace fs = std::filesystem;
using kv::Json;
using kv::bench::Clock;
using kv::bench::median;
using kv::bench::ms_since;
