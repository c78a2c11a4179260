#pragma once
// Runs calls for the shells: ordinary commands one at a time, in order, on one
// command thread; the asynchronous ones (the AI requests) on a small pool.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/dispatcher.hpp"

namespace kv {

class CommandRunner {
 public:
  using Done = std::function<void(Reply)>;

  explicit CommandRunner(const Dispatcher& dispatcher, int async_workers = 4);
  ~CommandRunner();  // finishes the queued calls, then stops

  // Queues the call; `done` runs exactly once, on a runner thread. `read`:
  // the arguments read straight from the text (Dispatcher::call_for_shell).
  void submit(std::string name, Json args, Done done, TextArguments read = {});

  const Dispatcher& dispatcher() const { return dispatcher_; }

  // Queues and waits for the answer.
  Reply call(std::string name, Json args, TextArguments read = {});

 private:
  struct Task {
    std::string name;
    Json args;
    Done done;
    TextArguments read;
  };
  struct Lane {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    bool stopping = false;
  };
  void work(Lane& lane);

  const Dispatcher& dispatcher_;
  Lane sync_lane_;
  Lane async_lane_;
  std::vector<std::thread> threads_;
};

}  // namespace kv
