#pragma once
// The valuation services other command families build on: reading a project's
// applications and writing them. Each takes the call of the command that runs
// it (its session and connection) and goes through the one write path. None
// checks access: the calling command's entry declares the windows its work
// needs (payment_applications, projects, payment_log), which the dispatcher
// checks first. A writer must not be called inside an open
// transaction on the call's connection.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/session.hpp"
#include "base/command.hpp"
#include "base/result.hpp"
#include "commands/project_write.hpp"
#include "repo/valuation/payments.hpp"
#include "repo/valuation/period_detail.hpp"
#include "repo/valuation/period_edits.hpp"
#include "repo/valuation/periods_view.hpp"
#include "repo/valuation/valuation_cache.hpp"
#include "repo/valuation/valuation_data.hpp"

namespace kv {

// A project's valuation snapshot held by one call: the one kept at the
// project's current version, else read afresh (no access check). When the
// holder lets go, the snapshot is kept again at its version, unless a change
// began to bring it past that version and did not commit.
class HeldValuation {
 public:
  HeldValuation(std::shared_ptr<ValuationCache> cache, std::int32_t project_id, KeptValuation kept)
      : cache_(std::move(cache)), project_id_(project_id), kept_(std::move(kept)) {}
  HeldValuation(HeldValuation&& other) noexcept
      : cache_(std::move(other.cache_)), project_id_(other.project_id_), kept_(std::move(other.kept_)),
        changing_(other.changing_) {
    other.cache_ = nullptr;
  }
  HeldValuation& operator=(HeldValuation&&) = delete;
  ~HeldValuation() {
    if (cache_ && !changing_) cache_->keep(project_id_, std::move(kept_));
  }

  std::int32_t project_id() const { return project_id_; }
  std::int32_t version() const { return kept_.version; }
  ValuationData& data() { return kept_.data; }
  // The data is about to follow a change not yet committed.
  void mark_changing() { changing_ = true; }
  // The data has been brought back to a version: the one it was read at, or
  // the one its change committed.
  const std::string& stamp() const { return kept_.stamp; }
  void set_stamp(std::string stamp) { kept_.stamp = std::move(stamp); }
  void settled_at(std::int32_t version) {
    kept_.version = version;
    changing_ = false;
  }

 private:
  std::shared_ptr<ValuationCache> cache_;
  std::int32_t project_id_ = 0;
  KeptValuation kept_;
  bool changing_ = false;
};

// The open workspace's kept snapshots; null without one.
std::shared_ptr<ValuationCache> valuation_cache(Call& call);
Result<HeldValuation> hold_valuation(Connection& conn, std::shared_ptr<ValuationCache> cache, std::int32_t project_id);
Result<HeldValuation> hold_valuation(Call& call, std::int32_t project_id);

// A change of the held project's applications through the one write path:
// `change(conn)` writes it and, marking the held data as changing, brings the
// data up to date inside the transaction (refresh_periods, or patches). Once
// committed the data is kept at the new version, if the change began from the
// version it was read at.
template <class Change>
Result<ProjectChangeOutcome> write_valuation_change(Call& call, HeldValuation& held, std::int32_t expected_version,
                                                    Change&& change) {
  bool follows = false;
  auto outcome = write_project_change(call, held.project_id(), expected_version,
                                      [&](Connection& conn, std::int32_t version) -> Result<ProjectChange> {
                                        follows = version == held.version() + 1;
                                        return std::forward<Change>(change)(conn);
                                      });
  if (outcome && follows) held.settled_at(outcome->version);
  else if (outcome) held.mark_changing();  // the version moved under the held data
  return outcome;
}

// Marks the held data as changing and reads its applications again
// (refresh_periods), then its stamp.
Result<void> refresh_held(Connection& conn, HeldValuation& held, const std::vector<std::int32_t>& reread = {});
// Marks the held data as changing and reads its stamp again, for a change
// that patched the data itself.
Result<void> restamp_held(Connection& conn, HeldValuation& held);

// The project's valuation snapshot (its callers read `projects`, the terms' window).
Result<ValuationData> load_valuation(Call& call, std::int32_t project_id);

// The periods view (`payment_applications` and `projects` read).
Result<PeriodsView> load_periods_view(Call& call, std::int32_t project_id);

// One application in full; "Payment application not found." for an unknown
// or deleted one. With a sink,
// the items go to it (build_period_detail).
Result<PeriodDetail> load_period_detail(Call& call, std::int32_t period_id, PeriodItemSink* sink = nullptr);

// The certificate lines of one application of `project_id` on one basis, as
// its detail gives them.
Result<LineAmounts> application_lines(Call& call, std::int32_t project_id, std::int32_t period_id, Which basis);

// The same three reads for a caller that holds a connection and a session of
// its own (a background job).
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

// "submit", "certify" or "reopen" at the date `on` (none or blank: today). The
// caller has checked `payment_applications` write on the application's project.
Result<void> apply_period_transition(Call& call, std::int32_t period_id, std::int32_t expected_version,
                                     const std::string& action, const std::optional<std::string>& on);

// The live payments of the project (its callers read `payment_applications`).
Result<std::vector<Payment>> list_payment_rows(Call& call, std::int32_t project_id);

// Records a payment against a certified or paid application (its callers
// write `payment_log` and read `projects`) and updates its paid state, in one transaction of its own.
Result<void> record_period_payment(Call& call, std::int32_t period_id, std::int32_t expected_version,
                                   const std::string& date, const std::string& amount, const std::string& reference);

// Deletes a live payment and updates its application's paid state, in one
// transaction of its own. The caller has checked `payment_log` write on the
// payment's project.
Result<void> delete_period_payment(Call& call, std::int32_t payment_id, std::int32_t expected_version);

// A past certificate as the next application, with its stored values; returns its id.
Result<std::int32_t> insert_history_period(Call& call, std::int32_t project_id, std::int32_t expected_version,
                                           const std::string& cutoff, const std::string& status,
                                           const std::optional<std::string>& certified_at, const std::string& ipc_ref,
                                           const Hist& hist);


}  // namespace kv
