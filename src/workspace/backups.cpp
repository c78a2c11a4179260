/*
 * Makes, lists and thins out the dated copies of a workspace, and runs the thread that makes them
 * unasked. A pass compares the change counter with the mark kept in the open workspace, copies,
 * prunes and then moves the mark. Listing and pruning go by the file names in the folder, not by
 * the `backups` table, so they need no open database. A pass takes workspace_mutex first and
 * backup_mutex second, and the thread gives up its own mutex while one runs.
 */
#include "workspace/backups.hpp"

#include "base/type_desc.hpp"

#include <algorithm>
#include <shared_mutex>

#include <nlohmann/json.hpp>

#include "domain/workspace/backup_names.hpp"
#include "domain/workspace/backup_pruning.hpp"
#include "repo/app_state.hpp"
#include "workspace/backup_path.hpp"
#include "base/clock.hpp"
#include "base/utf8_text.hpp"
#include "workspace/workspace.hpp"
#include "repo/workspace/change_counter.hpp"
#include "repo/db_helpers.hpp"

namespace kv {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInsertBackup = "INSERT INTO backups (path, kind, created_at) VALUES (?1, ?2, ?3)";

struct ListedBackup {
  BackupInfo info;
  BackupName name;
};

std::vector<ListedBackup> listed_backups(const fs::path& workspace) {
  std::vector<ListedBackup> out;
  fs::path folder = backup_folder(workspace);
  std::error_code ec;
  // A failed open or step sets `ec` and ends the loop, so a missing folder gives an empty list and
  // a later error keeps what was read so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string file = lossy_utf8(it->path().filename().string());
    auto name = parse_backup_name(file);
    if (!name) continue;
    std::error_code size_ec;
    std::uintmax_t bytes = it->file_size(size_ec);
    BackupInfo info{lossy_utf8((folder / it->path().filename()).string()), file, format_backup_time(name->made),
                    name->kind, size_ec ? 0 : std::uint64_t(bytes / 1024)};
    out.push_back(ListedBackup{std::move(info), std::move(*name)});
  }
  // The operands are compared greater-first, so newest leads, and within one second copy 3 comes
  // before copy 2.
  std::ranges::stable_sort(out, [](const ListedBackup& a, const ListedBackup& b) {
    return std::tie(a.name.made, a.name.copy) > std::tie(b.name.made, b.name.copy);
  });
  return out;
}

// Kinds such as "close" and "before-restore" are logged as "auto"; the file name still carries the
// real kind.
std::string_view row_kind(std::string_view kind) {
  return kind == "pre-migration" || kind == "manual" || kind == "auto" ? kind : "auto";
}

}  // namespace

namespace {
const TypeRegistration kBackupInfoType{described_type<BackupInfo>()};
}  // namespace

Result<fs::path> create_backup(Connection& conn, const fs::path& workspace, std::string_view kind) {
  std::error_code ec;
  fs::create_directories(backup_folder(workspace), ec);
  if (ec) return fail(CommandError::database("Cannot create the backup folder: " + ec.message()));
  auto path = claim_backup_path(workspace, kind);
  if (!path) return fail(CommandError::database("Cannot create the backup file: " + path.error().message()));

  // The claim has already created an empty file, so a failed copy must remove it or it would be
  // listed as a backup.
  if (auto copied = copy_database(conn, *path); !copied) {
    fs::remove(*path, ec);
    return fail(map_db_error(copied.error()));
  }
  // The row goes in after the copy is made, so a copy does not contain its own row.
  auto insert = conn.prepare(kInsertBackup);
  if (!insert) return fail(map_db_error(insert.error()));
  if (auto done = insert->bind_all(path->string(), row_kind(kind), now_rfc3339()).run(); !done) {
    return fail(map_db_error(done.error()));
  }
  return *path;
}

std::vector<BackupInfo> list_backup_files(const fs::path& workspace) {
  std::vector<BackupInfo> out;
  for (auto& listed : listed_backups(workspace)) out.push_back(std::move(listed.info));
  return out;
}

void prune_backups(const fs::path& workspace) {
  std::vector<fs::path> paths;
  std::vector<CalendarDay> days;
  for (const auto& listed : listed_backups(workspace)) {
    // Other kinds are left out before the rule runs, so they are neither deleted nor counted among
    // the days it weighs.
    if (listed.name.kind != "auto" && listed.name.kind != "close") continue;
    paths.push_back(listed.info.path);
    days.push_back(CalendarDay{listed.name.made.year, listed.name.made.month, listed.name.made.day});
  }
  // `paths` and `days` grow together, so drop[i] is the verdict on paths[i]; keep them in step.
  std::vector<bool> drop = backups_to_prune(days);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::error_code ec;
    if (drop[i]) fs::remove(paths[i], ec);
  }
}

// The shared lock is held for the whole pass, so `ws` stays the open workspace until the copy is
// made and marked. The counter is read before copying: a change that lands during the copy is then
// still unmarked and due at the next pass.
void backup_pass(AppState& state, bool closing, std::chrono::milliseconds min_gap) {
  std::shared_lock lock(state.workspace_mutex);
  if (!state.workspace) return;
  OpenWorkspace& ws = *state.workspace;
  auto conn = ws.pool->checkout();
  if (!conn) return;
  std::int64_t counter = workspace_change_counter(**conn);

  // Held from the comparison to the new mark, so of two passes that read the same counter the
  // second finds it marked and makes no copy.
  std::lock_guard mark(ws.backup_mutex);
  if (counter == ws.backup_mark.last_counter) return;
  auto now = std::chrono::steady_clock::now();
  // With the default 30 minutes, a change 5 minutes after the last copy waits for the first pass
  // past the half hour; a closing pass copies it at once.
  if (!closing && now - ws.backup_mark.last_backup_at < min_gap) return;
  // Returning before the pruning means old copies are deleted only once a new one has been made.
  if (!create_backup(**conn, ws.path, closing ? "close" : "auto")) return;
  prune_backups(ws.path);
  ws.backup_mark = BackupMark{counter, std::chrono::steady_clock::now()};
}

Result<fs::path> open_workspace_path(AppState& state) {
  std::shared_lock lock(state.workspace_mutex);
  if (!state.workspace) return fail(CommandError::no_workspace());
  return state.workspace->path;
}

BackupThread::~BackupThread() { stop(); }

void BackupThread::start(AppState& state, std::chrono::milliseconds wake_every, std::chrono::milliseconds min_gap) {
  if (thread_.joinable()) return;
  thread_ = std::thread([this, &state, wake_every, min_gap] { backup_thread_loop(state, wake_every, min_gap); });
}

// The flag is set under the mutex so the loop cannot miss the wake-up between testing it and going
// to sleep. The join waits for a pass in progress to end. Repeated calls are harmless, as a joined
// thread is no longer joinable.
void BackupThread::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BackupThread::backup_thread_loop(AppState& state, std::chrono::milliseconds wake_every,
                                      std::chrono::milliseconds min_gap) {
  std::unique_lock lock(mutex_);
  while (true) {
    // A wake-up before the time is up waits on for the rest.
    if (wake_.wait_for(lock, wake_every, [&] { return stopping_; })) return;
    // Unlocked during the pass, so stop() can set its flag while a long copy runs.
    lock.unlock();
    backup_pass(state, false, min_gap);
    lock.lock();
    ++passes_;
    passed_.notify_all();
  }
}

bool BackupThread::wait_for_passes(std::size_t passes, std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  return passed_.wait_for(lock, bound, [&] { return passes_ >= passes; });
}

}  // namespace kv
