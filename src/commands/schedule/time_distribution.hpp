#pragma once
// The time-distribution services the schedule figures build on: the curves of
// a project with its BOQ, the grid view, and the actuals by month. None checks
// access: its callers' entries declare the windows it reads.
#include <cstdint>
#include <utility>
#include <vector>

#include "auth/session.hpp"
#include "base/command.hpp"
#include "repo/boq/figure_cache.hpp"
#include "repo/db.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "domain/boq/records.hpp"
#include "domain/schedule/earned_value.hpp"
#include "domain/schedule/time_distribution.hpp"

namespace kv {

struct ProjectCurves {
  std::vector<DistCurve> curves;  // every live bill in bill order, then the item curves by item id
  Decimal revised;                // the revised BOQ total
};

// The BOQ view and the stored rows. An item with a curve of
// its own is taken out of its bill's amount; rows of deleted bills, deleted or
// summary items are ignored.
Result<ProjectCurves> load_time_distribution(Call& call, std::int32_t project_id);

// The curves from a BOQ view already loaded.
Result<ProjectCurves> curves_of_view(Call& call, const boq::BoqView& view);

// As load_time_distribution (or from `loaded`), as the grid shows it.
Result<DistView> distribution_view(Call& call, std::int32_t project_id, const boq::BoqView* loaded = nullptr);

// Writes the curve of every mapped live bill whose activities carry cost, from
// the cost loading by month of the schedule in use: one guarded change with its audit
// row. Answers the number of bills given a curve; no schedule or no mapping is
// invalid with the screen's text.
Result<std::int64_t> curves_from_schedule_rows(Call& call, std::int32_t project_id, std::int32_t version);

// The DistView as the grid reads it.

// Certified gross to date per cut-off month (the later application of a month
// counting; cut-offs that are not dates left out), approved and paid expenses
// and payments to date, through the periods view.
Result<MonthlyActuals> actuals_and_receipts_by_month(Call& call, std::int32_t project_id);

// The monthly earned-value series and BAC (the revised BOQ total).
Result<std::pair<std::vector<EvMonth>, Decimal>> ev_series_by_month(Call& call, std::int32_t project_id);

class ProjectReads;
// The same series from the reads one build shares.
Result<std::pair<std::vector<EvMonth>, Decimal>> ev_series_by_month(ProjectReads& reads);

// The same services for a caller holding its own connection and session (a
// report job); `cache` may be null.
Result<ProjectCurves> curves_of_view(Connection& conn, const boq::BoqView& view);
Result<ProjectCurves> load_time_distribution(Connection& conn, const Session& session, std::int32_t project_id,
                                             boq::BoqFigureCache* cache);
Result<DistView> distribution_view(Connection& conn, const Session& session, std::int32_t project_id,
                                   boq::BoqFigureCache* cache, const boq::BoqView* loaded = nullptr);
Result<MonthlyActuals> actuals_and_receipts_by_month(Connection& conn, const Session& session,
                                                     std::int32_t project_id);
Result<std::pair<std::vector<EvMonth>, Decimal>> ev_series_by_month(Connection& conn, const Session& session,
                                                                    std::int32_t project_id,
                                                                    boq::BoqFigureCache* cache);

}  // namespace kv
