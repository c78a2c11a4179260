#pragma once
// Opening, creating and closing the workspace (repo/open_workspace.hpp holds
// what stays open); its info for the screens.
#include "repo/record.hpp"
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"
#include "repo/open_workspace.hpp"

namespace kv {

struct AppState;

// What create_workspace stores in the new file's workspace row.
struct NewWorkspace {
  std::string name;
  std::string country;
  std::string currency;
};

struct WorkspaceInfo {
  std::string path;
  std::string file_name;
  std::string name;
  std::string country;
  std::string default_currency;
  std::int32_t schema_version = 0;
  bool has_users = false;
  bool recovered_from_unclean_shutdown = false;
  std::optional<std::string> pre_migration_backup;
};

struct WorkspaceStatus {
  std::optional<WorkspaceInfo> open;
  std::vector<std::string> recent;  // recent paths at which a file exists now
  std::string default_path;
  std::optional<std::string> error;  // the start-up failure, if any
};

template <>
struct Describe<WorkspaceInfo> {
  using T = WorkspaceInfo;
  static constexpr std::string_view path = "commands::workspace::WorkspaceInfo";
  static constexpr auto fields = std::tuple{Field{"path", &T::path},
                                            Field{"fileName", &T::file_name},
                                            Field{"name", &T::name},
                                            Field{"country", &T::country},
                                            Field{"defaultCurrency", &T::default_currency},
                                            Field{"schemaVersion", &T::schema_version},
                                            Field{"hasUsers", &T::has_users},
                                            Field{"recoveredFromUncleanShutdown", &T::recovered_from_unclean_shutdown},
                                            Field{"preMigrationBackup", &T::pre_migration_backup}};
};
template <>
struct Describe<WorkspaceStatus> {
  using T = WorkspaceStatus;
  static constexpr std::string_view path = "commands::workspace::WorkspaceStatus";
  static constexpr auto fields = std::tuple{Field{"open", &T::open}, Field{"recent", &T::recent},
                                            Field{"defaultPath", &T::default_path}, Field{"error", &T::error}};
};

// The trimmed path when its last component ends in ".kvxdb" (any ASCII case; a
// name that is only ".kvxdb" has no extension), else invalid "Workspace files
// end in .kvxdb.".
Result<std::string> check_workspace_path(std::string_view text);

// Closes whatever is open (signing the user out), then opens the file as the
// open workspace: migrating an older schema after a pre-migration copy, refusing
// a newer one, running the integrity check after an unclean shutdown. With
// `create` the file must not exist yet and its workspace row takes the values.
// On failure no workspace is open. On success the last start-up error is
// emptied and the path goes first in "workspaces.json".
Result<void> open_workspace_file(AppState& state, const std::filesystem::path& path,
                                 const std::optional<NewWorkspace>& create = std::nullopt);

// The body of create_workspace: checks path, name ("Workspace name is
// required.") and currency (trimmed, upper-cased, exactly 3 bytes, else
// "Currency must be a three-letter code, e.g. SAR.") before anything is closed.
Result<WorkspaceInfo> create_workspace_file(AppState& state, std::string_view path, std::string_view name,
                                            std::string_view country, std::string_view currency);

// Signs the user out, makes the closing copy when the workspace changed since
// the last automatic or closing copy, then takes the workspace out of the slot:
// writes the pending job rows, checkpoints the write-ahead log (TRUNCATE),
// deletes the open marker, drops the pool. Never fails; does nothing more when
// none is open.
void close_workspace_file(AppState& state);

// When the application exits: the same close (checkpoint, closing backup).
void close_workspace_at_exit(AppState& state);

// The open workspace's info; empty when none is open.
Result<std::optional<WorkspaceInfo>> workspace_info(AppState& state);

// The info, the recent list without paths whose file is gone (the file is not
// rewritten), the default path and the last start-up error.
Result<WorkspaceStatus> workspace_status(AppState& state);

// Start-up choice: the last workspace of the recent list if its file exists,
// else the default workspace if it exists, else none; a failure goes to
// last_error as "Could not open {path}: {message}" and nothing else is tried.
void open_workspace_at_start(AppState& state);

// PRAGMA user_version of the open workspace; empty when none is open or it cannot be read.
std::optional<std::int64_t> workspace_schema_version(AppState& state);

}  // namespace kv
