/*
 * Stores a project's tender percentages, the percentages set for single bills, and the workspace's
 * productivity library. The tender side is keyed by project, or by project and bill, and written
 * by upsert, so callers need not know whether a row exists. Productivity rows have ids instead:
 * saving updates or inserts by the presence of an id, and deletion only stamps the row so that the
 * live reads pass over it.
 */
#include "repo/pricing/tenders.hpp"

#include "base/clock.hpp"
#include "base/ulid.hpp"
#include "repo/sql.hpp"

namespace kv::pricing {

namespace {

constexpr std::string_view kTender =
    "SELECT overheads_pct_s, risk_pct_s, profit_pct_s, notes FROM tenders WHERE project_id = ?1";
constexpr std::string_view kMarkups =
    "SELECT bill_id, overheads_pct_s, risk_pct_s, profit_pct_s FROM tender_markups WHERE project_id = ?1";
// ON CONFLICT needs a unique key on project_id; `excluded` names the values that the insert tried
// to write, so an existing row takes all of them.
constexpr std::string_view kUpsertTender =
    "INSERT INTO tenders (project_id, overheads_pct_s, risk_pct_s, profit_pct_s, notes, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (project_id) DO UPDATE SET "
    "overheads_pct_s = excluded.overheads_pct_s, risk_pct_s = excluded.risk_pct_s, "
    "profit_pct_s = excluded.profit_pct_s, notes = excluded.notes, updated_at = excluded.updated_at";
// The conflict key is the pair, so a bill has at most one row within a project.
constexpr std::string_view kUpsertMarkup =
    "INSERT INTO tender_markups (project_id, bill_id, overheads_pct_s, risk_pct_s, profit_pct_s) "
    "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (project_id, bill_id) DO UPDATE SET "
    "overheads_pct_s = excluded.overheads_pct_s, risk_pct_s = excluded.risk_pct_s, "
    "profit_pct_s = excluded.profit_pct_s";
constexpr std::string_view kDeleteMarkup = "DELETE FROM tender_markups WHERE project_id = ?1 AND bill_id = ?2";

constexpr std::string_view kProductivity =
    "SELECT id, activity, unit, resource, output_s, per, notes FROM productivity_library "
    "WHERE deleted_at IS NULL ORDER BY activity";
constexpr std::string_view kProductivityLive =
    "SELECT 1 FROM productivity_library WHERE id = ?1 AND deleted_at IS NULL";
constexpr std::string_view kUpdateProductivity =
    "UPDATE productivity_library SET activity = ?2, unit = ?3, resource = ?4, output_s = ?5, per = ?6, notes = ?7, "
    "updated_at = ?8 WHERE id = ?1";
constexpr std::string_view kInsertProductivity =
    "INSERT INTO productivity_library (uuid, activity, unit, resource, output_s, per, notes, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)";
constexpr std::string_view kDeleteProductivity = "UPDATE productivity_library SET deleted_at = ?2 WHERE id = ?1";

}  // namespace

Result<TenderSettings> load_tender_settings(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn, kTender, project_id));
  // Without a row these defaults are returned as they stand, so a project with no saved tender is
  // not an error.
  TenderSettings s;
  if (KV_TRY(next_row(stmt))) {
    s.overheads_pct_s = stmt.column_int64(0);
    s.risk_pct_s = stmt.column_int64(1);
    s.profit_pct_s = stmt.column_int64(2);
    s.notes = stmt.column_text(3);
  }
  return s;
}

Result<std::unordered_map<std::int32_t, BillMarkup>> load_tender_markups(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn, kMarkups, project_id));
  std::unordered_map<std::int32_t, BillMarkup> markups;
  while (KV_TRY(next_row(stmt))) {
    // The positions 0, 1, 2 mean overheads, risk and profit, the order save_bill_markup writes
    // them in. NULL is read as none and so stays distinct from a stored zero.
    markups[stmt.column_int32(0)] = {stmt.column_opt_int64(1), stmt.column_opt_int64(2), stmt.column_opt_int64(3)};
  }
  return markups;
}

Result<void> upsert_tender(Connection& conn, std::int32_t project_id, const TenderSettings& s) {
  return execute(conn, kUpsertTender, project_id, s.overheads_pct_s, s.risk_pct_s, s.profit_pct_s, s.notes,
                 now_rfc3339());
}

Result<void> save_bill_markup(Connection& conn, std::int32_t project_id, std::int32_t bill_id,
                              const BillMarkup& markup) {
  // Tests for presence, not for zero: {none, 0, none} is kept as a row with risk 0, and only three
  // empty values remove it. Deleting a row that does not exist changes nothing.
  if (!markup[0] && !markup[1] && !markup[2]) return execute(conn, kDeleteMarkup, project_id, bill_id);
  // The whole set is replaced, not merged: a row holding 500, 200, 300 saved with {700, none,
  // none} ends as 700, NULL, NULL. Callers pass the values they want to keep as well.
  return execute(conn, kUpsertMarkup, project_id, bill_id, markup[0], markup[1], markup[2]);
}

Result<std::vector<ProductivityRow>> load_productivity_rows(Connection& conn) {
  Statement stmt = KV_TRY(bound(conn, kProductivity));
  return read_rows<ProductivityRow>(stmt);
}

Result<bool> productivity_is_live(Connection& conn, std::int32_t id) {
  Statement stmt = KV_TRY(bound(conn, kProductivityLive, id));
  return KV_TRY(next_row(stmt));
}

Result<std::int32_t> save_productivity_row(Connection& conn, const ProductivityRow& r) {
  const std::string now = now_rfc3339();
  // An id selects the update, which leaves uuid and created_at alone; without one a row is
  // inserted with both stamps equal.
  if (r.id) {
    KV_CHECK(execute(conn, kUpdateProductivity, *r.id, r.activity, r.unit, r.resource, r.output_s, r.per, r.notes,
                     now));
    return *r.id;
  }
  KV_CHECK(execute(conn, kInsertProductivity, new_ulid(), r.activity, r.unit, r.resource, r.output_s, r.per, r.notes,
                   now));
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

Result<void> delete_productivity_row(Connection& conn, std::int32_t id) {
  // The row stays in the table, but load_productivity_rows and productivity_is_live no longer see
  // it.
  return execute(conn, kDeleteProductivity, id, now_rfc3339());
}

}  // namespace kv::pricing
