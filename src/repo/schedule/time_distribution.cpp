/*
 * Reads and replaces the monthly percentage curves of bills and items, and loads a schedule's cost
 * by activity and month. A curve is a set of rows sharing one bill id or one item id, so reading
 * groups rows and writing deletes the group before inserting it anew. write_distribution does not
 * check its target, so resolve_dist_target has to come first.
 */
#include "repo/schedule/time_distribution.hpp"

#include "repo/boq/bills.hpp"
#include "repo/sql.hpp"

namespace kv {

namespace {

constexpr std::string_view kItemNotFound = "BOQ item not found.";

// The order by month is what makes the months of a loaded curve ascending and its first row the
// earliest.
constexpr std::string_view kStoredRows =
    "SELECT bill_id, item_id, month, pct_s, source FROM time_distribution WHERE project_id = ?1 ORDER BY month";
constexpr std::string_view kBillProject = "SELECT project_id FROM bills WHERE id = ?1 AND deleted_at IS NULL";
constexpr std::string_view kItemProject =
    "SELECT project_id FROM boq_items WHERE id = ?1 AND deleted_at IS NULL AND is_summary = 0";
// One of the two ids is bound as null, and `= NULL` is never true in SQL; `IS` matches it, where
// `=` would leave the old curve in place.
constexpr std::string_view kDeleteCurve =
    "DELETE FROM time_distribution WHERE project_id = ?1 AND bill_id IS ?2 AND item_id IS ?3";
constexpr std::string_view kInsertMonth =
    "INSERT INTO time_distribution (project_id, bill_id, item_id, month, pct_s, source) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr std::string_view kDistributionCostMonths =
    "SELECT activity_ext, month, cost_c FROM schedule_cost_months WHERE schedule_id = ?1";

// A missing row and a row of another project both give false, so the caller's message does not
// tell them apart.
Result<bool> of_project(Connection& conn, std::string_view sql, std::int32_t id, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn, sql, id));
  if (!KV_TRY(next_row(stmt))) return false;
  return stmt.column_int64(0) == project_id;
}

}  // namespace

Result<StoredCurves> load_stored_curves(Connection& conn, std::int32_t project_id) {
  StoredCurves out;
  Statement stmt = KV_TRY(bound(conn, kStoredRows, project_id));
  while (KV_TRY(next_row(stmt))) {
    StoredCurve* curve = nullptr;
    if (auto bill = stmt.column_opt_int64(0)) {
      curve = &out.bills[static_cast<std::int32_t>(*bill)];
    } else if (auto item = stmt.column_opt_int64(1)) {
      curve = &out.items[static_cast<std::int32_t>(*item)];
    } else {
      // A row with neither id belongs to no curve.
      continue;
    }
    // Must run before the append, because an empty list marks the first row. Months 2025-01 from
    // source A and 2025-02 from source B give one curve with source A.
    if (curve->months.empty()) curve->source = stmt.column_text(4);
    curve->months.emplace_back(stmt.column_text(2), Decimal::from_s(stmt.column_int64(3)));
  }
  return out;
}

Result<DistTarget> resolve_dist_target(Connection& conn, std::int32_t project_id, std::optional<std::int32_t> bill_id,
                                       std::optional<std::int32_t> item_id) {
  // Equal flags mean both ids or neither. Past this line exactly one is set, so item_id holds a
  // value once the bill branch is passed.
  if (bill_id.has_value() == item_id.has_value()) return fail(CommandError::invalid(kChooseBillOrItem));
  if (bill_id) {
    if (!KV_TRY(of_project(conn, kBillProject, *bill_id, project_id))) {
      return fail(CommandError::not_found(boq::kBillNotFound));
    }
    return DistTarget{DistTarget::Kind::Bill, *bill_id};
  }
  if (!KV_TRY(of_project(conn, kItemProject, *item_id, project_id))) {
    return fail(CommandError::not_found(kItemNotFound));
  }
  return DistTarget{DistTarget::Kind::Item, *item_id};
}

Result<void> write_distribution(Connection& conn, std::int32_t project_id, const DistTarget& target,
                                const MonthValues& months, std::string_view source) {
  std::optional<std::int32_t> bill, item;
  (target.kind == DistTarget::Kind::Bill ? bill : item) = target.id;
  // With an empty `months` this simply clears the curve. If a later insert fails, the rows are
  // already gone until the caller's transaction rolls back.
  KV_CHECK(execute(conn, kDeleteCurve, project_id, bill, item));
  for (const auto& [month, pct] : months) {
    if (pct.is_zero()) continue;
    const std::int64_t scaled = KV_TRY(store_s(pct));
    // A percentage can be non-zero and still round to nothing at 4 places, as 0.00004 does; it
    // gets no row.
    if (scaled == 0) continue;
    KV_CHECK(execute(conn, kInsertMonth, project_id, bill, item, month, scaled, source));
  }
  return ok();
}

Result<std::unordered_map<std::string, MonthValues>> load_activity_cost_months(Connection& conn,
                                                                               std::int32_t schedule_id) {
  std::unordered_map<std::string, MonthValues> out;
  Statement stmt = KV_TRY(bound(conn, kDistributionCostMonths, schedule_id));
  while (KV_TRY(next_row(stmt))) {
    // The query has no ORDER BY, so the months of an activity come in no promised order.
    out[stmt.column_text(0)].emplace_back(stmt.column_text(1), Decimal::from_c(stmt.column_int64(2)));
  }
  return out;
}

}  // namespace kv
