#pragma once
// Fans the core's events ("job://progress", "file://opened") out to whoever
// listens: the desktop page, or the loopback server's event streams.
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "base/json.hpp"

namespace kv {

class EventHub {
 public:
  using Listener = std::function<void(const std::string& event, const Json& payload)>;

  // Returns an id for unsubscribe.
  int subscribe(Listener listener);
  void unsubscribe(int id);
  // Delivers to every listener; a listener's failure is ignored.
  void emit(const std::string& event, const Json& payload);

 private:
  std::mutex mutex_;
  int next_id_ = 1;
  std::unordered_map<int, Listener> listeners_;
};

}  // namespace kv
