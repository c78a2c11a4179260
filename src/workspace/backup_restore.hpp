#pragma once
// Putting one of the open workspace's copies back in place of its file.
#include <string_view>

#include "base/result.hpp"
#include "repo/pool.hpp"

namespace kv {

struct AppState;

inline constexpr std::string_view kOnlyAdminsRestore = "Only an administrator can restore a backup.";
inline constexpr std::string_view kChooseOwnBackup = "Choose one of this workspace's backups.";
inline constexpr std::string_view kBackupDamaged = "The backup file is damaged.";
inline constexpr std::string_view kBackupNotWorkspace =
    "This backup is not an Korvata workspace this version can open.";
inline constexpr std::string_view kBackupNotWhole = "This backup is not a whole workspace, so it was not restored: ";
inline constexpr std::string_view kBackupValueRefused =
    "This backup holds a value the workspace does not take, so it was not restored: ";
inline constexpr std::string_view kBackupNoAdministrator =
    "This backup has no active administrator: nobody could manage the workspace after restoring it, so it was not "
    "restored.";
inline constexpr std::string_view kJobsStillRunning =
    "A background job is still running on this workspace. Wait for it to end (or cancel it), then restore.";
inline constexpr std::string_view kWorkspaceStillInUse =
    "The workspace is still in use, so it was not replaced. Try the restore again.";

// Replaces the open workspace with the copy at `chosen`, which must be one of
// the copies list_backup_files shows for it (else invalid "Choose one of this
// workspace's backups."), must open read-only, pass PRAGMA quick_check ("The
// backup file is damaged.") and carry a schema from 1 to 18 whose tables,
// indexes and triggers are exactly those the migrations make at that version,
// with at least one active administrator. Refused (invalid)
// while a background job of the workspace runs. Then: a "before-restore" copy
// of the current file on `connection` (the caller's connection of the open
// workspace, given up before the close), the chosen copy written to a temporary
// file beside the workspace, the workspace closed (signing everyone out, with
// its closing copy), the temporary file renamed over the workspace file, and
// the workspace opened again. Failures before the rename leave the original
// file (open again when it had been closed); a failure of the reopening leaves
// the restored file in place and no workspace open.
Result<void> restore_backup_file(AppState& state, PooledConnection connection, std::string_view chosen);

}  // namespace kv
