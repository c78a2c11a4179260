/*
 * Works out where a copy of a workspace file goes; both functions only build paths and neither
 * create nor check anything there.
 */
#include "lib/backup_path.hpp"

#include <ctime>

#include <fmt/format.h>

namespace kv {

namespace fs = std::filesystem;

fs::path backup_folder(const fs::path& workspace) {
  fs::path parent = workspace.parent_path();
  // A bare a.kvxdb has an empty parent path, so its copies go to ./Backups/a.
  if (parent.empty()) parent = ".";
  fs::path name = workspace.filename();
  // stem(): the name without its last extension; a leading dot alone is no extension.
  std::string stem = name.empty() || name == "." || name == ".." ? "Workspace" : name.stem().string();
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

}  // namespace kv
