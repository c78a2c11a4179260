#pragma once
// The BOQ view replies of the open workspace's projects, kept as the reply
// text of each item, so that a reply after a change writes anew only the
// items the change touched (mending the kept text of an item where only text
// cells changed). Only an optimisation, never the source of truth:
// an entry holds the project version it was written at and serves only that
// version, or a later one reached by changes of this opening that recorded
// every item they wrote (note_change); any other version move makes it unused.
// The texts hold only what a version change always accompanies; amounts,
// resources, codes and UDF values are read for every reply. At most a few
// projects are kept, the least recently used dropped first.
#include <algorithm>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kv::boq {

// One item's reply text from its opening brace to the colon after "codes",
// without its amount (written in at amount_at) and resource id (at
// resource_at): `size` bytes of its view's texts from `at`.
struct ItemText {
  std::size_t at = 0;
  std::uint32_t size = 0;
  std::uint32_t amount_at = 0;
  std::uint32_t resource_at = 0;
};

// New stored texts of an item's text cells that no figure reads, by cell key
// ("section", "description", "unit", "activityCode", "remarks"), each key once:
// what a change wrote of an item when it wrote nothing else of its row.
using TextCells = std::vector<std::pair<std::string, std::string>>;

// What recorded changes wrote between two versions: items whose rows are to
// be read, and items of which nothing but text cells changed.
struct ChangedItems {
  std::vector<std::int32_t> items;
  std::unordered_map<std::int32_t, TextCells> texts;
};

// The item texts of a view, one after another in one string, so that writing
// 50,000 of them costs no allocation each. A text written anew goes at the
// end; the bytes of the one it replaced stay until the texts are compacted.
struct ViewTexts {
  std::int32_t version = 0;
  std::string bytes;
  std::size_t replaced = 0;  // bytes of texts written anew since
  std::unordered_map<std::int32_t, ItemText> items;

  std::string_view text(const ItemText& t) const { return std::string_view(bytes).substr(t.at, t.size); }
};

class BoqViewCache {
 public:
  static constexpr std::size_t kProjects = 3;
  // A run of changes that wrote more items than this is not followed.
  static constexpr std::size_t kChangedItems = 100'000;

  // The project's texts, taken out (so that two calls never share them); none
  // when nothing is kept.
  std::optional<ViewTexts> take(std::int32_t project_id) {
    std::lock_guard lock(mutex_);
    auto at = entries_.find(project_id);
    if (at == entries_.end() || at->second.lent) return std::nullopt;
    std::optional<ViewTexts> out(std::move(at->second.texts));
    entries_.erase(at);
    used_.remove(project_id);
    return out;
  }

  // Keeps the texts (written at texts.version); the changes followed start again there.
  void keep(std::int32_t project_id, ViewTexts texts) {
    std::lock_guard lock(mutex_);
    const std::int32_t version = texts.version;
    Entry& entry = entries_[project_id];
    entry.texts = std::move(texts);
    entry.lent = false;
    used_.remove(project_id);
    used_.push_front(project_id);
    while (used_.size() > kProjects) {
      entries_.erase(used_.back());
      changes_.erase(used_.back());
      used_.pop_back();
    }
    changes_[project_id] = Changes{version, version, {}};
  }

  // The project's texts when they were written at `version`, lent to a
  // change about to be committed: the entry keeps its place and its followed
  // changes, and serves no one, until the texts are given back or kept anew.
  std::optional<ViewTexts> lend(std::int32_t project_id, std::int32_t version) {
    std::lock_guard lock(mutex_);
    auto at = entries_.find(project_id);
    if (at == entries_.end() || at->second.lent || at->second.texts.version != version) return std::nullopt;
    at->second.lent = true;
    return std::move(at->second.texts);
  }
  // Lent texts back as they were lent, unless their entry was kept anew or dropped meanwhile.
  void give_back(std::int32_t project_id, ViewTexts texts) {
    std::lock_guard lock(mutex_);
    auto at = entries_.find(project_id);
    if (at == entries_.end() || !at->second.lent) return;
    at->second.texts = std::move(texts);
    at->second.lent = false;
  }

  // Records a committed change of this opening from version `from` to `to`
  // that wrote no item rows but those of `items`, and of the items of
  // `texts` nothing but those text cells.
  void note_change(std::int32_t project_id, std::int32_t from, std::int32_t to, const std::vector<std::int32_t>& items,
                   std::unordered_map<std::int32_t, TextCells> texts = {}) {
    std::lock_guard lock(mutex_);
    auto at = changes_.find(project_id);
    if (at == changes_.end()) return;  // nothing kept to carry forward
    Changes& run = at->second;
    if (run.to != from || run.items.size() + run.texts.size() + items.size() + texts.size() > kChangedItems) {
      changes_.erase(at);
      return;
    }
    run.to = to;
    for (std::int32_t id : items) {
      run.texts.erase(id);
      run.items.insert(id);
    }
    if (run.texts.empty()) {
      // The first such change of the run: its cells as they stand.
      run.texts = std::move(texts);
      for (std::int32_t id : run.items) run.texts.erase(id);  // their rows are read anyway
      return;
    }
    for (auto& [id, cells] : texts) {
      if (run.items.count(id)) continue;  // its row is read anyway
      TextCells& held = run.texts[id];
      for (auto& [key, text] : cells) {
        auto same = std::find_if(held.begin(), held.end(), [&](const auto& cell) { return cell.first == key; });
        if (same == held.end()) held.emplace_back(key, std::move(text));
        else same->second = std::move(text);
      }
    }
  }

  // What recorded changes wrote between versions `from` and `to`; none when
  // the versions are not joined by such changes alone. The text cells are
  // handed over: they serve the one reply written from the texts taken beside
  // them, which keeps its texts anew (and so starts the changes again).
  std::optional<ChangedItems> changed_between(std::int32_t project_id, std::int32_t from, std::int32_t to) {
    std::lock_guard lock(mutex_);
    if (from == to) return ChangedItems();
    auto at = changes_.find(project_id);
    if (at == changes_.end() || at->second.from != from || at->second.to != to) return std::nullopt;
    ChangedItems out{std::vector<std::int32_t>(at->second.items.begin(), at->second.items.end()),
                     std::move(at->second.texts)};
    at->second.texts.clear();
    return out;
  }

 private:
  struct Entry {
    ViewTexts texts;
    bool lent = false;
  };
  struct Changes {
    std::int32_t from = 0;
    std::int32_t to = 0;
    std::unordered_set<std::int32_t> items;
    std::unordered_map<std::int32_t, TextCells> texts;
  };
  std::mutex mutex_;
  std::unordered_map<std::int32_t, Entry> entries_;
  std::list<std::int32_t> used_;  // most recently kept first
  std::unordered_map<std::int32_t, Changes> changes_;
};

}  // namespace kv::boq
