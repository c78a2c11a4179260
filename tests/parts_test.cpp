// Long work split into parts, each part on a pool thread of its own.
#include "base/parts.hpp"

#include <atomic>
#include <cstddef>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kv {
namespace {

// The parts cover [0, n) in order, part k ending at ends[k].
void expect_ends(const std::vector<PartRange>& parts, const std::vector<std::size_t>& ends, std::size_t n) {
  // Stops on a different count, since the loop would otherwise read past the end of ends.
  ASSERT_EQ(parts.size(), ends.size()) << "n=" << n;
  // Carries the end of the previous part, so a gap or an overlap fails at the part where it
  // begins. After the loop it must equal n, which shows that no items are left over.
  std::size_t from = 0;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    EXPECT_EQ(parts[k].from, from) << "n=" << n << " part " << k;
    EXPECT_EQ(parts[k].to, ends[k]) << "n=" << n << " part " << k;
    from = parts[k].to;
  }
  EXPECT_EQ(from, n);
}

TEST(PartRanges, SplitIntoAtMostFourPartsOfAboutEqualSizeCoveringEveryItem) {
  struct Case { std::size_t n; std::vector<std::size_t> ends; };
  // A second part appears only once both can hold 4096 items, so 8191 stays whole and 8192 is cut
  // in two. The remainder goes to the last part, as with 16385. From 16384 on the limit of four
  // holds and the parts grow instead: 100000 gives four of 25000. Zero items still give one empty
  // part.
  const Case cases[] = {
      {0, {0}},
      {1, {1}},
      {4095, {4095}},
      {4096, {4096}},
      {8191, {8191}},
      {8192, {4096, 8192}},
      {12288, {4096, 8192, 12288}},
      {16384, {4096, 8192, 12288, 16384}},
      {16385, {4096, 8192, 12288, 16385}},
      {100000, {25000, 50000, 75000, 100000}},
  };
  for (const Case& c : cases) expect_ends(part_ranges(c.n, 4096, 4), c.ends, c.n);
}

TEST(RunParts, RunsEveryPartOnceWithPartZeroOnTheCallersThread) {
  ScopedWorkPool pool(3);  // a thread free for each other part
  const std::vector<PartRange> parts = part_ranges(100000, 4096, 4);
  // The counters are atomic so that a part run twice at once is still counted. The ids and ranges
  // are plain values, since each part writes only its own slot and they are read after run_parts
  // has returned.
  std::vector<std::atomic<int>> runs(parts.size());
  std::vector<std::thread::id> threads(parts.size());
  std::vector<PartRange> seen(parts.size());
  run_parts(PartPath::RegisterRows, parts, [&](std::size_t k, std::size_t from, std::size_t to) {
    ++runs[k];
    threads[k] = std::this_thread::get_id();
    seen[k] = {from, to};
  });
  for (std::size_t k = 0; k < parts.size(); ++k) {
    EXPECT_EQ(runs[k], 1) << "part " << k;
    EXPECT_EQ(seen[k].from, parts[k].from) << "part " << k;
    EXPECT_EQ(seen[k].to, parts[k].to) << "part " << k;
    if (k == 0) EXPECT_EQ(threads[k], std::this_thread::get_id());
    else EXPECT_NE(threads[k], std::this_thread::get_id()) << "part " << k;
  }
}

TEST(RunParts, AFailingPartIsThrownOnceEveryOtherPartHasEnded) {
  // Which part throws: the caller's own, or a helper's.
  for (std::size_t failing : {std::size_t(0), std::size_t(2)}) {
    const std::vector<PartRange> parts = part_ranges(16384, 4096, 4);
    std::vector<std::atomic<int>> ended(parts.size());
    auto run = [&] {
      run_parts(PartPath::RegisterRows, parts, [&](std::size_t k, std::size_t, std::size_t) {
        if (k == failing) throw std::runtime_error("part failed");
        ++ended[k];
      });
    };
    // The counts below are read as soon as the exception arrives, so run_parts must have waited
    // for the other parts before throwing. They also use these locals, which have to outlive them.
    EXPECT_THROW(run(), std::runtime_error) << "failing part " << failing;
    for (std::size_t k = 0; k < parts.size(); ++k) {
      if (k != failing) {
        EXPECT_EQ(ended[k], 1) << "failing part " << failing << ", part " << k;
      }
    }
  }
}

TEST(RunItems, RunsEveryItemOnceOnNoMorePartsThanAskedOrThanItems) {
  struct Case { std::size_t n, parts, most_used; };
  // The most parts used is the smaller of n and parts, but at least one: 3 items on 4 parts use 3,
  // and asking for 0 parts still runs all 5 items on one.
  const Case cases[] = {{0, 4, 1}, {1, 4, 1}, {2, 4, 2}, {3, 4, 3}, {7, 4, 4}, {10, 4, 4}, {10, 1, 1}, {5, 0, 1}};
  for (const Case& c : cases) {
    std::vector<std::atomic<int>> runs(c.n);
    std::vector<std::atomic<int>> by_part(c.most_used);
    std::atomic<bool> outside{false};
    run_items(PartPath::RegisterRows, c.n, c.parts, [&](std::size_t k, std::size_t i) {
      ++runs[i];
      // The index is checked before use, so a part number that is too high is reported through the
      // flag instead of writing past the vector.
      if (k < c.most_used) ++by_part[k];
      else outside = true;
    });
    for (std::size_t i = 0; i < c.n; ++i) EXPECT_EQ(runs[i], 1) << "n=" << c.n << " item " << i;
    EXPECT_FALSE(outside) << "n=" << c.n << " parts=" << c.parts;
  }
}

TEST(PartRangesAfterHead, AShortFirstPartThenTheRestCutAsPartRangesCutsIt) {
  struct Case { std::size_t n; std::vector<std::size_t> ends; };
  // Up to 512 items there is only the head. Beyond it the rest is cut on its own: 8704 leaves
  // 8192, two parts of 4096, and 100512 leaves 100000, four of 25000 whose ends are shifted by
  // 512. For 513 the second part holds a single item.
  const Case cases[] = {
      {0, {0}},
      {300, {300}},
      {512, {512}},
      {513, {512, 513}},
      {8704, {512, 4608, 8704}},
      {100512, {512, 25512, 50512, 75512, 100512}},
  };
  for (const Case& c : cases) expect_ends(part_ranges_after_head(c.n, 512, 4096, 4), c.ends, c.n);
}

TEST(PartsAhead, EachPartIsWaitedForAloneAndAllHaveEndedWhenItIsGone) {
  ScopedWorkPool pool(5);  // a thread for each part
  // After the head of 512, 19488 items remain, enough for four parts of 4872, so there are five in
  // all. The pool size above has to match this count.
  const std::vector<PartRange> parts = part_ranges_after_head(20000, 512, 4096, 4);
  std::vector<std::atomic<int>> runs(parts.size());
  std::vector<std::thread::id> threads(parts.size());
  // The last part cannot end before the first has been waited for: a wait
  // that waited for every part would never return.
  std::promise<void> first_waited;
  std::shared_future<void> released = first_waited.get_future().share();
  {
    PartsAhead ahead(PartPath::PasteChecks, parts, [&](std::size_t k, std::size_t from, std::size_t to) {
      if (k == parts.size() - 1) released.wait();
      threads[k] = std::this_thread::get_id();
      EXPECT_EQ(from, parts[k].from);
      EXPECT_EQ(to, parts[k].to);
      ++runs[k];
    });
    ahead.wait(0);
    // Part 0's count and thread id can be read now because its own wait has returned, even though
    // the last part is still held back.
    EXPECT_EQ(runs[0], 1);
    EXPECT_NE(threads[0], std::this_thread::get_id());
    // Must come before the end of this scope: the destructor waits for the last part, which is
    // itself waiting for this signal, so without it the test would hang.
    first_waited.set_value();
    // The rest are left to the destructor.
  }
  for (std::size_t k = 0; k < parts.size(); ++k) EXPECT_EQ(runs[k], 1) << "part " << k;
}

TEST(PartsAhead, AFailingPartIsThrownByItsOwnWait) {
  const std::vector<PartRange> parts = part_ranges_after_head(20000, 512, 4096, 4);
  PartsAhead ahead(PartPath::PasteChecks, parts, [&](std::size_t k, std::size_t, std::size_t) {
    if (k == 2) throw std::runtime_error("part failed");
  });
  EXPECT_NO_THROW(ahead.wait(0));
  EXPECT_NO_THROW(ahead.wait(1));
  EXPECT_THROW(ahead.wait(2), std::runtime_error);
  // Part 3 still ends normally after part 2 has failed, so one failure neither cancels the later
  // parts nor shows up in their waits. Part 4 is left to the destructor.
  EXPECT_NO_THROW(ahead.wait(3));
}

}  // namespace
}  // namespace kv
