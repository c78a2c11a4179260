/*
 * Works out the application's folders from environment variables and decides what opens at start.
 * resolve_app_paths fills an AppPaths, whose isolated flag open_start_workspace reads together
 * with the command line. A workspace file named there is tried first; if it fails, the error text
 * is kept in the state and control falls through to the usual start-up choice.
 */
#include "lib/startup.hpp"

#include <cstdlib>

#include "repo/app_state.hpp"
#include "base/version.hpp"
#include "workspace/workspace.hpp"

namespace kv {

namespace fs = std::filesystem;

namespace {

// A variable set to an empty string counts as unset, so callers then take their fallback.
std::optional<fs::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return fs::path(v);
}

// Only `text` is folded, and only A to Z, so the suffix must be passed in lower case: "A.KVX"
// matches ".kvx".
bool ends_with_ci(const std::string& text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char c = text[text.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace

Result<AppPaths> resolve_app_paths() {
  AppPaths paths;
  auto home = env_path("HOME");
  fs::path documents;
  if (home) {
    documents = *home / "Documents";
  } else {
    return fail(CommandError::database("Could not determine the home folder."));
  }
  paths.default_workspace = documents / kAppName / "Default.kvxdb";

  auto config_home = env_path("XDG_CONFIG_HOME").value_or(*home / ".config");
  auto state_home = env_path("XDG_STATE_HOME").value_or(*home / ".local" / "state");
  paths.config_dir = config_home / kBundleId;
  paths.log_dir = state_home / kBundleId / "logs";

  // Runs last because it replaces all three paths chosen above. A value that is not an existing
  // folder leaves them as they are.
  if (auto isolated = env_path("KORVATA_ISOLATED_DIR")) {
    std::error_code ec;
    if (fs::is_directory(*isolated, ec)) {
      paths.isolated = true;
      paths.default_workspace = *isolated / "Default.kvxdb";
      paths.config_dir = *isolated / "config";
      paths.log_dir = *isolated / "logs";
    }
  }
  return paths;
}

bool is_handover_file(const std::string& path) {
  if (!ends_with_ci(path, ".kvx") && !ends_with_ci(path, ".kvxdb")) return false;
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::vector<std::string> handover_arguments(const std::vector<std::string>& argv) {
  std::vector<std::string> out;
  for (size_t i = 1; i < argv.size(); ++i) {
    if (is_handover_file(argv[i])) out.push_back(argv[i]);
  }
  return out;
}

void open_start_workspace(AppState& state, const AppPaths& paths, const std::vector<std::string>& argv) {
  if (!paths.isolated) {
    auto files = handover_arguments(argv);
    if (!files.empty()) {
      // Earlier files are dropped: with "a.kvxdb b.kvx", b.kvx is put into the state and the usual
      // start-up choice still runs.
      const std::string& last = files.back();
      if (ends_with_ci(last, ".kvxdb")) {
        if (auto opened = open_workspace_file(state, last); !opened) {
          state.set_last_error("Could not open " + last + ": " + opened.error().message);
        } else {
          return;
        }
      } else {
        state.put_opened_file(last);
      }
    }
  }
  open_workspace_at_start(state);
}

}  // namespace kv
