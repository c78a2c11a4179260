/*
 * Guards each small slot of the process state with its own mutex and hands out copies, so no
 * caller holds a lock after the call returns.
 */
#include "repo/app_state.hpp"

namespace kv {

SessionSlot AppState::session_snapshot() const {
  std::lock_guard lock(session_mutex);
  return session;
}

void AppState::set_session(SessionSlot slot) {
  std::lock_guard lock(session_mutex);
  session = slot;
}

void AppState::clear_session() { set_session(SessionSlot{}); }

std::optional<std::string> AppState::last_error_snapshot() const {
  std::lock_guard lock(last_error_mutex);
  return last_error;
}

void AppState::set_last_error(std::optional<std::string> text) {
  std::lock_guard lock(last_error_mutex);
  last_error = std::move(text);
}

std::optional<std::string> AppState::take_opened_file() {
  std::lock_guard lock(opened_file_mutex);
  auto taken = std::move(opened_file);
  // A moved-from optional still holds a value; without the reset the next call would hand out a
  // leftover string.
  opened_file.reset();
  return taken;
}

void AppState::put_opened_file(std::string path) {
  std::lock_guard lock(opened_file_mutex);
  opened_file = std::move(path);
}

// Readers share the lock. The returned pointer keeps the workspace object alive even if the slot
// is changed afterwards.
std::shared_ptr<OpenWorkspace> AppState::workspace_snapshot() const {
  std::shared_lock lock(workspace_mutex);
  return workspace;
}

}  // namespace kv
