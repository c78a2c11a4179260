/*
 * Reads the records from which a draft application is brought up to date, without writing
 * anything. read_draft_target comes first in use, since it yields the project id and cut-off that
 * the other reads take as arguments. The source reads answer maps keyed by BOQ item id, so they
 * can be matched to the items of read_draft_items; an item without records simply has no entry.
 * The functions share no state.
 */
#include "repo/valuation/draft_sources.hpp"

#include "base/utf8_text.hpp"
#include "domain/valuation/basis.hpp"
#include "repo/valuation/valuation_data.hpp"
#include "repo/sql.hpp"

namespace kv {

namespace {

constexpr std::string_view kTarget =
    "SELECT project_id, cutoff, status FROM periods WHERE id = ?1 AND deleted_at IS NULL";
constexpr std::string_view kContractType = "SELECT type FROM contracts WHERE project_id = ?1";
constexpr std::string_view kDraftItems =
    "SELECT i.id, i.basis, b.pay, i.qty_s, i.rate_s, i.fee_pct_s FROM boq_items i JOIN bills b ON b.id = i.bill_id "
    "WHERE i.project_id = ?1 AND i.deleted_at IS NULL AND b.deleted_at IS NULL AND i.is_summary = 0 "
    "ORDER BY b.sort, b.id, i.sort, i.id";
// The position is taken from the staff row, not from the attendance row, so someone moved to
// another position takes their earlier attendance along. The cut-off is compared as passed in and
// has to be in the same form as the stored dates.
constexpr std::string_view kAttendance =
    "SELECT po.item_id, a.units_s, po.rate_s FROM attendance a JOIN staff st ON st.id = a.staff_id "
    "JOIN positions po ON po.id = st.position_id "
    "WHERE po.project_id = ?1 AND po.item_id IS NOT NULL AND po.deleted_at IS NULL AND st.deleted_at IS NULL "
    "AND a.date <= ?2";
// The order by id matters, because read_milestones lets a later row overwrite an earlier one of
// the same item. Evidence and reference are joined so that one blank test covers both.
constexpr std::string_view kMilestones =
    "SELECT item_id, planned_date, achieved_date, evidence || evidence_ref FROM milestones "
    "WHERE project_id = ?1 AND deleted_at IS NULL AND item_id IS NOT NULL ORDER BY id";
// Certificate quantities are cumulative, so just one certificate per subcontract may count; adding
// several would count the same work twice. With number 1 cut off in March and number 2 in April, a
// cut-off at the end of March picks number 1. A subcontract with no certificate by then drops out
// through the join.
constexpr std::string_view kSubcontracts =
    "SELECT l.boq_item_id, q.qty_cum_s FROM subcontracts sc "
    "JOIN subcontract_lines l ON l.subcontract_id = sc.id AND l.deleted_at IS NULL AND l.boq_item_id IS NOT NULL "
    "JOIN sc_certificates c ON c.id = (SELECT id FROM sc_certificates WHERE subcontract_id = sc.id "
    "AND deleted_at IS NULL AND cutoff <= ?2 ORDER BY no DESC LIMIT 1) "
    "JOIN sc_certificate_quantities q ON q.cert_id = c.id AND q.line_id = l.id "
    "WHERE sc.project_id = ?1 AND sc.deleted_at IS NULL";
// The latest is judged by application number, not by date or id. With 1 certified, 2 paid, 3 in
// another status and 4 as `period_id`, the quantities of 2 are read. When no earlier one qualifies
// the inner query gives NULL, which equals no period_id, so no rows come back.
constexpr std::string_view kCertifiedBefore =
    "SELECT q.boq_item_id, i.ref, q.appr_qty_s FROM period_quantities q JOIN boq_items i ON i.id = q.boq_item_id "
    "WHERE q.period_id = (SELECT prev.id FROM periods prev JOIN periods cur ON cur.id = ?1 "
    "WHERE prev.project_id = cur.project_id AND prev.deleted_at IS NULL AND prev.no < cur.no "
    "AND prev.status IN ('certified', 'paid') ORDER BY prev.no DESC LIMIT 1)";

}  // namespace

Result<DraftTarget> read_draft_target(Connection& conn, std::int32_t period_id) {
  Statement stmt = KV_TRY(bound(conn, kTarget, period_id));
  if (!KV_TRY(next_row(stmt))) return fail(CommandError::not_found(kPeriodNotFound));
  return DraftTarget{stmt.column_int32(0), stmt.column_text(1), stmt.column_text(2)};
}

Result<std::vector<DraftItem>> read_draft_items(Connection& conn, std::int32_t project_id) {
  std::string type;
  {
    // The block ends this statement before the items are read; the type is kept because
    // effective_basis needs it for each item.
    Statement stmt = KV_TRY(single(conn, kContractType, project_id));
    type = stmt.column_text(0);
  }
  Statement stmt = KV_TRY(bound(conn, kDraftItems, project_id));
  std::vector<DraftItem> out;
  while (KV_TRY(next_row(stmt))) {
    DraftItem item;
    item.id = stmt.column_int32(0);
    item.basis = effective_basis(stmt.column_opt_text(1), stmt.column_opt_text(2), type);
    item.qty = Decimal::from_s(stmt.column_int64(3));
    item.rate = Decimal::from_s(stmt.column_int64(4));
    if (!stmt.is_null(5)) item.fee_pct = Decimal::from_s(stmt.column_int64(5));
    out.push_back(std::move(item));
  }
  return out;
}

Result<AttendanceRows> read_attendance(Connection& conn, std::int32_t project_id, const std::string& cutoff) {
  Statement stmt = KV_TRY(bound(conn, kAttendance, project_id, cutoff));
  AttendanceRows out;
  while (KV_TRY(next_row(stmt))) {
    // Rows are kept apart, not summed, since positions with different rates can value one item: 10
    // units at 50 and 4 units at 80 stay two pairs.
    out[stmt.column_int32(0)].emplace_back(Decimal::from_s(stmt.column_int64(1)), Decimal::from_s(stmt.column_int64(2)));
  }
  return out;
}

Result<std::unordered_map<std::int32_t, MilestoneEntry>> read_milestones(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn, kMilestones, project_id));
  std::unordered_map<std::int32_t, MilestoneEntry> out;
  while (KV_TRY(next_row(stmt))) {
    out[stmt.column_int32(0)] = MilestoneEntry{stmt.column_opt_text(1), stmt.column_opt_text(2),
                                               !trim_unicode(stmt.column_text(3)).empty()};
  }
  return out;
}

Result<std::map<std::int32_t, Decimal>> read_subcontract_quantities(Connection& conn, std::int32_t project_id,
                                                                    const std::string& cutoff) {
  Statement stmt = KV_TRY(bound(conn, kSubcontracts, project_id, cutoff));
  // A new entry starts at zero, so quantities of 30 and 12 from two subcontracts on one item add
  // up to 42.
  std::map<std::int32_t, Decimal> out;
  while (KV_TRY(next_row(stmt))) out[stmt.column_int32(0)] += Decimal::from_s(stmt.column_int64(1));
  return out;
}

Result<std::unordered_map<std::int32_t, CertifiedQty>> read_certified_before(Connection& conn, std::int32_t period_id) {
  Statement stmt = KV_TRY(bound(conn, kCertifiedBefore, period_id));
  std::unordered_map<std::int32_t, CertifiedQty> out;
  while (KV_TRY(next_row(stmt)))
    out[stmt.column_int32(0)] = CertifiedQty{stmt.column_text(1), Decimal::from_s(stmt.column_int64(2))};
  return out;
}

}  // namespace kv
