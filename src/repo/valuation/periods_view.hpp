#pragma once
// The periods view: a project's applications with their payment cycle (due
// dates, amounts applied, certified, paid and outstanding, what is overdue)
// and the cut-off the next application would get. Computed afresh each call.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "domain/valuation/calendar.hpp"
#include "domain/valuation/period_records.hpp"
#include "repo/db.hpp"
#include "repo/valuation/valuation_data.hpp"

namespace kv {

// One summary per row of the data, in its order; each application's live
// payments are summed by one query. Stored dates that do not read leave what
// follows from them out (an unreadable cut-off counts the IPA due from today).
Result<std::vector<PeriodSummary>> period_summaries(const ValuationData& data, Connection& conn,
                                                    const CalendarDate& today);

// The summary of the row at `pos` alone, as period_summaries gives it.
Result<PeriodSummary> period_summary(const ValuationData& data, Connection& conn, const CalendarDate& today,
                                     std::size_t pos);

// The cut-off the next application gets (after the last row's, else from the
// contract start, else from today).
CalendarDate compute_next_cutoff(const ValuationData& data, const CalendarDate& today);

// The whole view from loaded data: currency ("Not found." without the project
// row), version ("Project not found."), summaries and next cut-off.
Result<PeriodsView> build_periods_view(const ValuationData& data, Connection& conn, std::int32_t project_id,
                                       const CalendarDate& today);

// Today (local_calendar_day) as a calendar date of the payment cycle, for
// valuation and subcontract certificates alike.
CalendarDate valuation_today();

}  // namespace kv
