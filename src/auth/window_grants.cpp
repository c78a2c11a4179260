/*
 * Keeps a comma-separated list of the windows already handled in app_meta, adds role rows for
 * those not yet on it, and stores the longer list. Rows and list share one transaction, so a
 * window is never recorded as given without its rows.
 */
#include "auth/window_grants.hpp"

#include <algorithm>
#include <set>
#include <string>

namespace kv {

namespace {

constexpr std::string_view kGrantedKey = "granted_windows";
constexpr std::string_view kSelectGranted = "SELECT value FROM app_meta WHERE key = ?1";
constexpr std::string_view kStoreGranted =
    "INSERT INTO app_meta (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = excluded.value";
// Selecting from roles makes an unknown or non-system role insert zero rows instead of failing.
constexpr std::string_view kGrantWindow =
    "INSERT INTO role_modules (role_id, module, access) SELECT id, ?2, ?3 FROM roles WHERE key = ?1 AND is_system = 1 "
    "ON CONFLICT (role_id, module) DO NOTHING";

}  // namespace

DbResult<void> grant_later_windows(Connection& conn, std::span<const ModuleDef> windows) {
  bool any = false;
  for (const ModuleDef& w : windows) any = any || !w.granted.empty();
  // With no access to give, the database is not touched.
  if (!any) return {};

  auto tx = Transaction::begin(conn);
  if (!tx) return tl::unexpected(tx.error());
  std::string granted;
  {
    auto stmt = conn.prepare(kSelectGranted);
    if (!stmt) return tl::unexpected(stmt.error());
    stmt->bind(1, kGrantedKey);
    auto row = stmt->step();
    if (!row) return tl::unexpected(row.error());
    // No stored row leaves the list empty, so every window counts as not yet given.
    if (*row) granted = stmt->column_text(0);
  }
  std::set<std::string, std::less<>> given;
  for (std::size_t start = 0; start < granted.size();) {
    // Without a further comma find answers npos, which the minimum turns into the end: "a,b"
    // yields "a" from 0 to 1, then "b" from 2 to 3.
    std::size_t end = std::min(granted.find(',', start), granted.size());
    given.emplace(granted.substr(start, end - start));
    start = end + 1;
  }

  bool changed = false;
  for (const ModuleDef& w : windows) {
    if (w.granted.empty() || given.count(w.key)) continue;
    for (const WindowGrant& g : window_grants(w)) {
      auto stmt = conn.prepare(kGrantWindow);
      if (!stmt) return tl::unexpected(stmt.error());
      if (auto done = stmt->bind_all(g.role, w.key, access_text(g.access)).run(); !done) {
        return tl::unexpected(done.error());
      }
    }
    // The comma is the separator, so a window key must not contain one.
    granted += (granted.empty() ? "" : ",") + std::string(w.key);
    changed = true;
  }
  if (!changed) return {};
  auto stmt = conn.prepare(kStoreGranted);
  if (!stmt) return tl::unexpected(stmt.error());
  if (auto done = stmt->bind_all(kGrantedKey, granted).run(); !done) return tl::unexpected(done.error());
  return tx->commit();
}

}  // namespace kv
