#pragma once
// Variations and their lines as the variations screen, the register workbook
// and the approval see them, and the line arithmetic that values them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/decimal.hpp"
#include "base/describe.hpp"
#include "base/result.hpp"

namespace kv::change {

// One variation line. `qty`, `rate` and `original_rate` are decimal texts
// without trailing zeros, `amount` a money text; `item_ref` and
// `original_rate` are the referenced item's (null without an item).
struct VoLineRow {
  std::optional<std::int32_t> id;
  std::optional<std::int32_t> boq_item_id;
  std::optional<std::string> item_ref;
  std::string description;
  std::string unit;
  std::string qty;
  std::string rate;
  std::string mode;  // "add", "omit" or "rate"
  std::optional<std::string> original_rate;
  std::string amount;
};

// The editable header of a variation.
struct VariationHeader {
  std::optional<std::int32_t> id;
  std::string reference;
  std::string title;
  std::string reason;
  std::string date;
  std::string integration;  // "separate" or "same"
  std::optional<std::int32_t> bill_id;
};

// One listed variation.
struct VariationRow {
  std::int32_t id = 0;
  std::string reference;
  std::string title;
  std::string reason;
  std::string date;
  std::string status;
  std::string integration;
  std::optional<std::int32_t> bill_id;
  std::optional<std::string> approved_date;
  std::string amount;
  std::int32_t lines = 0;
  std::optional<std::int32_t> age_days;
  bool integrated = false;
};

struct VariationDetail {
  VariationRow row;
  std::vector<VoLineRow> lines;
};

// The decimal form of a line.
struct VoLineCalc {
  std::string mode;
  Decimal qty;
  Decimal rate;
  std::optional<Decimal> original_rate;
};

// The texts read as numbers: one that does not read counts as 0 (an original
// rate that does not read counts as none).
VoLineCalc vo_line_calc(const VoLineRow& line);
std::vector<VoLineCalc> vo_line_calcs(const std::vector<VoLineRow>& lines);

// The rate a line is valued at: "rate" the new rate less the original (0 when
// none); "omit" the original rate when there is one, else the line's rate;
// anything else the line's rate. Modes compare exactly.
Decimal vo_line_effective_rate(const VoLineCalc& line);

// The line's quantity with its sign: −|qty| for "omit", else as stored.
Decimal vo_line_signed_qty(const VoLineCalc& line);

// Signed quantity × effective rate, rounded to 2 places half away from zero.
// A product beyond the decimal range is invalid "The amount of a variation
// line is too large to compute.".
Result<Decimal> vo_line_amount(const VoLineCalc& line);

// The sum of the lines' rounded amounts (so two lines of 0.005 give 0.02), at
// 2 places. Errors as vo_line_amount.
Result<Decimal> vo_lines_total(std::span<const VoLineCalc> lines);

// Whole days from `date` (YYYY-MM-DD) to `today`; 0 when the date does not
// read or lies after today.
std::int32_t days_pending(std::string_view date, std::string_view today);

}  // namespace kv::change

namespace kv {

template <>
struct Describe<change::VariationRow> {
  using R = change::VariationRow;
  static constexpr std::string_view path = "repo::change::VariationRow";
  static constexpr auto fields =
      std::tuple{Field{"id", &R::id},
                 Field{"ref", &R::reference},
                 Field{"title", &R::title},
                 Field{"reason", &R::reason},
                 Field{"date", &R::date},
                 Field{"status", &R::status},
                 Field{"integration", &R::integration},
                 Field{"billId", &R::bill_id},
                 Field{"approvedDate", &R::approved_date},
                 Field{"amount", &R::amount},
                 Field{"lines", &R::lines},
                 Field{"ageDays", &R::age_days, {.doc = " Days pending (to today) while the VO is pending."}},
                 Field{"integrated", &R::integrated}};
};

// Sent back, a line may leave out what the core works out: itemRef, originalRate, amount.
template <>
struct Describe<change::VoLineRow> {
  using R = change::VoLineRow;
  static constexpr std::string_view path = "repo::change::VoLineRow";
  static constexpr auto fields = std::tuple{Field{"id", &R::id, {.optional = true}},
                                            Field{"boqItemId", &R::boq_item_id, {.optional = true}},
                                            Unread{"itemRef", &R::item_ref, {.optional = true}},
                                            Field{"description", &R::description},
                                            Field{"unit", &R::unit},
                                            Field{"qty", &R::qty},
                                            Field{"rate", &R::rate},
                                            Field{"mode", &R::mode, {.doc = " add | omit | rate"}},
                                            Unread{"originalRate", &R::original_rate, {.optional = true}},
                                            Unread{"amount", &R::amount, {.optional = true}}};
};

template <>
struct Describe<change::VariationDetail> {
  using R = change::VariationDetail;
  static constexpr std::string_view path = "repo::change::VariationDetail";
  static constexpr auto fields = std::tuple{Field{"row", &R::row}, Field{"lines", &R::lines}};
};

template <>
struct Describe<change::VariationHeader> {
  using R = change::VariationHeader;
  static constexpr std::string_view path = "repo::change::VariationHeader";
  static constexpr auto fields = std::tuple{Field{"id", &R::id, {.optional = true}},
                                            Field{"ref", &R::reference, {.label = "VO ref."}},
                                            Field{"title", &R::title},
                                            Field{"reason", &R::reason},
                                            Field{"date", &R::date},
                                            Field{"integration", &R::integration, {.doc = " separate | same"}},
                                            Field{"billId", &R::bill_id, {.optional = true}}};
};

}  // namespace kv
