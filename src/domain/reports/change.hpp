#pragma once
// The change-management reports laid out from the variation list.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "domain/change/eng_view.hpp"
#include "domain/change/milestone_records.hpp"
#include "domain/change/sum_records.hpp"
#include "domain/change/variation_records.hpp"
#include "domain/reports/report_doc.hpp"

namespace kv {

// Every variation (Ref. … Amount) with the total row, then the fields
// "Approved total" and "Pending total": the amounts of the variations whose
// status is exactly "approved" / "pending", grouped with two decimals.
void layout_vo_register(ReportDoc& doc, const std::vector<change::VariationRow>& variations);

// For every variation, a heading "ref — title (status)" and its lines (Type …
// Amount) with the total of "Amount"; `lines` by variation id (none: no lines).
void layout_vo_detail(ReportDoc& doc, const std::vector<change::VariationRow>& variations,
                      const std::unordered_map<std::int32_t, std::vector<change::VoLineRow>>& lines);

// The fields "Fee" (grouped, two decimals) and "Cut-off", then the stages
// (Stage … Earned) with the totals of the money columns.
void layout_engineering(ReportDoc& doc, const change::EngView& view);

// The milestone schedule (No. … Value) with the total of "Value"; "Evidence"
// is the evidence and its reference joined by a blank, trimmed.
void layout_milestones(ReportDoc& doc, const std::vector<change::Milestone>& milestones);

// The provisional and prime-cost sums (Item … Adjustment, then a column with an
// empty label holding "check" for a flagged sum), "PS"/"PC" in capitals, with
// the totals of the money columns.
void layout_ps_statement(ReportDoc& doc, const std::vector<change::SumRow>& sums);

}  // namespace kv
