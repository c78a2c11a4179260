#include "workspace/backup_restore.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <shared_mutex>
#include <thread>

#include <fmt/format.h>

#include "auth/password.hpp"
#include "jobs/job_runner.hpp"
#include "repo/app_state.hpp"
#include "workspace/backup_path.hpp"
#include "workspace/backups.hpp"
#include "base/version.hpp"
#include "workspace/workspace.hpp"
#include "repo/workspace/backup_check.hpp"

namespace kv {

namespace fs = std::filesystem;

namespace {

// How long the closed workspace may take to let go of its file (a last
// command's connection, the job-row writer's flush) before the restore gives up.
constexpr auto kReleaseWait = std::chrono::seconds(15);

CommandError restore_failed(const std::error_code& ec) {
  return CommandError::database("Could not restore the backup: " + ec.message());
}

// The chosen copy, written whole and synced to a file beside the workspace.
std::error_code stage_copy(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return ec;
  int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) ec = std::error_code(errno, std::generic_category());
  if (fd >= 0) ::close(fd);
  return ec;
}

// Whether nothing in the process holds the workspace file open any more: the
// pool gone with its last connection, and no job context of the file alive.
bool file_released(const std::weak_ptr<Pool>& pool, const fs::path& workspace) {
  auto deadline = std::chrono::steady_clock::now() + kReleaseWait;
  while (!pool.expired() || live_job_contexts(workspace) > 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The refusal of a copy whose schema differs, naming the first few objects.
std::string not_whole(const std::vector<std::string>& differences) {
  constexpr std::size_t kNamed = 3;
  std::string text(kBackupNotWhole);
  for (std::size_t i = 0; i < differences.size() && i < kNamed; ++i) text += (i ? "; " : "") + differences[i];
  if (differences.size() > kNamed) text += fmt::format("; and {} more", differences.size() - kNamed);
  return text + ".";
}

}  // namespace

Result<void> restore_backup_file(AppState& state, PooledConnection connection, std::string_view chosen_text) {
  fs::path workspace;
  fs::path staged;
  std::weak_ptr<Pool> pool;
  {
    std::shared_lock lock(state.workspace_mutex);
    if (!state.workspace) return fail(CommandError::no_workspace());
    OpenWorkspace& ws = *state.workspace;
    workspace = ws.path;

    fs::path chosen(chosen_text);
    bool listed = false;
    for (const auto& info : list_backup_files(workspace)) listed = listed || fs::path(info.path) == chosen;
    if (!listed) return fail(CommandError::invalid(kChooseOwnBackup));

    auto facts = inspect_backup(chosen);
    if (!facts) {
      return fail(CommandError::invalid(facts.error().at_open ? "Cannot open the backup: " + facts.error().text
                                                              : facts.error().text));
    }
    if (facts->quick_check != "ok") return fail(CommandError::invalid(kBackupDamaged));
    if (facts->user_version < 1 || facts->user_version > kSchemaSupported) {
      return fail(CommandError::invalid(kBackupNotWorkspace));
    }
    if (!facts->schema_differences.empty()) {
      return fail(CommandError::invalid(not_whole(facts->schema_differences)));
    }
    if (facts->value_refusal) {
      return fail(CommandError::invalid(std::string(kBackupValueRefused) + *facts->value_refusal));
    }
    if (std::ranges::none_of(facts->administrator_hashes, password_hash_usable)) {
      return fail(CommandError::invalid(kBackupNoAdministrator));
    }

    // A job writing to the file would go on writing into the file replaced
    // under it; this opening's jobs and any left from an earlier one count.
    if (has_running_jobs(*ws.jobs) || live_job_contexts(workspace) > 1) {
      return fail(CommandError::invalid(kJobsStillRunning));
    }

    if (!connection) {
      auto checked_out = ws.pool->checkout();
      if (!checked_out) return fail(CommandError::database(checked_out.error()));
      connection = std::move(*checked_out);
    }
    KV_CHECK(create_backup(*connection, workspace, "before-restore"));

    staged = restore_staging_path(workspace);
    if (std::error_code ec = stage_copy(chosen, staged)) {
      CommandError failed = restore_failed(ec);
      fs::remove(staged, ec);
      return fail(failed);
    }
    pool = ws.pool;
  }
  connection = PooledConnection();  // no connection of ours may stay open on the file

  close_workspace_file(state);

  std::error_code ec;
  if (!file_released(pool, workspace)) {
    fs::remove(staged, ec);
    KV_CHECK(open_workspace_file(state, workspace));
    return fail(CommandError::invalid(kWorkspaceStillInUse));
  }
  // The rename replaces the file in one step: at every moment the path holds
  // either the old workspace or the whole copy.
  fs::rename(staged, workspace, ec);
  if (ec) {
    auto failed = restore_failed(ec);
    fs::remove(staged, ec);
    KV_CHECK(open_workspace_file(state, workspace));
    return fail(failed);
  }
  // The old file's journal must not be replayed into the copy.
  fs::remove(workspace.string() + "-wal", ec);
  fs::remove(workspace.string() + "-shm", ec);

  return open_workspace_file(state, workspace);
}

}  // namespace kv
