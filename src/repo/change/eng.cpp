/*
 * Stores and reads the engineering fee through fixed SQL statements, with thin functions that bind
 * values and turn rows into domain structs. Settings are one row per project, stages hang on the
 * project, deliverables on a stage, and a stage may point to a BOQ item. Reading goes from stages
 * to their deliverables and then to the claim state of the linked item. Deletion sets deleted_at,
 * so each query decides for itself whether deleted rows count. Updates address a row by id without
 * checking that it is live, which leaves that check to the caller.
 */
#include "repo/change/eng.hpp"

#include "base/ulid.hpp"
#include "repo/change/variations.hpp"
#include "repo/sql.hpp"

namespace kv::change {

namespace {

// The column order is the contract with read_eng_settings, which reads by index 0 to 3.
constexpr std::string_view kSelectSettings =
    "SELECT fee_c, earn_on_submission_pct_s, earn_on_approval_pct_s, bill_id FROM eng_settings WHERE project_id = ?1";
// Names just the project, so the other columns take the table's defaults. OR IGNORE lets it run on
// a project that already has its row without resetting the fee or percentages.
constexpr std::string_view kEnsureSettings = "INSERT OR IGNORE INTO eng_settings (project_id) VALUES (?1)";
// The bill is left out on purpose of scope: saving the fee and percentages keeps the link that
// kSetBill wrote.
constexpr std::string_view kUpdateSettings =
    "UPDATE eng_settings SET fee_c = ?2, earn_on_submission_pct_s = ?3, earn_on_approval_pct_s = ?4 "
    "WHERE project_id = ?1";
constexpr std::string_view kSetFee = "UPDATE eng_settings SET fee_c = ?2 WHERE project_id = ?1";
constexpr std::string_view kSetBill = "UPDATE eng_settings SET bill_id = ?2 WHERE project_id = ?1";
// The id breaks ties between equal sort values, so the order is the same on each read.
constexpr std::string_view kSelectStages =
    "SELECT id, name, share_pct_s, boq_item_id FROM eng_stages WHERE project_id = ?1 AND deleted_at IS NULL "
    "ORDER BY sort, id";
constexpr std::string_view kSelectDeliverables =
    "SELECT id, name, weight_s, planned, submitted, approved, earned_override_pct_s, transmittal_ref "
    "FROM eng_deliverables WHERE stage_id = ?1 AND deleted_at IS NULL ORDER BY sort, id";
constexpr std::string_view kCountStages =
    "SELECT COUNT(*) FROM eng_stages WHERE project_id = ?1 AND deleted_at IS NULL";
constexpr std::string_view kSelectStageItems =
    "SELECT id, boq_item_id FROM eng_stages WHERE project_id = ?1 AND deleted_at IS NULL";
constexpr std::string_view kSelectStageItem = "SELECT boq_item_id FROM eng_stages WHERE id = ?1";
// MAX is NULL for a project without stages, and -1 + 1 then gives 0. With sorts 0, 1 and 2, where
// 2 is deleted, the next is 3, so a deleted stage's place is not handed out again.
constexpr std::string_view kNextStageSort =
    "SELECT COALESCE(MAX(sort), -1) + 1 FROM eng_stages WHERE project_id = ?1";
constexpr std::string_view kNextDeliverableSort =
    "SELECT COALESCE(MAX(sort), -1) + 1 FROM eng_deliverables WHERE stage_id = ?1";
// ?6 fills both stamps, so a new stage starts with equal creation and update times.
constexpr std::string_view kInsertStage =
    "INSERT INTO eng_stages (uuid, project_id, name, share_pct_s, sort, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)";
constexpr std::string_view kUpdateStage =
    "UPDATE eng_stages SET name = ?2, share_pct_s = ?3, updated_at = ?4 WHERE id = ?1";
// Changes the share alone and leaves updated_at as it was, unlike kUpdateStage.
constexpr std::string_view kSetStageShare = "UPDATE eng_stages SET share_pct_s = ?2 WHERE id = ?1";
constexpr std::string_view kSetStageItem = "UPDATE eng_stages SET boq_item_id = ?2 WHERE id = ?1";
constexpr std::string_view kDeleteStage = "UPDATE eng_stages SET deleted_at = ?2 WHERE id = ?1";
constexpr std::string_view kInsertDeliverable =
    "INSERT INTO eng_deliverables (uuid, stage_id, name, weight_s, planned, submitted, approved, "
    "earned_override_pct_s, transmittal_ref, sort, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11)";
constexpr std::string_view kSelectDeliverableStage =
    "SELECT stage_id FROM eng_deliverables WHERE id = ?1 AND deleted_at IS NULL";
constexpr std::string_view kUpdateDeliverable =
    "UPDATE eng_deliverables SET name = ?2, weight_s = ?3, planned = ?4, submitted = ?5, approved = ?6, "
    "earned_override_pct_s = ?7, transmittal_ref = ?8, updated_at = ?9 WHERE id = ?1";
constexpr std::string_view kDeleteDeliverable = "UPDATE eng_deliverables SET deleted_at = ?2 WHERE id = ?1";
// EXISTS answers one row holding 0 or 1 even for an unknown id, so scalar gets a value and the
// caller sees false, not an error.
constexpr std::string_view kItemLive = "SELECT EXISTS(SELECT 1 FROM boq_items WHERE id = ?1 AND deleted_at IS NULL)";
constexpr std::string_view kBillLive = "SELECT EXISTS(SELECT 1 FROM bills WHERE id = ?1 AND deleted_at IS NULL)";
// EXISTS instead of a join keeps an item from appearing twice when two stages name it.
constexpr std::string_view kStageItemsInBill =
    "SELECT i.id FROM boq_items i WHERE i.bill_id = ?1 AND i.deleted_at IS NULL "
    "AND EXISTS(SELECT 1 FROM eng_stages s WHERE s.boq_item_id = i.id) ORDER BY i.id";
// Quantities are stored ×10,000, so 10000 is a quantity of 1 and the item's amount equals its
// rate: a rate_s of 2,500,000 is a rate, and an amount, of 250.
constexpr std::string_view kUpdateStageItem =
    "UPDATE boq_items SET description = ?2, rate_s = ?3, qty_s = 10000, unit = 'stage', basis = 'eng', "
    "updated_at = ?4 WHERE id = ?1";
// Marks this one row. Stages that name the item keep their boq_item_id, so callers who need to
// know must ask item_is_live.
constexpr std::string_view kDeleteItem = "UPDATE boq_items SET deleted_at = ?2 WHERE id = ?1";
constexpr std::string_view kSetBillPay = "UPDATE bills SET pay = 'eng' WHERE id = ?1";
constexpr std::string_view kInsertReference =
    "INSERT INTO eng_references (project_id, file, imported_at) VALUES (?1, ?2, ?3)";

// For queries that always answer one row, such as COUNT, COALESCE over MAX, or EXISTS; single
// fails when there is none.
Result<std::int64_t> scalar(Connection& conn, std::string_view sql, std::int64_t id) {
  Statement stmt = KV_TRY(single(conn, sql, id));
  return stmt.column_int64(0);
}

}  // namespace

// Without a row the default-constructed EngSettings is returned as it is. The fee goes through
// from_c and the percentages through from_s because the columns use different scales; swapping the
// two would change the values.
Result<EngSettings> read_eng_settings(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn, kSelectSettings, project_id));
  EngSettings settings;
  if (KV_TRY(next_row(stmt))) {
    settings.fee = Decimal::from_c(stmt.column_int64(0));
    settings.sub_pct = Decimal::from_s(stmt.column_int64(1));
    settings.appr_pct = Decimal::from_s(stmt.column_int64(2));
    if (!stmt.is_null(3)) settings.bill_id = stmt.column_int32(3);
  }
  return settings;
}

Result<void> ensure_eng_settings(Connection& conn, std::int32_t project_id) {
  return execute(conn, kEnsureSettings, project_id);
}

// An UPDATE does not create the row: for a project without settings it matches nothing, so
// ensure_eng_settings has to run first. The same holds for set_eng_fee and set_eng_bill.
Result<void> update_eng_settings(Connection& conn, std::int32_t project_id, std::int64_t fee_c, std::int64_t sub_s,
                                 std::int64_t appr_s) {
  return execute(conn, kUpdateSettings, project_id, fee_c, sub_s, appr_s);
}

Result<void> set_eng_fee(Connection& conn, std::int32_t project_id, std::int64_t fee_c) {
  return execute(conn, kSetFee, project_id, fee_c);
}

Result<void> set_eng_bill(Connection& conn, std::int32_t project_id, std::int32_t bill_id) {
  return execute(conn, kSetBill, project_id, bill_id);
}

// Works in two passes: all stages first, then the deliverables and claim state of each. Three
// stages take one stage query and three deliverable queries, plus one claim check for each stage
// with an item.
Result<std::vector<EngStage>> load_eng_stages(Connection& conn, std::int32_t project_id) {
  std::vector<EngStage> stages;
  {
    // The block closes the stage query before the per-stage queries begin.
    Statement stmt = KV_TRY(bound(conn, kSelectStages, project_id));
    while (KV_TRY(next_row(stmt))) {
      EngStage s;
      s.id = stmt.column_int32(0);
      s.name = stmt.column_text(1);
      s.share_s = stmt.column_int64(2);
      // A null link has to be tested for, since SQLite reads a null integer as 0 and that would
      // look like an item id.
      if (!stmt.is_null(3)) s.boq_item_id = stmt.column_int32(3);
      stages.push_back(std::move(s));
    }
  }
  for (EngStage& s : stages) {
    Statement stmt = KV_TRY(bound(conn, kSelectDeliverables, s.id));
    while (KV_TRY(next_row(stmt))) {
      EngDeliverable d;
      d.id = stmt.column_int32(0);
      d.stage_id = s.id;
      d.name = stmt.column_text(1);
      d.weight_s = stmt.column_int64(2);
      d.planned = stmt.column_opt_text(3);
      d.submitted = stmt.column_opt_text(4);
      d.approved = stmt.column_opt_text(5);
      // Null and 0 stay apart: an empty value means no override, while 0 is an override of zero
      // percent.
      d.override_pct_s = stmt.column_opt_int64(6);
      d.transmittal_ref = stmt.column_text(7);
      s.deliverables.push_back(std::move(d));
    }
    // A stage without an item is not looked up and keeps the default of claimed.
    if (s.boq_item_id) s.claimed = KV_TRY(item_has_period_quantities(conn, *s.boq_item_id));
  }
  return stages;
}

Result<std::int64_t> count_live_stages(Connection& conn, std::int32_t project_id) {
  return scalar(conn, kCountStages, project_id);
}

// The full list is read before returning, so a caller can write to the stages while walking it
// without a read still open.
Result<std::vector<std::pair<std::int32_t, std::optional<std::int32_t>>>> live_stage_items(Connection& conn,
                                                                                          std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn, kSelectStageItems, project_id));
  std::vector<std::pair<std::int32_t, std::optional<std::int32_t>>> rows;
  while (KV_TRY(next_row(stmt))) {
    std::optional<std::int32_t> item;
    if (!stmt.is_null(1)) item = stmt.column_int32(1);
    rows.emplace_back(stmt.column_int32(0), item);
  }
  return rows;
}

// Two kinds of absence: an unknown stage is a failure from single, while a known stage without an
// item is a success with an empty value.
Result<std::optional<std::int32_t>> stage_item(Connection& conn, std::int32_t stage_id) {
  Statement stmt = KV_TRY(single(conn, kSelectStageItem, stage_id));
  if (stmt.is_null(0)) return std::optional<std::int32_t>();
  return std::optional<std::int32_t>(stmt.column_int32(0));
}

// Reading the next number and inserting with it are separate steps. They belong in one
// transaction, or two writers could be given the same sort.
Result<std::int32_t> next_stage_sort(Connection& conn, std::int32_t project_id) {
  return static_cast<std::int32_t>(KV_TRY(scalar(conn, kNextStageSort, project_id)));
}

Result<std::int32_t> next_deliverable_sort(Connection& conn, std::int32_t stage_id) {
  return static_cast<std::int32_t>(KV_TRY(scalar(conn, kNextDeliverableSort, stage_id)));
}

// The row id belongs to the connection's latest insert, so it has to be read before anything else
// is inserted on it.
Result<std::int32_t> insert_stage(Connection& conn, std::int32_t project_id, std::string_view name,
                                  std::int64_t share_s, std::int32_t sort, std::string_view now) {
  KV_CHECK(execute(conn, kInsertStage, new_ulid(), project_id, name, share_s, sort, now));
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

Result<void> update_stage(Connection& conn, std::int32_t stage_id, std::string_view name, std::int64_t share_s,
                          std::string_view now) {
  return execute(conn, kUpdateStage, stage_id, name, share_s, now);
}

Result<void> set_stage_share(Connection& conn, std::int32_t stage_id, std::int64_t share_s) {
  return execute(conn, kSetStageShare, stage_id, share_s);
}

// Takes a plain id, so it can set or replace the link but not clear it.
Result<void> set_stage_item(Connection& conn, std::int32_t stage_id, std::int32_t item_id) {
  return execute(conn, kSetStageItem, stage_id, item_id);
}

// The stage's deliverables are not marked. They drop out of load_eng_stages because it starts from
// live stages, but deliverable_stage still finds them.
Result<void> soft_delete_stage(Connection& conn, std::int32_t stage_id, std::string_view now) {
  return execute(conn, kDeleteStage, stage_id, now);
}

// The arguments follow ?1 to ?11 of kInsertDeliverable by position; a field added to one has to be
// added at the same place in the other.
Result<std::int32_t> insert_deliverable(Connection& conn, std::int32_t stage_id, const DeliverableFields& f,
                                        std::int32_t sort, std::string_view now) {
  KV_CHECK(execute(conn, kInsertDeliverable, new_ulid(), stage_id, f.name, f.weight_s, f.planned, f.submitted,
                   f.approved, f.override_pct_s, f.transmittal_ref, sort, now));
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

// Uses bound and next_row instead of single so that a missing row gets the deliverable's own
// message.
Result<std::int32_t> deliverable_stage(Connection& conn, std::int32_t deliverable_id) {
  Statement stmt = KV_TRY(bound(conn, kSelectDeliverableStage, deliverable_id));
  if (!KV_TRY(next_row(stmt))) return fail(CommandError::not_found(std::string(kDeliverableNotFound)));
  return stmt.column_int32(0);
}

// Writes every field of f, so a caller changing one value must fill in the others with what is
// stored. The stage and the sort are not touched.
Result<void> update_deliverable(Connection& conn, std::int32_t deliverable_id, const DeliverableFields& f,
                                std::string_view now) {
  return execute(conn, kUpdateDeliverable, deliverable_id, f.name, f.weight_s, f.planned, f.submitted, f.approved,
                 f.override_pct_s, f.transmittal_ref, now);
}

Result<void> soft_delete_deliverable(Connection& conn, std::int32_t deliverable_id, std::string_view now) {
  return execute(conn, kDeleteDeliverable, deliverable_id, now);
}

Result<bool> item_is_live(Connection& conn, std::int32_t item_id) {
  return KV_TRY(scalar(conn, kItemLive, item_id)) != 0;
}

Result<bool> bill_is_live(Connection& conn, std::int32_t bill_id) {
  return KV_TRY(scalar(conn, kBillLive, bill_id)) != 0;
}

// Collects the ids before returning, so the caller can rewrite or delete these items with the
// query already finished.
Result<std::vector<std::int32_t>> stage_items_in_bill(Connection& conn, std::int32_t bill_id) {
  Statement stmt = KV_TRY(bound(conn, kStageItemsInBill, bill_id));
  std::vector<std::int32_t> ids;
  while (KV_TRY(next_row(stmt))) ids.push_back(stmt.column_int32(0));
  return ids;
}

// Unit, basis and quantity are fixed in the SQL, so any other values on the item are overwritten
// along with its description and rate.
Result<void> update_stage_item(Connection& conn, std::int32_t item_id, std::string_view name, std::int64_t rate_s,
                               std::string_view now) {
  return execute(conn, kUpdateStageItem, item_id, name, rate_s, now);
}

Result<void> soft_delete_item(Connection& conn, std::int32_t item_id, std::string_view now) {
  return execute(conn, kDeleteItem, item_id, now);
}

Result<void> set_bill_pay_eng(Connection& conn, std::int32_t bill_id) { return execute(conn, kSetBillPay, bill_id); }

// A plain insert with no lookup first: it does not search for an earlier record of the same file.
Result<void> record_eng_reference(Connection& conn, std::int32_t project_id, std::string_view file,
                                  std::string_view now) {
  return execute(conn, kInsertReference, project_id, file, now);
}

}  // namespace kv::change
