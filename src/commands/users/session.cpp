// setup_first_admin, login, logout, lock_session, unlock_session,
// current_session, change_password: signing in and out, the session lock and
// a user's own password.
#include "auth/gate.hpp"
#include "auth/password.hpp"
#include "auth/session.hpp"
#include "auth/sign_in.hpp"
#include "auth/user_records.hpp"
#include "commands/families.hpp"
#include "commands/project_write.hpp"
#include "repo/app_state.hpp"
#include "base/clock.hpp"
#include "repo/audit_events.hpp"
#include "repo/db_helpers.hpp"
#include "repo/users/users.hpp"
#include "repo/workspace/workspace_row.hpp"

namespace kv {

namespace {

constexpr std::string_view kAdminExists = "An Administrator already exists.";
constexpr std::string_view kWrongCurrent = "The current password is not correct.";
constexpr std::string_view kSamePassword = "Choose a password different from the current one.";

// Creates the workspace's first account and signs it in. It runs without the gate, so it takes its
// own connection and writes its own audit row instead of using write_audited_change. User, audit
// row and project ownership share one transaction; the session starts only after the commit.
Result<Json> setup_first_admin(Call& call) {
  std::string name = call.args.text("name");
  std::string username = call.args.text("username");
  std::string password = call.args.text("password");
  PooledConnection conn = KV_TRY(workspace_connection(call.state));

  std::int32_t id = 0;
  {
    auto tx = Transaction::begin(*conn);
    if (!tx) return fail(map_db_error(tx.error()));
    // The count belongs to the same transaction as the insert. A count of one or more ends setup,
    // whatever roles those users hold.
    if (KV_TRY(count_users(*conn)) > 0) return fail(CommandError::forbidden(kAdminExists));
    UserInput input{.name = name, .username = username, .email = std::nullopt, .edition = "full", .active = true,
                    .roles = {"admin"}};
    // The person has just chosen this password, so no change is demanded, unlike in create_user,
    // where somebody else sets it.
    id = KV_TRY(insert_user(*conn, input, password, /*must_change=*/false));
    // Nobody is signed in yet, so the new user is named as the author of their own creation.
    AuditEvent audit{.user_id = id, .entity = "user", .entity_id = id, .action = "create_first_admin",
                     .after = Json{{"username", username}}};
    if (auto recorded = record_audit_event(*conn, audit); !recorded) return fail(map_db_error(recorded.error()));
    if (auto owner = add_owner_of_every_project(*conn, id); !owner) return fail(map_db_error(owner.error()));
    if (auto committed = tx->commit(); !committed) return fail(map_db_error(committed.error()));
  }
  // A failure from here on comes after the commit: the account stays, a second setup is refused
  // with kAdminExists, and login is the way in.
  auto session = load_session(*conn, id);
  if (!session) return fail(CommandError::database(auth_error_text(session.error())));
  start_session(call.state, *session);
  return record_json(*session);
}

// The session slot is replaced only after authenticate succeeds, so a failed attempt leaves the
// state's current session as it was.
Result<Json> login(Call& call) {
  std::string username = call.args.text("username");
  std::string password = call.args.text("password");
  PooledConnection conn = KV_TRY(workspace_connection(call.state));
  auto session = authenticate(*conn, username, password);
  if (!session) return fail(map_auth_error(session.error()));
  start_session(call.state, *session);
  return record_json(*session);
}

Result<Json> logout(Call& call) {
  clear_session(call.state);
  return Json(nullptr);
}

// Test and write happen under one hold of the session mutex, so the user cannot be swapped between
// them by code that takes the same mutex. With nobody signed in nothing changes, and the answer is
// still null.
Result<Json> lock_session(Call& call) {
  std::lock_guard lock(call.state.session_mutex);
  if (call.state.session.user_id) call.state.session.locked = true;
  return Json(nullptr);
}

// Unlocking is a full sign-in for the user already in the slot: the name is looked up by id, so
// the caller sends only the password, and authenticate applies the same rules and errors as in
// login. Success starts a new session in place of the locked one.
Result<Json> unlock_session(Call& call) {
  std::string password = call.args.text("password");
  // A copy of the slot, so the lock taken in lock_session is not held here during the database
  // work.
  SessionSlot slot = call.state.session_snapshot();
  if (!slot.user_id) return fail(CommandError::not_logged_in());
  PooledConnection conn = KV_TRY(workspace_connection(call.state));
  auto username = username_of(*conn, *slot.user_id);
  if (!username) return fail(map_db_error(username.error()));
  auto session = authenticate(*conn, *username, password);
  if (!session) return fail(map_auth_error(session.error()));
  start_session(call.state, *session);
  return record_json(*session);
}

// Runs the gate itself: signed out, locked or without a workspace is an
// answer (null) here, not an error.
Result<Json> current_session(Call& call) {
  GateContext context;
  if (auto passed = run_session_gate(call.state, context); !passed) {
    auto kind = passed.error().kind;
    // Only these two kinds become null. Another failure, such as one from the database, remains an
    // error so that it isn't mistaken for being signed out.
    if (kind == CommandError::Kind::NotLoggedIn || kind == CommandError::Kind::NoWorkspace) return Json(nullptr);
    return fail(passed.error());
  }
  return record_json(context.session);
}

// A wrong current password counts towards the lockout like a failed sign-in,
// and a locked account cannot change its password until the lock has passed.
Result<Json> change_password(Call& call) {
  std::string current = call.args.text("current");
  std::string fresh = call.args.text("newPassword");
  Connection& conn = *call.gate->connection;

  auto found = sign_in_row_by_id(conn, call.gate->user_id);
  if (!found) return fail(map_db_error(found.error()));
  if (!*found) return fail(map_db_error(DbError::none_found()));
  const SignInRow& row = **found;
  // Tested before the password: during a lockout even the right password is refused, and the try
  // isn't counted.
  if (auto locked = lockout_of(row)) return fail(map_auth_error(*locked));
  if (!verify_password(current, row.password_hash)) {
    // The count is recorded outside write_audited_change because the command is about to fail and
    // the attempt must still stand. An ordinary miss becomes kWrongCurrent; if the returned error
    // is of another kind, that one is reported.
    AuthError counted = record_failed_attempt(conn, row);
    if (counted.kind == AuthError::Kind::InvalidCredentials) return fail(CommandError::invalid(kWrongCurrent));
    return fail(map_auth_error(counted));
  }
  // Length is counted in characters, not bytes: four "é" count as 4 although they take 8 bytes in
  // UTF-8. The new password is judged only after the current one is verified, so a wrong current
  // password counts even when the new one is too short.
  if (utf8_length(fresh) < static_cast<std::size_t>(kMinPasswordLength)) {
    return fail(map_auth_error(AuthError::of(AuthError::Kind::WeakPassword)));
  }
  // Plain texts can be compared because current has just been proved to be the account's password.
  if (fresh == current) return fail(CommandError::invalid(kSamePassword));
  // Hashed before the change begins, so a hashing failure leaves nothing to undo.
  auto hash = hash_password(fresh);
  if (!hash) return fail(map_auth_error(hash.error()));

  std::string stored = std::move(*hash);
  return write_audited_change(call, [&](Connection& c) -> Result<ProjectChange> {
    if (auto done = store_own_password(c, call.gate->user_id, stored, now_rfc3339()); !done) {
      return fail(map_db_error(done.error()));
    }
    // The audit row names the account and the action; neither password nor hash goes into it.
    return ProjectChange{Json(nullptr),
                         AuditEvent{.entity = "user", .entity_id = call.gate->user_id, .action = "change_password"}};
  });
}

}  // namespace

// Commands with Gate::None must work while signed out or locked, so their bodies may not rely on
// call.gate. change_password leaves the default gate in place, since it reads the connection and
// user id from it.
void add_session_commands(CommandList& t) {
  t.push_back({.name = "setup_first_admin",
               .params = {{"name", "string", kOwnLengthRule}, {"username", "string", kOwnLengthRule}, {"password", "string"}},
               .result = "Session",
               .body = setup_first_admin, .gate = Gate::None});
  t.push_back({.name = "login", .params = {{"username", "string"}, {"password", "string"}},
               .result = "Session",
               .body = login, .gate = Gate::None});
  t.push_back({.name = "logout", .params = {}, .result = "none", .body = logout, .gate = Gate::None});
  t.push_back({.name = "lock_session", .params = {}, .result = "none", .body = lock_session, .gate = Gate::None,
               .doc = " Idle lock (§9.2): keeps the user but requires the password to continue."});
  t.push_back({.name = "unlock_session", .params = {{"password", "string"}}, .result = "Session",
               .body = unlock_session,
               .gate = Gate::None});
  t.push_back({.name = "current_session", .params = {}, .result = "Session?",
               .body = current_session, .gate = Gate::None});
  t.push_back({.name = "change_password",
               .params = {{"current", "string", "Current password"}, {"newPassword", "string", "New password"}},
               .result = "unit",
               .body = change_password});
}

}  // namespace kv
