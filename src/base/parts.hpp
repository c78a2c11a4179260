#pragma once
// Long work split into parts beside one another: a list of n items cut into
// a few parts of about equal size, run on the process's one pool
// (base/pool.hpp), the caller running part 0 and every part no pool thread
// is free for. The answer is the one a single pass over the items gives: of
// the parts' refusals, the one of the earliest item.
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/pool.hpp"
#include "base/result.hpp"

namespace kv {

// Every path that runs work in parts, named: each runner is told its path,
// and the parts test has a row for each.
enum class PartPath : std::uint8_t {
  CellStatesBefore,   // a bulk cell edit's before states
  CellStatesAfter,    // and its after states
  PastedStates,       // the history's states of pasted rows
  PasteChecks,        // the pasted rows' own checks
  ViewItems,          // a BOQ view's items written ahead
  RegisterRows,       // a long register's rows read
  RegisterRowsText,   // and written as a list
  PreviewRows,        // an import preview's rows written as a list
  WorkbookSheets,     // an xlsx workbook's worksheets read
  WorkbookBills,      // a workbook's sheets made into bills
  XerAssignments,     // an XER schedule's resource assignments costed
  XerActivities,      // and its activities worked out
  BackupWorkbooks,    // a project backup's workbooks written
};
inline constexpr std::array<std::string_view, 13> kPartPathNames = {
    "cell states before", "cell states after", "pasted states",   "paste checks",   "view items",
    "register rows",      "register rows text", "preview rows",   "workbook sheets", "workbook bills",
    "xer assignments",    "xer activities",     "backup workbooks"};
static_assert(kPartPathNames.size() == static_cast<std::size_t>(PartPath::BackupWorkbooks) + 1,
              "a name for every path, the last path last");

// How many times each path has run its work in more than one part.
inline std::array<std::atomic<std::uint64_t>, kPartPathNames.size()> part_path_splits{};
inline std::uint64_t part_path_split_count(PartPath path) {
  return part_path_splits[static_cast<std::size_t>(path)].load(std::memory_order_relaxed);
}

// At most this many parts to one piece of work: the rule of every path.
inline constexpr std::size_t kMostParts = 4;

// The items [from, to) of one part.
struct PartRange {
  std::size_t from = 0, to = 0;
};

// The parts of n items: n / per_part of them, at least one and at most
// `most`, part k holding [n * k / count, n * (k + 1) / count). They cover
// [0, n) in order without gap or overlap; no items make one empty part.
// per_part and most are at least 1.
inline std::vector<PartRange> part_ranges(std::size_t n, std::size_t per_part, std::size_t most = kMostParts) {
  const std::size_t count = std::clamp<std::size_t>(n / per_part, 1, most);
  std::vector<PartRange> parts(count);
  for (std::size_t k = 0; k < count; ++k) parts[k] = {n * k / count, n * (k + 1) / count};
  return parts;
}

// The parts worth running at once: one a pool thread and the caller's, at
// least 1 and at most kMostParts.
inline std::size_t parts_at_once() { return std::clamp<std::size_t>(work_pool().threads() + 1, 1, kMostParts); }

namespace parts_detail {

inline void note_split(PartPath path, std::size_t parts) {
  if (parts > 1) part_path_splits[static_cast<std::size_t>(path)].fetch_add(1, std::memory_order_relaxed);
}

// Parts handed to the pool, waited for together.
class Handed {
 public:
  // Hands part `run` to a free pool thread; false when none is free.
  bool hand(std::function<void()> run) {
    std::function<void()> then = [this] {
      std::lock_guard lock(mutex_);
      --left_;
      ended_.notify_all();
    };
    {
      std::lock_guard lock(mutex_);
      ++left_;
    }
    if (work_pool().try_post(run, std::move(then))) return true;
    std::lock_guard lock(mutex_);
    --left_;
    return false;
  }
  void wait() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return left_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::size_t left_ = 0;
};

}  // namespace parts_detail

// Runs fn(k, from, to) for every part k: part 0 on the calling thread, each
// other on a free pool thread or, when none is free, on the caller after part
// 0, and returns when all have ended. When fn answers Result<void> (a part
// stopping at its first refusal), so does run_parts: the refusal of the
// earliest part that has one. When a part throws, the others still run to
// their end, and the exception of the earliest part that threw is thrown
// once all have. fn is called from several threads at once.
template <class Fn>
auto run_parts(PartPath path, const std::vector<PartRange>& parts, Fn&& fn) {
  using Answer = std::invoke_result_t<Fn&, std::size_t, std::size_t, std::size_t>;
  constexpr bool checked = std::is_same_v<Answer, Result<void>>;
  static_assert(checked || std::is_void_v<Answer>, "a part answers nothing or Result<void>");
  parts_detail::note_split(path, parts.size());
  std::vector<std::exception_ptr> thrown(parts.size());
  std::vector<std::optional<CommandError>> refused(checked ? parts.size() : 0);
  auto run = [&](std::size_t k) {
    try {
      if constexpr (checked) {
        if (Result<void> made = fn(k, parts[k].from, parts[k].to); !made) refused[k] = std::move(made).error();
      } else {
        fn(k, parts[k].from, parts[k].to);
      }
    } catch (...) {
      thrown[k] = std::current_exception();
    }
  };
  std::vector<std::size_t> own;
  parts_detail::Handed handed;
  for (std::size_t k = 1; k < parts.size(); ++k) {
    if (!handed.hand([&run, k] { run(k); })) own.push_back(k);
  }
  if (!parts.empty()) run(0);
  for (std::size_t k : own) run(k);
  handed.wait();
  for (const std::exception_ptr& failed : thrown) {
    if (failed) std::rethrow_exception(failed);
  }
  if constexpr (checked) {
    for (std::optional<CommandError>& refusal : refused) {
      if (refusal) return Result<void>(fail(std::move(*refusal)));
    }
    return Result<void>();
  }
}

// Runs fn(k, i) for every item i of [0, n) on up to `parts` parts at once
// (run_parts), no more parts than items: each part k takes the next item none
// has taken until none is left, so items of unequal weight spread evenly.
// When fn answers Result<void>, so does run_items: the refusal of the
// earliest item refused (items after it may be left unrun). Throws as
// run_parts; fn is called from several threads at once.
template <class Fn>
auto run_items(PartPath path, std::size_t n, std::size_t parts, Fn&& fn) {
  using Answer = std::invoke_result_t<Fn&, std::size_t, std::size_t>;
  const std::size_t count = std::clamp<std::size_t>(parts, 1, std::max<std::size_t>(n, 1));
  std::atomic<std::size_t> next{0};
  if constexpr (std::is_same_v<Answer, Result<void>>) {
    std::mutex mutex;
    std::size_t first = n;  // the earliest item refused
    std::optional<CommandError> refusal;
    run_parts(path, part_ranges(count, 1, count), [&](std::size_t k, std::size_t, std::size_t) {
      for (std::size_t i = next++; i < n; i = next++) {
        {
          std::lock_guard lock(mutex);
          if (i > first) return;
        }
        if (Result<void> made = fn(k, i); !made) {
          std::lock_guard lock(mutex);
          if (i < first) {
            first = i;
            refusal = std::move(made).error();
          }
          return;
        }
      }
    });
    if (refusal) return Result<void>(fail(std::move(*refusal)));
    return Result<void>();
  } else {
    static_assert(std::is_void_v<Answer>, "an item answers nothing or Result<void>");
    run_parts(path, part_ranges(count, 1, count), [&](std::size_t k, std::size_t, std::size_t) {
      for (std::size_t i = next++; i < n; i = next++) fn(k, i);
    });
  }
}

// The parts of n items with a short first part of at most `head` items, the
// rest cut as part_ranges cuts them: a caller going through the items in
// order behind a PartsAhead can begin on the first part's items at once.
inline std::vector<PartRange> part_ranges_after_head(std::size_t n, std::size_t head, std::size_t per_part,
                                                     std::size_t most = kMostParts) {
  std::vector<PartRange> parts{{0, std::min(n, head)}};
  if (n <= head) return parts;
  for (PartRange part : part_ranges(n - head, per_part, most)) parts.push_back({head + part.from, head + part.to});
  return parts;
}

// Runs fn(k, from, to) for every part k ahead of the caller, each on a free
// pool thread, and lets the caller take the parts' ends one at a time as it
// reaches their items (wait), rather than all together: the caller's own
// work over the first part's items runs beside the later parts. A part no
// thread was free for runs on the caller when it is waited for. Every part a
// thread took has ended once the PartsAhead is gone, also on a way out that
// waited for none, so what fn touches must outlive it; a part none took and
// none waited for is not run.
class PartsAhead {
 public:
  PartsAhead(PartPath path, const std::vector<PartRange>& parts,
             std::function<void(std::size_t, std::size_t, std::size_t)> fn)
      : fn_(std::move(fn)) {
    parts_detail::note_split(path, parts.size());
    ends_.reserve(parts.size());
    for (std::size_t k = 0; k < parts.size(); ++k) {
      ends_.emplace_back([this, k, part = parts[k]] { fn_(k, part.from, part.to); });
    }
  }
  PartsAhead(const PartsAhead&) = delete;
  PartsAhead& operator=(const PartsAhead&) = delete;
  ~PartsAhead() { ends_.clear(); }

  // Waits for part k to end (running it here when no thread took it) and
  // throws what it threw; a part is waited for once.
  void wait(std::size_t k) { ends_.at(k).get(); }

  // Waits for every part not waited for yet, running here those no thread
  // took; what they threw is dropped.
  void wait_all() {
    for (Ahead<void>& end : ends_) {
      if (!end.valid()) continue;
      try {
        end.get();
      } catch (...) {
      }
    }
  }

 private:
  std::function<void(std::size_t, std::size_t, std::size_t)> fn_;
  std::vector<Ahead<void>> ends_;
};

}  // namespace kv
