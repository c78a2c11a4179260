#include "auth/gate.hpp"

#include <climits>
#include <vector>

#include "repo/app_state.hpp"
#include "repo/db_helpers.hpp"
#include "repo/row_project.hpp"

namespace kv {

namespace {

constexpr std::string_view kSelectActive = "SELECT active = 1 FROM users WHERE id = ?1 AND deleted_at IS NULL";
constexpr std::string_view kCountMembership =
    "SELECT COUNT(*) FROM project_members WHERE project_id = ?1 AND user_id = ?2";

// True when the user row is live and active; the raw error otherwise.
DbResult<bool> user_is_active(Connection& conn, std::int32_t user_id) {
  auto stmt = conn.prepare(kSelectActive);
  if (!stmt) return tl::unexpected(std::move(stmt).error());
  stmt->bind(1, user_id);
  auto row = stmt->step();
  if (!row) return tl::unexpected(std::move(row).error());
  return *row && stmt->column_int64(0) != 0;
}

}  // namespace

Result<void> run_session_gate(AppState& state, GateContext& context) {
  SessionSlot slot = state.session_snapshot();
  if (!slot.user_id || slot.locked) return fail(CommandError::not_logged_in());
  context.connection = KV_TRY(workspace_connection(state));

  auto active = user_is_active(*context.connection, *slot.user_id);
  if (!active) return fail(map_db_error(active.error()));
  if (!*active) {
    clear_session(state);
    return fail(CommandError::not_logged_in());
  }

  auto session = load_session(*context.connection, *slot.user_id);
  if (!session) return fail(CommandError::not_logged_in());
  context.user_id = *slot.user_id;
  context.session = std::move(*session);
  return ok();
}

AuthResult<bool> check_project_membership(Connection& conn, const Session& session, std::int32_t project_id) {
  if (session.is_admin) return true;
  auto stmt = conn.prepare(kCountMembership);
  if (!stmt) return auth_fail(AuthError::db(stmt.error().message));
  stmt->bind_all(project_id, session.user_id);
  if (auto row = stmt->single_row(); !row) return auth_fail(AuthError::db(row.error().message));
  return stmt->column_int64(0) > 0;
}

AuthResult<void> require_access(Connection& conn, const Session& session, std::string_view window, Level level,
                                std::optional<std::int32_t> project_id) {
  Access held = session.access_to(window);
  if (held == Access::None) return auth_fail(AuthError::of(AuthError::Kind::Forbidden));
  if (static_cast<int>(held) < static_cast<int>(level)) return auth_fail(AuthError::of(AuthError::Kind::Forbidden));
  if (level == Level::Write && session.edition == Edition::Viewer) {
    return auth_fail(AuthError::of(AuthError::Kind::ReadOnly));
  }
  if (project_id) {
    auto member = check_project_membership(conn, session, *project_id);
    if (!member) return auth_fail(std::move(member).error());
    if (!*member) return auth_fail(AuthError::of(AuthError::Kind::NotMember));
  }
  return {};
}

Result<void> check_access(const GateContext& context, const AccessRule& rule, const Args& args) {
  const std::string_view window = rule.window_of ? rule.window_of(args) : rule.window;
  if (window.empty()) return ok();
  std::vector<std::int32_t> projects;
  bool named = false;
  if (!rule.project_arg.empty()) {
    const Json& value = args.value(rule.project_arg);
    if (value.is_array()) {
      named = true;
      for (const Json& id : value) {
        // A list that is not of project ids is the body's to refuse.
        if (!id.is_number_integer()) return ok();
        const auto n = id.get<std::int64_t>();
        if (n < INT32_MIN || n > INT32_MAX) return ok();
        projects.push_back(static_cast<std::int32_t>(n));
      }
    } else if (const std::optional<std::int32_t> id = args.opt_integer(rule.project_arg)) {
      named = true;
      projects.push_back(*id);
    }
  }
  if (!rule.row_arg.empty()) {
    // A row that is not there is the body's to answer, in its own words.
    if (const std::optional<std::int32_t> row_id = args.opt_integer(rule.row_arg)) {
      const std::optional<RowOwner> owner = KV_TRY(find_row_owner(*context.connection, rule.row_table, *row_id));
      if (!owner) return ok();
      // A row of the workspace is checked by its window alone.
      if (owner->project_id) {
        named = true;
        projects.push_back(*owner->project_id);
      }
    }
  }
  if (!named && !rule.window_alone) return ok();
  auto check = [&](std::string_view window, Level level) -> Result<void> {
    if (!named) {
      auto allowed = require_access(*context.connection, context.session, window, level, std::nullopt);
      if (!allowed) return fail(map_auth_error(allowed.error()));
      return ok();
    }
    for (std::int32_t project_id : projects) {
      auto allowed = require_access(*context.connection, context.session, window, level, project_id);
      if (!allowed) return fail(map_auth_error(allowed.error()));
    }
    return ok();
  };
  KV_CHECK(check(window, rule.level));
  for (const AccessRule::Also& also : rule.also_windows) {
    if (!also.window.empty()) KV_CHECK(check(also.window, also.level));
  }
  return ok();
}

Result<void> require_project_access(const GateContext& context, std::string_view window, Level level,
                                    std::int32_t project_id) {
  auto allowed = require_access(*context.connection, context.session, window, level, project_id);
  if (!allowed) return fail(map_auth_error(allowed.error()));
  return ok();
}

Result<void> require_read(Connection& conn, const Session& session, std::string_view window, std::int32_t project_id) {
  auto allowed = require_access(conn, session, window, Level::Read, project_id);
  if (!allowed) return fail(map_auth_error(allowed.error()));
  return ok();
}

Result<void> require_window_access(const GateContext& context, std::string_view window, Level level) {
  auto allowed = require_access(*context.connection, context.session, window, level, std::nullopt);
  if (!allowed) return fail(map_auth_error(allowed.error()));
  return ok();
}

}  // namespace kv
