#pragma once
// The reads behind earned value, cash flow and the health check: expenses and
// payments by month, the payment terms, the stored monthly performance, and a
// schedule's activities and relationships as the checks see them.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/result.hpp"
#include "domain/schedule/cash_flow.hpp"
#include "domain/schedule/earned_value.hpp"
#include "domain/schedule/health_check.hpp"
#include "repo/db.hpp"
#include "repo/schedule/schedules.hpp"

namespace kv {

// Approved and paid expenses of the project summed by month, ascending; dates
// that give no month key are left out.
Result<MonthValues> actual_cost_by_month(Connection& conn, std::int32_t project_id);

// Live payments of the project's live applications summed by month, likewise.
Result<MonthValues> payments_by_month(Connection& conn, std::int32_t project_id);

// The payment terms of the project's settings row (contract left 0); "Not found." without it.
Result<CashFlowTerms> load_cash_flow_terms(Connection& conn, std::int32_t project_id);

// The months the project has stored.
Result<std::unordered_set<std::string>> stored_performance_months(Connection& conn, std::int32_t project_id);

// Inserts the month's figures or overwrites those of the stored row of that
// month (which keeps its id). Money to cents, indices to ten-thousandths; the
// first figure that does not fit is "value … does not fit in a 64-bit scaled integer".
Result<void> store_performance_row(Connection& conn, std::int32_t project_id, const EvMonth& row,
                                   std::int32_t user_id, const std::string& stored_at);

// The project's live schedule with the highest version (the baseline flag plays no part).
Result<std::optional<std::int32_t>> latest_schedule_id(Connection& conn, std::int32_t project_id);

// One live schedule as listed; "Schedule not found." when it is gone.
Result<ScheduleRow> load_schedule_row(Connection& conn, std::int32_t schedule_id);

// The activities and the relationships of a schedule, in the order read.
Result<std::vector<HealthActivity>> load_health_activities(Connection& conn, std::int32_t schedule_id);
Result<std::vector<HealthRelationship>> load_health_relationships(Connection& conn, std::int32_t schedule_id);

}  // namespace kv
