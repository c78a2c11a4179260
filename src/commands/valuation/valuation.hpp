#pragma once
// The valuation services other command families build on: reading a project's
// applications and writing them. Each takes the call of the command that runs
// it (its session and connection), checks the access its work needs and goes
// through the one write path. A writer must not be called inside an open
// transaction on the call's connection.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auth/session.hpp"
#include "base/command.hpp"
#include "base/result.hpp"
#include "repo/valuation/payments.hpp"
#include "repo/valuation/period_detail.hpp"
#include "repo/valuation/period_edits.hpp"
#include "repo/valuation/periods_view.hpp"
#include "repo/valuation/valuation_data.hpp"

namespace kv {

// The project's valuation snapshot; needs read access to `projects` with
// membership (the terms' window) and checks it first.
Result<ValuationData> load_valuation(Call& call, std::int32_t project_id);

// The periods view; `payment_applications` read with membership, then the above.
Result<PeriodsView> load_periods_view(Call& call, std::int32_t project_id);

// One application in full. "Payment application not found." (unknown or
// deleted) comes before the `payment_applications` read check.
Result<PeriodDetail> load_period_detail(Call& call, std::int32_t period_id);

// The same three reads for a caller that holds a connection and a session of
// its own (a background job), with the same checks in the same order.
Result<ValuationData> load_valuation(Connection& conn, const Session& session, std::int32_t project_id);
Result<PeriodsView> load_periods_view(Connection& conn, const Session& session, std::int32_t project_id);
Result<PeriodDetail> load_period_detail(Connection& conn, const Session& session, std::int32_t period_id);
Result<std::vector<Payment>> list_payment_rows(Connection& conn, const Session& session, std::int32_t project_id);

// Opens the next application as a draft at `cutoff` (none or blank: the next
// cut-off of the calendar), numbered after the last one and starting from its
// certified quantities. Refused while the last application is a draft or when
// the cut-off is not after the last one's. Returns the new application's id.
Result<std::int32_t> start_period(Call& call, std::int32_t project_id, std::int32_t expected_version,
                                  const std::optional<std::string>& cutoff);

// The one writer of application quantities: all edits or none, one version
// bump and one "period_quantities" "edit" audit event (also for an empty list).
// Applied quantities change only in a draft, certified ones only once
// submitted; an imported past certificate has none. The caller reads the new
// version with project_version if it needs it.
Result<void> save_period_quantities(Call& call, std::int32_t period_id, std::int32_t expected_version,
                                    const std::vector<QtyEdit>& edits);

// "submit", "certify" or "reopen" at the date `on` (none or blank: today).
Result<void> apply_period_transition(Call& call, std::int32_t period_id, std::int32_t expected_version,
                                     const std::string& action, const std::optional<std::string>& on);

// The live payments of the project (`payment_applications` read).
Result<std::vector<Payment>> list_payment_rows(Call& call, std::int32_t project_id);

// Records a payment against a certified or paid application (`payment_log`
// write) and updates its paid state, in one transaction of its own.
Result<void> record_period_payment(Call& call, std::int32_t period_id, std::int32_t expected_version,
                                   const std::string& date, const std::string& amount, const std::string& reference);

// A past certificate as the next application, with its stored values; returns its id.
Result<std::int32_t> insert_history_period(Call& call, std::int32_t project_id, std::int32_t expected_version,
                                           const std::string& cutoff, const std::string& status,
                                           const std::optional<std::string>& certified_at, const std::string& ipc_ref,
                                           const Hist& hist);

// Inside the caller's transaction: rewrites the application's paid total and
// moves it between certified and paid against J on the certified basis.
Result<void> update_paid_status(Call& call, std::int32_t project_id, std::int32_t period_id);

}  // namespace kv
