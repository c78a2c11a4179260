#pragma once
// The BOQ records on the command interface, each described once
// beside its struct: BoqView and BoqPatch (money with exactly two decimals,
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
#include "domain/boq/number_text.hpp"
#include "domain/boq/records.hpp"
#include "base/json.hpp"
#include "base/json_text.hpp"
#include "base/command.hpp"
#include "repo/boq/view_cache.hpp"
#include "repo/record.hpp"

namespace kv::boq {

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

// A text that may come as null or not at all, read as "" then.
struct TextOrNone {
  static constexpr bool whole = true;
  static constexpr std::string_view notation = "string?";
  static bool decode(const Json& value, std::string& out, std::string& reason);
};

}  // namespace kv::boq

namespace kv {

// A stored scaled figure written straight into a reply's text without a
// string of its own.
template <int Places, bool KeepPlaces>
struct CodecOps<boq::ScaledText<Places, KeepPlaces>> : boq::ScaledText<Places, KeepPlaces> {
  static std::string text(std::int64_t scaled) {
    return Places == 4 ? boq::quantity_text(scaled) : boq::cents_text(scaled);
  }
  static Json encode(std::int64_t scaled) { return Json(text(scaled)); }
  static void put(std::string& out, std::int64_t scaled);
};

template <class V>
struct CodecOps<boq::IdMap<V>> : boq::IdMap<V> {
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

template <>
struct CodecOps<boq::DuplicateIds> : boq::DuplicateIds {
  static Json encode(const boq::DuplicateRefs& duplicates);
};

}  // namespace kv

namespace kv {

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
