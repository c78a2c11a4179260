#pragma once
// The engineering-services fee at a cut-off: each stage's amount (its share of
// the fee), its progress from its deliverables' submission and approval dates,
// its earned value, the totals and the share warning. Pure: the stored rows and
// the cut-off come in, nothing is read or written here. Rounding is half away
// from zero throughout.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.hpp"
#include "base/describe.hpp"
#include "domain/calendar_date.hpp"

namespace kv::change {

// A project's fee settings; a project without a stored row has these defaults.
struct EngSettings {
  Decimal fee = Decimal::from_c(0);          // 2 places
  Decimal sub_pct = Decimal::from_s(500000);  // earned once submitted
  Decimal appr_pct = Decimal::from_s(1000000);  // earned once approved
  std::optional<std::int32_t> bill_id;
};

struct EngDeliverable {
  std::int32_t id = 0;
  std::int32_t stage_id = 0;
  std::string name;
  std::int64_t weight_s = 10000;
  std::optional<std::string> planned, submitted, approved;  // as stored
  std::optional<std::int64_t> override_pct_s;
  std::string transmittal_ref;
  // Filled by eng_view.
  std::string status;
  Decimal earned_pct;
};

struct EngStage {
  std::int32_t id = 0;
  std::string name;
  std::int64_t share_s = 0;
  std::optional<std::int32_t> boq_item_id;
  bool claimed = false;  // its item holds quantities in a payment application
  std::vector<EngDeliverable> deliverables;
  // Filled by eng_view.
  Decimal amount;        // fee × share ÷ 100, 2 places
  Decimal progress_pct;  // 2 places
  Decimal earned;        // 2 places
};

struct EngView {
  EngSettings settings;
  std::chrono::sys_days cutoff;
  std::vector<EngStage> stages;
  Decimal total_share, total_amount, total_earned;
  std::vector<std::string> warnings;
};

// Status of a deliverable at the cut-off, from its dates alone: "approved",
// "submitted", "late" (planned before the cut-off) or "open". A stored text
// that is not a date counts as no date.
std::string deliverable_status(const EngDeliverable& d, std::chrono::sys_days cutoff);

// The view of the stages at the cut-off. The progress of a stage is
// Σ(weight × earned %) ÷ Σ weight ÷ 100 to 4 places, 0 when the weights total 0;
// earned is amount × progress. With stages whose shares do not total exactly
// 100, warnings holds "Stage shares total {total} % (they should total 100 %).".
EngView eng_view(const EngSettings& settings, std::vector<EngStage> stages, std::chrono::sys_days cutoff);

// "ENG." and the position counted from 1, at least two digits (ENG.01, ENG.100).
std::string eng_item_ref(std::size_t position);

}  // namespace kv::change

namespace kv {

// The view as the command interface carries it: money with 2 places, shares,
// weights and percentages without trailing zeros, dates as stored. A stored
// deliverable or stage travels as the row a caller sends back (DeliverableRow,
// StageRow), whose id it always has.
template <>
struct Describe<change::EngDeliverable> {
  using T = change::EngDeliverable;
  using Scaled = AsText<scaled_text_from_s>;
  static constexpr std::string_view path = "repo::change::DeliverableRow";
  static constexpr auto fields =
      std::tuple{Field{"id", &T::id, {.optional = true, .notation = "i32?"}},
                 Field{"stageId", &T::stage_id},
                 Field{"name", &T::name, {.label = kOwnLengthRule}},
                 Field{"weight", &T::weight_s, {}, Scaled{}},
                 Field{"planned", &T::planned, {.optional = true}},
                 Field{"submitted", &T::submitted, {.optional = true}},
                 Field{"approved", &T::approved, {.optional = true}},
                 Field{"earnedOverridePct", &T::override_pct_s, {.optional = true}, Scaled{}},
                 Field{"transmittalRef", &T::transmittal_ref, {.label = kOwnLengthRule}},
                 Field{"status", &T::status},
                 Field{"earnedPct", &T::earned_pct, {}, AsText<decimal_text>{}}};
};

template <>
struct Describe<change::EngStage> {
  using T = change::EngStage;
  static constexpr std::string_view path = "repo::change::StageRow";
  static constexpr auto fields =
      std::tuple{Field{"id", &T::id, {.optional = true, .notation = "i32?"}},
                 Field{"name", &T::name, {.label = kOwnLengthRule}},
                 Field{"sharePct", &T::share_s, {}, AsText<scaled_text_from_s>{}},
                 Field{"boqItemId", &T::boq_item_id, {.optional = true}},
                 Field{"amount", &T::amount, {}, AsText<decimal_text_2dp>{}},
                 Field{"progressPct", &T::progress_pct, {}, AsText<decimal_text>{}},
                 Field{"earned", &T::earned, {}, AsText<decimal_text_2dp>{}},
                 Field{"claimedInIpc", &T::claimed},
                 Field{"deliverables", &T::deliverables}};
};

template <>
struct Describe<change::EngView> {
  using T = change::EngView;
  using Settings = change::EngSettings;
  using Money = AsText<decimal_text_2dp>;
  using Exact = AsText<decimal_text>;
  static constexpr std::string_view path = "repo::change::EngView";
  static constexpr auto fields =
      std::tuple{Field{"fee", &T::settings, {}, Within<&Settings::fee, Money>{}},
                 Field{"earnOnSubmissionPct", &T::settings, {}, Within<&Settings::sub_pct, Exact>{}},
                 Field{"earnOnApprovalPct", &T::settings, {}, Within<&Settings::appr_pct, Exact>{}},
                 Field{"billId", &T::settings, {}, Within<&Settings::bill_id>{}},
                 Field{"cutoff", &T::cutoff, {}, AsText<calendar_date_text>{}},
                 Field{"stages", &T::stages},
                 Field{"totalShare", &T::total_share, {}, Exact{}},
                 Field{"totalAmount", &T::total_amount, {}, Money{}},
                 Field{"totalEarned", &T::total_earned, {}, Money{}},
                 Field{"warnings", &T::warnings}};
};

}  // namespace kv
