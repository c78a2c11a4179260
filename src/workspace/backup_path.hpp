#pragma once
// Where the copies of a workspace file go: Backups/<file stem> beside the file.
#include <chrono>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <tl/expected.hpp>

namespace kv {

// The folder of the copies of this workspace: <folder of the file, or ".">/
// Backups/<file name without its last extension, or "Workspace" when the path
// has no file name>.
std::filesystem::path backup_folder(const std::filesystem::path& workspace);

// A new copy of that kind made at `when`: the folder above joined with the local
// time "%Y-%m-%d_%H%M%S", "-", the kind and ".kvxdb".
std::filesystem::path backup_path(const std::filesystem::path& workspace, std::string_view kind,
                                  std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

// backup_path, made ours: the file is created empty and exclusively, so no
// existing copy is ever overwritten. When the name is taken (two copies in one
// second, or local time repeating after the clock went back) the next free of
// "<name>.2.kvxdb", "<name>.3.kvxdb", ... is used. The folder must exist;
// failure: the system's error.
tl::expected<std::filesystem::path, std::error_code> claim_backup_path(
    const std::filesystem::path& workspace, std::string_view kind,
    std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

// The file a restore writes its chosen copy to before it takes the
// workspace's place: "<file name>.restoring" beside the workspace. One left by
// a restore that never ended is removed when the workspace is next opened.
std::filesystem::path restore_staging_path(const std::filesystem::path& workspace);

}  // namespace kv
