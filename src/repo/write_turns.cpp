#include "repo/write_turns.hpp"

#include <condition_variable>
#include <mutex>

namespace kv::write_turns {

namespace {

struct WriteTurnsState {
  std::mutex mutex;
  std::condition_variable served_one;
  std::int64_t asking = 0;
  std::uint64_t served = 0;  // writers that have stopped asking, ever
};

WriteTurnsState& write_turns_state() {
  static WriteTurnsState* const all = new WriteTurnsState;  // never destroyed: writers may run while the process ends
  return *all;
}

}  // namespace

Asking::Asking() {
  WriteTurnsState& t = write_turns_state();
  std::lock_guard lock(t.mutex);
  ++t.asking;
}

Asking::~Asking() {
  WriteTurnsState& t = write_turns_state();
  {
    std::lock_guard lock(t.mutex);
    --t.asking;
    ++t.served;
  }
  t.served_one.notify_all();
}

void let_asking_in(std::chrono::milliseconds longest) {
  WriteTurnsState& t = write_turns_state();
  std::unique_lock lock(t.mutex);
  if (t.asking <= 0) return;
  // Those asking now are served once as many writers have stopped asking:
  // the lock is free, so each gets it at its next try.
  const std::uint64_t wanted = t.served + static_cast<std::uint64_t>(t.asking);
  t.served_one.wait_for(lock, longest, [&] { return t.served >= wanted; });
}

std::int64_t asking_now() {
  WriteTurnsState& t = write_turns_state();
  std::lock_guard lock(t.mutex);
  return t.asking;
}

}  // namespace kv::write_turns
