/*
 * Decides whether a command may write to a path the user chose. The text must be a full path; it
 * is then resolved and compared with the open workspace's files and backup folder, by name and by
 * file identity. With no workspace open, only the form of the path is checked.
 */
#include "workspace/output_path.hpp"

#include <array>
#include <string>

#include "repo/open_workspace.hpp"
#include "workspace/backup_path.hpp"

namespace kv {

namespace fs = std::filesystem;

namespace {

// weakly_canonical resolves the part that exists and keeps the rest, so a file still to be created
// passes through.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : out;
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

// True when `path` is `folder` or lies below it.
bool within(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  // Compares whole components: "/w/Backups/Planner/x" is not within "/w/Backups/Plan", though the
  // text begins alike.
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

Result<fs::path> check_output_path(const AppState& state, std::string_view text) {
  if (text.empty() || text.find('\0') != std::string_view::npos) return fail(CommandError::invalid(kChooseFullPath));
  fs::path path(text);
  if (!path.is_absolute() || !path.has_filename()) return fail(CommandError::invalid(kChooseFullPath));
  fs::path target = resolved(path);

  std::shared_ptr<OpenWorkspace> ws = state.workspace_snapshot();
  if (!ws) return target;
  std::error_code ec;
  // The target is absolute, so the workspace path must be too before they can be compared.
  fs::path absolute = fs::absolute(ws->path, ec);
  fs::path workspace = resolved(ec ? ws->path : absolute);
  const std::string name = workspace.string();
  const std::array<fs::path, 4> files{workspace, name + "-wal", name + "-shm", name + "-journal"};
  for (const fs::path& file : files) {
    // Names catch a journal file that does not exist yet; same_file catches another name for one
    // that does.
    if (target == file || same_file(target, file)) return fail(CommandError::invalid(kChooseAnotherFile));
  }
  fs::path backups = resolved(backup_folder(workspace));
  if (within(target, backups)) return fail(CommandError::invalid(kChooseAnotherFile));
  // A hard link to a copy elsewhere is still that copy.
  if (fs::exists(target, ec) && fs::is_directory(backups, ec)) {
    for (fs::recursive_directory_iterator it(backups, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file(ec) && same_file(target, it->path())) return fail(CommandError::invalid(kChooseAnotherFile));
    }
  }
  return target;
}

}  // namespace kv
