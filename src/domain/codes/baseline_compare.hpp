#pragma once
// A stored baseline set against the live bill of quantities, item by item:
// what was added, removed, requantified or repriced, or given a new BOQ ID or
// description. Items are matched by their item key alone; summary items take
// no part on either side; unit, bill and parent are not compared.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/decimal.hpp"
#include "base/describe.hpp"
#include "domain/boq/records.hpp"

namespace kv::boq {

// One non-summary row of the baseline, in baseline row order.
struct BaselineLine {
  std::string item_uuid;
  std::string bill_no;
  std::string reference;
  std::string description;
  std::int64_t qty_s = 0;
  std::int64_t rate_s = 0;
  std::int64_t amount_c = 0;
};

enum class DiffKind { Added, Removed, Changed, Renamed };

// One reported difference. The baseline side is absent for an added item, the
// current side for a removed one; quantities and rates stay scaled integers
// so that their texts come from the one formatter of the view.
struct BaselineDiff {
  std::string bill_no;
  std::string reference;
  std::string description;
  DiffKind kind = DiffKind::Added;
  std::optional<std::int64_t> baseline_qty_s;
  std::optional<std::int64_t> current_qty_s;
  std::optional<std::int64_t> baseline_rate_s;
  std::optional<std::int64_t> current_rate_s;
  std::optional<Decimal> baseline_amount;
  std::optional<Decimal> current_amount;
  Decimal difference;  // current − baseline, an absent side counting 0
};

// The differences: first the view's non-summary items in view order (a
// matched item only when its quantity, rate, BOQ ID or description differs:
// "changed" when quantity or rate does, else "renamed"), then the baseline
// rows no live item matched ("removed"), in baseline row order. Of two rows
// with one item key the later counts. An item missing from `keys` matches no row.
std::vector<BaselineDiff> compare_with_baseline(const std::vector<BaselineLine>& baseline, const BoqView& view,
                                                const std::unordered_map<std::int32_t, std::string>& keys);

// "added", "removed", "changed", "renamed".
std::string_view diff_kind_text(DiffKind kind);
// The same as a string, as a difference travels.
std::string diff_change_text(DiffKind kind);

}  // namespace kv::boq

namespace kv {

template <>
struct Describe<boq::BaselineDiff> {
  using T = boq::BaselineDiff;
  using Qty = AsText<boq::quantity_text>;
  using Money = AsText<boq::money_text>;
  static constexpr std::string_view path = "repo::codes::BaselineDiff";
  static constexpr auto fields = std::tuple{Field{"billNo", &T::bill_no},
                                            Field{"ref", &T::reference},
                                            Field{"description", &T::description},
                                            Field{"change", &T::kind, {}, AsText<boq::diff_change_text>{}},
                                            Field{"baselineQty", &T::baseline_qty_s, {}, Qty{}},
                                            Field{"currentQty", &T::current_qty_s, {}, Qty{}},
                                            Field{"baselineRate", &T::baseline_rate_s, {}, Qty{}},
                                            Field{"currentRate", &T::current_rate_s, {}, Qty{}},
                                            Field{"baselineAmount", &T::baseline_amount, {}, Money{}},
                                            Field{"currentAmount", &T::current_amount, {}, Money{}},
                                            Field{"difference", &T::difference, {}, Money{}}};
};

}  // namespace kv
