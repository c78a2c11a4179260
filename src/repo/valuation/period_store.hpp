#pragma once
// The writes of payment applications and their quantities. Each runs inside
// the caller's transaction; failures come back through map_db_error.
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "domain/valuation/certificate.hpp"
#include "repo/db.hpp"

namespace kv {

// A new draft application (fresh ULID, created and updated now); its row id.
Result<std::int32_t> insert_period(Connection& conn, std::int32_t project_id, std::int32_t no, const std::string& cutoff);

// Every quantity row of `from` becomes a row of `to` with both columns set to
// `from`'s certified quantity, and both kept amounts to its certified amount.
Result<void> copy_certified_quantities(Connection& conn, std::int32_t from, std::int32_t to);

// Inserts the row with `value` in the column (the other 0), or sets that column
// alone, with the side's kept amount in cents: none for an item valued at its
// quantity.
Result<void> store_quantity(Connection& conn, std::int32_t period_id, std::int32_t item_id, Which which,
                            std::int64_t value, std::optional<std::int64_t> amount_c);

// "sub_qty_s" or "appr_qty_s".
std::string_view quantity_column(Which which);

struct PeriodState {
  std::string status;
  bool has_hist = false;
  std::int32_t no = 0;
};
// Status, whether hist is set, and number of an application (deleted or not).
Result<PeriodState> read_period_state(Connection& conn, std::int32_t period_id);

// Live applications of the project numbered above `no` that are certified or paid.
Result<std::int64_t> count_later_certified(Connection& conn, std::int32_t project_id, std::int32_t no);
// Live applications of the project numbered below `no` that are drafts.
Result<std::int64_t> count_earlier_drafts(Connection& conn, std::int32_t project_id, std::int32_t no);
// The highest live application number of the project; none without one.
Result<std::optional<std::int32_t>> max_period_no(Connection& conn, std::int32_t project_id);

// Submission: certified quantities, kept amounts and materials on site from the
// applied ones.
Result<void> submit_period(Connection& conn, std::int32_t period_id, const std::string& date);
Result<void> certify_period(Connection& conn, std::int32_t period_id, const std::string& date);
// submitted -> draft: submission date and certified materials on site cleared.
Result<void> reopen_to_draft(Connection& conn, std::int32_t period_id);
// certified or paid -> submitted: certification and payment dates cleared.
Result<void> reopen_to_submitted(Connection& conn, std::int32_t period_id);
Result<void> soft_delete_period(Connection& conn, std::int32_t period_id);

// The single-column writes of the period values, and updated_at = now.
Result<void> set_period_cutoff(Connection& conn, std::int32_t period_id, const std::string& cutoff);
Result<void> set_period_mos(Connection& conn, std::int32_t period_id, std::int64_t cents);
Result<void> set_period_mos_appr(Connection& conn, std::int32_t period_id, std::int64_t cents);
Result<void> set_period_ded(Connection& conn, std::int32_t period_id, std::optional<std::int64_t> cents);
Result<void> set_period_ipc_ref(Connection& conn, std::int32_t period_id, const std::string& ref);
Result<void> set_period_notes(Connection& conn, std::int32_t period_id, const std::string& notes);
Result<void> touch_period(Connection& conn, std::int32_t period_id);

// The live application with the highest number, for history periods.
struct LastPeriod {
  std::int32_t no = 0;
  std::string cutoff;
  std::string status;
};
Result<std::optional<LastPeriod>> last_period(Connection& conn, std::int32_t project_id);

// A history application (hist_only 1, submitted_at = certified_at); its row id.
Result<std::int32_t> insert_history_row(Connection& conn, std::int32_t project_id, std::int32_t no,
                                        const std::string& cutoff, const std::string& status,
                                        const std::string& hist_text, const std::string& certified_at,
                                        const std::string& ipc_ref);

}  // namespace kv

namespace kv {

// The stored cut-offs of the live applications just before and just after
// number `no` of the project; none where there is no such application.
struct NeighbourCutoffs {
  std::optional<std::string> previous;
  std::optional<std::string> next;
};
Result<NeighbourCutoffs> neighbour_cutoffs(Connection& conn, std::int32_t project_id, std::int32_t no);

}  // namespace kv
