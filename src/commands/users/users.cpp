// list_users, create_user, update_user, reset_user_password, user_directory:
// the administration of a workspace's people. Nothing deletes a user; a person
// who leaves is disabled. At least one active full-edition administrator stays.
#include <algorithm>

#include "auth/gate.hpp"
#include "auth/password.hpp"
#include "auth/user_records.hpp"
#include "commands/families.hpp"
#include "commands/project_write.hpp"
#include "base/clock.hpp"
#include "repo/db_helpers.hpp"
#include "repo/users/users.hpp"

namespace kv {

namespace {

constexpr std::string_view kUserNotFound = "User not found.";
constexpr std::string_view kLastAdmin = "At least one active Administrator with the full edition is required.";

// Shared by list_users and user_directory, so both answer with the same row shape; no rows gives
// an empty array.
Json rows_json(const std::vector<UserRow>& rows) {
  Json out = Json::array();
  for (const UserRow& row : rows) out.push_back(record_json(row));
  return out;
}

Result<Json> list_users(Call& call) {
  auto rows = list_user_rows(*call.gate->connection);
  if (!rows) return fail(map_db_error(rows.error()));
  return rows_json(*rows);
}

// The account starts with a temporary password that must be changed. The new id is both the answer
// and the audit row's entity id, and the audit leaves the password out.
Result<Json> create_user(Call& call) {
  UserInput input = read_record_arg<UserInput>(call.args, "input");
  std::string password = call.args.text("tempPassword");
  return write_audited_change(call, [&](Connection& conn) -> Result<ProjectChange> {
    // KV_TRY returns from the callback, not from create_user, so a refused insert reaches
    // write_audited_change as a failed change.
    std::int32_t id = KV_TRY(insert_user(conn, input, password, /*must_change=*/true));
    AuditEvent audit{.entity = "user", .entity_id = id, .action = "create",
                     .after = Json{{"username", input.username}, {"roles", input.roles}, {"edition", input.edition}}};
    return ProjectChange{Json(id), std::move(audit)};
  });
}

// Replaces the whole record, roles included: what the input leaves out is not kept from the old
// row. Every check and the old state for the audit come first; the callback then only writes.
Result<Json> update_user(Call& call) {
  std::int32_t id = call.args.integer("id");
  UserInput input = read_record_arg<UserInput>(call.args, "input");
  Connection& conn = *call.gate->connection;

  UserUpdate update;
  // The checked results, not the raw input, are what gets stored and audited for these fields.
  update.name = KV_TRY(check_name(input.name));
  update.username = KV_TRY(check_username(input.username));
  update.email = KV_TRY(check_email(input.email));
  update.edition = KV_TRY(check_edition(input.edition));
  update.active = input.active;
  // Role keys are resolved to ids before the change starts, so a failure here leaves the user's
  // present roles untouched.
  std::vector<std::int32_t> role_ids = KV_TRY(role_ids_for_keys(conn, input.roles));

  // All three must hold for the user to count as an administrator afterwards. Disabling the only
  // one, for example, makes this false, the count of others is 0, and the update is refused. For
  // an ordinary user it is false too, but the remaining administrator lets the update pass.
  bool stays_admin = update.edition == "full" && update.active &&
                     std::find(input.roles.begin(), input.roles.end(), "admin") != input.roles.end();
  if (!stays_admin) {
    auto others = count_other_full_admins(conn, id);
    if (!others) return fail(map_db_error(others.error()));
    if (*others == 0) return fail(CommandError::invalid(kLastAdmin));
  }

  auto rows = list_user_rows(conn);
  if (!rows) return fail(map_db_error(rows.error()));
  auto current = std::find_if(rows->begin(), rows->end(), [&](const UserRow& r) { return r.id == id; });
  // An unknown id ends here, before anything is written.
  if (current == rows->end()) return fail(CommandError::not_found(kUserNotFound));
  // Taken ahead of the write, since the row no longer holds the old values afterwards.
  Json before = record_json(*current);

  return write_audited_change(call, [&](Connection& c) -> Result<ProjectChange> {
    if (auto done = update_user_row(c, id, update, now_rfc3339()); !done) return fail(map_db_error(done.error()));
    // Roles are replaced, not merged, so the delete must come before the insert. A user with two
    // roles who is sent with one loses both rows and gets one back; the other order would wipe the
    // new rows as well.
    if (auto done = delete_user_roles(c, id); !done) return fail(map_db_error(done.error()));
    if (auto done = insert_user_roles(c, id, role_ids); !done) return fail(map_db_error(done.error()));
    Json after{{"name", update.name}, {"username", update.username}, {"edition", update.edition},
               {"active", update.active}, {"roles", input.roles}};
    return ProjectChange{Json(nullptr), AuditEvent{.entity = "user", .entity_id = id, .action = "update",
                                                   .before = std::move(before), .after = std::move(after)}};
  });
}

// The new password and its audit row are written together; the lockout is
// cleared and the user must choose a password of their own at the next sign-in.
Result<Json> reset_user_password(Call& call) {
  std::int32_t id = call.args.integer("id");
  // Hashing comes first, so a failure here ends the command before the change is opened.
  auto hash = hash_password(call.args.text("tempPassword"));
  if (!hash) return fail(map_auth_error(hash.error()));
  return write_audited_change(call, [&](Connection& conn) -> Result<ProjectChange> {
    auto changed = store_temporary_password(conn, id, *hash, now_rfc3339());
    if (!changed) return fail(map_db_error(changed.error()));
    // A false result means no user has this id. Failing inside the callback keeps an audit row
    // from being recorded for a reset that never happened.
    if (!*changed) return fail(CommandError::not_found(kUserNotFound));
    return ProjectChange{Json(nullptr), AuditEvent{.entity = "user", .entity_id = id, .action = "reset_password"}};
  });
}

Result<Json> user_directory(Call& call) {
  auto rows = list_user_directory(*call.gate->connection);
  if (!rows) return fail(map_db_error(rows.error()));
  return rows_json(*rows);
}

}  // namespace

// The administration commands ask for access to "users", Read for the list and Write for changes.
// user_directory asks for Write on "projects" instead, so people who run projects can look up
// users without access to the administration window.
void add_user_commands(CommandList& t) {
  t.push_back({.name = "list_users", .params = {}, .result = "list<UserRow>", .body = list_users,
               .access = AccessRule{"users", Level::Read, ""}});
  t.push_back({.name = "create_user", .params = {{"input", "UserInput"}, {"tempPassword", "string", "Temporary password"}},
               .result = "i32",
               .body = create_user, .access = AccessRule{"users", Level::Write, ""}});
  t.push_back({.name = "update_user", .params = {{"id", "i32"}, {"input", "UserInput"}},
               .result = "unit",
               .body = update_user, .access = AccessRule{"users", Level::Write, ""}});
  t.push_back({.name = "reset_user_password",
               .params = {{"id", "i32"}, {"tempPassword", "string", "Temporary password"}},
               .result = "unit",
               .body = reset_user_password, .access = AccessRule{"users", Level::Write, ""}});
  t.push_back({.name = "user_directory", .params = {}, .result = "list<UserRow>", .body = user_directory,
               .access = AccessRule{"projects", Level::Write, ""}});
}

}  // namespace kv
