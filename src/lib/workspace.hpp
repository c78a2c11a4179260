#pragma once
// The open workspace: its file, connection pool, jobs and backup bookkeeping.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "lib/base/result.hpp"

namespace kv {

struct AppState;

struct OpenWorkspace {
  std::filesystem::path path;
};

// Opens the workspace file as the open workspace (replacing any other); on
// failure no workspace is open.
Result<void> open_workspace_file(AppState& state, const std::filesystem::path& path);

// Start-up choice: the last workspace of the recent list if its file exists,
// else the default workspace if it exists, else none; a failure goes to last_error.
void open_workspace_at_start(AppState& state);

// At exit: closes the open workspace (checkpoint, closing backup when changed).
void close_workspace_at_exit(AppState& state);

// PRAGMA user_version of the open workspace; empty when none is open or it cannot be read.
std::optional<std::int64_t> workspace_schema_version(AppState& state);

}  // namespace kv
