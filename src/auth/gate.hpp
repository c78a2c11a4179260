#pragma once
// The session gate every gated command passes before its body runs, and the
// window-access check that follows it.
#include "lib/base/result.hpp"
#include "lib/command.hpp"
#include "repo/pool.hpp"

namespace kv {

struct AppState;

// What a gated body works with: filled by run_session_gate.
struct GateContext {
  std::int32_t user_id = 0;
  // The open workspace's connection, held for the whole call.
  PooledConnection connection;
};

// Signed in and unlocked, else "Please log in."; then a pooled connection of
// the open workspace, else "No workspace is open." (or the pool's timeout text).
Result<void> run_session_gate(AppState& state, GateContext& context);

// The command's window key at its level and, when it names a project, membership.
Result<void> check_access(const GateContext& context, const AccessRule& rule, const Args& args);

}  // namespace kv
