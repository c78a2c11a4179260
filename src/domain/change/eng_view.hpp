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
