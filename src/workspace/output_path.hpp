#pragma once
// The check every command that writes a file runs on the path it was given,
// before anything is written.
#include <filesystem>
#include <string_view>

#include "base/result.hpp"
#include "repo/app_state.hpp"

namespace kv {

inline constexpr std::string_view kChooseFullPath = "Choose a full path for the file.";
inline constexpr std::string_view kChooseAnotherFile =
    "Choose another file: this is the open workspace or one of its backups.";

// The path made absolute and with its links resolved, when it may be written:
// invalid "Choose a full path for the file." for an empty or relative path or
// one holding a NUL; invalid "Choose another file: this is the open workspace
// or one of its backups." for the open workspace, its -wal, -shm or -journal
// file, or anything in its Backups folder (hard links to them included).
Result<std::filesystem::path> check_output_path(const AppState& state, std::string_view path);

}  // namespace kv
