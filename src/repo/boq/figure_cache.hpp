#pragma once
// The BOQ figures of the open workspace's projects, kept between calls so that
// an edit costs what it changes. Only an optimisation, never the source of
// truth: each entry holds the project version it was read at and is used only
// for that version, or carried forward by exactly the one change its caller
// made (see build_boq_patch); any other version move drops it. It holds only
// what a version change always accompanies (quantities, rates, variations,
// summary flags, BOQ IDs and the item tree), never codes, UDF values or
// resources. One cache per opening of a workspace.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "domain/boq/figures.hpp"

namespace kv::boq {

struct CachedFigures {
  std::int32_t version = 0;
  BoqFigures figures;
};

class BoqFigureCache {
 public:
  // The project's entry, taken out (so that two calls never share one); none
  // when nothing is kept.
  std::optional<CachedFigures> take(std::int32_t project_id) {
    std::lock_guard lock(mutex_);
    auto at = entries_.find(project_id);
    if (at == entries_.end()) return std::nullopt;
    std::optional<CachedFigures> out(std::move(at->second));
    entries_.erase(at);
    return out;
  }
  void keep(std::int32_t project_id, CachedFigures entry) {
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(project_id, std::move(entry));
  }

  // Moves an entry of version `from` to version `to`, for a committed change
  // from `from` to `to` that wrote no figure; any other entry stays as it is.
  void relabel(std::int32_t project_id, std::int32_t from, std::int32_t to) {
    std::lock_guard lock(mutex_);
    auto at = entries_.find(project_id);
    if (at != entries_.end() && at->second.version == from) at->second.version = to;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::int32_t, CachedFigures> entries_;
};

}  // namespace kv::boq
