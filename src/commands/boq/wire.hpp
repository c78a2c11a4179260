#pragma once
// The wire form of the BOQ commands: the writers of BoqView and BoqPatch
// (keys in their declared order, money with exactly two decimals, quantities
// without trailing zeros, absent values as null) and the decoders of the
// record arguments. A decoder throws ArgumentError for a missing key or a
// value of the wrong type, which the dispatcher reports as the shell does.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/boq/amounts.hpp"
#include "domain/boq/bill_input.hpp"
#include "domain/boq/records.hpp"
#include "base/json.hpp"
#include "base/command.hpp"
#include "repo/boq/view_cache.hpp"

namespace kv::boq {

// The number texts of the view: a stored ×10,000 quantity, rate or percentage
// without trailing zeros (12500 -> "1.25"), money with exactly two decimals.
std::string quantity_text(std::int64_t scaled);
std::string money_text(const Decimal& value);

Json bill_json(const BillRow& bill);
Json item_json(const ItemRow& item);
Json totals_json(const BoqTotals& totals);
Json duplicates_json(const DuplicateRefs& duplicates);
Json view_json(const BoqView& view);

// Appends the text of item_json(item) as wire_text writes it, without the
// amount, resource id, codes and UDF values, to `out`, and answers where in
// `out` it stands (see ItemText).
ItemText append_item_text(std::string& out, const ItemRow& item);
// Appends the item text `text` (at: where its parts stand in it) with the
// values of the keys of `cells` written anew, as append_item_text writes an
// item with those texts, to `out`, and answers where in `out` it stands.
ItemText append_mended_item_text(std::string& out, std::string_view text, const ItemText& at, const TextCells& cells);
// The bytes of the text wire_text(view_json(view)) writes, with the items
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

// A saved grid layout as the screen sends it; the three state fields are JSON texts.
struct SavedLayout {
  std::optional<std::int32_t> id;
  std::string name;
  std::string window;
  bool shared = false;
  std::string columns;
  std::optional<std::string> group1;
  std::optional<std::string> group2;
  std::string sort;
  std::string filters;
};

// A saved rule filter; `rules` is its JSON text.
struct SavedFilter {
  std::optional<std::int32_t> id;
  std::string name;
  std::string rules;
};

// Each decodes the argument `arg` of the call.
BillInput decode_bill_input(const Args& args, std::string_view arg);
std::vector<CellEdit> decode_cell_edits(const Args& args, std::string_view arg);
NewItem decode_new_item(const Args& args, std::string_view arg);
FindReplace decode_find_replace(const Args& args, std::string_view arg);
std::vector<std::int32_t> decode_ids(const Args& args, std::string_view arg);
SavedLayout decode_layout(const Args& args, std::string_view arg);
SavedFilter decode_saved_filter(const Args& args, std::string_view arg);
// An array of texts; any other element is refused like a wrong argument type.
std::vector<std::string> decode_texts(const Args& args, std::string_view arg);

}  // namespace kv::boq
