#pragma once
// The valuation snapshots of the open workspace's projects, kept between calls
// so that an application's edit and its reads cost what they change. Only an
// optimisation, never the source of truth: each entry holds the project
// version it was read at and serves only that version, or the version reached
// by the one change of the call that held it, which brought it up to date
// (quantities and their sums patched, the application rows read again), and
// only while its stamp (valuation_stamp) is unchanged. Any other version move
// makes it unused. At most a few projects are kept, the
// least recently used dropped first.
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
  static constexpr std::size_t kProjects = 2;

  // The project's snapshot, taken out (so that two calls never share one);
  // none when nothing is kept.
  std::optional<KeptValuation> take(std::int32_t project_id) {
    std::lock_guard lock(mutex_);
    auto at = entries_.find(project_id);
    if (at == entries_.end()) return std::nullopt;
    std::optional<KeptValuation> out(std::move(at->second));
    entries_.erase(at);
    used_.remove(project_id);
    return out;
  }

  void keep(std::int32_t project_id, KeptValuation entry) {
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(project_id, std::move(entry));
    used_.remove(project_id);
    used_.push_front(project_id);
    while (used_.size() > kProjects) {
      entries_.erase(used_.back());
      used_.pop_back();
    }
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::int32_t, KeptValuation> entries_;
  std::list<std::int32_t> used_;  // most recently kept first
};

}  // namespace kv
