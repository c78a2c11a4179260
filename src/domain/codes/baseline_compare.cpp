/*
 * Compares two item lists through a hash index in two passes: the live items are walked first and
 * each claims its baseline row, then the rows nobody claimed are reported as removed. The
 * `matched` flags carry the outcome of the first pass into the second, so the passes cannot be
 * swapped.
 */
#include "domain/codes/baseline_compare.hpp"

namespace kv::boq {

std::string_view diff_kind_text(DiffKind kind) {
  switch (kind) {
    case DiffKind::Added: return "added";
    case DiffKind::Removed: return "removed";
    case DiffKind::Changed: return "changed";
    case DiffKind::Renamed: return "renamed";
  }
  return "changed";
}

std::string diff_change_text(DiffKind kind) { return std::string(diff_kind_text(kind)); }

std::vector<BaselineDiff> compare_with_baseline(const std::vector<BaselineLine>& baseline, const BoqView& view,
                                                const std::unordered_map<std::int32_t, std::string>& keys) {
  // The keys are views into the strings of `baseline`, which must stay unchanged while the map is
  // in use.
  std::unordered_map<std::string_view, std::size_t> by_key;
  by_key.reserve(baseline.size());
  // A later row overwrites an earlier one: if rows 0 and 3 share a key, the index kept is 3.
  for (std::size_t i = 0; i < baseline.size(); ++i) by_key.insert_or_assign(baseline[i].item_uuid, i);
  std::unordered_map<std::int32_t, std::string_view> bill_nos;
  for (const BillRow& bill : view.bills) bill_nos.emplace(bill.id, bill.no);

  std::vector<bool> matched(baseline.size(), false);
  std::vector<BaselineDiff> out;
  for (const ItemRow& item : view.items) {
    if (item.is_summary) continue;
    const BaselineLine* line = nullptr;
    if (auto key = keys.find(item.id); key != keys.end()) {
      // A row can be claimed once; a second live item with the same key finds the flag set and
      // comes out as added.
      if (auto found = by_key.find(key->second); found != by_key.end() && !matched[found->second]) {
        matched[found->second] = true;
        line = &baseline[found->second];
      }
    }
    if (!line) {
      auto bill = bill_nos.find(item.bill_id);
      out.push_back({bill == bill_nos.end() ? std::string() : std::string(bill->second), item.reference,
                     item.description, DiffKind::Added, std::nullopt, item.qty_s, std::nullopt, item.rate_s,
                     std::nullopt, item.amount, item.amount});
      continue;
    }
    const bool figures = line->qty_s != item.qty_s || line->rate_s != item.rate_s;
    if (!figures && line->reference == item.reference && line->description == item.description) continue;
    const Decimal before = Decimal::from_c(line->amount_c);
    // The bill number is the baseline's, while reference and description are the live ones.
    out.push_back({line->bill_no, item.reference, item.description, figures ? DiffKind::Changed : DiffKind::Renamed,
                   line->qty_s, item.qty_s, line->rate_s, item.rate_s, before, item.amount, item.amount - before});
  }
  for (std::size_t i = 0; i < baseline.size(); ++i) {
    const BaselineLine& line = baseline[i];
    // An earlier duplicate is passed over because the index holds the later row. `at` finds every
    // key, since each row was entered above.
    if (matched[i] || by_key.at(line.item_uuid) != i) continue;
    const Decimal before = Decimal::from_c(line.amount_c);
    out.push_back({line.bill_no, line.reference, line.description, DiffKind::Removed, line.qty_s, std::nullopt,
                   line.rate_s, std::nullopt, before, std::nullopt, -before});
  }
  return out;
}

}  // namespace kv::boq
