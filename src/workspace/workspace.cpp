/*
 * Opens, creates, describes and closes the one workspace that AppState holds. Opening first closes
 * whatever was open, then builds a pool, checks and migrates the file on one connection, writes an
 * open marker beside it, and puts the finished OpenWorkspace into the state's slot under the write
 * lock. Closing empties the slot and deletes the marker, so a marker found at the next opening
 * tells that the file was not closed properly and needs an integrity check. workspace_info reads
 * the slot under the shared lock and supplies the data for the replies to the screens.
 */
#include "workspace/workspace.hpp"

#include "base/opt_json.hpp"
#include "base/type_desc.hpp"

#include <cerrno>
#include <fstream>
#include <shared_mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "auth/password.hpp"
#include "auth/window_grants.hpp"
#include "jobs/job_runner.hpp"
#include "repo/app_state.hpp"
#include "workspace/backup_path.hpp"
#include "workspace/backups.hpp"
#include "base/clock.hpp"
#include "workspace/recent_workspaces.hpp"
#include "base/utf8_text.hpp"
#include "base/version.hpp"
#include "repo/workspace/change_counter.hpp"
#include "repo/db_helpers.hpp"
#include "repo/freeze_issued.hpp"
#include "repo/migrations.hpp"
#include "repo/workspace/workspace_row.hpp"

namespace kv {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBadExtension = "Workspace files end in .kvxdb.";
constexpr std::string_view kNameRequired = "Workspace name is required.";
constexpr std::string_view kBadCurrency = "Currency must be a three-letter code, e.g. SAR.";
constexpr std::string_view kFileExists = "a file with this name already exists";

// Why a file could not be opened; each kind reads as a database error with its prefix.
struct OpenError {
  enum class Kind { Database, Pool, Migration, Integrity, NewerSchema, File };
  Kind kind;
  std::string text;

  CommandError to_command_error() const {
    switch (kind) {
      case Kind::Database: return CommandError::database("database error: " + text);
      case Kind::Pool: return CommandError::database("connection pool error: " + text);
      case Kind::Migration: return CommandError::database("migration error: " + text);
      case Kind::Integrity: return CommandError::database("integrity check failed: " + text);
      // No prefix here: the text is already a full sentence written for the user.
      case Kind::NewerSchema: return CommandError::database(text);
      case Kind::File: return CommandError::database("file error: " + text);
    }
    // Reached only if kind holds a value outside the enumerators. The switch has no default, so a
    // compiler can warn when a new kind gets no case.
    return CommandError::database(text);
  }
};

tl::unexpected<OpenError> open_error(OpenError::Kind kind, std::string text) {
  return tl::unexpected(OpenError{kind, std::move(text)});
}

// File names may hold bytes that are not UTF-8. The result is for messages and info structs; the
// path itself must be used to reach the file.
std::string path_text(const fs::path& path) { return lossy_utf8(path.string()); }

// Makes the pool of the file and brings the file to the current schema; on
// success the open marker is written. On failure the pool is dropped and no
// marker is written.
tl::expected<std::shared_ptr<OpenWorkspace>, OpenError> open_workspace_pool(const fs::path& path) {
  using K = OpenError::Kind;
  std::error_code ec;
  // A bare file name has an empty parent path, so there is no folder to make.
  if (fs::path folder = path.parent_path(); !folder.empty()) {
    fs::create_directories(folder, ec);
    if (ec) return open_error(K::File, ec.message());
  }

  // A restore that never ended (the process stopped between staging its copy
  // and the rename) leaves its staging copy, as large as the workspace.
  fs::remove(restore_staging_path(path), ec);

  auto ws = std::make_shared<OpenWorkspace>();
  ws->path = path;
  // For site.kvxdb the marker is site.kvxdb.open in the same folder.
  ws->marker_path = path.parent_path() / (path.filename().string() + ".open");
  // Must be read before the new marker is written below, or each opening would look like a
  // recovery.
  ws->recovered = fs::exists(ws->marker_path, ec);

  auto pool = Pool::build(path);
  if (!pool) return open_error(K::Pool, pool.error());
  ws->pool = std::move(*pool);

  {
    // One connection serves the check, the copy and the migration; the scope ends its use before
    // the marker is written.
    auto conn = ws->pool->checkout();
    if (!conn) return open_error(K::Pool, conn.error());

    // The integrity check goes through the entire database, so its cost is paid only after an
    // unclean end.
    if (ws->recovered) {
      auto check = (*conn)->prepare_uncached("PRAGMA integrity_check");
      if (!check) return open_error(K::Database, check.error().message);
      if (auto row = check->single_row(); !row) return open_error(K::Database, row.error().message);
      // SQLite answers a sound database with the single row "ok"; otherwise the first row
      // describes a problem, and that row becomes the error text.
      if (std::string first = check->column_text(0); first != "ok") return open_error(K::Integrity, first);
    }

    auto version = read_user_version(**conn);
    if (!version) return open_error(K::Database, version.error().message);
    std::int64_t v = *version;
    // Tested before the steps that write to the database, so a file from a newer schema is left at
    // its version.
    if (v > kSchemaSupported) {
      return open_error(K::NewerSchema,
                        fmt::format("this workspace was saved by a newer version of Korvata (schema {}); "
                                    "please update the app",
                                    v));
    }

    // Version 0 is SQLite's value for a file that has no schema yet, so there is nothing worth
    // copying, and a file at the current version is not migrated. If kSchemaSupported were 12,
    // versions 1 to 11 would get a copy.
    if (v >= 1 && v < kSchemaSupported) {
      fs::create_directories(backup_folder(path), ec);
      if (ec) return open_error(K::File, ec.message());
      auto copy = claim_backup_path(path, fmt::format("pre-migration-v{}", v));
      if (!copy) return open_error(K::File, copy.error().message());
      // The copy has to be complete before run_migrations changes the file. A failed one is
      // deleted, so that a partial file cannot pass for a backup.
      if (auto copied = copy_database(**conn, *copy); !copied) {
        fs::remove(*copy, ec);
        return open_error(K::Database, copied.error().message);
      }
      ws->pre_migration_backup = *copy;
    }

    // Called for each version that gets this far, so a new file at 0 and an old one take the same
    // path.
    if (auto migrated = run_migrations(**conn, v); !migrated) return open_error(K::Migration, migrated.error());
    // A window added since the workspace was made gets the access its catalogue row carries.
    if (auto granted = grant_later_windows(**conn); !granted) return open_error(K::Migration, granted.error().message);
    // Certificates issued before their figures were kept are kept as they read
    // now, once; a workspace whose certificates cannot be kept so opens as it was.
    if (auto tx = Transaction::begin(**conn); tx && freeze_unissued_certificates(**conn, 0)) (void)tx->commit();

    // The row is added after the migration because a file at an old schema may not have the table
    // in this form yet. The copy itself therefore does not list itself.
    if (ws->pre_migration_backup) {
      static constexpr std::string_view kInsertBackup =
          "INSERT INTO backups (path, kind, created_at) VALUES (?1, ?2, ?3)";
      auto stmt = (*conn)->prepare(kInsertBackup);
      if (!stmt) return open_error(K::Database, stmt.error().message);
      auto done = stmt->bind_all(ws->pre_migration_backup->string(), "pre-migration", now_rfc3339()).run();
      if (!done) return open_error(K::Database, done.error().message);
    }
  }

  // Stream calls do not reset errno, so clearing it keeps an older, unrelated error out of the
  // message. EIO stands in when the stream fails without setting it.
  errno = 0;
  // If a step above fails after an unclean end, the old marker is still there and the next attempt
  // checks the file again.
  std::ofstream marker(ws->marker_path, std::ios::binary | std::ios::trunc);
  marker << "open";
  // Closing flushes the text, so a full disk shows in the test below; left to the destructor, the
  // failure would go unseen.
  marker.close();
  if (!marker) {
    int code = errno ? errno : EIO;
    return open_error(K::File, std::error_code(code, std::generic_category()).message());
  }
  return ws;
}

}  // namespace

namespace {
const TypeRegistration kWorkspaceInfoType{described_type<WorkspaceInfo>()};
const TypeRegistration kWorkspaceStatusType{described_type<WorkspaceStatus>()};
}  // namespace

Result<std::string> check_workspace_path(std::string_view text) {
  std::string trimmed(trim_unicode(text));
  std::string last;
  // Keeps the last part that names something: "a/b.kvxdb/" ends in an empty part and "a/b.kvxdb/."
  // in a dot, yet both give b.kvxdb.
  for (const auto& part : fs::path(trimmed)) {
    if (!part.empty() && part != ".") last = part.string();
  }
  // The last dot counts: in "Site.v2.KVXDB" it is at index 7, which leaves the five characters
  // KVXDB.
  auto dot = last.rfind('.');
  bool has_extension = last != ".." && dot != std::string::npos && dot > 0;
  std::string_view extension = has_extension ? std::string_view(last).substr(dot + 1) : std::string_view();
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  // The size is tested first because this form of std::equal takes its length from the extension
  // alone and would run past the literal on a longer one.
  bool matches = extension.size() == 5 && std::equal(extension.begin(), extension.end(), "kvxdb",
                                                     [&](char a, char b) { return lower(a) == b; });
  if (!matches) return fail(CommandError::invalid(kBadExtension));
  return trimmed;
}

Result<void> open_workspace_file(AppState& state, const fs::path& path, const std::optional<NewWorkspace>& create) {
  // The close comes before the existence tests, so even a path that proves to be missing ends the
  // current session.
  close_workspace_file(state);

  std::error_code ec;
  bool exists = fs::exists(path, ec);
  if (create && exists) return fail(OpenError{OpenError::Kind::File, std::string(kFileExists)}.to_command_error());
  // Without this test a mistyped path would go on to open_workspace_pool, which makes folders and
  // files.
  if (!create && !exists) return fail(CommandError::not_found(path_text(path) + " does not exist."));

  auto opened = open_workspace_pool(path);
  if (!opened) return fail(opened.error().to_command_error());
  std::shared_ptr<OpenWorkspace> ws = std::move(*opened);

  if (create) {
    auto conn = ws->pool->checkout();
    if (!conn) return fail(OpenError{OpenError::Kind::Pool, conn.error()}.to_command_error());
    auto updated = update_workspace_row(**conn, {create->name, create->country, create->currency});
    if (!updated) return fail(OpenError{OpenError::Kind::Database, updated.error().message}.to_command_error());
  }

  {
    // Read after the migration and the creation values are stored, so those writes do not count as
    // changes that call for a backup.
    auto conn = ws->pool->checkout();
    ws->backup_mark.last_counter = conn ? workspace_change_counter(**conn) : 0;
    ws->backup_mark.last_backup_at = std::chrono::steady_clock::now();
  }
  ws->jobs = std::make_shared<JobContext>(job_progress_emitter(state.emit_event), ws->path);

  {
    // The lock covers the swap alone; the slow steps ran on an object that no other thread could
    // see.
    std::unique_lock lock(state.workspace_mutex);
    state.workspace = std::move(ws);
  }
  state.set_last_error(std::nullopt);
  // Reached only on success, so a file that fails to open is not remembered by this call. The raw
  // path is stored, not the display text, as it must open the file again.
  remember_workspace(state.config_dir, path.string());
  prepare_timing_guard_ahead();  // once per process: the first unknown name at sign-in costs what the others do
  return ok();
}

Result<WorkspaceInfo> create_workspace_file(AppState& state, std::string_view path, std::string_view name,
                                            std::string_view country, std::string_view currency) {
  std::string file = KV_TRY(check_workspace_path(path));
  NewWorkspace fresh;
  fresh.name = std::string(trim_unicode(name));
  if (fresh.name.empty()) return fail(CommandError::invalid(kNameRequired));
  fresh.currency = to_upper_unicode(trim_unicode(currency));
  if (fresh.currency.size() != 3) return fail(CommandError::invalid(kBadCurrency));
  fresh.country = std::string(trim_unicode(country));

  KV_CHECK(open_workspace_file(state, file, fresh));
  auto info = KV_TRY(workspace_info(state));
  // Another thread may close the workspace between the two calls, so an empty answer is possible
  // even after a successful opening.
  if (!info) return fail(CommandError::no_workspace());
  return std::move(*info);
}

void close_workspace_file(AppState& state) {
  state.clear_session();
  backup_pass(state, /*closing=*/true);  // before the write lock: it takes the read lock itself

  std::unique_lock lock(state.workspace_mutex);
  // The write lock is kept to the end of the function, so a reader waits until the file is fully
  // closed and then finds the slot empty.
  std::shared_ptr<OpenWorkspace> ws = std::move(state.workspace);
  state.workspace.reset();
  // A second close, or the one made by the first opening, ends here.
  if (!ws) return;
  // Job rows still queued go in before the checkpoint; a job holding a write
  // transaction open does not hold the close up for long.
  if (ws->jobs && ws->jobs->rows) ws->jobs->rows->flush(std::chrono::seconds(2));
  // The pool's checkpointer stops first: a PASSIVE checkpoint it were running
  // would make this one busy.
  ws->pool->stop_checkpoints();
  // TRUNCATE moves the log into the database file and cuts the log to zero bytes. The result is
  // dropped because closing has no way to report it.
  if (auto conn = ws->pool->checkout()) (void)(*conn)->exec("PRAGMA wal_checkpoint(TRUNCATE);");
  std::error_code ec;
  // Comes after the checkpoint: if the process dies earlier, the marker stays and the next opening
  // runs the integrity check.
  fs::remove(ws->marker_path, ec);
  ws.reset();
}

void close_workspace_at_exit(AppState& state) { close_workspace_file(state); }

Result<std::optional<WorkspaceInfo>> workspace_info(AppState& state) {
  // Held until the return, since ws refers into the slot and a close in between would take the
  // object away during the queries.
  std::shared_lock lock(state.workspace_mutex);
  // A success with an empty value means that nothing is open; a failure means that the open
  // workspace could not be read.
  if (!state.workspace) return std::optional<WorkspaceInfo>();
  const OpenWorkspace& ws = *state.workspace;
  auto conn = ws.pool->checkout();
  if (!conn) return fail(CommandError::database(conn.error()));

  WorkspaceRow row = KV_TRY(read_workspace_row(**conn));
  auto version = read_user_version(**conn);
  if (!version) return fail(map_db_error(version.error()));
  std::int64_t users = KV_TRY(count_users(**conn));

  WorkspaceInfo info;
  info.path = path_text(ws.path);
  info.file_name = path_text(ws.path.filename());
  info.name = std::move(row.name);
  info.country = std::move(row.country);
  info.default_currency = std::move(row.default_currency);
  info.schema_version = static_cast<std::int32_t>(*version);
  info.has_users = users > 0;
  info.recovered_from_unclean_shutdown = ws.recovered;
  if (ws.pre_migration_backup) info.pre_migration_backup = path_text(*ws.pre_migration_backup);
  return std::optional<WorkspaceInfo>(std::move(info));
}

Result<WorkspaceStatus> workspace_status(AppState& state) {
  WorkspaceStatus status;
  status.open = KV_TRY(workspace_info(state));
  for (auto& entry : read_recent_workspaces(state.config_dir).recent) {
    std::error_code ec;
    // The error_code form does not throw, and a path that cannot be examined counts as gone.
    if (fs::exists(entry, ec)) status.recent.push_back(lossy_utf8(entry));
  }
  status.default_path = path_text(state.default_workspace_path);
  status.error = state.last_error_snapshot();
  return status;
}

void open_workspace_at_start(AppState& state) {
  std::error_code ec;
  std::optional<fs::path> chosen;
  // The choice rests on existence alone: a last file that is gone falls through to the default,
  // but one that exists and will not open does not.
  if (auto last = read_recent_workspaces(state.config_dir).last; last && fs::exists(*last, ec)) {
    chosen = *last;
  } else if (!state.default_workspace_path.empty() && fs::exists(state.default_workspace_path, ec)) {
    chosen = state.default_workspace_path;
  }
  if (!chosen) return;
  if (auto opened = open_workspace_file(state, *chosen); !opened) {
    state.set_last_error("Could not open " + path_text(*chosen) + ": " + opened.error().message);
  }
}

std::optional<std::int64_t> workspace_schema_version(AppState& state) {
  auto conn = workspace_connection(state);
  if (!conn) return std::nullopt;
  auto version = read_user_version(**conn);
  if (!version) return std::nullopt;
  return *version;
}

}  // namespace kv
