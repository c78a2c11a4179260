#pragma once
// The item tree of a bill: the depth-first outline order that the sort values
// follow, the BOQ ID numbering walk, and the set of items a patch sends.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "domain/boq/records.hpp"

namespace kv::boq {

// (item id, parent id) in the order read.
using IdPair = std::pair<std::int32_t, std::optional<std::int32_t>>;

// The rule of a bill without a rule row: no prefix, ".", 3 digits, start 1,
// step 1 (001, 002, ..., sub-items 001.01).
IdRule default_id_rule();

// The ids in outline order. A row whose parent is among the rows is that
// parent's sub-item, every other row is top-level; both keep the given order.
// Each top-level row is followed by its sub-items, recursively, down to depth
// 32: rows below that depth are left out (they keep their sort values).
std::vector<std::int32_t> outline_order(const std::vector<IdPair>& rows);

// The new BOQ IDs of rows in outline order. A row whose parent was numbered
// earlier in the list is a sub-item: parent's ID, separator, a per-parent
// counter of at least two digits (01 ... 99, 100). Any other row takes the
// next top-level number start + n × step, zero-padded to `digits`, after
// prefix and separator when the prefix is not empty.
std::vector<std::pair<std::int32_t, std::string>> format_item_refs(const IdRule& rule,
                                                                   const std::vector<IdPair>& rows);

// The ids a patch sends for the changed ids: each changed id and its
// ancestors, the walk up stopping at an id already held, at an id that is not
// a live item (absent from `parents`), at a top-level item or after 33 levels.
// `parents` maps every live item to its parent (nullopt at the top).
std::unordered_set<std::int32_t> patch_item_set(
    const std::unordered_map<std::int32_t, std::optional<std::int32_t>>& parents,
    const std::vector<std::int32_t>& changed);
// The same with the parent link of a live item looked up by `parent_of`
// (null for an id that is not a live item).
using ParentOf = std::function<const std::optional<std::int32_t>*(std::int32_t)>;
std::unordered_set<std::int32_t> patch_item_set(const ParentOf& parent_of, const std::vector<std::int32_t>& changed);

// The BOQ IDs that two or more items share: key = the ID trimmed of white
// space and upper-cased; blank IDs never take part; ids in the given order.
// The key under which BOQ IDs count as equal: trimmed of white space and
// upper-cased; "" for a blank ID.
std::string duplicate_key(std::string_view ref);

DuplicateRefs duplicate_refs(const std::vector<std::pair<std::int32_t, std::string>>& refs);

}  // namespace kv::boq
