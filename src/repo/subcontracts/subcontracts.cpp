/*
 * Prepares, checks and stores the header row of a subcontract. Defaults come from the project's
 * settings; input then goes through check_subcontract, which writes nothing and returns scaled
 * values, and store_subcontract_row writes those values. The split lets the row writer work on
 * numbers already parsed, so it must be given the result of the check. Reads of a single
 * subcontract pass over deleted rows, and an update relies on such a read before it writes.
 */
#include "repo/subcontracts/subcontracts.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/clock.hpp"
#include "base/decimal.hpp"
#include "base/ulid.hpp"
#include "base/utf8_text.hpp"
#include "domain/valuation/terms.hpp"
#include "repo/sql.hpp"

namespace kv {

namespace {

// The unique index on (project, ref) of live rows; any other failure keeps its own mapping.
CommandError map_subcontract_ref_error(const DbError& error) {
  // SQLite names the columns in its message, as in "UNIQUE constraint failed:
  // subcontracts.project_id, subcontracts.ref". Both parts are tested so that another unique
  // index, such as one on a different column, is not reported as a used reference. Changing the
  // columns of the index or their order means changing this text too.
  if (error.message.find("UNIQUE") != std::string::npos &&
      error.message.find("subcontracts.project_id, subcontracts.ref") != std::string::npos) {
    return CommandError::invalid("That subcontract reference is already used in this project.");
  }
  return map_db_error(error);
}

// Runs the statement itself so that the database error is still at hand with its message when it
// is mapped; a failure while binding is passed on without that mapping.
template <class... T>
Result<void> run_subcontract_write(Connection& conn, std::string_view sql, const T&... values) {
  Statement stmt = KV_TRY(bound(conn, sql, values...));
  if (auto done = stmt.run(); !done) return fail(map_subcontract_ref_error(done.error()));
  return ok();
}

}  // namespace

std::string scaled_column_text(std::int64_t scaled) { return decimal_text(Decimal::from_s(scaled)); }

// Deleted subcontracts are counted as well, so their numbers are not offered again: three rows,
// one of them deleted, lead to SC-004.
constexpr std::string_view kCountSubcontracts = "SELECT COUNT(*) FROM subcontracts WHERE project_id = ?1";
constexpr std::string_view kProjectTerms =
    "SELECT retention_pct_s, retention_limit_pct_s, advance_pct_s, recovery_pct_s, vat_pct_s, mos_pct_s, pay_days "
    "FROM project_settings WHERE project_id = ?1";

Result<SubcontractInput> make_subcontract_defaults(Connection& conn, std::int32_t project_id) {
  std::int64_t count = KV_TRY(single(conn, kCountSubcontracts, project_id)).column_int64(0);
  Statement terms = KV_TRY(single(conn, kProjectTerms, project_id));
  SubcontractInput in;
  // The number is padded to three digits and simply grows beyond them, so 7 gives SC-007 and 1000
  // gives SC-1000. It is a suggestion from a count, and a reference already typed by hand can
  // still clash when the row is stored.
  in.ref = fmt::format("SC-{:03d}", count + 1);
  // The column numbers follow the SELECT list of kProjectTerms, so a column added or moved there
  // shifts these reads.
  in.retention_pct = scaled_column_text(terms.column_int64(0));
  in.retention_limit_pct = scaled_column_text(terms.column_int64(1));
  in.advance_pct = scaled_column_text(terms.column_int64(2));
  in.recovery_pct = scaled_column_text(terms.column_int64(3));
  in.vat_pct = scaled_column_text(terms.column_int64(4));
  in.mos_pct = scaled_column_text(terms.column_int64(5));
  // Longer project terms are cut to 60 days: 90 becomes 60, while 45 stays 45.
  in.pay_days = std::min(terms.column_int32(6), 60);
  in.status = "active";
  return in;
}

constexpr std::string_view kPoolEntryLive =
    "SELECT EXISTS(SELECT 1 FROM subcontractors WHERE id = ?1 AND deleted_at IS NULL)";

// Stops at the first problem, so the caller gets one message at a time.
Result<SubcontractRowValues> check_subcontract(Connection& conn, const SubcontractInput& in) {
  SubcontractRowValues row;
  row.id = in.id;
  row.ref = std::string(trim_unicode(in.ref));
  if (row.ref.empty()) return fail(CommandError::invalid("Subcontract reference is required."));
  if (in.status != "active" && in.status != "closed") return fail(CommandError::invalid("Status is active or closed."));
  row.status = in.status;
  // The entry must be live on each save, not just the first. A subcontract whose subcontractor has
  // since been deleted from the pool needs another one chosen before it can be saved again.
  if (KV_TRY(single(conn, kPoolEntryLive, in.subcontractor_id)).column_int32(0) == 0) {
    return fail(CommandError::invalid("Choose a subcontractor from the pool."));
  }
  row.subcontractor_id = in.subcontractor_id;
  row.package = in.package;
  // A blank value is not an error: row.value_c then keeps its initial state. Typed text has to
  // parse as a number and also fit the stored form.
  if (in.value && !trim_unicode(*in.value).empty()) {
    row.value_c = KV_TRY(store_c(KV_TRY(parse_number_field(*in.value, "Value"))));
  }
  // The six texts are passed by position, so their order here matters.
  row.pct = KV_TRY(scale_percentages(
      {in.retention_pct, in.retention_limit_pct, in.advance_pct, in.recovery_pct, in.vat_pct, in.mos_pct}, "Recovery"));
  row.pay_days = in.pay_days;
  return row;
}

// The WHERE clause tests the id alone; that the row is live and in the right project is settled by
// the lookup in store_subcontract_row. Note that pay_days is bound before mos_pct_s, here and in
// the insert.
constexpr std::string_view kUpdateSubcontract =
    "UPDATE subcontracts SET subcontractor_id = ?2, ref = ?3, package = ?4, value_c = ?5, retention_pct_s = ?6, "
    "retention_limit_pct_s = ?7, advance_pct_s = ?8, recovery_pct_s = ?9,\n"
    "    vat_pct_s = ?10, pay_days = ?11, mos_pct_s = ?12, status = ?13, updated_at = ?14 WHERE id = ?1";
constexpr std::string_view kInsertSubcontract =
    "INSERT INTO subcontracts (uuid, project_id, subcontractor_id, ref, package, value_c, retention_pct_s, "
    "retention_limit_pct_s, advance_pct_s, recovery_pct_s, vat_pct_s, pay_days, mos_pct_s, status, created_at, "
    "updated_at)\n    VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?15)";

Result<std::int32_t> store_subcontract_row(Connection& conn, std::int32_t project_id, const SubcontractRowValues& r) {
  std::string now = now_rfc3339();
  const ScaledPercentages& p = r.pct;
  if (r.id) {
    // The lookup fails for a missing or deleted subcontract, and one of another project gets the
    // same answer, so the caller cannot tell that it exists elsewhere.
    std::int32_t owner = KV_TRY(subcontract_project(conn, *r.id));
    if (owner != project_id) return fail(CommandError::not_found(kSubcontractNotFound));
    KV_CHECK(run_subcontract_write(conn, kUpdateSubcontract, *r.id, r.subcontractor_id, r.ref, r.package, r.value_c,
                     p.retention_pct_s, p.retention_limit_pct_s, p.advance_pct_s, p.recovery_pct_s, p.vat_pct_s,
                     r.pay_days, p.mos_pct_s, r.status, now));
  } else {
    KV_CHECK(run_subcontract_write(conn, kInsertSubcontract, new_ulid(), project_id, r.subcontractor_id, r.ref, r.package,
                     r.value_c, p.retention_pct_s, p.retention_limit_pct_s, p.advance_pct_s, p.recovery_pct_s,
                     p.vat_pct_s, r.pay_days, p.mos_pct_s, r.status, now));
  }
  // The last rowid is read only after an insert; after an update it would belong to some earlier
  // insert on this connection.
  return r.id ? *r.id : static_cast<std::int32_t>(conn.last_insert_rowid());
}

constexpr std::string_view kSubcontractProject =
    "SELECT project_id FROM subcontracts WHERE id = ?1 AND deleted_at IS NULL";

Result<std::int32_t> subcontract_project(Connection& conn, std::int32_t subcontract_id) {
  Statement stmt = KV_TRY(bound(conn, kSubcontractProject, subcontract_id));
  if (!KV_TRY(next_row(stmt))) return fail(CommandError::not_found(kSubcontractNotFound));
  return stmt.column_int32(0);
}

// Deleted certificates do not count, so a subcontract whose certificates are all deleted gives
// false.
constexpr std::string_view kHasCertificates =
    "SELECT EXISTS(SELECT 1 FROM sc_certificates WHERE subcontract_id = ?1 AND deleted_at IS NULL)";

Result<bool> subcontract_has_certificates(Connection& conn, std::int32_t subcontract_id) {
  return KV_TRY(single(conn, kHasCertificates, subcontract_id)).column_int32(0) != 0;
}

constexpr std::string_view kDeleteSubcontract = "UPDATE subcontracts SET deleted_at = ?2 WHERE id = ?1";

// Touches the subcontract row alone: its lines and certificates are not stamped, and existing
// certificates do not stop it. Callers that must refuse in that case ask
// subcontract_has_certificates first.
Result<void> soft_delete_subcontract(Connection& conn, std::int32_t subcontract_id) {
  return execute(conn, kDeleteSubcontract, subcontract_id, now_rfc3339());
}

}  // namespace kv
