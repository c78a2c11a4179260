#pragma once
// The plain records of a project's bill of quantities as the BOQ and bills
// screens see it: bills with their numbering rules, items with their amounts,
// the contract totals and the groups of duplicate BOQ IDs. Built afresh for
// every answer; the wire form is written by commands/boq_wire.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/decimal.hpp"

namespace kv::boq {

// A bill's BOQ ID numbering rule. `start` and `step` are 64-bit so that
// start + n × step cannot wrap for any stored rule.
struct IdRule {
  std::string prefix;
  std::string separator = ".";
  std::int32_t digits = 3;
  std::int64_t start = 1;
  std::int64_t step = 1;
  bool operator==(const IdRule&) const = default;
};

// One bill of the view.
struct BillRow {
  std::int32_t id = 0;
  std::string no;
  std::string name;
  std::string kind;
  std::optional<std::string> pay;
  std::string method_of_measurement;
  std::string notes;
  std::int32_t sort = 0;
  Decimal amount;       // Σ amounts of the bill's non-summary items, 2 places
  std::int32_t items = 0;  // live items of the bill, summary items included
  std::optional<IdRule> rule;
};

// One BOQ item of the view. Quantities are kept as their stored scaled
// integers so that the amount is computed from exact numbers, never from text.
struct ItemRow {
  std::int32_t id = 0;
  std::int32_t bill_id = 0;
  std::optional<std::int32_t> parent_id;
  std::string section;
  std::string reference;  // travels under the key "ref"
  std::string description;
  std::string unit;
  std::int64_t qty_s = 0;
  std::int64_t rate_s = 0;
  Decimal amount;  // filled from the amount table, 2 places
  std::optional<std::int64_t> budget_c;
  std::optional<std::string> basis;
  std::optional<std::int64_t> fee_pct_s;
  std::optional<std::int32_t> variation_id;
  std::optional<std::int32_t> resource_id;
  std::string activity_code;
  std::string remarks;
  std::int32_t sort = 0;
  bool is_summary = false;
  std::vector<std::pair<std::int32_t, std::int32_t>> codes;  // code type id → code value id
  std::vector<std::pair<std::int32_t, std::string>> udf;     // UDF id → value text
};

struct BoqTotals {
  Decimal original;
  Decimal variations;
  Decimal revised;
  bool from_baseline = false;
};

// Normalised BOQ ID → ids of the items that carry it, in view order; only
// IDs held by two or more items. Groups are listed by first appearance.
using DuplicateRefs = std::vector<std::pair<std::string, std::vector<std::int32_t>>>;

struct BoqView {
  std::int32_t project_id = 0;
  std::int32_t version = 0;
  std::string currency;
  std::vector<BillRow> bills;
  std::vector<ItemRow> items;
  BoqTotals totals;
  DuplicateRefs duplicates;
  bool can_undo = false;
  bool can_redo = false;
};

// The partial answer of cell edits, undo and the structure changes. `sorts`
// holds the items outside `items` whose sort a change rewrote (an item
// added, moved or indented before them), each with its new sort; the view's
// order within a bill is by sort, so these and the sorts of `items` place
// every item the change moved.
struct BoqPatch {
  std::int32_t version = 0;
  std::vector<ItemRow> items;
  std::vector<std::int32_t> removed;
  std::vector<std::pair<std::int32_t, std::int32_t>> sorts;
  std::vector<BillRow> bills;
  BoqTotals totals;
  DuplicateRefs duplicates;
  bool can_undo = false;
  bool can_redo = false;
  bool reload = false;
};

// The answer of a change that wrote nothing of its items but their BOQ IDs
// and sorts (a renumbering): each item's new BOQ ID, the sorts it rewrote,
// and the bills, totals, duplicates and undo flags as a patch gives them.
struct BoqRefsPatch {
  std::int32_t version = 0;
  std::vector<std::pair<std::int32_t, std::string>> refs;
  std::vector<std::pair<std::int32_t, std::int32_t>> sorts;
  std::vector<BillRow> bills;
  BoqTotals totals;
  DuplicateRefs duplicates;
  bool can_undo = false;
  bool can_redo = false;
};

}  // namespace kv::boq
