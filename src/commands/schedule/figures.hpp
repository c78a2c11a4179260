#pragma once
// The schedule figures as every consumer reads them (the windows and the
// reports): each takes a connection and the signed-in session and answers the
// view's wire form; its callers' entries declare the windows its sources read.
#include <cstdint>
#include <optional>

#include "auth/session.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "repo/boq/figure_cache.hpp"
#include "repo/db.hpp"

namespace kv {

// CashFlowView; `cash_flow` read, then the curves (`boq`) and the actuals
// (`payment_applications`). `cache` may be null.
Result<Json> cash_flow_view(Connection& conn, const Session& session, std::int32_t project_id,
                            boq::BoqFigureCache* cache);

// EvView; `curves` read, then as the cash flow.
Result<Json> earned_value_view(Connection& conn, const Session& session, std::int32_t project_id,
                               boq::BoqFigureCache* cache);

// HealthView of the schedule given (of this project, else "Schedule not
// found.") or, without one, of the project's latest schedule.
Result<Json> health_check_view(Connection& conn, const Session& session, std::int32_t project_id,
                               std::optional<std::int32_t> schedule_id, boq::BoqFigureCache* cache);

}  // namespace kv
