/*
 * Adds up the approved quantity per item from two disjoint sources: measurement sheets, and
 * requests that have no live sheet. Both queries feed one map of integer sums, which become
 * decimals only at the end.
 */
#include "repo/site/measured_qty.hpp"

#include <limits>

#include "repo/sql.hpp"

namespace kv {

namespace {

// The LEFT JOIN keeps sheets without a live request; their r.status is null, so only the first
// branch can count them. A sheet meeting both branches is still one row and counts once.
constexpr std::string_view kCountedSheets =
    "SELECT s.item_id, s.qty_s FROM measurement_sheets s "
    "LEFT JOIN inspection_requests r ON r.id = s.ir_id AND r.deleted_at IS NULL "
    "WHERE s.project_id = ?1 AND s.deleted_at IS NULL AND ("
    "(s.status = 'approved' AND s.date <= ?2) OR "
    "(r.status = 'approved' AND coalesce(r.approved_date, r.date) <= ?2 AND s.status != 'rejected'))";

// Even a rejected live sheet keeps its request out. The inner IS NOT NULL is essential: one null
// in the list would stop NOT IN from being true for any request.
constexpr std::string_view kCountedRequests =
    "SELECT item_id, qty_s FROM inspection_requests "
    "WHERE project_id = ?1 AND deleted_at IS NULL AND item_id IS NOT NULL AND status = 'approved' "
    "AND coalesce(approved_date, date) <= ?2 AND id NOT IN ("
    "SELECT ir_id FROM measurement_sheets WHERE project_id = ?1 AND deleted_at IS NULL AND ir_id IS NOT NULL)";

using Sums = std::unordered_map<std::int32_t, __int128>;

// Adds to what `sums` already holds; the 128-bit sums leave room where adding 64-bit quantities
// could overflow.
Result<void> add_rows(Connection& conn, std::string_view sql, std::int32_t project_id, std::string_view cutoff,
                      Sums& sums) {
  Statement stmt = KV_TRY(bound(conn, sql, project_id, cutoff));
  while (KV_TRY(next_row(stmt))) {
    std::int64_t item = stmt.column_int64(0);
    if (item < std::numeric_limits<std::int32_t>::min() || item > std::numeric_limits<std::int32_t>::max()) {
      return fail(CommandError::database("A BOQ item id does not fit in a 32-bit integer."));
    }
    sums[static_cast<std::int32_t>(item)] += stmt.column_int64(1);
  }
  return ok();
}

}  // namespace

Result<MeasuredQuantities> measured_qty_by_item(Connection& conn, std::int32_t project_id, std::string_view cutoff) {
  Sums sums;
  KV_CHECK(add_rows(conn, kCountedSheets, project_id, cutoff, sums));
  KV_CHECK(add_rows(conn, kCountedRequests, project_id, cutoff, sums));
  MeasuredQuantities out;
  out.reserve(sums.size());
  for (const auto& [item, sum] : sums) {
    // The sum counts ten-thousandths: 125000 becomes 12.5.
    auto qty = Decimal::from_parts(sum, 4);
    if (!qty) return fail(CommandError::database("A measured quantity is beyond the decimal range."));
    out.emplace(item, *qty);
  }
  return out;
}

}  // namespace kv
