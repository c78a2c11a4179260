#pragma once
// The plain records of a project's bill of quantities as the BOQ and bills
// screens see it: bills with their numbering rules, items with their amounts,
// the contract totals and the groups of duplicate BOQ IDs. Built afresh for
// every answer; the wire form is written by commands/boq_wire.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/decimal.hpp"
#include "base/describe.hpp"
#include "domain/boq/number_text.hpp"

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

// How the BOQ's records travel where a member is not written as it stands
// (their writing is commands/boq/wire.hpp's).
// A stored scaled figure as its text (quantity_text, cents_text).
template <int Places, bool KeepPlaces>
struct ScaledText {
  static constexpr std::string_view notation = "string";
};
using QuantityText = ScaledText<4, false>;
using CentsText = ScaledText<2, true>;

// Pairs of an id and a value, written as a map keyed by the id's text.
template <class V>
struct IdMap {
  static constexpr bool whole = true;
  static constexpr std::string_view notation = std::is_same_v<V, std::string> ? "map<i32, string>" : "map<i32, i32>";
};

// The groups of duplicate BOQ IDs as a map of the ID to its items.
struct DuplicateIds {
  static constexpr bool whole = true;
  static constexpr std::string_view notation = "map<string, list<i32>>";
};

}  // namespace kv::boq

namespace kv {

template <>
struct Describe<boq::IdRule> {
  using R = boq::IdRule;
  static constexpr std::string_view path = "repo::boq::IdRuleDto";
  static constexpr auto fields = std::tuple{Field{"prefix", &R::prefix},
                                            Field{"separator", &R::separator},
                                            Field{"digits", &R::digits},
                                            Field{"start", &R::start},
                                            Field{"step", &R::step}};
};

template <>
struct Describe<boq::BillRow> {
  using R = boq::BillRow;
  static constexpr std::string_view path = "repo::boq::BillRow";
  static constexpr auto fields =
      std::tuple{Field{"id", &R::id},
                 Field{"no", &R::no},
                 Field{"name", &R::name},
                 Field{"kind", &R::kind},
                 Field{"pay", &R::pay},
                 Field{"methodOfMeasurement", &R::method_of_measurement},
                 Field{"notes", &R::notes},
                 Field{"sort", &R::sort},
                 Field{"amount", &R::amount, {.doc = " Σ valued items of the bill (2 dp)."}, AsText<boq::money_text>{}},
                 Field{"items", &R::items},
                 Field{"rule", &R::rule}};
};

template <>
struct Describe<boq::ItemRow> {
  using R = boq::ItemRow;
  using Quantity = boq::QuantityText;
  static constexpr std::string_view path = "repo::boq::ItemRow";
  static constexpr auto fields =
      std::tuple{Field{"id", &R::id},
                 Field{"billId", &R::bill_id},
                 Field{"parentId", &R::parent_id},
                 Field{"section", &R::section},
                 Field{"ref", &R::reference},
                 Field{"description", &R::description},
                 Field{"unit", &R::unit},
                 Field{"qty", &R::qty_s, {}, Quantity{}},
                 Field{"rate", &R::rate_s, {}, Quantity{}},
                 Field{"amount", &R::amount, {}, AsText<boq::money_text>{}},
                 Field{"budget", &R::budget_c, {}, boq::CentsText{}},
                 Field{"basis", &R::basis},
                 Field{"feePct", &R::fee_pct_s, {}, Quantity{}},
                 Field{"variationId", &R::variation_id},
                 Field{"resourceId", &R::resource_id},
                 Field{"activityCode", &R::activity_code},
                 Field{"remarks", &R::remarks},
                 Field{"sort", &R::sort},
                 Field{"isSummary", &R::is_summary},
                 Field{"codes", &R::codes, {.doc = " Code type id → code value id."}, boq::IdMap<std::int32_t>{}},
                 Field{"udf", &R::udf, {.doc = " UDF id → value text."}, boq::IdMap<std::string>{}}};
};

template <>
struct Describe<boq::BoqTotals> {
  using R = boq::BoqTotals;
  static constexpr std::string_view path = "repo::boq::BoqTotals";
  static constexpr auto fields = std::tuple{
      Field{"original", &R::original, {}, AsText<boq::money_text>{}},
      Field{"variations", &R::variations, {}, AsText<boq::money_text>{}},
      Field{"revised", &R::revised, {}, AsText<boq::money_text>{}},
      Field{"fromBaseline", &R::from_baseline, {.doc = " True when the original sum comes from the contract baseline."}}};
};

template <>
struct Describe<boq::BoqView> {
  using R = boq::BoqView;
  static constexpr std::string_view path = "repo::boq::BoqView";
  static constexpr auto fields = std::tuple{
      Field{"projectId", &R::project_id},
      Field{"version", &R::version},
      Field{"currency", &R::currency},
      Field{"bills", &R::bills},
      Field{"items", &R::items},
      Field{"totals", &R::totals},
      Field{"duplicates", &R::duplicates, {.doc = " Duplicate BOQ IDs: ref → item ids."}, boq::DuplicateIds{}},
      Field{"canUndo", &R::can_undo},
      Field{"canRedo", &R::can_redo}};
};

template <>
struct Describe<boq::BoqPatch> {
  using R = boq::BoqPatch;
  static constexpr std::string_view path = "repo::boq::BoqPatch";
  static constexpr auto fields = std::tuple{
      Field{"version", &R::version},
      Field{"items", &R::items},
      Field{"removed", &R::removed},
      Field{"sorts",
            &R::sorts,
            {.doc = " Items outside `items` whose sort the change rewrote: item id → its sort."},
            boq::IdMap<std::int32_t>{}},
      Field{"bills", &R::bills},
      Field{"totals", &R::totals},
      Field{"duplicates", &R::duplicates, {}, boq::DuplicateIds{}},
      Field{"canUndo", &R::can_undo},
      Field{"canRedo", &R::can_redo},
      Field{"reload", &R::reload}};
};

template <>
struct Describe<boq::BoqRefsPatch> {
  using R = boq::BoqRefsPatch;
  static constexpr std::string_view path = "repo::boq::BoqRefsPatch";
  static constexpr auto fields = std::tuple{
      Field{"version", &R::version},
      Field{"refs", &R::refs, {.doc = " Item id → its new BOQ ID."}, boq::IdMap<std::string>{}},
      Field{"sorts", &R::sorts, {.doc = " Items whose sort the change rewrote: item id → its sort."},
            boq::IdMap<std::int32_t>{}},
      Field{"bills", &R::bills},
      Field{"totals", &R::totals},
      Field{"duplicates", &R::duplicates, {}, boq::DuplicateIds{}},
      Field{"canUndo", &R::can_undo},
      Field{"canRedo", &R::can_redo}};
};

}  // namespace kv
