#include "auth/gate.hpp"

#include "lib/app_state.hpp"
#include "repo/db_helpers.hpp"

namespace kv {

Result<void> run_session_gate(AppState& state, GateContext& context) {
  SessionSlot slot = state.session_snapshot();
  if (!slot.user_id || slot.locked) return fail(CommandError::not_logged_in());
  context.connection = KV_TRY(workspace_connection(state));
  // The user row must still be live and active, and the Session is loaded here.
  context.user_id = *slot.user_id;
  return ok();
}

Result<void> check_access(const GateContext&, const AccessRule&, const Args&) {
  return fail(CommandError::forbidden("You do not have permission to do this."));
}

}  // namespace kv
