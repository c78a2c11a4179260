/*
 * Works on flat lists of items that name their parents: puts them in outline order, numbers them,
 * collects changed items with their ancestors, and groups items with equal IDs. Numbering relies
 * on parents coming before their sub-items, which is the order outline_order returns. The
 * functions share no state; each builds its look-up tables for one call.
 */
#include "domain/boq/outline.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "domain/boq/amounts.hpp"
#include "base/utf8_text.hpp"

namespace kv::boq {

namespace {

// Depth-first emission of a row and its sub-items, not below kMaxOutlineDepth.
void emit(std::int32_t id, int depth,
          const std::unordered_map<std::int32_t, std::vector<std::int32_t>>& children,
          std::vector<std::int32_t>& out) {
  // The row is added before the depth check, so a row at the limit is still listed and only its
  // sub-items are left out. The limit also bounds the recursion.
  out.push_back(id);
  if (depth >= kMaxOutlineDepth) return;
  auto kids = children.find(id);
  if (kids == children.end()) return;
  for (std::int32_t child : kids->second) emit(child, depth + 1, children, out);
}

constexpr int kMaxParentWalk = 33;

}  // namespace

// Trimmed and upper-cased; plain ASCII (nearly every BOQ ID) without the
// locale's tables.
std::string duplicate_key(std::string_view ref) {
  std::string_view trimmed = trim_unicode(ref);
  bool ascii = true;
  // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass as
  // ASCII.
  for (char c : trimmed) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (!ascii) return to_upper_unicode(trimmed);
  std::string key(trimmed);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

IdRule default_id_rule() { return IdRule{"", ".", 3, 1, 1}; }

std::vector<std::int32_t> outline_order(const std::vector<IdPair>& rows) {
  std::unordered_set<std::int32_t> present;
  present.reserve(rows.size());
  // All ids are gathered first, so a parent listed after its sub-item is still found.
  for (const auto& [id, parent] : rows) present.insert(id);
  std::unordered_map<std::int32_t, std::vector<std::int32_t>> children;
  std::vector<std::int32_t> top;
  for (const auto& [id, parent] : rows) {
    if (parent && present.contains(*parent)) children[*parent].push_back(id);
    else top.push_back(id);
  }
  std::vector<std::int32_t> out;
  out.reserve(rows.size());
  for (std::int32_t id : top) emit(id, 0, children, out);
  return out;
}

std::vector<std::pair<std::int32_t, std::string>> format_item_refs(const IdRule& rule,
                                                                   const std::vector<IdPair>& rows) {
  std::unordered_map<std::int32_t, std::string> given;
  std::unordered_map<std::int32_t, std::int64_t> counters;
  given.reserve(rows.size());
  std::int64_t top_count = 0;
  std::vector<std::pair<std::int32_t, std::string>> out;
  out.reserve(rows.size());
  for (const auto& [id, parent] : rows) {
    std::string ref;
    auto parent_ref = parent ? given.find(*parent) : given.end();
    // A parent that comes later in the list has no ID yet, so its sub-item is numbered as a
    // top-level row. With the default rule, a row, its two sub-items and another top-level row get
    // 001, 001.01, 001.02 and 002.
    if (parent_ref != given.end()) {
      std::int64_t n = ++counters[*parent];
      ref = fmt::format("{}{}{:02d}", parent_ref->second, rule.separator, n);
    } else {
      // With prefix "A", separator ".", 3 digits, start 10 and step 10, the second top-level row
      // has top_count 1 and gets 10 + 1 × 10, written "A.020".
      std::int64_t n = rule.start + top_count * rule.step;
      ++top_count;
      std::string digits = fmt::format("{:0{}d}", n, std::max(rule.digits, 1));
      ref = rule.prefix.empty() ? digits : rule.prefix + rule.separator + digits;
    }
    // Copied before the move below, because later sub-items build on this text.
    given[id] = ref;
    out.emplace_back(id, std::move(ref));
  }
  return out;
}

std::unordered_set<std::int32_t> patch_item_set(const ParentOf& parent_of, const std::vector<std::int32_t>& changed) {
  std::unordered_set<std::int32_t> set;
  for (std::int32_t id : changed) {
    // An id already held was reached by an earlier walk that went on up from it. Changed ids are
    // added without a look-up, so the set can hold ids that are not live items.
    if (!set.insert(id).second) continue;
    std::int32_t at = id;
    for (int level = 0; level < kMaxParentWalk; ++level) {
      const std::optional<std::int32_t>* link = parent_of(at);
      if (!link || !*link) break;
      at = **link;
      if (!set.insert(at).second) break;
    }
  }
  return set;
}

std::unordered_set<std::int32_t> patch_item_set(
    const std::unordered_map<std::int32_t, std::optional<std::int32_t>>& parents,
    const std::vector<std::int32_t>& changed) {
  return patch_item_set(
      [&](std::int32_t id) -> const std::optional<std::int32_t>* {
        auto link = parents.find(id);
        // Null means the id is unknown, while a pointer to an empty optional means a top-level
        // item; the walk ends at both.
        return link == parents.end() ? nullptr : &link->second;
      },
      changed);
}

DuplicateRefs duplicate_refs(const std::vector<std::pair<std::int32_t, std::string>>& refs) {
  // Sorting the keys puts equal IDs side by side; most IDs are unique, so
  // this beats a hash table of every key.
  std::vector<std::string> keys;
  keys.reserve(refs.size());
  for (const auto& [id, ref] : refs) keys.push_back(duplicate_key(ref));
  std::vector<std::uint32_t> order;
  order.reserve(refs.size());
  for (std::uint32_t i = 0; i < keys.size(); ++i)
    if (!keys[i].empty()) order.push_back(i);
  // The sort must be stable: positions with equal keys stay ascending, which puts each group's ids
  // in the given order and its earliest position in front.
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
  // Each group as the positions of its items, listed by its first position.
  std::vector<std::vector<std::uint32_t>> groups;
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i + 1;
    while (j < order.size() && keys[order[j]] == keys[order[i]]) ++j;
    if (j - i >= 2) groups.emplace_back(order.begin() + std::ptrdiff_t(i), order.begin() + std::ptrdiff_t(j));
    i = j;
  }
  // Groups arrive sorted by key. For the keys B, A, A, B they are {1, 2} and {0, 3}; ordering by
  // first position lists B before A.
  std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
  DuplicateRefs out;
  out.reserve(groups.size());
  for (const auto& group : groups) {
    std::vector<std::int32_t> ids;
    ids.reserve(group.size());
    for (std::uint32_t at : group) ids.push_back(refs[at].first);
    out.emplace_back(keys[group.front()], std::move(ids));
  }
  return out;
}

}  // namespace kv::boq
