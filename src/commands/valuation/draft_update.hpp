#pragma once
// Filling a draft application's applied quantities from the records they
// follow from. Every source ends in save_period_quantities, so its checks,
// version guard and audit trail apply unchanged.
#include "repo/record.hpp"
#include <cstdint>
#include <vector>

#include "base/command.hpp"
#include "base/result.hpp"
#include "repo/valuation/period_edits.hpp"

namespace kv {

// The reply of update_draft: the project version after the call and the
// number of items updated (edits handed to the writer).
struct DraftUpdate {
  std::int32_t version = 0;
  std::int32_t items = 0;
};
template <>
struct Describe<DraftUpdate> {
  static constexpr std::string_view path = "commands::measure::DraftUpdate";
  static constexpr auto fields = std::tuple{Field{"version", &DraftUpdate::version}, Field{"items", &DraftUpdate::items}};
};

// The edits through save_period_quantities; an empty list changes nothing
// (no version check, no bump, no audit). Returns the number of edits.
Result<std::int32_t> apply_draft_edits(Call& call, std::int32_t period_id, std::int32_t expected_version,
                                       const std::vector<QtyEdit>& edits);

// The applied quantities of a draft from the latest subcontract certificates
// up to its cut-off: per BOQ item the sum of the linked lines' cumulative
// quantities, by ascending item id. Checks the status ("This updates the
// applied quantities of a draft application."). Returns the number of items updated.
Result<std::int32_t> apply_subcontract_quantities(Call& call, std::int32_t period_id, std::int32_t expected_version);

}  // namespace kv
