/*
 * Each lane is a queue with its own lock: `submit` adds a task, and a worker takes it off, runs it
 * through the dispatcher and hands the reply to `done`. One worker on the first lane keeps its
 * commands in order.
 */
#include "shell/command_runner.hpp"

#include <future>

namespace kv {

CommandRunner::CommandRunner(const Dispatcher& dispatcher, int async_workers) : dispatcher_(dispatcher) {
  threads_.emplace_back([this] { work(sync_lane_); });
  for (int i = 0; i < async_workers; ++i) threads_.emplace_back([this] { work(async_lane_); });
}

CommandRunner::~CommandRunner() {
  for (Lane* lane : {&sync_lane_, &async_lane_}) {
    std::lock_guard lock(lane->mutex);
    lane->stopping = true;
    lane->wake.notify_all();
  }
  for (auto& t : threads_) t.join();
}

void CommandRunner::submit(std::string name, Json args, Done done, TextArguments read) {
  const CommandSpec* entry = dispatcher_.find(name);
  // An unknown name goes to the ordinary lane.
  Lane& lane = entry && entry->mode == Mode::Async ? async_lane_ : sync_lane_;
  std::lock_guard lock(lane.mutex);
  lane.tasks.push_back(Task{std::move(name), std::move(args), std::move(done), std::move(read)});
  lane.wake.notify_one();
}

// Must not be called on the command thread for an ordinary command: it would wait for itself.
Reply CommandRunner::call(std::string name, Json args, TextArguments read) {
  std::promise<Reply> promise;
  auto answer = promise.get_future();
  submit(std::move(name), std::move(args), [&promise](Reply r) { promise.set_value(std::move(r)); }, std::move(read));
  return answer.get();
}

void CommandRunner::work(Lane& lane) {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(lane.mutex);
      lane.wake.wait(lock, [&] { return lane.stopping || !lane.tasks.empty(); });
      // Empty here means stopping, so queued tasks are run before the worker ends.
      if (lane.tasks.empty()) return;
      task = std::move(lane.tasks.front());
      lane.tasks.pop_front();
    }
    Reply reply = dispatcher_.call_for_shell(task.name, task.args, &task.read);
    // What the command left to free, like its arguments, goes once the answer is handed on.
    std::vector<std::shared_ptr<void>> spent = std::move(reply.spent);
    task.done(std::move(reply));
  }
}

}  // namespace kv
