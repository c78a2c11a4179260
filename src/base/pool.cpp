#include "base/pool.hpp"

#include <algorithm>

#if defined(__linux__)
#include <sched.h>
#endif

namespace kv {

std::size_t usable_processors() {
#if defined(__linux__)
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max<std::size_t>(1, CPU_COUNT(&allowed));
#endif
  return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

WorkPool::WorkPool(std::size_t threads) : threads_(threads), free_(threads) {}

WorkPool::~WorkPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : started_) thread.join();
}

bool WorkPool::try_post(std::function<void()>& task, std::function<void()> then) {
  std::lock_guard lock(mutex_);
  if (free_ == 0) return false;
  --free_;
  queue_.push_back({std::move(task), std::move(then)});
  // A thread is started only when every started one has work: each task
  // handed out has a thread free for it, waiting or about to wait.
  if (waiting_ < queue_.size() && started_.size() < threads_) started_.emplace_back([this] { loop(); });
  else wake_.notify_one();
  return true;
}

std::size_t WorkPool::running() const {
  std::lock_guard lock(mutex_);
  return threads_ - free_ - queue_.size();
}

void WorkPool::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++waiting_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --waiting_;
    if (queue_.empty()) return;
    Posted posted = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    posted.task();
    posted.task = nullptr;
    lock.lock();
    ++free_;
    if (posted.then) {
      lock.unlock();
      posted.then();
      posted.then = nullptr;
      lock.lock();
    }
  }
}

namespace {

WorkPool*& current_pool() {
  // Never destroyed: a thread of the process may hand out work until it ends.
  static WorkPool* const process_pool = new WorkPool(usable_processors() - 1);
  static WorkPool* current = process_pool;
  return current;
}

}  // namespace

WorkPool& work_pool() { return *current_pool(); }

ScopedWorkPool::ScopedWorkPool(std::size_t threads)
    : pool_(std::make_unique<WorkPool>(threads)), before_(current_pool()) {
  current_pool() = pool_.get();
}

ScopedWorkPool::~ScopedWorkPool() { current_pool() = before_; }

}  // namespace kv
