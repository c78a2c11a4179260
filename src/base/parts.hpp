#pragma once
// Long work split into parts beside one another: a list of n items cut into
// a few parts of about equal size, each run on a thread of its own.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace kv {

// The items [from, to) of one part.
struct PartRange {
  std::size_t from = 0, to = 0;
};

// The parts of n items: n / per_part of them, at least one and at most
// `most`, part k holding [n * k / count, n * (k + 1) / count). They cover
// [0, n) in order without gap or overlap; no items make one empty part.
// per_part and most are at least 1.
inline std::vector<PartRange> part_ranges(std::size_t n, std::size_t per_part, std::size_t most) {
  const std::size_t count = std::clamp<std::size_t>(n / per_part, 1, most);
  std::vector<PartRange> parts(count);
  for (std::size_t k = 0; k < count; ++k) parts[k] = {n * k / count, n * (k + 1) / count};
  return parts;
}

// Runs fn(k, from, to) for every part k: part 0 on the calling thread, each
// other on a helper thread of its own, and returns when all have ended. When
// a part throws, the others still run to their end, and the first exception
// (the caller's part's before a helper's) is thrown once all are joined.
// fn is called from several threads at once.
template <class Fn>
void run_parts(const std::vector<PartRange>& parts, Fn&& fn) {
  std::vector<std::future<void>> others;
  others.reserve(parts.empty() ? 0 : parts.size() - 1);
  std::exception_ptr failed;
  try {
    for (std::size_t k = 1; k < parts.size(); ++k) {
      others.push_back(std::async(std::launch::async, [&fn, k, part = parts[k]] { fn(k, part.from, part.to); }));
    }
    if (!parts.empty()) fn(std::size_t(0), parts[0].from, parts[0].to);
  } catch (...) {
    failed = std::current_exception();
  }
  for (auto& other : others) {
    try {
      other.get();
    } catch (...) {
      if (!failed) failed = std::current_exception();
    }
  }
  if (failed) std::rethrow_exception(failed);
}

// The parts worth running at once here: one a processor thread this process
// may run on (its affinity, where the system tells it), at least 1 and at
// most `most`.
inline std::size_t parts_at_once(std::size_t most) {
  std::size_t threads = std::thread::hardware_concurrency();
#if defined(__linux__)
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) threads = std::size_t(CPU_COUNT(&allowed));
#endif
  return std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(most, 1));
}

// Runs fn(k, i) for every item i of [0, n) on up to `parts` parts at once
// (run_parts), no more parts than items: each part k takes the next item none
// has taken until none is left, so items of unequal weight spread evenly.
// Returns and throws as run_parts; fn is called from several threads at once.
template <class Fn>
void run_items(std::size_t n, std::size_t parts, Fn&& fn) {
  const std::size_t count = std::clamp<std::size_t>(parts, 1, std::max<std::size_t>(n, 1));
  std::atomic<std::size_t> next{0};
  run_parts(part_ranges(count, 1, count), [&](std::size_t k, std::size_t, std::size_t) {
    for (std::size_t i = next++; i < n; i = next++) fn(k, i);
  });
}

// The parts of n items with a short first part of at most `head` items, the
// rest cut as part_ranges cuts them: a caller going through the items in
// order behind a PartsAhead can begin on the first part's items at once.
inline std::vector<PartRange> part_ranges_after_head(std::size_t n, std::size_t head, std::size_t per_part,
                                                     std::size_t most) {
  std::vector<PartRange> parts{{0, std::min(n, head)}};
  if (n <= head) return parts;
  for (PartRange part : part_ranges(n - head, per_part, most)) parts.push_back({head + part.from, head + part.to});
  return parts;
}

// Runs fn(k, from, to) for every part k, each on a helper thread of its own,
// and lets the caller take the parts' ends one at a time as it reaches their
// items (wait), rather than all together: the caller's own work over the
// first part's items runs beside the later parts. Every part has ended once
// the PartsAhead is gone, also on a way out that waited for none, so what fn
// touches must outlive it.
class PartsAhead {
 public:
  PartsAhead(const std::vector<PartRange>& parts, std::function<void(std::size_t, std::size_t, std::size_t)> fn)
      : fn_(std::move(fn)) {
    ends_.reserve(parts.size());
    for (std::size_t k = 0; k < parts.size(); ++k) {
      ends_.push_back(std::async(std::launch::async, [this, k, part = parts[k]] { fn_(k, part.from, part.to); }));
    }
  }
  PartsAhead(const PartsAhead&) = delete;
  PartsAhead& operator=(const PartsAhead&) = delete;
  ~PartsAhead() {
    for (auto& end : ends_) {
      if (end.valid()) end.wait();
    }
  }

  // Waits for part k to end and throws what it threw; a part is waited for once.
  void wait(std::size_t k) { ends_.at(k).get(); }

 private:
  std::function<void(std::size_t, std::size_t, std::size_t)> fn_;
  std::vector<std::future<void>> ends_;
};

}  // namespace kv
