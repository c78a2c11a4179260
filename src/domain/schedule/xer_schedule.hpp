#pragma once
// A read XER file turned into the rows of one stored schedule: the header
// figures, WBS, activities, relationships, activity codes and the cost of each
// activity spread over calendar months. Pure: texts point into the XerTables,
// which must outlive the result.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/decimal.hpp"
#include "base/result.hpp"
#include "domain/schedule/xer_tables.hpp"

namespace kv {

// A cell read as a date: trimmed, its first ten bytes YYYY-MM-DD naming a real
// day; written back zero-padded. None otherwise (05/03/2024, 2024-3-05).
std::optional<std::string> xer_date(std::string_view cell);

// A cell read as a number: trimmed, plain or scientific; 0 when empty or unreadable.
Decimal xer_number(std::string_view cell);

// A cell read as a whole number, untrimmed: optional sign and digits only
// within 64 bits; 0 otherwise ("3.0" and " 3" give 0).
std::int64_t xer_whole_number(std::string_view cell);

// One month's share of a cost spread.
struct MonthShare {
  int month_index = 0;  // year × 12 + month − 1
  Decimal amount;
};

// The cost spread over the calendar days from `start` to `end` inclusive (an
// end before the start counts as the start), month by month: each month but
// the last gets cost × days ÷ total days (multiplied first, not rounded), the
// last the rest, so the shares add up to the cost exactly. Fails with an
// invalid error when a product leaves the decimal range.
Result<std::vector<MonthShare>> spread_cost_by_month(const Decimal& cost, std::chrono::sys_days start,
                                                     std::chrono::sys_days end);
// The same, its shares appended to `out`; on a failure some may have been.
Result<void> spread_cost_into(const Decimal& cost, std::chrono::sys_days start, std::chrono::sys_days end,
                              std::vector<MonthShare>& out);

// "2024-01" for a month index.
std::string month_text(int month_index);

inline constexpr int kMaxSpreadMonths = 600;

struct ScheduleHeader {
  std::string name;
  std::optional<std::string> data_date, start, finish;
  std::int64_t activities = 0;
  std::int64_t cost_c = 0;
  Decimal cost;  // rounded to 2 places
};

struct WbsRecord {
  std::string_view ext_id;
  std::optional<std::string_view> parent_ext;
  std::string_view code, name;
  std::int64_t seq = 0;
};

struct ActivityRecord {
  std::string_view ext_id, wbs_ext, code, name, kind, status, constraint_type;
  std::optional<std::string> planned_start, planned_finish, early_start, early_finish, actual_start, actual_finish;
  std::int64_t planned_h_s = 0, remaining_h_s = 0, pct_complete_s = 0, cost_c = 0, day_hours_s = 80000;
  std::optional<std::int64_t> float_h_s;
};

struct RelationshipRecord {
  std::string_view pred_ext, succ_ext, kind;
  std::int64_t lag_h_s = 0;
};

struct CodeRecord {
  std::string_view activity_ext, type_name, value, description;
};

struct CostMonthRecord {
  std::string_view activity_ext;
  std::string month;
  std::int64_t cost_c = 0;
};

struct ScheduleRecords {
  ScheduleHeader header;
  std::vector<WbsRecord> wbs;
  std::vector<ActivityRecord> activities;
  std::vector<RelationshipRecord> relationships;
  std::vector<CodeRecord> codes;
  std::vector<CostMonthRecord> cost_months;
};

// Everything the import stores, worked out before any write. Fails with
// scale_overflow_error for a value its column cannot hold and with invalid
// "The cost of activity {task_id} is spread over more than 600 months.".
Result<ScheduleRecords> build_schedule_records(const XerTables& tables);

}  // namespace kv
