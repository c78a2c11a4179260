/*
 * Compares the rows read from an edited workbook with the items in hand and lists the cells that
 * differ as edits. Each row's key leads through `keys` to an item id and from there to the item;
 * the items themselves are left as they are.
 */
#include "domain/boq/updates.hpp"

#include "base/decimal.hpp"
#include "base/utf8_text.hpp"

namespace kv::boq {

bool numbers_equal(std::string_view a, std::string_view b) {
  auto x = parse_number_field(a, "");
  auto y = parse_number_field(b, "");
  // Text that is no number, such as "abc", differs from a stored figure here, so the cell still
  // becomes an edit.
  if (!x || !y) return a == b;
  return *x == *y;
}

UpdateMatch match_update_rows(const std::vector<UpdateRow>& rows,
                              const std::unordered_map<std::string, std::int32_t>& keys,
                              const std::vector<ItemRow>& items) {
  // Points into `items`, which stays unchanged during the matching; a repeated id keeps its first
  // item.
  std::unordered_map<std::int32_t, const ItemRow*> by_id;
  by_id.reserve(items.size());
  for (const ItemRow& item : items) by_id.emplace(item.id, &item);

  UpdateMatch match;
  for (const UpdateRow& row : rows) {
    auto key = keys.find(row.key);
    const ItemRow* item = nullptr;
    if (key != keys.end()) {
      auto found = by_id.find(key->second);
      if (found != by_id.end()) item = found->second;
    }
    if (!item) {
      ++match.unknown_keys;
      continue;
    }
    auto edit = [&](std::string_view field, const std::string& value) {
      match.edits.push_back(UpdateEdit{item->id, std::string(field), value});
    };
    // The trim serves the comparison only: the edit carries the cell's text with its spaces.
    if (row.reference && trim_unicode(*row.reference) != item->reference) edit("ref", *row.reference);
    if (row.description && *row.description != item->description) edit("description", *row.description);
    if (row.unit && trim_unicode(*row.unit) != item->unit) edit("unit", *row.unit);
    if (row.remarks && *row.remarks != item->remarks) edit("remarks", *row.remarks);
    if (!item->is_summary) {
      if (row.qty && !numbers_equal(*row.qty, decimal_text(Decimal::from_s(item->qty_s)))) edit("qty", *row.qty);
      if (row.rate && !numbers_equal(*row.rate, decimal_text(Decimal::from_s(item->rate_s)))) edit("rate", *row.rate);
    }
  }
  return match;
}

}  // namespace kv::boq
