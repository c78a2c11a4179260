/*
 * Keeps payments as rows that are marked deleted rather than removed, so the reads and totals
 * filter on deleted_at. Adding or deleting a payment leaves the application's own row untouched:
 * write_paid_status has to run afterwards, in the same transaction, to bring the stored total,
 * status and payment date into line with the remaining payments.
 */
#include "repo/valuation/payments.hpp"

#include "base/clock.hpp"
#include "base/ulid.hpp"
#include "repo/sql.hpp"

namespace kv {

namespace {

constexpr std::string_view kListPayments =
    "SELECT pp.id, pp.period_id, pp.date, pp.amount_c, pp.reference FROM period_payments pp "
    "JOIN periods p ON p.id = pp.period_id "
    "WHERE p.project_id = ?1 AND pp.deleted_at IS NULL AND p.deleted_at IS NULL ORDER BY pp.date, pp.id";
constexpr std::string_view kInsert =
    "INSERT INTO period_payments (uuid, period_id, date, amount_c, reference, created_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr std::string_view kOwner =
    "SELECT pp.period_id, p.project_id FROM period_payments pp JOIN periods p ON p.id = pp.period_id "
    "WHERE pp.id = ?1 AND pp.deleted_at IS NULL";
constexpr std::string_view kDelete = "UPDATE period_payments SET deleted_at = ?2 WHERE id = ?1";
// An aggregate gives one row even with no payments: the sum is then 0 and the latest date NULL.
constexpr std::string_view kTotals =
    "SELECT COALESCE(SUM(amount_c), 0), MAX(date) FROM period_payments WHERE period_id = ?1 AND deleted_at IS NULL";
constexpr std::string_view kPaid =
    "UPDATE periods SET status = 'paid', paid_at = ?2, paid_amount_c = ?3 WHERE id = ?1";
constexpr std::string_view kUnpaid =
    "UPDATE periods SET status = 'certified', paid_at = NULL, paid_amount_c = ?2 WHERE id = ?1";
constexpr std::string_view kTotalOnly = "UPDATE periods SET paid_amount_c = ?2 WHERE id = ?1";

}  // namespace

Result<std::vector<Payment>> read_payments(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn, kListPayments, project_id));
  return read_rows<Payment>(stmt);
}

Result<void> insert_payment(Connection& conn, std::int32_t period_id, const std::string& date, std::int64_t cents,
                            const std::string& reference) {
  return execute(conn, kInsert, new_ulid(), period_id, date, cents, reference, now_rfc3339());
}

Result<PaymentOwner> payment_owner(Connection& conn, std::int32_t payment_id) {
  Statement stmt = KV_TRY(bound(conn, kOwner, payment_id));
  if (!KV_TRY(next_row(stmt))) return fail(CommandError::not_found(kPaymentNotFound));
  return PaymentOwner{stmt.column_int32(0), stmt.column_int32(1)};
}

Result<void> soft_delete_payment(Connection& conn, std::int32_t payment_id) {
  return execute(conn, kDelete, payment_id, now_rfc3339());
}

Result<void> write_paid_status(Connection& conn, std::int32_t period_id, const std::string& status, const Decimal& j) {
  Statement totals = KV_TRY(single(conn, kTotals, period_id));
  const std::int64_t cents = totals.column_int64(0);
  const std::optional<std::string> latest = totals.column_opt_text(1);
  // Both columns are copied out above, because the reset ends the read before the same connection
  // updates periods.
  totals.reset();
  const Decimal paid = Decimal::from_c(cents);
  // With j at 1000.00, payments of 600.00 and 400.00 add up to 100000 cents and meet it exactly,
  // which is enough. Without the test for a positive j, an application worth nothing would count
  // as paid with no payments at all, since 0 >= 0.
  if (status == "certified" && paid >= j && j > Decimal()) return execute(conn, kPaid, period_id, latest, cents);
  // Clears the payment date but still stores the reduced total.
  if (status == "paid" && paid < j) return execute(conn, kUnpaid, period_id, cents);
  return execute(conn, kTotalOnly, period_id, cents);
}

}  // namespace kv
