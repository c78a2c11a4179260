/*
 * Stores milestones and reads them back with figures from the BOQ and the payment periods. A load
 * picks the project's latest period, reads the milestones joined to their items for a contract
 * value, then adds the claimed and certified quantities of that period. These figures are worked
 * out on each load and are not among the columns written. The smaller queries give callers the
 * facts about a milestone's claim, a period of a given status and an item's quantity.
 */
#include "repo/change/milestones.hpp"

#include "base/clock.hpp"
#include "base/decimal.hpp"
#include "base/ulid.hpp"
#include "repo/sql.hpp"

namespace kv::change {

namespace {

// Latest means the highest period number, whatever the status.
constexpr std::string_view kLatestPeriod =
    "SELECT id FROM periods WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY no DESC LIMIT 1";
// The LEFT JOIN keeps milestones without an item. SQLite sorts nulls first, so undated milestones
// come before dated ones.
constexpr std::string_view kSelectMilestones =
    "SELECT m.id, m.no, m.description, m.item_id, m.planned_date, m.achieved_date, m.evidence, m.evidence_ref, "
    "i.qty_s, i.rate_s FROM milestones m LEFT JOIN boq_items i ON i.id = m.item_id "
    "WHERE m.project_id = ?1 AND m.deleted_at IS NULL ORDER BY m.planned_date, m.no";
constexpr std::string_view kPeriodQuantities =
    "SELECT sub_qty_s, appr_qty_s FROM period_quantities WHERE period_id = ?1 AND boq_item_id = ?2";
constexpr std::string_view kInsertMilestone =
    "INSERT INTO milestones (uuid, project_id, no, description, item_id, planned_date, achieved_date, evidence, "
    "evidence_ref, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10)";
constexpr std::string_view kUpdateMilestone =
    "UPDATE milestones SET no = ?2, description = ?3, item_id = ?4, planned_date = ?5, achieved_date = ?6, "
    "evidence = ?7, evidence_ref = ?8, updated_at = ?9 WHERE id = ?1";
constexpr std::string_view kDeleteMilestone = "UPDATE milestones SET deleted_at = ?2 WHERE id = ?1";
// The two evidence texts are joined so that one emptiness test covers both: the result is empty
// just when both are. In SQL a null on either side would make the whole result null.
constexpr std::string_view kMilestoneClaim =
    "SELECT item_id, achieved_date, evidence || evidence_ref FROM milestones WHERE id = ?1";
constexpr std::string_view kPeriodOfStatus =
    "SELECT id FROM periods WHERE project_id = ?1 AND deleted_at IS NULL AND status = ?2 ORDER BY no DESC LIMIT 1";
constexpr std::string_view kItemQty = "SELECT qty_s FROM boq_items WHERE id = ?1";

}  // namespace

// The period is found once and used for all rows, so the quantities of one load belong to the same
// period.
Result<std::vector<Milestone>> load_milestone_rows(Connection& conn, std::int32_t project_id) {
  std::optional<std::int32_t> period;
  {
    Statement stmt = KV_TRY(bound(conn, kLatestPeriod, project_id));
    if (KV_TRY(next_row(stmt))) period = stmt.column_int32(0);
  }
  std::vector<Milestone> rows;
  {
    Statement stmt = KV_TRY(bound(conn, kSelectMilestones, project_id));
    while (KV_TRY(next_row(stmt))) {
      Milestone m;
      m.id = stmt.column_int32(0);
      m.no = stmt.column_text(1);
      m.description = stmt.column_text(2);
      m.item_id = stmt.column_opt_int32(3);
      m.planned_date = stmt.column_opt_text(4);
      m.achieved_date = stmt.column_opt_text(5);
      m.evidence = stmt.column_text(6);
      m.evidence_ref = stmt.column_text(7);
      // Both factors are null when no item was joined, and value then stays at its default.
      // Otherwise a qty_s of 25,000 and a rate_s of 40,000 are 2.5 × 4, shown as 10.00.
      if (!stmt.is_null(8) && !stmt.is_null(9)) {
        m.value = decimal_text_2dp(Decimal::from_s(stmt.column_int64(8)) * Decimal::from_s(stmt.column_int64(9)));
      }
      rows.push_back(std::move(m));
    }
  }
  // Without a period there is nothing to look up, so the rows go back with claimed and certified
  // at their defaults.
  if (!period) return rows;
  for (Milestone& m : rows) {
    if (!m.item_id) continue;
    Statement q = KV_TRY(bound(conn, kPeriodQuantities, *period, *m.item_id));
    // An item with no row in this period keeps the defaults, which is distinct from a row that
    // holds 0.
    if (!KV_TRY(next_row(q))) continue;
    // The submitted quantity is what is claimed, the approved one what is certified; the indexes
    // follow kPeriodQuantities.
    m.claimed = scaled_text_from_s(q.column_int64(0));
    m.certified = scaled_text_from_s(q.column_int64(1));
  }
  return rows;
}

// Ignores m.id and the loaded figures in m; the new id comes from the connection's last insert.
Result<std::int32_t> insert_milestone(Connection& conn, std::int32_t project_id, const Milestone& m) {
  KV_CHECK(execute(conn, kInsertMilestone, new_ulid(), project_id, m.no, m.description, m.item_id, m.planned_date,
                   m.achieved_date, m.evidence, m.evidence_ref, now_rfc3339()));
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

// The row is chosen by the id argument, not by m.id. All editable fields are replaced, so m has to
// be complete.
Result<void> update_milestone(Connection& conn, std::int32_t id, const Milestone& m) {
  return execute(conn, kUpdateMilestone, id, m.no, m.description, m.item_id, m.planned_date, m.achieved_date,
                 m.evidence, m.evidence_ref, now_rfc3339());
}

Result<void> soft_delete_milestone(Connection& conn, std::int32_t id) {
  return execute(conn, kDeleteMilestone, id, now_rfc3339());
}

// The fields are filled by position in the order of kMilestoneClaim: item, achieved date, joined
// evidence. Deleted milestones are answered too, as the query does not filter them.
Result<MilestoneClaim> milestone_claim(Connection& conn, std::int32_t id) {
  Statement stmt = KV_TRY(single(conn, kMilestoneClaim, id));
  return MilestoneClaim{stmt.column_opt_int32(0), stmt.column_opt_text(1), stmt.column_text(2)};
}

// Having no period in that status is a normal answer, given as an empty value; if several match,
// the highest number wins.
Result<std::optional<std::int32_t>> latest_period_of_status(Connection& conn, std::int32_t project_id,
                                                            std::string_view status) {
  Statement stmt = KV_TRY(bound(conn, kPeriodOfStatus, project_id, status));
  if (!KV_TRY(next_row(stmt))) return std::optional<std::int32_t>();
  return std::optional<std::int32_t>(stmt.column_int32(0));
}

// Returns the stored scaled integer, so a quantity of 2.5 comes back as 25,000 and has to be
// compared with other scaled quantities. An unknown item is a failure, not 0.
Result<std::int64_t> item_contract_qty(Connection& conn, std::int32_t item_id) {
  Statement stmt = KV_TRY(single(conn, kItemQty, item_id));
  return stmt.column_int64(0);
}

}  // namespace kv::change
