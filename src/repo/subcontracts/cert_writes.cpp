/*
 * Holds the single SQL steps from which a certificate's life and a subcontract's payments are
 * built. The status changes go by id and do not look at the present status, so a caller has to
 * read the state and decide beforehand. Deleting sets deleted_at; sc_cert_state and
 * retention_payment_amount still find such rows by id. insert_sc_cert and certify_sc_cert write
 * twice without a transaction of their own, so the caller's has to cover both writes.
 */
#include "repo/subcontracts/cert_writes.hpp"

#include "base/clock.hpp"
#include "base/ulid.hpp"
#include "repo/sql.hpp"
#include "repo/subcontracts/certificates.hpp"

namespace kv {

constexpr std::string_view kLatestCert =
    "SELECT id, no, cutoff, status FROM sc_certificates WHERE subcontract_id = ?1 AND deleted_at IS NULL "
    "ORDER BY no DESC LIMIT 1";

Result<std::optional<ScCertState>> latest_sc_cert(Connection& conn, std::int32_t subcontract_id) {
  Statement stmt = KV_TRY(bound(conn, kLatestCert, subcontract_id));
  // Having no certificate yet is a normal answer here, so it gives an empty optional and no error.
  if (!KV_TRY(next_row(stmt))) return std::optional<ScCertState>{};
  return std::optional<ScCertState>{
      ScCertState{stmt.column_int32(0), stmt.column_int32(1), stmt.column_text(2), stmt.column_text(3)}};
}

constexpr std::string_view kCertState = "SELECT status, no, cutoff FROM sc_certificates WHERE id = ?1";

Result<ScCertState> sc_cert_state(Connection& conn, std::int32_t cert_id) {
  Statement stmt = KV_TRY(single(conn, kCertState, cert_id));
  // The SELECT puts status first, so the columns are picked out of order to match the struct.
  return ScCertState{cert_id, stmt.column_int32(1), stmt.column_text(2), stmt.column_text(0)};
}

constexpr std::string_view kLatestNo =
    "SELECT MAX(no) FROM sc_certificates WHERE subcontract_id = ?1 AND deleted_at IS NULL";

Result<std::int32_t> latest_sc_cert_no(Connection& conn, std::int32_t subcontract_id) {
  // MAX without matching rows still returns one row, holding NULL. So single never answers "Not
  // found." here, and the NULL reads as 0.
  return KV_TRY(single(conn, kLatestNo, subcontract_id)).column_int32(0);
}

constexpr std::string_view kHasPayments =
    "SELECT EXISTS(SELECT 1 FROM sc_payments WHERE cert_id = ?1 AND deleted_at IS NULL)";

Result<bool> sc_cert_has_payments(Connection& conn, std::int32_t cert_id) {
  // SELECT EXISTS returns exactly one row with 0 or 1, which is why single fits and an absent
  // payment is not an error.
  return KV_TRY(single(conn, kHasPayments, cert_id)).column_int32(0) != 0;
}

// No status is given, so the column's default makes the new certificate a draft.
constexpr std::string_view kInsertCert =
    "INSERT INTO sc_certificates (uuid, subcontract_id, no, cutoff, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?5)";
// Quantities are cumulative, so a copied row means no progress yet: a line at 40 on the previous
// certificate starts at 40 on the new one.
constexpr std::string_view kCopyQuantities =
    "INSERT INTO sc_certificate_quantities (cert_id, line_id, qty_cum_s) "
    "SELECT ?1, line_id, qty_cum_s FROM sc_certificate_quantities WHERE cert_id = ?2";

Result<std::int32_t> insert_sc_cert(Connection& conn, std::int32_t subcontract_id, std::int32_t no,
                                    const std::string& cutoff, std::optional<std::int32_t> previous_id) {
  KV_CHECK(execute(conn, kInsertCert, new_ulid(), subcontract_id, no, cutoff, now_rfc3339()));
  // The id has to be taken before the copy below, whose inserted rows would replace the
  // connection's last rowid.
  auto id = static_cast<std::int32_t>(conn.last_insert_rowid());
  if (previous_id) KV_CHECK(execute(conn, kCopyQuantities, id, *previous_id));
  return id;
}

// c is the given certificate and p a candidate before it in the same subcontract. Deleted numbers
// are stepped over: with 1, 2 and 3 where 2 is deleted, the answer for 3 is 1.
constexpr std::string_view kPreviousCert =
    "SELECT p.id FROM sc_certificates p JOIN sc_certificates c ON c.id = ?1 WHERE p.subcontract_id = c.subcontract_id "
    "AND p.no < c.no AND p.deleted_at IS NULL ORDER BY p.no DESC LIMIT 1";

Result<std::optional<std::int32_t>> previous_sc_cert(Connection& conn, std::int32_t cert_id) {
  Statement stmt = KV_TRY(bound(conn, kPreviousCert, cert_id));
  if (!KV_TRY(next_row(stmt))) return std::optional<std::int32_t>{};
  return std::optional<std::int32_t>{stmt.column_int32(0)};
}

constexpr std::string_view kLineLiveIn =
    "SELECT EXISTS(SELECT 1 FROM subcontract_lines WHERE id = ?1 AND subcontract_id = ?2 AND deleted_at IS NULL)";

// Both ids have to match, so a live line of another subcontract answers false.
Result<bool> sc_line_live_in(Connection& conn, std::int32_t line_id, std::int32_t subcontract_id) {
  return KV_TRY(single(conn, kLineLiveIn, line_id, subcontract_id)).column_int32(0) != 0;
}

// The value replaces the cumulative quantity and is not added to it. The clause relies on a unique
// (cert_id, line_id) pair.
constexpr std::string_view kUpsertQty =
    "INSERT INTO sc_certificate_quantities (cert_id, line_id, qty_cum_s) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (cert_id, line_id) DO UPDATE SET qty_cum_s = excluded.qty_cum_s";

Result<void> upsert_sc_cert_qty(Connection& conn, std::int32_t cert_id, std::int32_t line_id, std::int64_t qty_s) {
  return execute(conn, kUpsertQty, cert_id, line_id, qty_s);
}

constexpr std::string_view kTouch = "UPDATE sc_certificates SET updated_at = ?2 WHERE id = ?1";

// Quantities live in their own table, and upsert_sc_cert_qty leaves the certificate row alone;
// this call is what records the change in its updated_at.
Result<void> touch_sc_cert(Connection& conn, std::int32_t cert_id) {
  return execute(conn, kTouch, cert_id, now_rfc3339());
}

constexpr std::string_view kUpdateValues =
    "UPDATE sc_certificates SET mos_c = ?2, ded_c = ?3, ded_note = ?4, ref = ?5, updated_at = ?6 WHERE id = ?1";

Result<void> update_sc_cert_values(Connection& conn, std::int32_t cert_id, std::int64_t mos_c, std::int64_t ded_c,
                                   const std::string& ded_note, const std::string& reference) {
  return execute(conn, kUpdateValues, cert_id, mos_c, ded_c, ded_note, reference, now_rfc3339());
}

constexpr std::string_view kSubmit =
    "UPDATE sc_certificates SET status = 'submitted', submitted_date = ?2, updated_at = ?3 WHERE id = ?1";
constexpr std::string_view kCertify =
    "UPDATE sc_certificates SET status = 'certified', certified_date = ?2, updated_at = ?3 WHERE id = ?1";
// Clearing `issued` along with the certified date drops the kept figures, rates and terms, so the
// certificate follows its live lines again. submitted_date stays, as the certificate returns to
// that state.
constexpr std::string_view kReopen =
    "UPDATE sc_certificates SET status = 'submitted', certified_date = NULL, issued = NULL, updated_at = ?2 "
    "WHERE id = ?1";
constexpr std::string_view kDeleteCert = "UPDATE sc_certificates SET deleted_at = ?2 WHERE id = ?1";

Result<void> submit_sc_cert(Connection& conn, std::int32_t cert_id, const std::string& date) {
  return execute(conn, kSubmit, cert_id, date, now_rfc3339());
}
Result<void> certify_sc_cert(Connection& conn, std::int32_t cert_id, const std::string& date) {
  // The record is stored while the certificate is not yet certified, because load_sc_cert_basis
  // reads `issued` only for certified or paid ones. Old text in that column therefore can't feed
  // into the new figures. A failure here also leaves the status unchanged.
  KV_CHECK(store_sc_issued(conn, cert_id));
  return execute(conn, kCertify, cert_id, date, now_rfc3339());
}
Result<void> reopen_sc_cert(Connection& conn, std::int32_t cert_id) {
  return execute(conn, kReopen, cert_id, now_rfc3339());
}
Result<void> soft_delete_sc_cert(Connection& conn, std::int32_t cert_id) {
  return execute(conn, kDeleteCert, cert_id, now_rfc3339());
}

}  // namespace kv

namespace kv {

constexpr std::string_view kPaymentSubcontract =
    "SELECT subcontract_id FROM sc_payments WHERE id = ?1 AND deleted_at IS NULL";

Result<std::int32_t> sc_payment_subcontract(Connection& conn, std::int32_t payment_id) {
  Statement stmt = KV_TRY(bound(conn, kPaymentSubcontract, payment_id));
  // A deleted payment gets the same answer as one that never existed.
  if (!KV_TRY(next_row(stmt))) return fail(CommandError::not_found("Payment not found."));
  return stmt.column_int32(0);
}

constexpr std::string_view kPaymentLiveIn =
    "SELECT EXISTS(SELECT 1 FROM sc_payments WHERE id = ?1 AND subcontract_id = ?2 AND deleted_at IS NULL)";

Result<bool> sc_payment_live_in(Connection& conn, std::int32_t payment_id, std::int32_t subcontract_id) {
  return KV_TRY(single(conn, kPaymentLiveIn, payment_id, subcontract_id)).column_int32(0) != 0;
}

// The type is part of the condition, so a payment of another type gives no row and thus none, just
// like an unknown id.
constexpr std::string_view kRetentionAmount = "SELECT amount_c FROM sc_payments WHERE id = ?1 AND type = 'retention'";

Result<std::optional<std::int64_t>> retention_payment_amount(Connection& conn, std::int32_t payment_id) {
  Statement stmt = KV_TRY(bound(conn, kRetentionAmount, payment_id));
  if (!KV_TRY(next_row(stmt))) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{stmt.column_int64(0)};
}

constexpr std::string_view kInsertPayment =
    "INSERT INTO sc_payments (uuid, subcontract_id, type, date, amount_c, cert_id, ref, created_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
// ?7 confines the rewrite to a payment of the given subcontract. uuid and created_at keep their
// first values.
constexpr std::string_view kUpdatePayment =
    "UPDATE sc_payments SET type = ?2, date = ?3, amount_c = ?4, cert_id = ?5, ref = ?6 "
    "WHERE id = ?1 AND subcontract_id = ?7";

Result<std::int32_t> store_sc_payment(Connection& conn, std::int32_t subcontract_id, std::optional<std::int32_t> id,
                                      const ScPaymentValues& v) {
  if (id) {
    // subcontract_id is bound last here, as ?7, but second in the insert below.
    KV_CHECK(execute(conn, kUpdatePayment, *id, v.type, v.date, v.amount_c, v.cert_id, v.ref, subcontract_id));
    return *id;
  }
  KV_CHECK(execute(conn, kInsertPayment, new_ulid(), subcontract_id, v.type, v.date, v.amount_c, v.cert_id, v.ref,
                   now_rfc3339()));
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

constexpr std::string_view kDeletePayment = "UPDATE sc_payments SET deleted_at = ?2 WHERE id = ?1";

Result<void> soft_delete_sc_payment(Connection& conn, std::int32_t payment_id) {
  return execute(conn, kDeletePayment, payment_id, now_rfc3339());
}

}  // namespace kv
