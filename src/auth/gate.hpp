#pragma once
// The session gate every gated command passes before its body runs, and the
// window-access and project-membership checks that follow it. These are the
// one path that keeps a user out of windows and projects not theirs: every
// gated entry that takes a project or a row id declares its rule (a project
// argument, a row argument and its table, or workspace_level()), which the
// dispatcher checks before the body runs; the command catalogue reports an
// entry that declares none.
#include <cstdint>
#include <optional>
#include <string_view>

#include "auth/auth_error.hpp"
#include "auth/session.hpp"
#include "base/result.hpp"
#include "base/command.hpp"
#include "repo/pool.hpp"

namespace kv {

struct AppState;

// What a gated body works with: filled by run_session_gate.
struct GateContext {
  std::int32_t user_id = 0;
  // The open workspace's connection, held for the whole call.
  PooledConnection connection;
  // The signed-in user as the database has them now.
  Session session;
};

// The connection a gated body works through.
inline Connection& conn_of(Call& call) { return *call.gate->connection; }

// In this order: signed in and unlocked, else "Please log in."; a pooled
// connection of the open workspace, else "No workspace is open." (or the pool's
// text); the user row still live and active, else the slot is cleared and
// "Please log in."; the Session loaded afresh, else "Please log in." (slot kept).
Result<void> run_session_gate(AppState& state, GateContext& context);

// True for an administrator without a query; otherwise whether a
// project_members row links the user to the project. Db on a database failure.
AuthResult<bool> check_project_membership(Connection& conn, const Session& session, std::int32_t project_id);

// The window key at the level asked (Forbidden when missing or lower), write
// refused to the viewer edition (ReadOnly, checked after the level), then, when
// `project_id` is given, membership (NotMember).
AuthResult<void> require_access(Connection& conn, const Session& session, std::string_view window, Level level,
                                std::optional<std::int32_t> project_id);

// The dispatcher's check of a table entry's rule. When the rule names a project
// argument, its integer value is the project whose membership is checked; an
// optional project argument left out checks the window only. When it names a
// row argument, the project is the row's (find_row_project); a row that is not
// there passes, for the body to answer as it answers any missing row, and an
// optional row argument left out checks the window only.
Result<void> check_access(const GateContext& context, const AccessRule& rule, const Args& args);

// For bodies: the same check for a window and project found while running
// (for example the project of a bill named by its id), as a CommandError.
Result<void> require_project_access(const GateContext& context, std::string_view window, Level level,
                                    std::int32_t project_id);

// For services that take a connection and session of their own: read access
// to the window with membership of the project, as a CommandError.
Result<void> require_read(Connection& conn, const Session& session, std::string_view window, std::int32_t project_id);

// For bodies: a window check without a project.
Result<void> require_window_access(const GateContext& context, std::string_view window, Level level);

}  // namespace kv
