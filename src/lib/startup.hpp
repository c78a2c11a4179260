#pragma once
// Where things live and what the command line hands over.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace kv {

struct AppState;

struct AppPaths {
  std::filesystem::path default_workspace;  // ~/Documents/Korvata/Default.kvxdb
  std::filesystem::path config_dir;         // $XDG_CONFIG_HOME/<bundle id>
  std::filesystem::path log_dir;            // $XDG_STATE_HOME/<bundle id>/logs
  bool isolated = false;                    // KORVATA_ISOLATED_DIR names an existing folder
};

// Resolves the folders from the environment; fails when neither a Documents
// nor a home folder, or no configuration folder, can be determined.
Result<AppPaths> resolve_app_paths();

// A file the application opens: ends in ".kvx" or ".kvxdb" (any letter case)
// and names an existing regular file (not a folder).
bool is_handover_file(const std::string& path);

// The recognised hand-over files among the arguments (the program's own path
// at index 0 is skipped), in order.
std::vector<std::string> handover_arguments(const std::vector<std::string>& argv);

// The set-up step after the state's paths are filled: opens the workspace
// named on the command line (last .kvxdb), keeps a project file for the page,
// else opens the last-used or default workspace.
void open_start_workspace(AppState& state, const AppPaths& paths, const std::vector<std::string>& argv);

}  // namespace kv
