#pragma once
// The session gate every gated command passes before its body runs, and the
// window-access and project-membership check that follows it. This is the one
// path that keeps a user out of windows and projects not theirs: every gated
// entry that takes a project or a row id declares its rule (a project
// argument, a row argument and its table, or workspace_level()), which the
// dispatcher checks before the body runs; the command catalogue reports an
// entry that declares none. A body never refuses on access: the only access
// question it may ask is can_access/can_read, which chooses the parts of its
// work and answers instead of refusing.
#include <cstdint>
#include <initializer_list>
#include <string>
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

// The dispatcher's check of a table entry's rule. When the rule names a project
// argument, its integer value is the project whose membership is checked; an
// optional project argument left out checks the window only. When it names a
// row argument (or two, or a row named inside a record argument), the project
// is the row's (find_row_project); a row that is not there passes, for the body
// to answer as it answers any missing row, and an optional row argument left
// out checks the window only. Its window, then each further window (`also`,
// then those `also_of` gives, then those `also_of_row` reads), each on every
// project named.
Result<void> check_access(const GateContext& context, const AccessRule& rule, const Args& args);

// For a body that chooses which parts of its work to do (a dashboard leaves
// out the sections the user cannot read, a takeover skips the rows it may not
// write): whether the user may use `window` of the project at `level`, and when
// not, the refusal to show in that part's place. Never a refusal of the call:
// that is its entry's rule, which the dispatcher checks before the body runs.
struct PartAccess {
  std::optional<CommandError> refusal;  // none when allowed
  explicit operator bool() const { return !refusal; }
  const std::string& reason() const { return refusal->message; }
};
PartAccess can_access(Connection& conn, const Session& session, std::string_view window, Level level,
                      std::int32_t project_id);
// Read access to each window in turn: the first one refused gives the refusal.
PartAccess can_read(Connection& conn, const Session& session, std::initializer_list<std::string_view> windows,
                    std::int32_t project_id);

// What `read()` answers when `access` allows the part; its refusal otherwise,
// for a part that shows why it was left out.
template <class Read>
auto read_if(const PartAccess& access, Read&& read) -> decltype(read()) {
  if (!access) return fail(*access.refusal);
  return read();
}

}  // namespace kv
