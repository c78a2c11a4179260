/*
 * Plain result records that forensic_view and consolidated_view fill with finished texts, so a
 * reader of the reply has nothing left to round. Each record has a Describe specialisation further
 * down that pairs a camelCase wire name with a member, and the two views list their row vectors
 * there as fields like the others. A new member therefore needs an entry in the matching tuple
 * too, or the description does not carry it.
 */
#pragma once
// The two comparison replies: two applications of one project item by item,
// and the bills of several projects side by side with totals per currency.
// Every figure is a decimal text.
#include <cstdint>
#include <string>
#include <vector>

#include "base/describe.hpp"

namespace kv::tasks {

struct ForensicRow {
  // 0 marks the closing row for what the certificates hold beyond the items; its reference,
  // quantities and rates are empty texts.
  std::int32_t item_id = 0;
  std::string reference;  // "ref" on the wire
  std::string description;
  // Quantities keep their own decimals, while the values below are written with two. Changes are B
  // minus A.
  std::string qty_a, qty_b, qty_change;
  std::string rate_a, rate_b;
  std::string value_a, value_b, value_change;
};

struct ForensicView {
  std::string label_a, label_b;
  std::vector<ForensicRow> rows;
  std::string total_a = "0.00", total_b = "0.00", total_change = "0.00";
};

struct ConsolidatedRow {
  std::string project;
  std::string currency;
  std::string bill;
  // original is derived as revised minus variations, not read from a source of its own.
  std::string original, variations, revised, certified;
  // A share of revised without a percent sign, such as "45.3"; "0" when revised rounds to 0.00.
  std::string certified_pct;
};

struct ConsolidatedView {
  std::vector<ConsolidatedRow> rows;
  // One row per currency text, with "Total" as the project and an empty bill.
  std::vector<ConsolidatedRow> totals;
};

}  // namespace kv::tasks

namespace kv {

template <>
struct Describe<tasks::ForensicRow> {
  using T = tasks::ForensicRow;
  static constexpr std::string_view path = "repo::tasks::ForensicRow";
  static constexpr auto fields =
      std::tuple{Field{"itemId", &T::item_id}, Field{"ref", &T::reference},     Field{"description", &T::description},
                 Field{"qtyA", &T::qty_a},       Field{"qtyB", &T::qty_b},         Field{"qtyChange", &T::qty_change},
                 Field{"rateA", &T::rate_a},     Field{"rateB", &T::rate_b},       Field{"valueA", &T::value_a},
                 Field{"valueB", &T::value_b},   Field{"valueChange", &T::value_change}};
};

template <>
struct Describe<tasks::ForensicView> {
  using T = tasks::ForensicView;
  static constexpr std::string_view path = "repo::tasks::ForensicView";
  static constexpr auto fields =
      std::tuple{Field{"labelA", &T::label_a}, Field{"labelB", &T::label_b}, Field{"rows", &T::rows},
                 Field{"totalA", &T::total_a}, Field{"totalB", &T::total_b}, Field{"totalChange", &T::total_change}};
};

template <>
struct Describe<tasks::ConsolidatedRow> {
  using T = tasks::ConsolidatedRow;
  static constexpr std::string_view path = "repo::tasks::ConsolidatedRow";
  static constexpr auto fields =
      std::tuple{Field{"project", &T::project},     Field{"currency", &T::currency},  Field{"bill", &T::bill},
                 Field{"original", &T::original},   Field{"variations", &T::variations}, Field{"revised", &T::revised},
                 Field{"certified", &T::certified}, Field{"certifiedPct", &T::certified_pct}};
};

template <>
struct Describe<tasks::ConsolidatedView> {
  using T = tasks::ConsolidatedView;
  static constexpr std::string_view path = "repo::tasks::ConsolidatedView";
  static constexpr auto fields = std::tuple{Field{"rows", &T::rows}, Field{"totals", &T::totals}};
};

}  // namespace kv
