#pragma once
// The change-management reports laid out from the variation list.
#include <vector>

#include "domain/change/variation_records.hpp"
#include "repo/change/milestones.hpp"
#include "repo/change/ps_sums.hpp"
#include "domain/report/report_doc.hpp"

namespace kv {

// Every variation (Ref. … Amount) with the total row, then the fields
// "Approved total" and "Pending total": the amounts of the variations whose
// status is exactly "approved" / "pending", grouped with two decimals.
void layout_vo_register(ReportDoc& doc, const std::vector<change::VariationRow>& variations);

// The milestone schedule (No. … Value) with the total of "Value"; "Evidence"
// is the evidence and its reference joined by a blank, trimmed.
void layout_milestones(ReportDoc& doc, const std::vector<change::Milestone>& milestones);

// The provisional and prime-cost sums (Item … Adjustment, then a column with an
// empty label holding "check" for a flagged sum), "PS"/"PC" in capitals, with
// the totals of the money columns.
void layout_ps_statement(ReportDoc& doc, const std::vector<change::SumRow>& sums);

}  // namespace kv
