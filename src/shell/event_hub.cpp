/*
 * Keeps listeners by id under a mutex and calls them on the emitting thread.
 */
#include "shell/event_hub.hpp"

#include <vector>

namespace kv {

int EventHub::subscribe(Listener listener) {
  std::lock_guard lock(mutex_);
  int id = next_id_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void EventHub::unsubscribe(int id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

void EventHub::emit(const std::string& event, const Json& payload) {
  // Listeners run from a copy, outside the lock: one that subscribes or unsubscribes during its
  // call would otherwise deadlock.
  std::vector<Listener> copy;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, l] : listeners_) copy.push_back(l);
  }
  for (auto& l : copy) {
    try {
      l(event, payload);
    } catch (...) {
    }
  }
}

}  // namespace kv
