#pragma once
// The BOQ records on the command interface, each described once
// (repo/record.hpp): BoqView and BoqPatch (money with exactly two decimals,
// quantities without trailing zeros, absent values as null) and the records
// the commands receive. The view and a patch are also written straight as
// bytes, item texts kept between replies (view_bytes, patch_bytes).
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "domain/boq/amounts.hpp"
#include "domain/boq/bill_input.hpp"
#include "domain/boq/records.hpp"
#include "base/json.hpp"
#include "base/json_text.hpp"
#include "base/command.hpp"
#include "repo/boq/view_cache.hpp"
#include "repo/record.hpp"

namespace kv::boq {

// The number texts of the view: a stored ×10,000 quantity, rate or percentage
// without trailing zeros (12500 -> "1.25"), money with exactly two decimals.
std::string quantity_text(std::int64_t scaled);
std::string money_text(const Decimal& value);
// Stored cents as money text ("12.50").
std::string cents_text(std::int64_t cents);

// Appends the text of record_json(item) as wire_text writes it, without the
// amount, resource id, codes and UDF values, to `out`, and answers where in
// `out` it stands (see ItemText).
ItemText append_item_text(std::string& out, const ItemRow& item);
// Appends the item text `text` (at: where its parts stand in it) with the
// values of the keys of `cells` written anew, as append_item_text writes an
// item with those texts, to `out`, and answers where in `out` it stands.
ItemText append_mended_item_text(std::string& out, std::string_view text, const ItemText& at, const TextCells& cells);
// The kept texts of the items of `texts` mended by their cells, as view_bytes
// mends them, written onto the end of kept.bytes before the change that wrote
// the cells is committed: kept.items is left as it was, and the items' new
// entries are answered, to be set once the change is. Not whole (and nothing
// written) when an item of `texts` has no kept text.
struct MendedTexts {
  std::size_t from = 0;  // the size of kept.bytes before them
  std::vector<std::pair<ItemText*, ItemText>> texts;
  std::size_t replaced = 0;  // bytes of the texts they replace
  bool whole = true;
};
MendedTexts mend_kept_texts(ViewTexts& kept, const std::unordered_map<std::int32_t, TextCells>& texts);
// The bytes of the text wire_text(record_json(view)) writes, with the items
// whose read[i] is false written from their texts in `kept` (mended by their
// cells in `texts`, and kept so); the texts of the others are written from
// their rows and put in `kept`.
std::vector<std::uint8_t> view_bytes(const BoqView& view, const std::vector<bool>& read, ViewTexts& kept,
                                     const std::unordered_map<std::int32_t, TextCells>& texts = {});
// A view reply's items written before the rest of the view is read: the
// texts view_bytes keeps for them, all written from their rows, and the
// reply's bytes of the items in their order, each with its amount in
// `amounts` (none: 0), after room for the view's members before them.
struct ItemsAhead {
  ViewTexts texts;
  std::vector<std::uint8_t> bytes;
  std::size_t from = 0;  // where the items' bytes begin
  std::vector<std::int32_t> ids;
};
ItemsAhead items_ahead(const std::vector<ItemRow>& items, const AmountTable& amounts);
// view_bytes of a view whose items were written ahead from rows as they
// stand in it (their texts are kept in `kept`); for other items, of the view
// written afresh.
std::vector<std::uint8_t> view_bytes(const BoqView& view, ItemsAhead ahead, ViewTexts& kept);
// The patch as wire_text writes a tree of it: version, items (as in the
// view), removed, bills, totals, duplicates, canUndo, canRedo, reload.
std::vector<std::uint8_t> patch_bytes(const BoqPatch& patch);
// The same with the items whose read[i] is false written from their texts in
// `kept`; the texts of the others are written from their rows and put in `kept`.
std::vector<std::uint8_t> patch_bytes(const BoqPatch& patch, const std::vector<bool>& read, ViewTexts& kept);

struct CellEdit {
  std::int32_t item_id = 0;
  std::string field;
  std::string value;  // absent or null reads as ""
};

struct NewItem {
  std::int32_t bill_id = 0;
  std::optional<std::int32_t> after_id;
  std::optional<std::int32_t> parent_id;
  std::string reference;
  std::string description;
  std::string unit;
  std::string qty;
  std::string rate;
  bool is_summary = false;
};

struct FindReplace {
  std::string find;
  std::string replace;
  std::vector<std::string> fields;
  bool match_case = false;
  bool whole_cell = false;
  std::vector<std::int32_t> item_ids;
};

// A stored scaled figure as its text (quantity_text, cents_text), written
// straight into a reply's text without a string of its own.
template <int Places, bool KeepPlaces>
struct ScaledText {
  static constexpr std::string_view notation = "string";
  static std::string text(std::int64_t scaled) { return Places == 4 ? quantity_text(scaled) : cents_text(scaled); }
  static Json encode(std::int64_t scaled) { return Json(text(scaled)); }
  static void put(std::string& out, std::int64_t scaled);
};
using QuantityText = ScaledText<4, false>;
using CentsText = ScaledText<2, true>;

// Pairs of an id and a value, written as a map keyed by the id's text.
template <class V>
struct IdMap {
  static constexpr bool whole = true;
  static constexpr std::string_view notation = std::is_same_v<V, std::string> ? "map<i32, string>" : "map<i32, i32>";
  static Json encode(const std::vector<std::pair<std::int32_t, V>>& pairs) {
    Json out = Json::object();
    for (const auto& [id, value] : pairs) out[std::to_string(id)] = value;
    return out;
  }
  // The same text written straight: a map of thousands of ids built as an
  // object first costs a search of its keys for each.
  static void put(std::string& out, const std::vector<std::pair<std::int32_t, V>>& pairs) {
    if (!distinct_ids(pairs)) {
      put_json(out, encode(pairs));  // a repeated id keeps its first place and its last value
      return;
    }
    out += '{';
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      if (i) out += ',';
      out += '"';
      put_json_int(out, pairs[i].first);
      out.append("\":", 2);
      if constexpr (std::is_same_v<V, std::string>) put_json_string(out, pairs[i].second);
      else put_json_int(out, pairs[i].second);
    }
    out += '}';
  }

 private:
  static bool distinct_ids(const std::vector<std::pair<std::int32_t, V>>& pairs) {
    std::unordered_set<std::int32_t> seen;
    seen.reserve(pairs.size());
    for (const auto& pair : pairs)
      if (!seen.insert(pair.first).second) return false;
    return true;
  }
};

// The groups of duplicate BOQ IDs as a map of the ID to its items.
struct DuplicateIds {
  static constexpr bool whole = true;
  static constexpr std::string_view notation = "map<string, list<i32>>";
  static Json encode(const DuplicateRefs& duplicates);
};

// A text that may come as null or not at all, read as "" then.
struct TextOrNone {
  static constexpr bool whole = true;
  static constexpr std::string_view notation = "string?";
  static bool decode(const Json& value, std::string& out, std::string& reason);
};

}  // namespace kv::boq

namespace kv {

template <>
struct Describe<boq::IdRuleInput> {
  using R = boq::IdRuleInput;
  static constexpr std::string_view path = "repo::boq::IdRuleDto";
  static constexpr std::string_view expected = "struct";
  static constexpr auto fields = std::tuple{Field{"prefix", &R::prefix, {.label = kOwnLengthRule}},
                                            Field{"separator", &R::separator, {.label = kOwnLengthRule}},
                                            Field{"digits", &R::digits},
                                            Field{"start", &R::start},
                                            Field{"step", &R::step}};
};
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
// The BOQ's texts keep the limits and messages of their own checks.
template <>
struct Describe<boq::BillInput> {
  using R = boq::BillInput;
  static constexpr std::string_view path = "repo::boq::BillInput";
  static constexpr std::string_view expected = "struct";
  static constexpr auto fields =
      std::tuple{Field{"no", &R::no, {.label = kOwnLengthRule}},
                 Field{"name", &R::name, {.label = kOwnLengthRule}},
                 Field{"kind", &R::kind},
                 Field{"pay", &R::pay, {.optional = true}},
                 Field{"methodOfMeasurement", &R::method_of_measurement, {.label = kOwnLengthRule}},
                 Field{"notes", &R::notes, {.label = kOwnLengthRule}},
                 Field{"rule", &R::rule, {.optional = true}}};
};
template <>
struct Describe<boq::CellEdit> {
  using R = boq::CellEdit;
  static constexpr std::string_view path = "repo::boq::CellEdit";
  static constexpr std::string_view doc = " One cell edit: `field` is a column key, `udf:<id>` or `code:<typeId>`.";
  static constexpr std::string_view expected = "struct";
  static constexpr auto fields =
      std::tuple{Field{"itemId", &R::item_id},
                 Field{"field", &R::field},
                 Field{"value", &R::value, {.optional = true, .label = kOwnLengthRule}, boq::TextOrNone{}}};
};
template <>
struct Describe<boq::NewItem> {
  using R = boq::NewItem;
  static constexpr std::string_view path = "repo::boq::NewItem";
  static constexpr std::string_view expected = "struct";
  static constexpr auto fields = std::tuple{
      Field{"billId", &R::bill_id},
      Field{"afterId",
            &R::after_id,
            {.optional = true,
             .doc = " Insert after this item (same parent); none = end of the bill (or of the parent)."}},
      Field{"parentId", &R::parent_id, {.optional = true}},
      Field{"ref", &R::reference, {.label = kOwnLengthRule}},
      Field{"description", &R::description, {.label = kOwnLengthRule}},
      Field{"unit", &R::unit, {.label = kOwnLengthRule}},
      Field{"qty", &R::qty},
      Field{"rate", &R::rate},
      Field{"isSummary", &R::is_summary}};
};
// The texts a replacement makes are checked as cell edits.
template <>
struct Describe<boq::FindReplace> {
  using R = boq::FindReplace;
  static constexpr std::string_view path = "repo::boq::FindReplace";
  static constexpr std::string_view expected = "struct";
  static constexpr auto fields = std::tuple{
      Field{"find", &R::find, {.label = kOwnLengthRule}},
      Field{"replace", &R::replace, {.label = kOwnLengthRule}},
      Field{"fields",
            &R::fields,
            {.doc = " Text fields to search: description, ref, unit, section, remarks, activityCode."}},
      Field{"matchCase", &R::match_case},
      Field{"wholeCell", &R::whole_cell},
      Field{"itemIds", &R::item_ids, {.doc = " Limit to these items (empty = all)."}}};
};

}  // namespace kv
