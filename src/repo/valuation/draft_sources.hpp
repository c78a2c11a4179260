#pragma once
// What the draft-application update reads: the application, the project's
// valued items with their bases, and the records of the sources it reads itself.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/decimal.hpp"
#include "base/result.hpp"
#include "repo/db.hpp"

namespace kv {

struct DraftTarget {
  std::int32_t project_id = 0;
  std::string cutoff;  // as stored
  std::string status;
};
// A live application; notFound "Payment application not found." otherwise.
Result<DraftTarget> read_draft_target(Connection& conn, std::int32_t period_id);

// A live, non-summary item of a live bill, in BOQ order.
struct DraftItem {
  std::int32_t id = 0;
  std::string basis;  // effective basis
  Decimal qty;
  Decimal rate;
  Decimal fee_pct;  // 0 when not set
};
// The contract type first ("Not found." without a contracts row), then the items.
Result<std::vector<DraftItem>> read_draft_items(Connection& conn, std::int32_t project_id);

// Attendance up to the cut-off of staff whose position values a BOQ item:
// item id -> (units, position rate) rows.
using AttendanceRows = std::unordered_map<std::int32_t, std::vector<std::pair<Decimal, Decimal>>>;
Result<AttendanceRows> read_attendance(Connection& conn, std::int32_t project_id, const std::string& cutoff);

// The live milestones linked to items, by item; of several, the one with the highest id.
struct MilestoneEntry {
  std::optional<std::string> planned;   // as stored
  std::optional<std::string> achieved;
  bool evidenced = false;               // evidence or reference not blank
};
Result<std::unordered_map<std::int32_t, MilestoneEntry>> read_milestones(Connection& conn, std::int32_t project_id);

// For each live subcontract, its live certificate of the highest number with a
// cut-off on or before `cutoff` (any status): the cumulative quantities of its
// live lines linked to items, summed per item, by ascending item id.
Result<std::map<std::int32_t, Decimal>> read_subcontract_quantities(Connection& conn, std::int32_t project_id,
                                                                    const std::string& cutoff);

// The quantities the latest live certified (or paid) application before
// `period_id` certified, by item, with the item's BOQ ID; empty when none is.
struct CertifiedQty {
  std::string ref;
  Decimal qty;
};
Result<std::unordered_map<std::int32_t, CertifiedQty>> read_certified_before(Connection& conn, std::int32_t period_id);

}  // namespace kv
