#pragma once
// The users table and a user's role rows: the reads and writes of sign-in,
// password changes and users administration. Raw database errors are returned
// for the caller to convert (map_db_error, or the Db sign-in error).
#include "repo/record.hpp"
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "repo/db.hpp"

namespace kv {

// What sign-in needs of a live user.
struct SignInRow {
  std::int32_t id = 0;
  std::string password_hash;
  bool active = false;
  std::int64_t failed_attempts = 0;
  std::optional<std::string> locked_until;
};

// The live user whose username equals `username` (ASCII case ignored by the
// column's collation); empty when there is none.
DbResult<std::optional<SignInRow>> find_sign_in_row(Connection& conn, std::string_view username);
// The same by id (live rows only).
DbResult<std::optional<SignInRow>> sign_in_row_by_id(Connection& conn, std::int32_t id);

// A successful sign-in: the counters cleared and last_login_at = now.
DbResult<void> record_sign_in_success(Connection& conn, std::int32_t id, std::string_view now);
// A failed one: the new count and lock time (NULL when not locked).
DbResult<void> store_failed_attempts(Connection& conn, std::int32_t id, std::int64_t failed_attempts,
                                     const std::optional<std::string>& locked_until);

// The username of a user row, deleted or not; none_found when there is no row.
DbResult<std::string> username_of(Connection& conn, std::int32_t id);

// A user as entered after its checks, ready for insertion.
struct NewUserRow {
  std::string uuid;
  std::string name;
  std::string username;
  std::optional<std::string> email;
  std::string password_hash;
  std::string edition;
  bool active = true;
  bool must_change_password = false;
  std::string now;
};

// Inserts the row (created_at = updated_at = now) and answers its id.
DbResult<std::int32_t> insert_user_row(Connection& conn, const NewUserRow& row);
// One user_roles row per role id, in order.
DbResult<void> insert_user_roles(Connection& conn, std::int32_t user_id, const std::vector<std::int32_t>& role_ids);
// Drops every user_roles row of the user.
DbResult<void> delete_user_roles(Connection& conn, std::int32_t user_id);

// The new user becomes an owner member of every project, deleted ones included;
// memberships that exist stay as they are.
DbResult<void> add_owner_of_every_project(Connection& conn, std::int32_t user_id);

// A new password by the user themselves: must_change_password cleared.
DbResult<void> store_own_password(Connection& conn, std::int32_t id, std::string_view hash, std::string_view now);
// A temporary password from an administrator, on the one live user: must change
// it, lockout cleared. False when no live row has the id.
DbResult<bool> store_temporary_password(Connection& conn, std::int32_t id, std::string_view hash,
                                        std::string_view now);

// One user as the lists show it.
struct UserRow {
  std::int32_t id = 0;
  std::string name;
  std::string username;
  std::optional<std::string> email;
  std::string edition;
  bool active = false;
  bool must_change_password = false;
  std::vector<std::string> roles;
  std::optional<std::string> last_login_at;
};

template <>
struct Describe<UserRow> {
  static constexpr std::string_view path = "repo::users::UserRow";
  static constexpr auto fields = std::tuple{Field{"id", &UserRow::id},
                                            Field{"name", &UserRow::name},
                                            Field{"username", &UserRow::username},
                                            Field{"email", &UserRow::email},
                                            Field{"edition", &UserRow::edition},
                                            Field{"active", &UserRow::active},
                                            Field{"mustChangePassword", &UserRow::must_change_password},
                                            Field{"roles", &UserRow::roles},
                                            Field{"lastLoginAt", &UserRow::last_login_at}};
};

// Every live user, disabled ones included, by name in byte order.
DbResult<std::vector<UserRow>> list_user_rows(Connection& conn);
// Active live users by name, only id, name and username filled (active true).
DbResult<std::vector<UserRow>> list_user_directory(Connection& conn);

// Live, active, full-edition holders of the admin role other than `id`.
DbResult<std::int64_t> count_other_full_admins(Connection& conn, std::int32_t id);

// The editable fields of a user after their checks.
struct UserUpdate {
  std::string name;
  std::string username;
  std::optional<std::string> email;
  std::string edition;
  bool active = true;
};
DbResult<void> update_user_row(Connection& conn, std::int32_t id, const UserUpdate& update, std::string_view now);

}  // namespace kv
