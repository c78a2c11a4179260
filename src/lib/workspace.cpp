#include "lib/workspace.hpp"

#include "lib/app_state.hpp"

namespace kv {

// Workspace files open with the database layer; until then none can be opened.
Result<void> open_workspace_file(AppState&, const std::filesystem::path&) {
  return fail(CommandError::database("Workspaces cannot be opened by this build."));
}
void open_workspace_at_start(AppState&) {}
void close_workspace_at_exit(AppState&) {}
std::optional<std::int64_t> workspace_schema_version(AppState&) { return std::nullopt; }

}  // namespace kv
