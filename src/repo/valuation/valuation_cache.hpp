#pragma once
// The valuation snapshots of the open workspace's projects, kept between calls
// so that an application's edit and its reads cost what they change. Only an
// optimisation, never the source of truth: each entry holds the project
// version it was read at and serves only that version, or the version reached
// by the one change of the call that held it, which brought it up to date
// (quantities and their sums patched, the application rows read again), and
// only while its stamp (valuation_stamp) is unchanged. Any other version move
// makes it unused. The snapshots kept are bounded by the bytes they hold
// (valuation_footprint): the least recently used are dropped first while the
// total is over the budget, the most recent one always kept.
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "repo/valuation/valuation_data.hpp"

namespace kv {

struct KeptValuation {
  std::int32_t version = 0;
  std::string stamp;  // valuation_stamp when read or brought up to date
  ValuationData data;
};

class ValuationCache {
 public:
  // Room for ten projects of 50,000 items and two years of monthly applications.
  static constexpr std::size_t kBudget = std::size_t(256) << 20;

  explicit ValuationCache(std::size_t budget = kBudget) : budget_(budget) {}

  // The project's snapshot, taken out (so that two calls never share one);
  // none when nothing is kept.
  std::optional<KeptValuation> take(std::int32_t project_id) {
    std::lock_guard lock(mutex_);
    auto at = entries_.find(project_id);
    if (at == entries_.end()) return std::nullopt;
    std::optional<KeptValuation> out(std::move(at->second.kept));
    held_ -= at->second.bytes;
    entries_.erase(at);
    used_.remove(project_id);
    return out;
  }

  void keep(std::int32_t project_id, KeptValuation entry) {
    const std::size_t bytes = valuation_footprint(entry.data);
    std::lock_guard lock(mutex_);
    if (auto at = entries_.find(project_id); at != entries_.end()) {
      held_ -= at->second.bytes;
      entries_.erase(at);
      used_.remove(project_id);
    }
    entries_.emplace(project_id, Entry{std::move(entry), bytes});
    held_ += bytes;
    used_.push_front(project_id);
    while (held_ > budget_ && used_.size() > 1) {
      auto last = entries_.find(used_.back());
      held_ -= last->second.bytes;
      entries_.erase(last);
      used_.pop_back();
    }
  }

 private:
  struct Entry {
    KeptValuation kept;
    std::size_t bytes = 0;
  };
  const std::size_t budget_;
  std::mutex mutex_;
  std::unordered_map<std::int32_t, Entry> entries_;
  std::list<std::int32_t> used_;  // most recently kept first
  std::size_t held_ = 0;          // the bytes of every entry
};

}  // namespace kv
