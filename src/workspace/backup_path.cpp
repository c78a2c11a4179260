/*
 * Builds the paths for copies of a workspace and reserves them on disk. The folder comes from the
 * workspace path and the file name from a local time and a kind. Only the claim creates a file,
 * numbering the name when it is taken.
 */
#include "workspace/backup_path.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include <fmt/format.h>

namespace kv {

namespace fs = std::filesystem;

namespace {
constexpr int kMostCopiesPerName = 10'000;
}  // namespace

fs::path backup_folder(const fs::path& workspace) {
  fs::path parent = workspace.parent_path();
  if (parent.empty()) parent = ".";
  fs::path name = workspace.filename();
  // stem(): the name without its last extension; a leading dot alone is no extension.
  std::string stem = name.empty() || name == "." || name == ".." ? "Workspace" : name.stem().string();
  // "/w/Plan.v2.kvxdb" gives "/w/Backups/Plan.v2": only the last extension goes.
  return parent / "Backups" / stem;
}

fs::path backup_path(const fs::path& workspace, std::string_view kind, std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H%M%S", &local);
  return backup_folder(workspace) / fmt::format("{}-{}.kvxdb", stamp, kind);
}

tl::expected<fs::path, std::error_code> claim_backup_path(const fs::path& workspace, std::string_view kind,
                                                          std::chrono::system_clock::time_point when) {
  fs::path first = backup_path(workspace, kind, when);
  std::string stem = first.stem().string();
  for (int copy = 1; copy <= kMostCopiesPerName; ++copy) {
    fs::path candidate = copy == 1 ? first : first.parent_path() / fmt::format("{}.{}.kvxdb", stem, copy);
    // O_CREAT with O_EXCL tests and creates in one step, so two callers can never claim the same
    // name.
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    // Only a taken name is worth another number; a missing folder, for one, would fail the same
    // way for each.
    if (errno != EEXIST) return tl::unexpected(std::error_code(errno, std::generic_category()));
  }
  return tl::unexpected(std::make_error_code(std::errc::file_exists));
}

// Staying in the workspace's own folder lets restore_backup_file put the file in place with a
// plain rename.
std::filesystem::path restore_staging_path(const std::filesystem::path& workspace) {
  return workspace.parent_path() / (workspace.filename().string() + ".restoring");
}

}  // namespace kv
