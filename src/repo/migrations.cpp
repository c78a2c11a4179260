/*
 * Brings a workspace database from one schema number to another with the SQL scripts embedded in
 * the program. workspace_migrations lists the numbered scripts in order, and run_migrations
 * applies those in the asked range, with the seed script in between, inside a single transaction
 * that also records the new number.
 */
#include "repo/migrations.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/embedded.hpp"
#include "base/ulid.hpp"

namespace kv {

namespace {

constexpr std::string_view kSeedFile = "seed_after_0002.sql";
constexpr int kSeededAfter = 2;

// "0007_subcontracts.sql" -> 7; anything else (the seed) -> 0.
int migration_number(std::string_view name) {
  // Nine characters is the shortest form: four digits, the underscore and ".sql".
  if (name.size() < 9 || name[4] != '_' || !name.ends_with(".sql")) return 0;
  int n = 0;
  for (int i = 0; i < 4; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

}  // namespace

std::span<const Migration> workspace_migrations() {
  static const std::vector<Migration> migrations = [] {
    std::vector<Migration> out;
    for (const auto& file : embedded_migrations()) {
      // A number of 0 skips the file, which keeps the seed script out of the list.
      if (int n = migration_number(file.path)) out.push_back({n, std::string(file.path), embedded_bytes(file)});
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    return out;
  }();
  return migrations;
}

DbResult<void> seed_workspace(Connection& conn) {
  auto file = find_embedded(embedded_migrations(), kSeedFile);
  if (!file) return tl::unexpected(DbError::misuse("the seed script is missing"));
  const std::string now = now_rfc3339();
  const std::string workspace_uuid = new_ulid();
  const std::string eps_uuid = new_ulid();
  const NamedText params[] = {{":now", now}, {":workspace_uuid", workspace_uuid}, {":eps_uuid", eps_uuid}};
  return conn.exec(embedded_bytes(*file), params);
}

tl::expected<void, std::string> run_migrations(Connection& conn, std::int64_t from, std::int64_t to) {
  // A database already at or past the target is left untouched.
  if (from >= to) return {};
  auto tx = Transaction::begin(conn, Transaction::Mode::Deferred);
  if (!tx) return tl::unexpected(tx.error().message);
  for (const Migration& m : workspace_migrations()) {
    // The range excludes from and includes to: 1 to 3 runs 2, the seed, then 3.
    if (m.number <= from || m.number > to) continue;
    if (auto done = conn.exec(m.sql); !done) return tl::unexpected(fmt::format("{}: {}", m.name, done.error().message));
    // Seeding happens only in the run that applies this migration, and later ones already find the
    // seeded rows.
    if (m.number == kSeededAfter) {
      if (auto seeded = seed_workspace(conn); !seeded) {
        return tl::unexpected(fmt::format("{}: {}", kSeedFile, seeded.error().message));
      }
    }
  }
  if (auto set = conn.exec(fmt::format("PRAGMA user_version = {}", to)); !set) return tl::unexpected(set.error().message);
  if (auto committed = tx->commit(); !committed) return tl::unexpected(committed.error().message);
  return {};
}

}  // namespace kv
