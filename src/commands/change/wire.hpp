#pragma once
// The change-management records on the command interface: variations and
// their lines, instructions, sums and milestones, each described once
// (repo/record.hpp).
#include <string_view>

#include "base/command.hpp"
#include "base/json.hpp"
#include "domain/change/variation_records.hpp"
#include "repo/change/milestones.hpp"
#include "repo/change/ps_sums.hpp"
#include "repo/record.hpp"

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

template <>
struct Describe<change::SumRow> {
  using R = change::SumRow;
  static constexpr std::string_view path = "repo::change::SumRow";
  static constexpr auto fields = std::tuple{Field{"itemId", &R::item_id},
                                            Field{"ref", &R::reference},
                                            Field{"description", &R::description},
                                            Field{"bill", &R::bill},
                                            Field{"kind", &R::kind, {.doc = " ps | pc"}},
                                            Field{"allowance", &R::allowance},
                                            Field{"instructed", &R::instructed},
                                            Field{"balance", &R::balance},
                                            Field{"certified", &R::certified},
                                            Field{"adjustment", &R::adjustment},
                                            Field{"check", &R::check},
                                            Field{"instructions", &R::instructions}};
};
// value, claimed and certified are worked out by the core and not read back.
template <>
struct Describe<change::Milestone> {
  using R = change::Milestone;
  static constexpr std::string_view path = "repo::change::Milestone";
  static constexpr auto fields = std::tuple{
      Field{"id", &R::id, {.optional = true}},
      Field{"no", &R::no, {.label = "No."}},
      Field{"description", &R::description},
      Field{"itemId", &R::item_id, {.optional = true}},
      Field{"plannedDate", &R::planned_date, {.optional = true}},
      Field{"achievedDate", &R::achieved_date, {.optional = true}},
      Field{"evidence", &R::evidence},
      Field{"evidenceRef", &R::evidence_ref, {.label = "Evidence ref."}},
      Unread{"value",
             &R::value,
             {.optional = true,
              .doc = " Read-only: the value of the linked item and its applied / certified quantity in the latest "
                     "application."}},
      Unread{"claimed", &R::claimed, {.optional = true}},
      Unread{"certified", &R::certified, {.optional = true}}};
};

}  // namespace kv
