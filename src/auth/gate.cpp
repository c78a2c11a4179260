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

namespace {

// The window key at the level asked (Forbidden when missing or lower), write
// refused to the viewer edition (ReadOnly, checked after the level), then, when
// `project_id` is given, membership (NotMember).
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

}  // namespace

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
  // The id of a row named inside a record argument; none when the record does
  // not hold one (the body refuses the record as it decodes it).
  std::optional<std::int32_t> record_row;
  if (!rule.record_arg.empty()) {
    const Json& record = args.value(rule.record_arg);
    if (record.is_object()) {
      if (auto field = record.find(rule.record_field); field != record.end() && field->is_number_integer()) {
        const auto n = field->get<std::int64_t>();
        if (n >= INT32_MIN && n <= INT32_MAX) record_row = static_cast<std::int32_t>(n);
      }
    }
  }
  for (std::string_view row_arg : {rule.row_arg, rule.other_row_arg, rule.record_arg}) {
    if (row_arg.empty()) continue;
    // A row that is not there is the body's to answer, in its own words.
    const std::optional<std::int32_t> row_id = row_arg == rule.record_arg ? record_row : args.opt_integer(row_arg);
    if (row_id) {
      const std::optional<RowOwner> owner = KV_TRY(find_row_owner(*context.connection, rule.row_table, *row_id));
      // The first row missing leaves the call to the body; a second one is
      // the body's to answer after the first row's project is checked.
      if (!owner && row_arg == rule.other_row_arg) continue;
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
  if (rule.also_of) {
    for (const AccessRule::Also& also : rule.also_of(args)) KV_CHECK(check(also.window, also.level));
  }
  if (rule.also_of_row) {
    for (const AccessRule::Also& also : KV_TRY(rule.also_of_row(args, *context.connection, context.user_id))) {
      KV_CHECK(check(also.window, also.level));
    }
  }
  return ok();
}

PartAccess can_access(Connection& conn, const Session& session, std::string_view window, Level level,
                      std::int32_t project_id) {
  auto allowed = require_access(conn, session, window, level, project_id);
  if (!allowed) return PartAccess{map_auth_error(allowed.error())};
  return PartAccess{};
}

PartAccess can_read(Connection& conn, const Session& session, std::initializer_list<std::string_view> windows,
                    std::int32_t project_id) {
  for (std::string_view window : windows) {
    if (PartAccess access = can_access(conn, session, window, Level::Read, project_id); !access) return access;
  }
  return PartAccess{};
}

}  // namespace kv
