#pragma once
// The stored steps of a certificate's life: starting the next one with the
// previous quantities, setting quantities and values, the state changes.
// Neither access nor version: the command bodies hold both around these.
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "repo/db.hpp"

namespace kv {

struct ScCertState {
  std::int32_t id = 0;
  std::int32_t no = 0;
  std::string cutoff;
  std::string status;
};

// The live certificate with the highest number, if any.
Result<std::optional<ScCertState>> latest_sc_cert(Connection& conn, std::int32_t subcontract_id);

// The stored number and status of a certificate (deleted ones too); "Not found." without a row.
Result<ScCertState> sc_cert_state(Connection& conn, std::int32_t cert_id);

// The highest live number of the subcontract, 0 when none.
Result<std::int32_t> latest_sc_cert_no(Connection& conn, std::int32_t subcontract_id);

Result<bool> sc_cert_has_payments(Connection& conn, std::int32_t cert_id);

// Inserts certificate `no` as a draft and, given the previous certificate,
// copies all its quantity rows (rows of deleted lines too). The new id.
Result<std::int32_t> insert_sc_cert(Connection& conn, std::int32_t subcontract_id, std::int32_t no,
                                    const std::string& cutoff, std::optional<std::int32_t> previous_id);

// The live certificate just below this one by number, if any.
Result<std::optional<std::int32_t>> previous_sc_cert(Connection& conn, std::int32_t cert_id);

// Whether the line is a live line of the subcontract.
Result<bool> sc_line_live_in(Connection& conn, std::int32_t line_id, std::int32_t subcontract_id);

Result<void> upsert_sc_cert_qty(Connection& conn, std::int32_t cert_id, std::int32_t line_id, std::int64_t qty_s);
Result<void> touch_sc_cert(Connection& conn, std::int32_t cert_id);
Result<void> update_sc_cert_values(Connection& conn, std::int32_t cert_id, std::int64_t mos_c, std::int64_t ded_c,
                                   const std::string& ded_note, const std::string& reference);

// The four state changes; `date` written YYYY-MM-DD.
Result<void> submit_sc_cert(Connection& conn, std::int32_t cert_id, const std::string& date);
Result<void> certify_sc_cert(Connection& conn, std::int32_t cert_id, const std::string& date);
Result<void> reopen_sc_cert(Connection& conn, std::int32_t cert_id);
Result<void> soft_delete_sc_cert(Connection& conn, std::int32_t cert_id);

// Payments. The subcontract of a live payment, else notFound "Payment not found.".
Result<std::int32_t> sc_payment_subcontract(Connection& conn, std::int32_t payment_id);
// Whether the id names a live payment of the subcontract.
Result<bool> sc_payment_live_in(Connection& conn, std::int32_t payment_id, std::int32_t subcontract_id);
// The amount of a retention payment in cents; none for another type or no row.
Result<std::optional<std::int64_t>> retention_payment_amount(Connection& conn, std::int32_t payment_id);

struct ScPaymentValues {
  std::string type;
  std::string date;  // YYYY-MM-DD
  std::int64_t amount_c = 0;
  std::optional<std::int32_t> cert_id;
  std::string ref;
};
// Inserts (no id) or rewrites a payment of the subcontract; its id.
Result<std::int32_t> store_sc_payment(Connection& conn, std::int32_t subcontract_id, std::optional<std::int32_t> id,
                                      const ScPaymentValues& values);
Result<void> soft_delete_sc_payment(Connection& conn, std::int32_t payment_id);

}  // namespace kv
