#pragma once
// Where the copies of a workspace file go: Backups/<file stem> beside the file.
#include <chrono>
#include <filesystem>
#include <string_view>

namespace kv {

// The folder of the copies of this workspace: <folder of the file, or ".">/
// Backups/<file name without its last extension, or "Workspace" when the path
// has no file name>.
std::filesystem::path backup_folder(const std::filesystem::path& workspace);

// A new copy of that kind made at `when`: the folder above joined with the local
// time "%Y-%m-%d_%H%M%S", "-", the kind and ".kvxdb".
std::filesystem::path backup_path(const std::filesystem::path& workspace, std::string_view kind,
                                  std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

}  // namespace kv
