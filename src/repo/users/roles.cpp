/*
 * Reads the roles and reads or changes the access text each holds per module. Lookups keep absence
 * apart from failure: no row gives an empty optional, and a DbError comes back only when the
 * database call fails. A withdrawn access is a deleted row, so role_access reports it as empty and
 * not as a stored text. No transaction is opened here; a caller changing several modules as one
 * unit must provide it.
 */
#include "repo/users/roles.hpp"

namespace kv {

namespace {

constexpr std::string_view kListRoles = "SELECT id, key, name FROM roles ORDER BY sort";
constexpr std::string_view kRoleModules = "SELECT module, access FROM role_modules WHERE role_id = ?1";
constexpr std::string_view kRoleKey = "SELECT key FROM roles WHERE id = ?1";
constexpr std::string_view kRoleIdForKey = "SELECT id FROM roles WHERE key = ?1";
constexpr std::string_view kRoleAccess = "SELECT access FROM role_modules WHERE role_id = ?1 AND module = ?2";
constexpr std::string_view kDeleteAccess = "DELETE FROM role_modules WHERE role_id = ?1 AND module = ?2";
// The conflict clause needs a uniqueness constraint on (role_id, module); without one SQLite
// rejects the statement.
constexpr std::string_view kUpsertAccess =
    "INSERT INTO role_modules (role_id, module, access) VALUES (?1, ?2, ?3)\n"
    "ON CONFLICT (role_id, module) DO UPDATE SET access = excluded.access";

// Moves the error out so that it converts to whatever DbResult the caller returns. Call it only on
// a result already known to have failed.
template <class T>
tl::unexpected<DbError> failed(DbResult<T>&& r) {
  return tl::unexpected(std::move(r).error());
}

}  // namespace

DbResult<std::vector<RoleRecord>> list_role_records(Connection& conn) {
  // The roles are read completely, and their statement goes out of scope, before the query per
  // role begins.
  std::vector<RoleRecord> out;
  {
    auto stmt = conn.prepare(kListRoles);
    if (!stmt) return failed(std::move(stmt));
    while (true) {
      auto row = stmt->step();
      if (!row) return failed(std::move(row));
      // A step has two layers: the outer result tells of failure, the inner bool turns false once
      // the rows are used up.
      if (!*row) break;
      out.push_back({stmt->column_int32(0), stmt->column_text(1), stmt->column_text(2), {}});
    }
  }
  // A role without module rows stays in the list with empty modules. Their order is undefined, as
  // the query does not sort.
  for (RoleRecord& role : out) {
    auto stmt = conn.prepare(kRoleModules);
    if (!stmt) return failed(std::move(stmt));
    stmt->bind(1, role.id);
    while (true) {
      auto row = stmt->step();
      if (!row) return failed(std::move(row));
      if (!*row) break;
      role.modules.emplace_back(stmt->column_text(0), stmt->column_text(1));
    }
  }
  return out;
}

DbResult<std::optional<std::string>> role_key(Connection& conn, std::int32_t role_id) {
  auto stmt = conn.prepare(kRoleKey);
  if (!stmt) return failed(std::move(stmt));
  stmt->bind(1, role_id);
  auto row = stmt->step();
  if (!row) return failed(std::move(row));
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(stmt->column_text(0));
}

DbResult<std::optional<std::int32_t>> role_id_for_key(Connection& conn, std::string_view key) {
  auto stmt = conn.prepare(kRoleIdForKey);
  if (!stmt) return failed(std::move(stmt));
  stmt->bind(1, key);
  auto row = stmt->step();
  if (!row) return failed(std::move(row));
  if (!*row) return std::optional<std::int32_t>();
  return std::optional<std::int32_t>(stmt->column_int32(0));
}

DbResult<std::optional<std::string>> role_access(Connection& conn, std::int32_t role_id, std::string_view module) {
  auto stmt = conn.prepare(kRoleAccess);
  if (!stmt) return failed(std::move(stmt));
  stmt->bind_all(role_id, module);
  auto row = stmt->step();
  if (!row) return failed(std::move(row));
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(stmt->column_text(0));
}

DbResult<void> store_role_access(Connection& conn, std::int32_t role_id, std::string_view module,
                                 std::optional<std::string_view> access) {
  // The delete has only two placeholders, so the third value is bound further down for the upsert
  // alone.
  auto stmt = conn.prepare(access ? kUpsertAccess : kDeleteAccess);
  if (!stmt) return failed(std::move(stmt));
  stmt->bind_all(role_id, module);
  if (access) stmt->bind(3, *access);
  return stmt->run();
}

}  // namespace kv
