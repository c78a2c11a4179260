/*
 * Runs the SQL behind user accounts: sign-in state, passwords, role links, project ownership and
 * the user lists. For a sign-in, the caller reads a SignInRow, decides the outcome itself and
 * writes it back through record_sign_in_success or store_failed_attempts. Password hashes and
 * timestamps arrive ready-made, as nothing here hashes or reads the clock. No transaction is
 * opened either, so a sequence such as inserting a user and then the roles, or deleting roles and
 * inserting new ones, is atomic only if the caller wraps it.
 */
#include "repo/users/users.hpp"

#include "base/opt_json.hpp"
#include "base/type_desc.hpp"

namespace kv {

namespace {

// Both sign-in queries must select the same columns in the same order, because read_sign_in_row
// reads either one by position.
constexpr std::string_view kFindSignIn =
    "SELECT id, password_hash, active, failed_attempts, locked_until FROM users "
    "WHERE username = ?1 AND deleted_at IS NULL";
constexpr std::string_view kSignInById =
    "SELECT id, password_hash, active, failed_attempts, locked_until FROM users "
    "WHERE id = ?1 AND deleted_at IS NULL";
// A successful sign-in wipes the failure count and the lock together, so earlier failures do not
// count towards a later lock.
constexpr std::string_view kSignInSuccess =
    "UPDATE users SET failed_attempts = 0, locked_until = NULL, last_login_at = ?2 WHERE id = ?1";
constexpr std::string_view kStoreFailures = "UPDATE users SET failed_attempts = ?2, locked_until = ?3 WHERE id = ?1";
constexpr std::string_view kUsernameOf = "SELECT username FROM users WHERE id = ?1";
// ?9 is used twice, which gives a new user identical created_at and updated_at values.
constexpr std::string_view kInsertUser =
    "INSERT INTO users (uuid, name, username, email, password_hash, edition, active, must_change_password, "
    "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)";
constexpr std::string_view kInsertUserRole = "INSERT INTO user_roles (user_id, role_id) VALUES (?1, ?2)";
constexpr std::string_view kDeleteUserRoles = "DELETE FROM user_roles WHERE user_id = ?1";
// Covers the projects that exist when it runs. OR IGNORE skips a row that would break a uniqueness
// constraint, so an existing membership protected by one keeps its present role and is not raised
// to owner.
constexpr std::string_view kOwnerOfEveryProject =
    "INSERT OR IGNORE INTO project_members (project_id, user_id, role) SELECT id, ?1, 'owner' FROM projects";
constexpr std::string_view kStoreOwnPassword =
    "UPDATE users SET password_hash = ?2, must_change_password = 0, updated_at = ?3 WHERE id = ?1";
// Unlike the user's own change, this one forces a new password at the next step and also lifts a
// lock, since a locked-out user could not use the temporary password otherwise.
constexpr std::string_view kStoreTemporaryPassword =
    "UPDATE users SET password_hash = ?2, must_change_password = 1, failed_attempts = 0, locked_until = NULL, "
    "updated_at = ?3 WHERE id = ?1 AND deleted_at IS NULL";
// The subquery keeps one row per user however many roles there are. group_concat yields NULL for a
// user without roles, which COALESCE turns into an empty text; the order of the keys is not
// defined.
constexpr std::string_view kListUsers =
    "SELECT u.id, u.name, u.username, u.email, u.edition, u.active, u.must_change_password, "
    "COALESCE((SELECT group_concat(r.key, ',') FROM user_roles ur JOIN roles r ON r.id = ur.role_id "
    "WHERE ur.user_id = u.id), ''), u.last_login_at "
    "FROM users u WHERE u.deleted_at IS NULL ORDER BY u.name";
constexpr std::string_view kDirectory =
    "SELECT id, name, username FROM users WHERE deleted_at IS NULL AND active = 1 ORDER BY name";
// ?1 is left out of the count, so 0 means that no active admin with the full edition would remain
// if this user lost that standing.
constexpr std::string_view kCountOtherAdmins =
    "SELECT COUNT(*) FROM users u JOIN user_roles ur ON ur.user_id = u.id JOIN roles r ON r.id = ur.role_id "
    "WHERE r.key = 'admin' AND u.active = 1 AND u.edition = 'full' AND u.deleted_at IS NULL AND u.id != ?1";
constexpr std::string_view kUpdateUser =
    "UPDATE users SET name = ?2, username = ?3, email = ?4, edition = ?5, active = ?6, updated_at = ?7 "
    "WHERE id = ?1";

template <class T>
tl::unexpected<DbError> failed_query(DbResult<T>&& r) {
  return tl::unexpected(std::move(r).error());
}

// Expects a statement that is bound but not yet stepped. A failed step gives an error, no row an
// empty optional, and a row the filled record.
DbResult<std::optional<SignInRow>> read_sign_in_row(Statement& stmt) {
  auto row = stmt.step();
  if (!row) return failed_query(std::move(row));
  if (!*row) return std::optional<SignInRow>();
  SignInRow out;
  out.id = stmt.column_int32(0);
  out.password_hash = stmt.column_text(1);
  out.active = stmt.column_int64(2) != 0;
  out.failed_attempts = stmt.column_int64(3);
  out.locked_until = stmt.column_opt_text(4);
  return std::optional<SignInRow>(std::move(out));
}

}  // namespace

// A deleted user is reported like an unknown name, but an inactive one is returned with active set
// to false, so the caller has to test that flag.
DbResult<std::optional<SignInRow>> find_sign_in_row(Connection& conn, std::string_view username) {
  auto stmt = conn.prepare(kFindSignIn);
  if (!stmt) return failed_query(std::move(stmt));
  stmt->bind(1, username);
  return read_sign_in_row(*stmt);
}

DbResult<std::optional<SignInRow>> sign_in_row_by_id(Connection& conn, std::int32_t id) {
  auto stmt = conn.prepare(kSignInById);
  if (!stmt) return failed_query(std::move(stmt));
  stmt->bind(1, id);
  return read_sign_in_row(*stmt);
}

DbResult<void> record_sign_in_success(Connection& conn, std::int32_t id, std::string_view now) {
  auto stmt = conn.prepare(kSignInSuccess);
  if (!stmt) return failed_query(std::move(stmt));
  return stmt->bind_all(id, now).run();
}

// Overwrites the count instead of raising it: after reading 2 failures, the caller passes 3 to
// record another. The lock is replaced in the same statement, so pass the current one to keep it.
DbResult<void> store_failed_attempts(Connection& conn, std::int32_t id, std::int64_t failed_attempts,
                                     const std::optional<std::string>& locked_until) {
  auto stmt = conn.prepare(kStoreFailures);
  if (!stmt) return failed_query(std::move(stmt));
  return stmt->bind_all(id, failed_attempts, locked_until).run();
}

// The query has no deleted_at condition, so the name of a deleted user is still found, for
// instance to label old records.
DbResult<std::string> username_of(Connection& conn, std::int32_t id) {
  auto stmt = conn.prepare(kUsernameOf);
  if (!stmt) return failed_query(std::move(stmt));
  stmt->bind(1, id);
  if (auto row = stmt->single_row(); !row) return failed_query(std::move(row));
  return stmt->column_text(0);
}

DbResult<std::int32_t> insert_user_row(Connection& conn, const NewUserRow& r) {
  auto stmt = conn.prepare(kInsertUser);
  if (!stmt) return failed_query(std::move(stmt));
  stmt->bind_all(r.uuid, r.name, r.username, r.email, r.password_hash, r.edition, r.active ? 1 : 0,
                 r.must_change_password ? 1 : 0, r.now);
  if (auto done = stmt->run(); !done) return failed_query(std::move(done));
  // The rowid belongs to the connection's latest insert, so it must be read before anything else
  // inserts on this connection.
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

// Stops at the first failing insert and leaves the earlier links in place unless the caller rolls
// back. An empty list succeeds without touching the database.
DbResult<void> insert_user_roles(Connection& conn, std::int32_t user_id, const std::vector<std::int32_t>& role_ids) {
  for (std::int32_t role : role_ids) {
    auto stmt = conn.prepare(kInsertUserRole);
    if (!stmt) return failed_query(std::move(stmt));
    if (auto done = stmt->bind_all(user_id, role).run(); !done) return done;
  }
  return {};
}

// Succeeds as well when the user had no roles, so it can run unconditionally before
// insert_user_roles.
DbResult<void> delete_user_roles(Connection& conn, std::int32_t user_id) {
  auto stmt = conn.prepare(kDeleteUserRoles);
  if (!stmt) return failed_query(std::move(stmt));
  return stmt->bind_all(user_id).run();
}

DbResult<void> add_owner_of_every_project(Connection& conn, std::int32_t user_id) {
  auto stmt = conn.prepare(kOwnerOfEveryProject);
  if (!stmt) return failed_query(std::move(stmt));
  return stmt->bind_all(user_id).run();
}

DbResult<void> store_own_password(Connection& conn, std::int32_t id, std::string_view hash, std::string_view now) {
  auto stmt = conn.prepare(kStoreOwnPassword);
  if (!stmt) return failed_query(std::move(stmt));
  return stmt->bind_all(id, hash, now).run();
}

DbResult<bool> store_temporary_password(Connection& conn, std::int32_t id, std::string_view hash,
                                        std::string_view now) {
  auto stmt = conn.prepare(kStoreTemporaryPassword);
  if (!stmt) return failed_query(std::move(stmt));
  if (auto done = stmt->bind_all(id, hash, now).run(); !done) return failed_query(std::move(done));
  // SQLite counts matched rows even when the values are unchanged, so false means that no live
  // user has this id. The count must be read before another write on the connection.
  return conn.changes() > 0;
}

namespace {
const TypeRegistration kUserRowType{described_type<UserRow>()};
}  // namespace

DbResult<std::vector<UserRow>> list_user_rows(Connection& conn) {
  auto stmt = conn.prepare(kListUsers);
  if (!stmt) return failed_query(std::move(stmt));
  std::vector<UserRow> out;
  while (true) {
    auto row = stmt->step();
    if (!row) return failed_query(std::move(row));
    if (!*row) break;
    out.push_back(read_row<UserRow>(*stmt));
  }
  return out;
}

// Fills only id, name, username and active; the other UserRow fields keep their defaults and say
// nothing about the user.
DbResult<std::vector<UserRow>> list_user_directory(Connection& conn) {
  auto stmt = conn.prepare(kDirectory);
  if (!stmt) return failed_query(std::move(stmt));
  std::vector<UserRow> out;
  while (true) {
    auto row = stmt->step();
    if (!row) return failed_query(std::move(row));
    if (!*row) break;
    UserRow u;
    u.id = stmt->column_int32(0);
    u.name = stmt->column_text(1);
    u.username = stmt->column_text(2);
    // The query admits active users only, so the flag is set without being selected.
    u.active = true;
    out.push_back(std::move(u));
  }
  return out;
}

DbResult<std::int64_t> count_other_full_admins(Connection& conn, std::int32_t id) {
  auto stmt = conn.prepare(kCountOtherAdmins);
  if (!stmt) return failed_query(std::move(stmt));
  stmt->bind(1, id);
  // COUNT(*) without grouping yields exactly one row, with 0 when nobody matches, so there is no
  // empty case to handle.
  if (auto row = stmt->single_row(); !row) return failed_query(std::move(row));
  return stmt->column_int64(0);
}

// Replaces all the listed columns at once, so u must carry the unchanged values too. Password,
// sign-in state and roles are left alone and have their own functions.
DbResult<void> update_user_row(Connection& conn, std::int32_t id, const UserUpdate& u, std::string_view now) {
  auto stmt = conn.prepare(kUpdateUser);
  if (!stmt) return failed_query(std::move(stmt));
  return stmt->bind_all(id, u.name, u.username, u.email, u.edition, u.active ? 1 : 0, now).run();
}

}  // namespace kv
