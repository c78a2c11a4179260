#pragma once
// The one process state that every command handler, job and background thread
// looks up. Lock order: the workspace slot's lock first, then any mutex inside
// the open workspace; the small mutexes below guard only a read or a swap.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "base/json.hpp"

namespace kv {

class KeyStore;        // base/key_store.hpp
struct OpenWorkspace;  // repo/open_workspace.hpp
struct JobProgress;    // jobs/job_progress.hpp

// Who is signed in in this process, and whether the session is locked.
struct SessionSlot {
  std::optional<std::int32_t> user_id;
  bool locked = false;
};

// Sends one event to the page: (event name, JSON payload).
using EventSink = std::function<void(const std::string& event, const Json& payload)>;

struct AppState {
  std::filesystem::path config_dir;
  std::filesystem::path default_workspace_path;
  std::filesystem::path log_dir;

  // Pushes events ("job://progress", "file://opened") to the page; set once before use.
  EventSink emit_event;

  // Where the users' API keys are kept, picked by the shell; empty when this
  // process has no credential store.
  std::shared_ptr<KeyStore> key_store;

  // The open workspace; empty when none is open.
  mutable std::shared_mutex workspace_mutex;
  std::shared_ptr<OpenWorkspace> workspace;

  mutable std::mutex session_mutex;
  SessionSlot session;

  mutable std::mutex last_error_mutex;
  std::optional<std::string> last_error;

  mutable std::mutex opened_file_mutex;
  std::optional<std::string> opened_file;

  // Snapshot readers and swaps of the small slots.
  SessionSlot session_snapshot() const;
  void set_session(SessionSlot slot);
  void clear_session();
  std::optional<std::string> last_error_snapshot() const;
  void set_last_error(std::optional<std::string> text);
  std::optional<std::string> take_opened_file();
  void put_opened_file(std::string path);

  // The open workspace under the read lock; null when none is open.
  std::shared_ptr<OpenWorkspace> workspace_snapshot() const;
};

}  // namespace kv
