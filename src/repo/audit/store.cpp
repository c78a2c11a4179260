/*
 * Stores audit runs with their findings and reads them back, the run row and the findings by
 * separate queries. insert_run writes the run first, since each finding carries its id; the
 * narrative is not part of that insert and is set later through update_narrative. A last query
 * lists approved variations that still have lines without a created item.
 */
#include "repo/audit/store.hpp"

#include "base/decimal.hpp"
#include "repo/sql.hpp"

namespace kv::audit {

Result<AuditRun> read_run_row(Connection& conn, std::int32_t run_id) {
  auto row = single(conn, "SELECT project_id, cutoff, created_at, narrative FROM audit_runs WHERE id = ?1", run_id);
  // Only the missing row gets the audit wording; other errors are passed on unchanged.
  if (!row) {
    if (row.error().kind == CommandError::Kind::NotFound) return fail(CommandError::not_found(kRunNotFound));
    return fail(row.error());
  }
  AuditRun run;
  run.id = run_id;
  run.project_id = row->column_int32(0);
  run.cutoff = row->column_text(1);
  run.created_at = row->column_text(2);
  run.narrative = row->column_text(3);
  return run;
}

Result<std::vector<AuditFinding>> read_findings(Connection& conn, std::int32_t run_id) {
  // The CASE ranks the severities, because sorting the text itself would put low before medium.
  // The LEFT JOIN keeps findings that have no item, with a NULL ref.
  Statement stmt = KV_TRY(bound(conn,
                                "SELECT f.audit, f.severity, f.item_id, i.ref, f.amount_at_risk_c, f.info_only, f.text, "
                                "f.fix FROM audit_findings f LEFT JOIN boq_items i ON i.id = f.item_id "
                                "WHERE f.run_id = ?1 ORDER BY CASE f.severity WHEN 'high' THEN 0 WHEN 'medium' THEN 1 "
                                "WHEN 'low' THEN 2 ELSE 3 END, f.amount_at_risk_c DESC, f.id",
                                run_id));
  return read_rows<AuditFinding>(stmt);
}

// Having no run is a success with an empty optional; an error means the query failed.
Result<std::optional<std::int32_t>> latest_run_id(Connection& conn, std::int32_t project_id) {
  Statement stmt =
      KV_TRY(bound(conn, "SELECT id FROM audit_runs WHERE project_id = ?1 ORDER BY id DESC LIMIT 1", project_id));
  if (!KV_TRY(next_row(stmt))) return std::optional<std::int32_t>();
  return std::optional<std::int32_t>(stmt.column_int32(0));
}

Result<void> update_narrative(Connection& conn, std::int32_t run_id, const std::string& text) {
  return execute(conn, "UPDATE audit_runs SET narrative = ?2 WHERE id = ?1", run_id, text);
}

// The first finding that fails ends the call with the run and earlier findings already inserted,
// so the caller's transaction has to be rolled back to remove them.
Result<std::int32_t> insert_run(Connection& conn, std::int32_t project_id, const std::string& cutoff,
                                const std::string& created_at, std::int32_t created_by,
                                const std::vector<AuditFinding>& findings) {
  KV_CHECK(execute(conn, "INSERT INTO audit_runs (project_id, cutoff, created_at, created_by) VALUES (?1, ?2, ?3, ?4)",
                   project_id, cutoff, created_at, created_by));
  // Must be read before the loop, since the connection's last row id changes with each finding
  // inserted.
  const auto run_id = static_cast<std::int32_t>(conn.last_insert_rowid());
  for (const AuditFinding& f : findings) {
    // Amounts come rounded to cents; one that does not fit is stored as 0.
    auto cents = decimal_to_c(parse_decimal_or_zero(f.amount_at_risk));
    // info_only is written as 1 or 0, and the loop's order gives the ids that read_findings uses
    // as its last sort key.
    KV_CHECK(execute(conn,
                     "INSERT INTO audit_findings (run_id, audit, severity, item_id, amount_at_risk_c, info_only, text, "
                     "fix) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                     run_id, f.audit, f.severity, f.item_id, cents ? *cents : std::int64_t{0}, f.info_only ? 1 : 0,
                     f.text, f.fix));
  }
  return run_id;
}

// EXISTS lists a variation once however many of its lines are open: with three lines of which two
// have no created item, it appears one time. A variation without lines is not listed.
Result<std::vector<std::pair<std::string, std::string>>> read_unintegrated_variations(Connection& conn,
                                                                                      std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn,
                                "SELECT v.ref, v.title FROM variations v WHERE v.project_id = ?1 AND v.deleted_at IS NULL "
                                "AND v.status = 'approved' AND EXISTS (SELECT 1 FROM variation_items vi "
                                "WHERE vi.variation_id = v.id AND vi.created_item_id IS NULL) ORDER BY v.id",
                                project_id));
  std::vector<std::pair<std::string, std::string>> out;
  while (KV_TRY(next_row(stmt))) out.emplace_back(stmt.column_text(0), stmt.column_text(1));
  return out;
}

}  // namespace kv::audit
