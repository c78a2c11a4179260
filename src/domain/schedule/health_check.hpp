#pragma once
// The fourteen schedule health checks over a schedule's activities and
// relationships at its data date: logic, leads, lags, relationship types,
// hard constraints, high float, negative float, high duration, invalid dates,
// resources, missed tasks, critical path, CPLI and BEI.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/decimal.hpp"

namespace kv {

struct HealthActivity {
  std::string ext_id, kind, status, constraint_type;
  Decimal planned_hours, day_hours;
  std::optional<Decimal> float_hours;
  std::optional<std::chrono::sys_days> planned_finish, early_start, early_finish, actual_start, actual_finish;
  bool has_cost = false;
};

struct HealthRelationship {
  std::string pred_ext, succ_ext, kind;
  Decimal lag_hours;
};

struct CheckResult {
  std::string_view key, name, threshold;
  std::uint64_t count = 0, base = 0;
  Decimal value;
  bool pass = false;
};

// The checks in their fixed order; activities in the order they were read
// (the later of two equal early finishes is the finishing activity).
std::vector<CheckResult> schedule_health_tests(const std::vector<HealthActivity>& activities,
                                               const std::vector<HealthRelationship>& relationships,
                                               std::chrono::sys_days data_date);

}  // namespace kv
