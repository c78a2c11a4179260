#pragma once
// The one pool of threads that runs the process's work in parts and its
// helpers ahead: its threads are started once, as they are first needed, one
// fewer than the processors the process may run on (the caller is the other),
// and they are its one budget. Work is handed only to a thread that is free
// for it; work no thread is free for is run by the caller itself, so work in
// parts that hands out parts of its own (nested, or from many callers at
// once) never runs more threads than the pool holds and never waits on work
// that has no thread.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace kv {

// The processors this process may run on (its affinity, where the system
// tells it), at least 1.
std::size_t usable_processors();

class WorkPool {
 public:
  // A pool of `threads` threads, none started yet; 0 runs all work on its callers.
  explicit WorkPool(std::size_t threads);
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;
  ~WorkPool();  // the threads end once their work has

  std::size_t threads() const { return threads_; }

  // Hands `task` to a thread that has no other work and answers true, the
  // task then certain to start without waiting for other work; false, with
  // `task` left as it was, when every thread has work. Once the task has
  // run, its thread is free again before `then` runs there (`then`, short,
  // tells the task's waiter: a caller that goes on at once finds it free).
  bool try_post(std::function<void()>& task, std::function<void()> then = {});

  // The tasks running on the pool's threads now.
  std::size_t running() const;

 private:
  void loop();

  const std::size_t threads_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  struct Posted {
    std::function<void()> task, then;
  };
  std::deque<Posted> queue_;
  std::vector<std::thread> started_;
  std::size_t free_;         // threads with no task handed to them
  std::size_t waiting_ = 0;  // started threads waiting for a task
  bool stopping_ = false;
};

// The process's pool: usable_processors() - 1 threads.
WorkPool& work_pool();

// For tests: while it lives, work_pool() answers a pool of its own of
// `threads` threads (0: every part and helper runs on its caller, one after
// another, as a single pass does). Made and dropped while no work runs.
class ScopedWorkPool {
 public:
  explicit ScopedWorkPool(std::size_t threads);
  ScopedWorkPool(const ScopedWorkPool&) = delete;
  ScopedWorkPool& operator=(const ScopedWorkPool&) = delete;
  ~ScopedWorkPool();

 private:
  std::unique_ptr<WorkPool> pool_;
  WorkPool* before_;
};

// Work started ahead of the caller's need of its value: on a pool thread
// when one is free, else left to run on the caller when it asks for the
// value. Dropped, it waits for work a thread took; work no thread took is
// then not run at all.
template <class T>
class Ahead {
 public:
  Ahead() = default;
  template <class Fn>
    requires(!std::is_same_v<std::decay_t<Fn>, Ahead>)
  explicit Ahead(Fn&& fn) : state_(std::make_shared<State>(std::forward<Fn>(fn))) {
    std::function<void()> task = [state = state_] { state->compute(); };
    state_->taken = work_pool().try_post(task, [state = state_] { state->finish(); });
  }
  Ahead(Ahead&&) noexcept = default;
  Ahead& operator=(Ahead&& other) noexcept {
    join();
    state_ = std::move(other.state_);
    return *this;
  }
  ~Ahead() { join(); }

  bool valid() const { return state_ != nullptr; }

  // Runs the work here now when no thread took it; once it has, get answers
  // without running it.
  void run_unless_taken() {
    if (state_ && !state_->taken) {
      state_->taken = true;
      state_->compute();
      state_->finish();
    }
  }

  // The work's value once it has ended (run here when no thread took it);
  // throws what it threw. Asked for once.
  T get() {
    run_unless_taken();
    std::shared_ptr<State> state = std::move(state_);
    state->wait();
    if (state->failed) std::rethrow_exception(state->failed);
    if constexpr (!std::is_void_v<T>) return std::move(*state->value);
  }

  // Waits for the work when a thread took it; work no thread took is dropped.
  void join() {
    if (!state_) return;
    if (state_->taken) state_->wait();
    state_.reset();
  }

 private:
  struct Unit {};
  using Value = std::conditional_t<std::is_void_v<T>, Unit, T>;
  struct State {
    template <class Fn>
    explicit State(Fn&& f) : fn(std::forward<Fn>(f)) {}
    void compute() {
      try {
        if constexpr (std::is_void_v<T>) fn();
        else value.emplace(fn());
      } catch (...) {
        failed = std::current_exception();
      }
    }
    void finish() {
      std::lock_guard lock(mutex);
      ended = true;
      done.notify_all();
    }
    void wait() {
      std::unique_lock lock(mutex);
      done.wait(lock, [this] { return ended; });
    }
    std::function<T()> fn;
    std::optional<Value> value;
    std::exception_ptr failed;
    bool taken = false;  // handed to a thread or run by the caller
    std::mutex mutex;
    std::condition_variable done;
    bool ended = false;
  };
  std::shared_ptr<State> state_;
};

// Starts fn() ahead (Ahead).
template <class Fn>
auto start_ahead(Fn&& fn) {
  return Ahead<std::invoke_result_t<Fn&>>(std::forward<Fn>(fn));
}

}  // namespace kv
