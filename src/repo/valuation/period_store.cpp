/*
 * Holds the SQL that moves an application through draft, submitted and certified and back, and
 * that stores its quantities and typed values. The updates select by row id and do not look at the
 * current status, so a caller must first judge the move with read_period_state and the counts of
 * neighbouring applications. Quantities have a submitted and a certified side, written separately
 * and made equal on submission. Deletion sets a date, and queries about neighbours leave such rows
 * out.
 */
#include "repo/valuation/period_store.hpp"

#include "base/clock.hpp"
#include "base/ulid.hpp"
#include "repo/sql.hpp"

namespace kv {

namespace {

constexpr std::string_view kInsertPeriod =
    "INSERT INTO periods (uuid, project_id, no, cutoff, status, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, 'draft', ?5, ?5)";
// Reads the certified side twice: a row with 50 submitted and 45 certified starts the new
// application at 45 and 45. There is no conflict clause, so the target must not yet hold rows for
// these items.
constexpr std::string_view kCopyPeriodQuantities =
    "INSERT INTO period_quantities (period_id, boq_item_id, sub_qty_s, appr_qty_s, sub_value_c, appr_value_c) "
    "SELECT ?2, boq_item_id, appr_qty_s, appr_qty_s, appr_value_c, appr_value_c FROM period_quantities "
    "WHERE period_id = ?1";
// The upsert names one side alone, so an existing row keeps its other side. It depends on a unique
// key over application and item. The kept amount is replaced along with the quantity, even by
// NULL, so an old amount cannot outlive the quantity it belonged to.
constexpr std::string_view kStoreSub =
    "INSERT INTO period_quantities (period_id, boq_item_id, sub_qty_s, sub_value_c) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT (period_id, boq_item_id) DO UPDATE SET sub_qty_s = excluded.sub_qty_s, "
    "sub_value_c = excluded.sub_value_c";
constexpr std::string_view kStoreAppr =
    "INSERT INTO period_quantities (period_id, boq_item_id, appr_qty_s, appr_value_c) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT (period_id, boq_item_id) DO UPDATE SET appr_qty_s = excluded.appr_qty_s, "
    "appr_value_c = excluded.appr_value_c";
constexpr std::string_view kState = "SELECT status, hist, no FROM periods WHERE id = ?1";
constexpr std::string_view kLaterCertified =
    "SELECT COUNT(*) FROM periods WHERE project_id = ?1 AND no > ?2 AND status IN ('certified', 'paid') "
    "AND deleted_at IS NULL";
constexpr std::string_view kEarlierDrafts =
    "SELECT COUNT(*) FROM periods WHERE project_id = ?1 AND no < ?2 AND status = 'draft' AND deleted_at IS NULL";
// Deleted applications are ignored, so a number above this one may still belong to a deleted row.
constexpr std::string_view kMaxNo = "SELECT MAX(no) FROM periods WHERE project_id = ?1 AND deleted_at IS NULL";
constexpr std::string_view kSubmitQuantities = "UPDATE period_quantities SET appr_qty_s = sub_qty_s, appr_value_c = sub_value_c WHERE period_id = ?1";
constexpr std::string_view kSubmitPeriod =
    "UPDATE periods SET status = 'submitted', submitted_at = ?2, mos_appr_c = mos_c, updated_at = ?3 WHERE id = ?1";
constexpr std::string_view kCertifyPeriod =
    "UPDATE periods SET status = 'certified', certified_at = ?2, updated_at = ?3 WHERE id = ?1";
// The certified quantities stay in their rows; the next submission overwrites them.
constexpr std::string_view kReopenDraft =
    "UPDATE periods SET status = 'draft', submitted_at = NULL, mos_appr_c = NULL, updated_at = ?2 WHERE id = ?1";
// The recorded payments and the stored paid total are left alone. Figures kept at certification
// are not touched here either; drop_issued removes those.
constexpr std::string_view kReopenSubmitted =
    "UPDATE periods SET status = 'submitted', certified_at = NULL, paid_at = NULL, updated_at = ?2 WHERE id = ?1";
constexpr std::string_view kDeletePeriod = "UPDATE periods SET deleted_at = ?2 WHERE id = ?1";
constexpr std::string_view kSetCutoff = "UPDATE periods SET cutoff = ?2 WHERE id = ?1";
constexpr std::string_view kSetMos = "UPDATE periods SET mos_c = ?2 WHERE id = ?1";
constexpr std::string_view kSetMosAppr = "UPDATE periods SET mos_appr_c = ?2 WHERE id = ?1";
constexpr std::string_view kSetDed = "UPDATE periods SET ded_c = ?2 WHERE id = ?1";
constexpr std::string_view kSetIpcRef = "UPDATE periods SET ipc_ref = ?2 WHERE id = ?1";
constexpr std::string_view kSetNotes = "UPDATE periods SET notes = ?2 WHERE id = ?1";
constexpr std::string_view kTouchPeriod = "UPDATE periods SET updated_at = ?2 WHERE id = ?1";
constexpr std::string_view kLast =
    "SELECT no, cutoff, status FROM periods WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY no DESC LIMIT 1";
// One date fills both submitted_at and certified_at, and one timestamp both created_at and
// updated_at.
constexpr std::string_view kInsertHistory =
    "INSERT INTO periods (uuid, project_id, no, cutoff, status, hist_only, hist, submitted_at, certified_at, ipc_ref, "
    "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 1, ?6, ?7, ?7, ?8, ?9, ?9)";

// Shared by both counts, whose queries take the project and the number in the same order. COUNT
// gives a row even when nothing matches, so zero is a normal result.
Result<std::int64_t> count(Connection& conn, std::string_view sql, std::int32_t project_id, std::int32_t no) {
  Statement stmt = KV_TRY(single(conn, sql, project_id, no));
  return stmt.column_int64(0);
}

}  // namespace

std::string_view quantity_column(Which which) { return which == Which::Sub ? "sub_qty_s" : "appr_qty_s"; }

Result<std::int32_t> insert_period(Connection& conn, std::int32_t project_id, std::int32_t no,
                                   const std::string& cutoff) {
  KV_CHECK(execute(conn, kInsertPeriod, new_ulid(), project_id, no, cutoff, now_rfc3339()));
  // The row id belongs to the connection's latest insert, so it must be read before another insert
  // runs.
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

Result<void> copy_certified_quantities(Connection& conn, std::int32_t from, std::int32_t to) {
  return execute(conn, kCopyPeriodQuantities, from, to);
}

Result<void> store_quantity(Connection& conn, std::int32_t period_id, std::int32_t item_id, Which which,
                            std::int64_t value, std::optional<std::int64_t> amount_c) {
  // An empty amount_c is stored as NULL, which marks the item as valued at its quantity.
  return execute(conn, which == Which::Sub ? kStoreSub : kStoreAppr, period_id, item_id, value, amount_c);
}

Result<PeriodState> read_period_state(Connection& conn, std::int32_t period_id) {
  Statement stmt = KV_TRY(single(conn, kState, period_id));
  // The history text is tested for NULL and not read, so has_hist says nothing about whether its
  // content can be parsed.
  return PeriodState{stmt.column_text(0), !stmt.is_null(1), stmt.column_int32(2)};
}

Result<std::int64_t> count_later_certified(Connection& conn, std::int32_t project_id, std::int32_t no) {
  return count(conn, kLaterCertified, project_id, no);
}

Result<std::int64_t> count_earlier_drafts(Connection& conn, std::int32_t project_id, std::int32_t no) {
  return count(conn, kEarlierDrafts, project_id, no);
}

Result<std::optional<std::int32_t>> max_period_no(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(single(conn, kMaxNo, project_id));
  // MAX over no rows still returns one row, holding NULL; this test tells a project without
  // applications from one with a number.
  if (stmt.is_null(0)) return std::optional<std::int32_t>();
  return std::optional<std::int32_t>(stmt.column_int32(0));
}

// Overwrites whatever was certified before: an item with 80 submitted and 60 left from an earlier
// round becomes 80 and 80. The two updates belong together, so the caller's transaction must cover
// both; otherwise a failure of the second leaves the quantities copied on an application not yet
// submitted.
Result<void> submit_period(Connection& conn, std::int32_t period_id, const std::string& date) {
  KV_CHECK(execute(conn, kSubmitQuantities, period_id));
  return execute(conn, kSubmitPeriod, period_id, date, now_rfc3339());
}

Result<void> certify_period(Connection& conn, std::int32_t period_id, const std::string& date) {
  // Changes the status and dates alone. The figures the certificate is issued with are written
  // separately by store_issued.
  return execute(conn, kCertifyPeriod, period_id, date, now_rfc3339());
}

Result<void> reopen_to_draft(Connection& conn, std::int32_t period_id) {
  return execute(conn, kReopenDraft, period_id, now_rfc3339());
}

Result<void> reopen_to_submitted(Connection& conn, std::int32_t period_id) {
  return execute(conn, kReopenSubmitted, period_id, now_rfc3339());
}

Result<void> soft_delete_period(Connection& conn, std::int32_t period_id) {
  return execute(conn, kDeletePeriod, period_id, now_rfc3339());
}

// This setter and the five after it leave updated_at as it was, so a caller can change several
// values and then call touch_period once.
Result<void> set_period_cutoff(Connection& conn, std::int32_t period_id, const std::string& cutoff) {
  return execute(conn, kSetCutoff, period_id, cutoff);
}
Result<void> set_period_mos(Connection& conn, std::int32_t period_id, std::int64_t cents) {
  return execute(conn, kSetMos, period_id, cents);
}
Result<void> set_period_mos_appr(Connection& conn, std::int32_t period_id, std::int64_t cents) {
  return execute(conn, kSetMosAppr, period_id, cents);
}
// None writes NULL, which means the deduction carries forward; 0 is a value of its own.
Result<void> set_period_ded(Connection& conn, std::int32_t period_id, std::optional<std::int64_t> cents) {
  return execute(conn, kSetDed, period_id, cents);
}
Result<void> set_period_ipc_ref(Connection& conn, std::int32_t period_id, const std::string& ref) {
  return execute(conn, kSetIpcRef, period_id, ref);
}
Result<void> set_period_notes(Connection& conn, std::int32_t period_id, const std::string& notes) {
  return execute(conn, kSetNotes, period_id, notes);
}
Result<void> touch_period(Connection& conn, std::int32_t period_id) {
  return execute(conn, kTouchPeriod, period_id, now_rfc3339());
}

Result<std::optional<LastPeriod>> last_period(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn, kLast, project_id));
  // No row is an ordinary outcome here, for a project without live applications, and gives none
  // rather than an error.
  if (!KV_TRY(next_row(stmt))) return std::optional<LastPeriod>();
  return std::optional<LastPeriod>(LastPeriod{stmt.column_int32(0), stmt.column_text(1), stmt.column_text(2)});
}

// The row goes in with its final status and dates, without passing through submission or
// certification, and no quantity rows are written for it.
Result<std::int32_t> insert_history_row(Connection& conn, std::int32_t project_id, std::int32_t no,
                                        const std::string& cutoff, const std::string& status,
                                        const std::string& hist_text, const std::string& certified_at,
                                        const std::string& ipc_ref) {
  KV_CHECK(execute(conn, kInsertHistory, new_ulid(), project_id, no, cutoff, status, hist_text, certified_at, ipc_ref,
                   now_rfc3339()));
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

}  // namespace kv

namespace kv {

namespace {
// Neighbours are found by number, not by date, and numbers may have gaps: with live applications
// 1, 2 and 5, number 2 has 1 before it and 5 after it. The strict comparisons leave out the
// application itself, and also work for a number not stored yet.
constexpr std::string_view kPreviousCutoff =
    "SELECT cutoff FROM periods WHERE project_id = ?1 AND no < ?2 AND deleted_at IS NULL ORDER BY no DESC LIMIT 1";
constexpr std::string_view kNextCutoff =
    "SELECT cutoff FROM periods WHERE project_id = ?1 AND no > ?2 AND deleted_at IS NULL ORDER BY no LIMIT 1";

Result<std::optional<std::string>> one_cutoff(Connection& conn, std::string_view sql, std::int32_t project_id,
                                              std::int32_t no) {
  Statement stmt = KV_TRY(bound(conn, sql, project_id, no));
  // The first and last applications lack a neighbour on one side, so a missing row means no limit
  // there.
  if (!KV_TRY(next_row(stmt))) return std::optional<std::string>();
  return std::optional<std::string>(stmt.column_text(0));
}
}  // namespace

Result<NeighbourCutoffs> neighbour_cutoffs(Connection& conn, std::int32_t project_id, std::int32_t no) {
  NeighbourCutoffs out;
  out.previous = KV_TRY(one_cutoff(conn, kPreviousCutoff, project_id, no));
  out.next = KV_TRY(one_cutoff(conn, kNextCutoff, project_id, no));
  return out;
}

}  // namespace kv
