/*
 * Saves frozen copies of a project's items as baselines and reads them back. A new baseline starts
 * with read_snapshot, whose rows go to insert_baseline together with amounts worked out by the
 * caller; baseline_lines later returns the stored copy without touching the current items. The
 * contract choice is held twice, as is_contract on the baseline and as baseline_id on the project,
 * so inserting, marking and deleting each keep both in step. Several functions run more than one
 * statement and open no transaction themselves.
 */
#include "repo/codes/baselines.hpp"

#include "base/clock.hpp"
#include "base/ulid.hpp"
#include "repo/boq/sql.hpp"
#include "repo/sql.hpp"

namespace kv::boq {

constexpr std::string_view kListBaselines =
    "SELECT b.id, b.name, b.is_contract, b.total_c, (SELECT COUNT(*) FROM baseline_items bi WHERE bi.baseline_id = b.id), "
    "b.created_at FROM baselines b WHERE b.project_id = ?1 AND b.deleted_at IS NULL ORDER BY b.created_at, b.id";

Result<std::vector<BaselineRow>> list_baselines(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn, kListBaselines, project_id));
  return read_rows<BaselineRow>(stmt);
}

constexpr std::string_view kReadSnapshot =
    "SELECT i.id, i.bill_id, i.uuid, b.no, i.ref, i.description, i.unit, i.qty_s, i.rate_s, i.is_summary, "
    "i.variation_id, i.parent_id FROM boq_items i JOIN bills b ON b.id = i.bill_id "
    "WHERE i.project_id = ?1 AND i.deleted_at IS NULL AND b.deleted_at IS NULL ORDER BY b.sort, b.id, i.sort, i.id";

Result<std::vector<SnapshotRow>> read_snapshot(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn, kReadSnapshot, project_id));
  std::vector<SnapshotRow> rows;
  while (KV_TRY(next_row(stmt))) {
    // Values are matched by position alone, so the select list, these indexes and the field order
    // of SnapshotRow must change together. A NULL variation or parent becomes an empty optional.
    rows.push_back({stmt.column_int32(0), stmt.column_int32(1), stmt.column_text(2), stmt.column_text(3),
                    stmt.column_text(4), stmt.column_text(5), stmt.column_text(6), stmt.column_int64(7),
                    stmt.column_int64(8), stmt.column_int64(9) != 0, stmt.column_opt_int32(10), stmt.column_opt_int32(11)});
  }
  return rows;
}

constexpr std::string_view kHasLive =
    "SELECT EXISTS(SELECT 1 FROM baselines WHERE project_id = ?1 AND deleted_at IS NULL)";

Result<bool> has_live_baseline(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(single(conn, kHasLive, project_id));
  return stmt.column_int64(0) != 0;
}

constexpr std::string_view kInsertHeader =
    "INSERT INTO baselines (uuid, project_id, name, is_contract, total_c, created_by, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)";
constexpr std::string_view kInsertRow =
    "INSERT INTO baseline_items (baseline_id, item_uuid, bill_no, ref, description, unit, qty_s, rate_s, amount_c, "
    "is_summary, is_vo) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
constexpr std::string_view kPointProject = "UPDATE projects SET baseline_id = ?2 WHERE id = ?1";

Result<std::int32_t> insert_baseline(Connection& conn, const NewBaseline& header, const std::vector<SnapshotRow>& rows,
                                     const std::vector<std::int64_t>& amounts_c) {
  KV_CHECK(execute(conn, kInsertHeader, new_ulid(), header.project_id, header.name, header.is_contract ? 1 : 0,
                   header.total_c, header.created_by, now_rfc3339()));
  // The id must be taken before the loop, because each row inserted there moves last_insert_rowid
  // on.
  const auto id = static_cast<std::int32_t>(conn.last_insert_rowid());
  Statement insert = KV_TRY(bound(conn, kInsertRow));
  // amounts_c is read by the same index as rows and its length is not checked, so it must hold at
  // least rows.size() entries.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const SnapshotRow& row = rows[i];
    // SQLite refuses new bindings on a statement that has been stepped until it is reset.
    insert.reset();
    // Only the fact of a variation is kept: variation_id 7 is stored as is_vo 1, an empty one as
    // 0. The item is identified by its uuid, not by its id.
    insert.bind_all(id, row.item_uuid, row.bill_no, row.reference, row.description, row.unit, row.qty_s, row.rate_s,
                    amounts_c[i], row.is_summary ? 1 : 0, row.variation_id ? 1 : 0);
    // A failure here returns with the header and earlier rows already written; the caller's
    // rollback removes them.
    KV_CHECK(run(insert));
  }
  if (header.is_contract) KV_CHECK(execute(conn, kPointProject, header.project_id, id));
  return id;
}

constexpr std::string_view kRaiseVersion = "UPDATE projects SET version = version + 1 WHERE id = ?1";

Result<void> raise_project_version(Connection& conn, std::int32_t project_id) {
  return execute(conn, kRaiseVersion, project_id);
}

// With ?3 = 0 the bracket is true for every row, so deleted baselines count; with ?3 = 1
// deleted_at must be NULL.
constexpr std::string_view kBaselineOf =
    "SELECT EXISTS(SELECT 1 FROM baselines WHERE id = ?1 AND project_id = ?2 AND (?3 = 0 OR deleted_at IS NULL))";

Result<bool> baseline_of_project(Connection& conn, std::int32_t project_id, std::int32_t baseline_id, bool live) {
  Statement stmt = KV_TRY(single(conn, kBaselineOf, baseline_id, project_id, live ? 1 : 0));
  return stmt.column_int64(0) != 0;
}

// One statement both sets and clears the mark: with baselines 4, 5 and 9 and 5 chosen, they get 0,
// 1 and 0.
constexpr std::string_view kMarkContract =
    "UPDATE baselines SET is_contract = (id = ?2) WHERE project_id = ?1";

// Ownership is not tested here. An id from another project would clear every mark and still be
// written to the project, so baseline_of_project has to be asked first.
Result<void> mark_contract_baseline(Connection& conn, std::int32_t project_id, std::int32_t baseline_id) {
  KV_CHECK(execute(conn, kMarkContract, project_id, baseline_id));
  return execute(conn, kPointProject, project_id, baseline_id);
}

constexpr std::string_view kDeleteBaseline =
    "UPDATE baselines SET deleted_at = ?3, is_contract = 0 WHERE id = ?1 AND project_id = ?2";
// The test on baseline_id leaves a project that points at another baseline, and its version,
// unchanged.
constexpr std::string_view kUnpointProject =
    "UPDATE projects SET baseline_id = NULL, version = version + 1 WHERE id = ?1 AND baseline_id = ?2";

Result<bool> delete_baseline(Connection& conn, std::int32_t project_id, std::int32_t baseline_id) {
  KV_CHECK(execute(conn, kDeleteBaseline, baseline_id, project_id, now_rfc3339()));
  KV_CHECK(execute(conn, kUnpointProject, project_id, baseline_id));
  // changes() reports the latest statement only, so the project update must stay last. False means
  // the project did not point at this baseline, not that the baseline was missing.
  return conn.changes() > 0;
}

// Ordering by id follows the order in which insert_baseline wrote the rows, and so the snapshot
// order.
constexpr std::string_view kBaselineLines =
    "SELECT item_uuid, bill_no, ref, description, qty_s, rate_s, amount_c FROM baseline_items "
    "WHERE baseline_id = ?1 AND is_summary = 0 ORDER BY id";

Result<std::vector<BaselineLine>> baseline_lines(Connection& conn, std::int32_t baseline_id) {
  Statement stmt = KV_TRY(bound(conn, kBaselineLines, baseline_id));
  std::vector<BaselineLine> lines;
  while (KV_TRY(next_row(stmt))) {
    lines.push_back({stmt.column_text(0), stmt.column_text(1), stmt.column_text(2), stmt.column_text(3),
                     stmt.column_int64(4), stmt.column_int64(5), stmt.column_int64(6)});
  }
  return lines;
}

}  // namespace kv::boq
