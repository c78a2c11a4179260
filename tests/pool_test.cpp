// The one pool: work in parts that hands out parts of its own never runs more
// threads than the pool holds beside its caller, and work no thread is free
// for runs on its caller.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/parts.hpp"
#include "base/pool.hpp"

namespace kv {
namespace {

// The parts running at once, and the most there have been.
class Running {
 public:
  void enter() {
    std::lock_guard lock(mutex_);
    most_ = std::max(most_, ++now_);
    changed_.notify_all();
  }
  void leave() {
    std::lock_guard lock(mutex_);
    --now_;
  }
  // Waits until `count` parts have run at once.
  void wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return most_ >= count; });
  }
  std::size_t most() {
    std::lock_guard lock(mutex_);
    return most_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t now_ = 0, most_ = 0;
};

TEST(WorkPool, NestedPartsNeverRunMoreThreadsThanThePoolBesideItsCaller) {
  constexpr std::size_t kThreads = 3;
  ScopedWorkPool pool(kThreads);
  Running running;
  std::atomic<std::size_t> leaves{0};
  std::atomic<bool> over_budget{false};
  std::mutex threads_mutex;
  std::set<std::thread::id> threads;
  const auto leaf = [&] {
    running.enter();
    if (work_pool().running() > kThreads) over_budget = true;
    {
      std::lock_guard lock(threads_mutex);
      threads.insert(std::this_thread::get_id());
    }
    ++leaves;
    running.leave();
  };
  // Eight outer parts: the caller's and one on each pool thread start
  // together and wait until all four run; each then hands out parts of its
  // own, two levels deep, and work ahead beside them.
  run_parts(PartPath::RegisterRows, part_ranges(8, 1, 8), [&](std::size_t k, std::size_t, std::size_t) {
    running.enter();
    if (k <= kThreads) running.wait_for(kThreads + 1);
    running.leave();
    Ahead<int> ahead = start_ahead([&] {
      leaf();
      return 1;
    });
    run_parts(PartPath::RegisterRows, part_ranges(4, 1, 4), [&](std::size_t, std::size_t, std::size_t) {
      run_items(PartPath::RegisterRows, 4, 4, [&](std::size_t, std::size_t) { leaf(); });
    });
    EXPECT_EQ(ahead.get(), 1);
  });
  EXPECT_EQ(leaves, 8u * (1 + 4 * 4));
  EXPECT_EQ(running.most(), kThreads + 1);
  EXPECT_FALSE(over_budget);
  EXPECT_LE(threads.size(), kThreads + 1);
}

TEST(WorkPool, WorkNoThreadIsFreeForRunsOnItsCaller) {
  ScopedWorkPool pool(0);
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> elsewhere{0}, parts{0};
  run_parts(PartPath::RegisterRows, part_ranges(16384, 4096), [&](std::size_t, std::size_t, std::size_t) {
    ++parts;
    if (std::this_thread::get_id() != caller) ++elsewhere;
  });
  EXPECT_EQ(parts, 4);
  // Work ahead no thread took runs when its value is asked for, or not at all.
  bool ran = false;
  Ahead<bool> asked = start_ahead([&] { return std::this_thread::get_id() == caller; });
  {
    Ahead<void> dropped = start_ahead([&] { ran = true; });
  }
  EXPECT_TRUE(asked.get());
  EXPECT_FALSE(ran);
  EXPECT_EQ(elsewhere, 0);
}

TEST(RunParts, TheRefusalAnsweredIsTheEarliestPartsWhicheverEndsFirst) {
  ScopedWorkPool pool(kMostParts - 1);
  // Part 3 refuses at once; part 1 refuses only once part 3 has.
  std::mutex mutex;
  std::condition_variable changed;
  bool last_refused = false;
  const auto parts = part_ranges(16, 4);
  const Result<void> made = run_parts(PartPath::RegisterRows, parts, [&](std::size_t k, std::size_t from, std::size_t) -> Result<void> {
    if (k == 3) {
      std::lock_guard lock(mutex);
      last_refused = true;
      changed.notify_all();
      return fail(CommandError::invalid(fmt::format("item {}", from)));
    }
    if (k == 1) {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return last_refused; });
      return fail(CommandError::invalid(fmt::format("item {}", from)));
    }
    return ok();
  });
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message, "item 4");
  // Items in parts of their own: the earliest item refused, whichever part took it.
  const Result<void> items = run_items(PartPath::RegisterRows, 100, kMostParts, [](std::size_t, std::size_t i) -> Result<void> {
    if (i == 37 || i == 90 || i == 99) return fail(CommandError::invalid(fmt::format("item {}", i)));
    return ok();
  });
  ASSERT_FALSE(items);
  EXPECT_EQ(items.error().message, "item 37");
}

}  // namespace
}  // namespace kv
