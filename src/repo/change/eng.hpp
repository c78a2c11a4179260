#pragma once
// The engineering-services fee as stored: the settings row, the stages and
// their deliverables, and the writes of the engineering window. No access
// checks here: callers make them. Writers run inside the caller's transaction.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "domain/change/eng_view.hpp"
#include "repo/db.hpp"

namespace kv::change {

inline constexpr std::string_view kStageNotFound = "Stage not found.";
inline constexpr std::string_view kDeliverableNotFound = "Deliverable not found.";

// The project's settings; a project without a row answers the defaults (fee
// 0, 50 %, 100 %, no bill) and nothing is written.
Result<EngSettings> read_eng_settings(Connection& conn, std::int32_t project_id);
// Creates the project's settings row with its defaults when it has none.
Result<void> ensure_eng_settings(Connection& conn, std::int32_t project_id);
Result<void> update_eng_settings(Connection& conn, std::int32_t project_id, std::int64_t fee_c,
                                 std::int64_t sub_s, std::int64_t appr_s);
Result<void> set_eng_fee(Connection& conn, std::int32_t project_id, std::int64_t fee_c);
Result<void> set_eng_bill(Connection& conn, std::int32_t project_id, std::int32_t bill_id);

// The project's live stages by sort, then id, each with its live deliverables
// (by sort, then id) and whether its item is claimed in a payment application.
Result<std::vector<EngStage>> load_eng_stages(Connection& conn, std::int32_t project_id);

// Live stages of the project.
Result<std::int64_t> count_live_stages(Connection& conn, std::int32_t project_id);
// (id, item) of the project's live stages.
Result<std::vector<std::pair<std::int32_t, std::optional<std::int32_t>>>> live_stage_items(Connection& conn,
                                                                                          std::int32_t project_id);
// The stage's item (deleted stages included); notFound "Not found." for no row.
Result<std::optional<std::int32_t>> stage_item(Connection& conn, std::int32_t stage_id);

// One more than the highest sort of the project's stages, deleted ones included; 0 for the first.
Result<std::int32_t> next_stage_sort(Connection& conn, std::int32_t project_id);
// The same over a stage's deliverables.
Result<std::int32_t> next_deliverable_sort(Connection& conn, std::int32_t stage_id);

// Inserts a stage with a new ULID and no item; answers its id.
Result<std::int32_t> insert_stage(Connection& conn, std::int32_t project_id, std::string_view name,
                                  std::int64_t share_s, std::int32_t sort, std::string_view now);
Result<void> update_stage(Connection& conn, std::int32_t stage_id, std::string_view name, std::int64_t share_s,
                          std::string_view now);
Result<void> set_stage_share(Connection& conn, std::int32_t stage_id, std::int64_t share_s);
Result<void> set_stage_item(Connection& conn, std::int32_t stage_id, std::int32_t item_id);
Result<void> soft_delete_stage(Connection& conn, std::int32_t stage_id, std::string_view now);

// A deliverable as saved (ids, sort and stamps aside).
struct DeliverableFields {
  std::string name;
  std::int64_t weight_s = 0;
  std::optional<std::string> planned, submitted, approved;
  std::optional<std::int64_t> override_pct_s;
  std::string transmittal_ref;
};
// Inserts with a new ULID; answers its id.
Result<std::int32_t> insert_deliverable(Connection& conn, std::int32_t stage_id, const DeliverableFields& fields,
                                        std::int32_t sort, std::string_view now);
// The stage of a live deliverable; notFound "Deliverable not found." otherwise.
Result<std::int32_t> deliverable_stage(Connection& conn, std::int32_t deliverable_id);
Result<void> update_deliverable(Connection& conn, std::int32_t deliverable_id, const DeliverableFields& fields,
                                std::string_view now);
Result<void> soft_delete_deliverable(Connection& conn, std::int32_t deliverable_id, std::string_view now);

// Whether the row of boq_items / bills is live.
Result<bool> item_is_live(Connection& conn, std::int32_t item_id);
Result<bool> bill_is_live(Connection& conn, std::int32_t bill_id);
// The bill's live items that some stage of the project (live or deleted) names as its item.
Result<std::vector<std::int32_t>> stage_items_in_bill(Connection& conn, std::int32_t bill_id);
// Rewrites a stage item: description, rate, quantity 1, unit "stage", basis "eng".
Result<void> update_stage_item(Connection& conn, std::int32_t item_id, std::string_view name, std::int64_t rate_s,
                               std::string_view now);
Result<void> soft_delete_item(Connection& conn, std::int32_t item_id, std::string_view now);
Result<void> set_bill_pay_eng(Connection& conn, std::int32_t bill_id);

// One row of the imported fee schedules' record.
Result<void> record_eng_reference(Connection& conn, std::int32_t project_id, std::string_view file,
                                  std::string_view now);

}  // namespace kv::change
