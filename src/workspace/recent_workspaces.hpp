#pragma once
// "workspaces.json" in the configuration folder: the recently opened
// workspaces, most recent first, and the last one opened.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kv {

inline constexpr std::size_t kRecentWorkspacesKept = 10;

struct RecentWorkspaces {
  std::vector<std::string> recent;
  std::optional<std::string> last;
};

// Never fails: a missing or unreadable file, text that is not the object, a
// missing `recent`, a wrongly typed value or a key given twice all read as an
// empty list with no `last`. Other keys are ignored.
RecentWorkspaces read_recent_workspaces(const std::filesystem::path& config_dir);

// Puts `path` first (removing equal entries, compared byte for byte), keeps
// 10, sets `last`, creates the folder and writes the file pretty-printed.
// Failures to create the folder or write the file are ignored.
void remember_workspace(const std::filesystem::path& config_dir, const std::string& path);

}  // namespace kv
