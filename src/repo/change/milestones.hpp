#pragma once
// Milestones as stored: the listing with the linked item's value and its
// quantities in the latest application, the writers, and what a claim reads.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "domain/change/milestone_records.hpp"
#include "repo/db.hpp"

namespace kv::change {

inline constexpr std::string_view kMilestoneNotFound = "Milestone not found.";

// The project's live milestones by planned date (none first), then number.
// `claimed`/`certified` come from the live application with the highest
// number whatever its status, null without one or without its row.
Result<std::vector<Milestone>> load_milestone_rows(Connection& conn, std::int32_t project_id);

// The milestone as its writer stores it (number and evidence reference
// trimmed, dates canonical or none).
Result<std::int32_t> insert_milestone(Connection& conn, std::int32_t project_id, const Milestone& m);
Result<void> update_milestone(Connection& conn, std::int32_t id, const Milestone& m);
Result<void> soft_delete_milestone(Connection& conn, std::int32_t id);

// What a claim needs of a milestone (deleted or not; none is notFound "Not found.").
struct MilestoneClaim {
  std::optional<std::int32_t> item_id;
  std::optional<std::string> achieved_date;
  std::string evidence;  // evidence joined with its reference
};
Result<MilestoneClaim> milestone_claim(Connection& conn, std::int32_t id);

// The project's live application of the status with the highest number.
Result<std::optional<std::int32_t>> latest_period_of_status(Connection& conn, std::int32_t project_id,
                                                            std::string_view status);

// The item's quantity ×10,000 (deleted items too); none is notFound "Not found.".
Result<std::int64_t> item_contract_qty(Connection& conn, std::int32_t item_id);

}  // namespace kv::change
