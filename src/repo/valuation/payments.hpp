#pragma once
// Payments received against applications, and the paid state they decide.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.hpp"
#include "base/result.hpp"
#include "domain/valuation/period_records.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

namespace kv {

inline constexpr std::string_view kPaymentNotFound = "Payment not found.";

// The live payments of the project's live applications, by date then recording order.
Result<std::vector<Payment>> read_payments(Connection& conn, std::int32_t project_id);

Result<void> insert_payment(Connection& conn, std::int32_t period_id, const std::string& date, std::int64_t cents,
                            const std::string& reference);

// The application and project of a live payment; notFound "Payment not found.".
struct PaymentOwner {
  std::int32_t period_id = 0;
  std::int32_t project_id = 0;
};
Result<PaymentOwner> payment_owner(Connection& conn, std::int32_t payment_id);
Result<void> soft_delete_payment(Connection& conn, std::int32_t payment_id);

// Rewrites paid_amount_c from the live payments and moves the status: a
// certified application whose payments reach a positive J becomes paid on the
// latest payment date; a paid one whose payments fall below J is certified again.
Result<void> write_paid_status(Connection& conn, std::int32_t period_id, const std::string& status, const Decimal& j);

}  // namespace kv
