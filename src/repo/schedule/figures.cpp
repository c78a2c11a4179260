/*
 * Reads the monthly money sums, payment terms and schedule rows that the earned value, cash flow
 * and health calculations take as input, and writes a month's performance back. Each function runs
 * one statement on the caller's connection and opens no transaction. Money is held in the database
 * as whole cents and other fractions as ten-thousandths, so values pass through Decimal on the way
 * in and out. The id that latest_schedule_id finds is the kind the schedule loaders take.
 */
#include "repo/schedule/figures.hpp"

#include "domain/calendar_date.hpp"
#include "domain/schedule/months.hpp"
#include "repo/sql.hpp"

namespace kv {

namespace {

// The first seven characters of a date are its month: 2024-03-15 groups under 2024-03, and text
// order is then month order.
constexpr std::string_view kActualCost =
    "SELECT substr(date, 1, 7) m, SUM(actual_c) FROM expenses WHERE project_id = ?1 AND deleted_at IS NULL "
    "AND status IN ('approved', 'paid') GROUP BY m ORDER BY m";
// A payment row is tied to a project through its period, so a payment drops out when either it or
// its period is soft-deleted.
constexpr std::string_view kPayments =
    "SELECT substr(pp.date, 1, 7) m, SUM(pp.amount_c) FROM period_payments pp JOIN periods p ON p.id = pp.period_id "
    "WHERE p.project_id = ?1 AND p.deleted_at IS NULL AND pp.deleted_at IS NULL GROUP BY m ORDER BY m";
constexpr std::string_view kTerms =
    "SELECT retention_pct_s, retention_limit_pct_s, advance_pct_s, recovery_pct_s, vat_pct_s, pay_days "
    "FROM project_settings WHERE project_id = ?1";
constexpr std::string_view kStoredMonths = "SELECT month FROM period_performance WHERE project_id = ?1";
// Needs a unique key on (project_id, month) for the conflict clause. The update also replaces
// stored_at and stored_by, so the row names its last writer.
constexpr std::string_view kStoreRow =
    "INSERT INTO period_performance (project_id, month, pv_c, ev_c, ac_c, paid_c, spi_s, cpi_s, stored_at, stored_by) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) ON CONFLICT (project_id, month) DO UPDATE SET "
    "pv_c = excluded.pv_c, ev_c = excluded.ev_c, ac_c = excluded.ac_c, paid_c = excluded.paid_c, "
    "spi_s = excluded.spi_s, cpi_s = excluded.cpi_s, stored_at = excluded.stored_at, stored_by = excluded.stored_by";
constexpr std::string_view kLatestSchedule =
    "SELECT id FROM schedules WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY version DESC LIMIT 1";
// The same columns in the same order as kListSchedules in schedules.cpp; a change to ScheduleRow
// concerns both.
constexpr std::string_view kScheduleRow =
    "SELECT id, source_file, name, data_date, start, finish, version, is_baseline, activities, cost_c, imported_at "
    "FROM schedules WHERE id = ?1 AND deleted_at IS NULL";
// load_health_activities reads these columns by position, so a new one belongs at the end or the
// indices there must move.
constexpr std::string_view kActivities =
    "SELECT ext_id, kind, status, float_h_s, planned_h_s, constraint_type, planned_finish, early_start, early_finish, "
    "actual_start, actual_finish, cost_c, day_hours_s FROM schedule_activities WHERE schedule_id = ?1";
constexpr std::string_view kRelationships =
    "SELECT pred_ext, succ_ext, kind, lag_h_s FROM schedule_relationships WHERE schedule_id = ?1";

// The statement must take the project as its one parameter and give the month in column 0 and
// cents in column 1. The order of the result is the order of the statement.
Result<MonthValues> sums_by_month(Connection& conn, std::string_view sql, std::int32_t project_id) {
  MonthValues out;
  Statement stmt = KV_TRY(bound(conn, sql, project_id));
  while (KV_TRY(next_row(stmt))) {
    std::string month = stmt.column_text(0);
    // Filtered here because SQL groups whatever text it finds: a date of 5/3/2024 would group
    // under "5/3/202". 125050 cents become 1250.50.
    if (is_month_key(month)) out.emplace_back(std::move(month), Decimal::from_c(stmt.column_int64(1)));
  }
  return out;
}

// A null column gives no date, and neither does text that cannot be read as one, so the checks see
// both as missing.
std::optional<std::chrono::sys_days> date_of(const Statement& stmt, int column) {
  auto text = stmt.column_opt_text(column);
  return text ? read_calendar_date(*text) : std::nullopt;
}

}  // namespace

Result<MonthValues> actual_cost_by_month(Connection& conn, std::int32_t project_id) {
  return sums_by_month(conn, kActualCost, project_id);
}

Result<MonthValues> payments_by_month(Connection& conn, std::int32_t project_id) {
  return sums_by_month(conn, kPayments, project_id);
}

Result<CashFlowTerms> load_cash_flow_terms(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(single(conn, kTerms, project_id));
  CashFlowTerms terms;
  // Percentages are stored in ten-thousandths: 50000 is 5 percent.
  terms.retention_pct = Decimal::from_s(stmt.column_int64(0));
  terms.retention_limit_pct = Decimal::from_s(stmt.column_int64(1));
  terms.advance_pct = Decimal::from_s(stmt.column_int64(2));
  terms.recovery_pct = Decimal::from_s(stmt.column_int64(3));
  terms.vat_pct = Decimal::from_s(stmt.column_int64(4));
  // The settings hold the payment delay in days while the terms count months, hence the
  // conversion.
  terms.lag_months = lag_months(stmt.column_int64(5));
  return terms;
}

Result<std::unordered_set<std::string>> stored_performance_months(Connection& conn, std::int32_t project_id) {
  std::unordered_set<std::string> out;
  Statement stmt = KV_TRY(bound(conn, kStoredMonths, project_id));
  while (KV_TRY(next_row(stmt))) out.insert(stmt.column_text(0));
  return out;
}

Result<void> store_performance_row(Connection& conn, std::int32_t project_id, const EvMonth& row,
                                   std::int32_t user_id, const std::string& stored_at) {
  // All six figures are converted before the write, so one that does not fit leaves the stored row
  // as it was. A pv of 1250.50 is stored as 125050, an spi of 0.95 as 9500.
  const std::int64_t pv = KV_TRY(store_c(row.pv));
  const std::int64_t ev = KV_TRY(store_c(row.ev));
  const std::int64_t ac = KV_TRY(store_c(row.ac));
  const std::int64_t paid = KV_TRY(store_c(row.paid));
  const std::int64_t spi = KV_TRY(store_s(row.spi));
  const std::int64_t cpi = KV_TRY(store_s(row.cpi));
  // stored_at is ?9 and the user ?10, the reverse of this function's own parameter order.
  return execute(conn, kStoreRow, project_id, row.month, pv, ev, ac, paid, spi, cpi, stored_at, user_id);
}

Result<std::optional<std::int32_t>> latest_schedule_id(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn, kLatestSchedule, project_id));
  // A project without a live schedule is a success holding no id, not an error.
  if (!KV_TRY(next_row(stmt))) return std::optional<std::int32_t>();
  return std::optional<std::int32_t>(stmt.column_int32(0));
}

Result<ScheduleRow> load_schedule_row(Connection& conn, std::int32_t schedule_id) {
  Statement stmt = KV_TRY(bound(conn, kScheduleRow, schedule_id));
  if (!KV_TRY(next_row(stmt))) return fail(CommandError::not_found(kScheduleNotFound));
  return read_row<ScheduleRow>(stmt);
}

// The schedule itself is not looked up: an id without activities gives an empty list, not a
// failure.
Result<std::vector<HealthActivity>> load_health_activities(Connection& conn, std::int32_t schedule_id) {
  std::vector<HealthActivity> out;
  Statement stmt = KV_TRY(bound(conn, kActivities, schedule_id));
  while (KV_TRY(next_row(stmt))) {
    HealthActivity a;
    a.ext_id = stmt.column_text(0);
    a.kind = stmt.column_text(1);
    a.status = stmt.column_text(2);
    // A null float stays unset, so that an activity without a known float is not taken for one
    // with zero float.
    if (auto f = stmt.column_opt_int64(3)) a.float_hours = Decimal::from_s(*f);
    a.planned_hours = Decimal::from_s(stmt.column_int64(4));
    a.constraint_type = stmt.column_text(5);
    a.planned_finish = date_of(stmt, 6);
    a.early_start = date_of(stmt, 7);
    a.early_finish = date_of(stmt, 8);
    a.actual_start = date_of(stmt, 9);
    a.actual_finish = date_of(stmt, 10);
    // The health check gets only whether there is a cost; a negative amount counts as one too.
    a.has_cost = stmt.column_int64(11) != 0;
    a.day_hours = Decimal::from_s(stmt.column_int64(12));
    out.push_back(std::move(a));
  }
  return out;
}

Result<std::vector<HealthRelationship>> load_health_relationships(Connection& conn, std::int32_t schedule_id) {
  std::vector<HealthRelationship> out;
  Statement stmt = KV_TRY(bound(conn, kRelationships, schedule_id));
  while (KV_TRY(next_row(stmt))) {
    // Filled by position, so the column order of kRelationships must follow the fields of
    // HealthRelationship.
    out.push_back({stmt.column_text(0), stmt.column_text(1), stmt.column_text(2), Decimal::from_s(stmt.column_int64(3))});
  }
  return out;
}

}  // namespace kv
