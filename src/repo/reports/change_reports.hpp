#pragma once
// The change-management reports laid out from the variation list.
#include <vector>

#include "domain/change/variation_records.hpp"
#include "domain/report/report_doc.hpp"

namespace kv {

// Every variation (Ref. … Amount) with the total row, then the fields
// "Approved total" and "Pending total": the amounts of the variations whose
// status is exactly "approved" / "pending", grouped with two decimals.
void layout_vo_register(ReportDoc& doc, const std::vector<change::VariationRow>& variations);

}  // namespace kv
