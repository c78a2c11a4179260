#include "commands/boq/wire.hpp"

#include <cstring>

#include "base/json_text.hpp"
#include "base/parts.hpp"
#include "base/type_desc.hpp"

#include <string.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>

namespace kv {

Json CodecOps<boq::DuplicateIds>::encode(const boq::DuplicateRefs& duplicates) {
  Json out = Json::object();
  for (const auto& [key, ids] : duplicates) out[key] = ids;
  return out;
}

}  // namespace kv

namespace kv::boq {

bool TextOrNone::decode(const Json& value, std::string& out, std::string& reason) {
  if (value.is_null()) {
    out.clear();
    return true;
  }
  return record_detail::decode_value(value, out, reason);
}

namespace {

// A stored scaled integer as scaled_text writes it, in quotes, written
// straight into `out`.
void put_scaled(std::string& out, std::int64_t value, int places, bool keep_places) {
  char text[26];
  text[0] = '"';
  char* end = scaled_digits(text + 1, value, places, keep_places);
  *end++ = '"';
  out.append(text, std::size_t(end - text));
}

// An amount as money writes it, in quotes.
void put_money(std::string& out, const Decimal& v) {
  if (auto cents = whole_cents(v)) put_scaled(out, *cents, 2, true);
  else put_json_string(out, decimal_text_2dp(v));
}

// `{"id":value,…}` of id-keyed pairs.
template <class Pairs, class PutValue>
void put_id_map(std::string& out, const Pairs& pairs, PutValue put_value) {
  out += '{';
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i) out += ',';
    out += '"';
    put_json_int(out, pairs[i].first);
    out += "\":";
    put_value(out, pairs[i].second);
  }
  out += '}';
}

void put_codes(std::string& out, const ItemRow& item) {
  put_id_map(out, item.codes, [](std::string& o, std::int64_t v) { put_json_int(o, v); });
  out += ",\"udf\":";
  put_id_map(out, item.udf, [](std::string& o, std::string_view v) { put_json_string(o, v); });
  out += '}';
}

}  // namespace

}  // namespace kv::boq

namespace kv {

template <int Places, bool KeepPlaces>
void CodecOps<boq::ScaledText<Places, KeepPlaces>>::put(std::string& out, std::int64_t scaled) {
  boq::put_scaled(out, scaled, Places, KeepPlaces);
}
template struct CodecOps<boq::QuantityText>;
template struct CodecOps<boq::CentsText>;

}  // namespace kv

namespace kv::boq {

// Where an item's text leaves room for the values written anew into it on
// every reply: its amount, its resource id (a resource may be deleted since),
// and its codes with all that follows them.
struct ItemPlaces {
  static constexpr std::array<std::string_view, 3> keys = {"amount", "resourceId", "codes"};
};

ItemText append_item_text(std::string& out, const ItemRow& item) {
  ItemText t;
  t.at = out.size();
  std::array<std::uint32_t, ItemPlaces::keys.size()> at{};
  put_record_text_around<ItemPlaces>(out, item, at);
  t.amount_at = at[0];
  t.resource_at = at[1];
  t.size = at[2];
  return t;
}

ItemText append_mended_item_text(std::string& out, std::string_view text, const ItemText& at, const TextCells& cells) {
  // The keys that may be mended, in the order append_item_text writes them;
  // the amount stands after the first three, the resource id before the others.
  constexpr std::array<std::string_view, 5> kKeys = {"\"section\":", "\"description\":", "\"unit\":",
                                                     "\"activityCode\":", "\"remarks\":"};
  constexpr std::size_t kBeforeAmount = 3;
  ItemText t = at;
  t.at = out.size();
  std::size_t copied = 0;  // bytes of `text` written so far
  for (std::size_t k = 0; k < kKeys.size(); ++k) {
    if (k == kBeforeAmount) {
      out.append(text.substr(copied, at.amount_at - copied));
      t.amount_at = std::uint32_t(out.size() - t.at);
      out.append(text.substr(at.amount_at, at.resource_at - at.amount_at));
      t.resource_at = std::uint32_t(out.size() - t.at);
      copied = at.resource_at;
    }
    const std::string_view key = kKeys[k].substr(1, kKeys[k].size() - 3);
    auto cell = std::find_if(cells.begin(), cells.end(), [&](const auto& c) { return c.first == key; });
    if (cell == cells.end()) continue;
    // A key's quotes are the only unescaped ones outside the values.
    const auto* found = static_cast<const char*>(
        memmem(text.data() + copied, text.size() - copied, kKeys[k].data(), kKeys[k].size()));
    const std::size_t value = std::size_t(found - text.data()) + kKeys[k].size();
    // The value's closing quote: the first after it not escaped by an odd run of backslashes.
    std::size_t end = value;
    for (;;) {
      end = std::size_t(static_cast<const char*>(memchr(text.data() + end + 1, '"', text.size() - end - 1)) - text.data());
      std::size_t slashes = 0;
      while (text[end - 1 - slashes] == '\\') ++slashes;
      if (slashes % 2 == 0) break;
    }
    out.append(text.substr(copied, value - copied));
    put_json_string(out, cell->second);
    copied = end + 1;
  }
  out.append(text.substr(copied));
  t.size = std::uint32_t(out.size() - t.at);
  return t;
}

namespace {

// Writes replies straight into the bytes that they carry; the small parts
// between the item texts go through `part` first.
class ReplyBytes {
 public:
  explicit ReplyBytes(std::size_t items) {
    out_.reserve(64 + 400 * items);
  }

  void put(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    out_.insert(out_.end(), bytes, bytes + text.size());
  }
  void push(char c) { out_.push_back(std::uint8_t(c)); }

  // The item as record_json writes it, from its text without the amount,
  // resource id, codes and UDF values.
  void put_item(const ItemRow& item, std::string_view t, const ItemText& text) { put_item(item, item.amount, t, text); }
  void put_item(const ItemRow& item, const Decimal& amount, std::string_view t, const ItemText& text) {
    put(t.substr(0, text.amount_at));
    part_.clear();
    put_money(part_, amount);
    put(part_);
    put(t.substr(text.amount_at, text.resource_at - text.amount_at));
    part_.clear();
    put_json_opt_int(part_, item.resource_id);
    put(part_);
    put(t.substr(text.resource_at));
    part_.clear();
    put_codes(part_, item);
    put(part_);
  }

  // Room for `bytes` before what follows, not yet written.
  void leave_room(std::size_t bytes) { out_.resize(out_.size() + bytes); }

  std::vector<std::uint8_t> take() { return std::move(out_); }

 private:
  std::vector<std::uint8_t> out_;
  std::string part_;
};

// A view's or a patch's members before its items and after them, each
// ending and starting with the list's bracket.
struct AroundItems {
  std::string head, tail = "]";
};
template <class R>
AroundItems around_items(const R& reply) {
  AroundItems parts;
  put_record_text_split(parts.head, parts.tail, reply, "items");
  parts.head += '[';
  return parts;
}

}  // namespace

std::vector<std::uint8_t> patch_bytes(const BoqPatch& patch) {
  ReplyBytes out(patch.items.size());
  const AroundItems parts = around_items(patch);
  out.put(parts.head);
  std::string text;
  for (std::size_t i = 0; i < patch.items.size(); ++i) {
    if (i) out.push(',');
    text.clear();
    const ItemText at = append_item_text(text, patch.items[i]);
    out.put_item(patch.items[i], text, at);
  }
  out.put(parts.tail);
  return out.take();
}

std::vector<std::uint8_t> patch_bytes(const BoqPatch& patch, const std::vector<bool>& read, ViewTexts& kept) {
  ReplyBytes out(patch.items.size());
  const AroundItems parts = around_items(patch);
  out.put(parts.head);
  for (std::size_t i = 0; i < patch.items.size(); ++i) {
    const ItemRow& item = patch.items[i];
    if (i) out.push(',');
    auto at = kept.items.find(item.id);
    if (read[i]) {
      const ItemText text = append_item_text(kept.bytes, item);
      if (at == kept.items.end()) {
        at = kept.items.emplace(item.id, text).first;
      } else {
        kept.replaced += at->second.size;
        at->second = text;
      }
    }
    out.put_item(item, kept.text(at->second), at->second);
  }
  out.put(parts.tail);
  return out.take();
}

namespace {
void reserve_texts(ViewTexts& kept, std::size_t items) {
  kept.items.reserve(items);
  kept.bytes.reserve(400 * items);
}
}  // namespace

ViewTexts item_texts(const std::vector<ItemRow>& items) {
  ViewTexts kept;
  reserve_texts(kept, items.size());
  for (const ItemRow& item : items) kept.items.emplace(item.id, append_item_text(kept.bytes, item));
  return kept;
}

namespace {


// Room left for the view's head before items written ahead: its bills with
// their figures, a few hundred of them.
constexpr std::size_t kHeadRoom = 64 * 1024;

// Items written ahead a part a thread beside one another, from this many on.
constexpr std::size_t kItemsPerPart = 4096;

// The texts and reply bytes of items[from, to), each text where it stands in
// `texts`; every item but the list's first follows a comma.
struct AheadPart {
  std::size_t from = 0, to = 0;
  std::string texts;
  std::vector<ItemText> at;
  std::vector<std::uint8_t> bytes;
};

void write_ahead_part(const std::vector<ItemRow>& items, const AmountTable& amounts, AheadPart& part) {
  const std::size_t count = part.to - part.from;
  part.texts.reserve(400 * count);
  part.at.reserve(count);
  ReplyBytes out(count);
  for (std::size_t i = part.from; i < part.to; ++i) {
    const ItemRow& item = items[i];
    if (i) out.push(',');
    const ItemText& text = part.at.emplace_back(append_item_text(part.texts, item));
    auto amount = amounts.find(item.id);
    out.put_item(item, amount == amounts.end() ? Decimal() : amount->second,
                 std::string_view(part.texts).substr(text.at, text.size), text);
  }
  part.bytes = out.take();
}

}  // namespace

ItemsAhead items_ahead(const std::vector<ItemRow>& items, const AmountTable& amounts) {
  const std::vector<PartRange> ranges = part_ranges(items.size(), kItemsPerPart);
  std::vector<AheadPart> parts(ranges.size());
  for (std::size_t k = 0; k < ranges.size(); ++k) {
    parts[k].from = ranges[k].from;
    parts[k].to = ranges[k].to;
  }
  run_parts(PartPath::ViewItems, ranges, [&items, &amounts, &parts](std::size_t k, std::size_t, std::size_t) {
    write_ahead_part(items, amounts, parts[k]);
  });
  // The parts one after another, as one thread would have written them.
  ItemsAhead ahead;
  // Room after the items too, for the view's members that follow them.
  std::size_t text_bytes = 0, reply_bytes = 2 * kHeadRoom;
  for (const AheadPart& part : parts) {
    text_bytes += part.texts.size();
    reply_bytes += part.bytes.size();
  }
  ahead.texts.items.reserve(items.size());
  ahead.texts.bytes.reserve(std::max(text_bytes, 400 * items.size()));
  ahead.ids.reserve(items.size());
  ahead.bytes.reserve(reply_bytes);
  ahead.bytes.resize(kHeadRoom);
  ahead.from = kHeadRoom;
  for (AheadPart& part : parts) {
    const std::size_t base = ahead.texts.bytes.size();
    ahead.texts.bytes += part.texts;
    for (std::size_t i = part.from; i < part.to; ++i) {
      ItemText text = part.at[i - part.from];
      text.at += base;
      ahead.texts.items.emplace(items[i].id, text);
      ahead.ids.push_back(items[i].id);
    }
    ahead.bytes.insert(ahead.bytes.end(), part.bytes.begin(), part.bytes.end());
    part = AheadPart();
  }
  return ahead;
}

std::vector<std::uint8_t> view_bytes(const BoqView& view, ItemsAhead ahead, ViewTexts& kept) {
  bool same = ahead.ids.size() == view.items.size() && ahead.texts.items.size() == view.items.size();
  for (std::size_t i = 0; same && i < view.items.size(); ++i) same = view.items[i].id == ahead.ids[i];
  if (!same) {
    kept = ViewTexts{.version = kept.version};
    return view_bytes(view, std::vector<bool>(view.items.size(), true), kept);
  }
  const std::int32_t version = kept.version;
  kept = std::move(ahead.texts);
  kept.version = version;
  const auto [head, tail] = around_items(view);
  std::vector<std::uint8_t>& out = ahead.bytes;
  if (head.size() <= ahead.from) {
    // The head goes just before the items; the room left in front of it is taken out.
    const std::size_t start = ahead.from - head.size();
    std::memcpy(out.data() + start, head.data(), head.size());
    out.erase(out.begin(), out.begin() + std::ptrdiff_t(start));
  } else {
    std::vector<std::uint8_t> whole(head.begin(), head.end());
    whole.insert(whole.end(), out.begin() + std::ptrdiff_t(ahead.from), out.end());
    out = std::move(whole);
  }
  out.insert(out.end(), tail.begin(), tail.end());
  return std::move(out);
}

MendedTexts mend_kept_texts(ViewTexts& kept, const std::unordered_map<std::int32_t, TextCells>& texts) {
  MendedTexts out;
  out.from = kept.bytes.size();
  // Room for the longest they can be first: the old texts read meanwhile stay in place.
  std::size_t longest = 0;
  for (const auto& [id, cells] : texts) {
    auto at = kept.items.find(id);
    if (at == kept.items.end()) {
      out.whole = false;
      return out;
    }
    longest += at->second.size + 16;
    for (const auto& [key, text] : cells) longest += 6 * text.size() + 2;
  }
  if (kept.bytes.capacity() - kept.bytes.size() < longest) kept.bytes.reserve(kept.bytes.size() + longest);
  out.texts.reserve(texts.size());
  for (const auto& [id, cells] : texts) {
    ItemText& at = kept.items.find(id)->second;
    out.texts.emplace_back(&at, append_mended_item_text(kept.bytes, kept.text(at), at, cells));
    out.replaced += at.size;
  }
  return out;
}

std::vector<std::uint8_t> view_bytes(const BoqView& view, const std::vector<bool>& read, ViewTexts& kept,
                                     const std::unordered_map<std::int32_t, TextCells>& texts) {
  ReplyBytes out(view.items.size());
  const AroundItems parts = around_items(view);
  out.put(parts.head);
  if (kept.items.empty()) reserve_texts(kept, view.items.size());
  for (std::size_t i = 0; i < view.items.size(); ++i) {
    const ItemRow& item = view.items[i];
    if (i) out.push(',');
    auto at = kept.items.find(item.id);
    if (at == kept.items.end()) {
      at = kept.items.emplace(item.id, append_item_text(kept.bytes, item)).first;
    } else if (read[i]) {
      kept.replaced += at->second.size;
      at->second = append_item_text(kept.bytes, item);
    } else if (auto cells = texts.find(item.id); cells != texts.end()) {
      // Mended straight onto the end of the kept bytes, which first make room
      // for the longest it can be: the old text read meanwhile stays in place.
      std::size_t longest = at->second.size + 16;
      for (const auto& [key, text] : cells->second) longest += 6 * text.size() + 2;
      if (kept.bytes.capacity() - kept.bytes.size() < longest) {
        kept.bytes.reserve(std::max(kept.bytes.capacity() * 2, kept.bytes.size() + longest));
      }
      const ItemText t = append_mended_item_text(kept.bytes, kept.text(at->second), at->second, cells->second);
      kept.replaced += at->second.size;
      at->second = t;
    }
    out.put_item(item, kept.text(at->second), at->second);
  }
  out.put(parts.tail);
  // Texts of items that left the view (deleted, moved out) and bytes of texts
  // written anew are dropped now and then.
  if (kept.items.size() > view.items.size() + view.items.size() / 8 + 64 ||
      kept.replaced > kept.bytes.size() / 2 + (std::size_t(1) << 20)) {
    ViewTexts live;
    live.version = kept.version;
    live.items.reserve(view.items.size());
    live.bytes.reserve(kept.bytes.size() - kept.replaced);
    for (const ItemRow& item : view.items) {
      auto at = kept.items.find(item.id);
      if (at == kept.items.end()) continue;
      ItemText t = at->second;
      t.at = live.bytes.size();
      live.bytes += kept.text(at->second);
      live.items.emplace(item.id, t);
    }
    kept = std::move(live);
  }
  return out.take();
}

namespace {
const TypeRegistration kIdRuleType{described_type<IdRuleInput>()};
const RecordTwin kIdRuleTwin{twin_of<IdRule>()};
const TypeRegistration kBillRowType{described_type<BillRow>()};
const TypeRegistration kItemRowType{described_type<ItemRow>()};
const TypeRegistration kBoqTotalsType{described_type<BoqTotals>()};
const TypeRegistration kBoqViewType{described_type<BoqView>()};
const TypeRegistration kBoqPatchType{described_type<BoqPatch>()};
const TypeRegistration kBoqRefsPatchType{described_type<BoqRefsPatch>()};
const TypeRegistration kBillInputType{described_type<BillInput>()};
const TypeRegistration kCellEditType{described_type<CellEdit>()};
const TypeRegistration kNewItemType{described_type<NewItem>()};
const TypeRegistration kFindReplaceType{described_type<FindReplace>()};
}  // namespace

}  // namespace kv::boq
