#pragma once
// The desktop start: one GTK window "main" hosting the front end in WebKit,
// with calls and events through a script message handler.
#include <functional>
#include <string>
#include <vector>

namespace kv {

struct AppState;
class CommandRunner;
class EventHub;

struct DesktopOptions {
  bool single_instance = true;
  std::vector<std::string> argv;
};

// Runs the window's event loop until the window closes; answers the exit code.
// A second launch hands its arguments to the running window and ends at once;
// only the first runs `setup` (before the window opens).
int run_desktop(AppState& state, CommandRunner& runner, EventHub& events, const DesktopOptions& options,
                const std::function<void()>& setup);

}  // namespace kv
