#pragma once
// Dated copies of the open workspace in Backups/<stem> beside its file: the
// automatic copy of the backup thread, the closing copy, the copy by hand, the
// copy before a restore; their list and the pruning of the automatic and
// closing ones. Copies of an open workspace are always made with SQLite's
// online backup, never by copying the file.
#include "repo/record.hpp"
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "repo/db.hpp"

namespace kv {

struct AppState;

// One listed copy.
struct BackupInfo {
  std::string path;     // folder joined with the file name
  std::string file;     // the file name
  std::string created;  // the local time in the name, "YYYY-MM-DD HH:MM:SS"
  std::string kind;     // the kind in the name ("auto" when none)
  std::uint64_t size_kb = 0;  // bytes / 1024, rounded down; 0 when unreadable
};

template <>
struct Describe<BackupInfo> {
  using T = BackupInfo;
  static constexpr std::string_view path = "repo::backups::BackupInfo";
  static constexpr auto fields = std::tuple{Field{"path", &T::path}, Field{"file", &T::file},
                                            Field{"created", &T::created, {.doc = " yyyy-mm-dd hh:mm(:ss)"}},
                                            Field{"kind", &T::kind}, Field{"sizeKb", &T::size_kb}};
};

// The backup thread looks every minute; an automatic copy needs a change and
// half an hour since the last automatic or closing copy (or the opening).
inline constexpr std::chrono::milliseconds kBackupWakeInterval = std::chrono::seconds(60);
inline constexpr std::chrono::milliseconds kAutoBackupInterval = std::chrono::seconds(1800);

// Copies the connection's database into a new file of that kind (never over an
// existing one, see claim_backup_path) and logs it in `backups` (row kind
// "manual", "pre-migration" or else "auto"). Errors: database "Cannot create
// the backup folder: …"; database with SQLite's text for the copy (the partial
// file is removed) or for the row (the copy stays).
Result<std::filesystem::path> create_backup(Connection& conn, const std::filesystem::path& workspace,
                                            std::string_view kind);

// The copies in the workspace's backup folder whose names read as copies,
// newest first by the time in their names (then by copy number; otherwise the
// folder's order). A missing or unreadable folder gives an empty list.
std::vector<BackupInfo> list_backup_files(const std::filesystem::path& workspace);

// Deletes the automatic and closing copies that the keeping rule (14 days, 8
// weeks) drops; other copies and unlisted files stay. Failures are ignored.
void prune_backups(const std::filesystem::path& workspace);

// One automatic pass (closing false) or the closing pass: copies the open
// workspace when its change counter moved since the last automatic or closing
// copy, and, for the automatic pass, at least `min_gap` passed since then;
// then prunes and moves the mark on. Reports nothing; a failed copy leaves the
// mark, so the next pass tries again.
void backup_pass(AppState& state, bool closing, std::chrono::milliseconds min_gap = kAutoBackupInterval);

// A copy of the open workspace's path, or noWorkspace.
Result<std::filesystem::path> open_workspace_path(AppState& state);

// The backup thread: an automatic pass every `wake_every` (the first one
// `wake_every` after the start). Stopped and joined when dropped.
class BackupThread {
 public:
  BackupThread() = default;
  ~BackupThread();
  BackupThread(const BackupThread&) = delete;
  BackupThread& operator=(const BackupThread&) = delete;

  // Starts the thread (once); `state` must outlive it.
  void start(AppState& state, std::chrono::milliseconds wake_every = kBackupWakeInterval,
             std::chrono::milliseconds min_gap = kAutoBackupInterval);
  void stop();

  // Waits until `passes` automatic passes have ended since the start, at most
  // `bound`; false when they had not (for tests, which wait on a pass rather
  // than on time).
  bool wait_for_passes(std::size_t passes, std::chrono::milliseconds bound);

 private:
  void backup_thread_loop(AppState& state, std::chrono::milliseconds wake_every, std::chrono::milliseconds min_gap);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable passed_;
  bool stopping_ = false;
  std::size_t passes_ = 0;
  std::thread thread_;
};

}  // namespace kv
