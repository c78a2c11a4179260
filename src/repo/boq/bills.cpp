/*
 * Reads and writes bills and their optional numbering rules, each function preparing its own SQL
 * and returning the first error it meets. A bill is live while deleted_at is NULL: the listings,
 * the project lookup and the next sort skip deleted bills, but the writes and the snapshot go by
 * id alone, so a caller that needs a live bill checks first, for instance with bill_project_id. No
 * transaction is opened here; steps that must stand or fall together need one around them.
 */
#include "repo/boq/bills.hpp"

#include "base/clock.hpp"
#include "base/ulid.hpp"
#include "base/utf8_text.hpp"
#include "repo/boq/sql.hpp"

namespace kv::boq {

namespace {

// The LEFT JOIN keeps bills that have no rule row. load_bill_rows reads these columns by position,
// so a change to the list must be made there too.
constexpr std::string_view kSelectBills =
    "SELECT b.id, b.no, b.name, b.kind, b.pay, b.method_of_measurement, b.notes, b.sort, "
    "r.prefix, r.separator, r.digits, r.start, r.step "
    "FROM bills b LEFT JOIN boq_id_rules r ON r.bill_id = b.id "
    "WHERE b.project_id = ?1 AND b.deleted_at IS NULL ORDER BY b.sort, b.id";
constexpr std::string_view kSelectBillProject = "SELECT project_id FROM bills WHERE id = ?1 AND deleted_at IS NULL";
// MAX over no rows is NULL, which becomes -1 and then 0. Live sorts 0, 1 and 4 give 5: gaps are
// not filled.
constexpr std::string_view kNextBillSort =
    "SELECT COALESCE(MAX(sort), -1) + 1 FROM bills WHERE project_id = ?1 AND deleted_at IS NULL";
// ?10 is used twice, so a new bill has equal created_at and updated_at.
constexpr std::string_view kInsertBill =
    "INSERT INTO bills (uuid, project_id, no, name, kind, pay, method_of_measurement, notes, sort, created_at, "
    "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10)";
constexpr std::string_view kUpdateBill =
    "UPDATE bills SET no = ?2, name = ?3, kind = ?4, pay = ?5, method_of_measurement = ?6, notes = ?7, "
    "updated_at = ?8 WHERE id = ?1";
// The upsert relies on bill_id being unique in boq_id_rules, which also keeps the join in
// kSelectBills to one row per bill.
constexpr std::string_view kUpsertRule =
    "INSERT INTO boq_id_rules (bill_id, prefix, separator, digits, start, step) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
    "ON CONFLICT (bill_id) DO UPDATE SET prefix = excluded.prefix, separator = excluded.separator, "
    "digits = excluded.digits, start = excluded.start, step = excluded.step";
constexpr std::string_view kFirstBillOfKind =
    "SELECT id FROM bills WHERE project_id = ?1 AND kind = ?2 AND deleted_at IS NULL ORDER BY sort LIMIT 1";
constexpr std::string_view kDeleteRule = "DELETE FROM boq_id_rules WHERE bill_id = ?1";
constexpr std::string_view kSelectRule = "SELECT prefix, separator, digits, start, step FROM boq_id_rules WHERE bill_id = ?1";
constexpr std::string_view kCountBillItems = "SELECT COUNT(*) FROM boq_items WHERE bill_id = ?1 AND deleted_at IS NULL";
constexpr std::string_view kDeleteBill = "UPDATE bills SET deleted_at = ?2, updated_at = ?2 WHERE id = ?1";
constexpr std::string_view kSelectBillIds =
    "SELECT id FROM bills WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY sort, id";
constexpr std::string_view kSetBillSort = "UPDATE bills SET sort = ?2 WHERE id = ?1";
constexpr std::string_view kBillSnapshot =
    "SELECT json_object('no', no, 'name', name, 'kind', kind, 'pay', pay) FROM bills WHERE id = ?1";

// Meant for aggregate queries: without GROUP BY they give exactly one row even when nothing
// matches, so an empty project or bill yields a number and not an error from single_row.
Result<std::int32_t> single_int(Connection& conn, std::string_view sql, std::int32_t param) {
  Statement stmt = KV_TRY(prepare(conn, sql));
  stmt.bind(1, param);
  KV_CHECK(single_row(stmt));
  return stmt.column_int32(0);
}

}  // namespace

Result<std::vector<BillRow>> load_bill_rows(Connection& conn, std::int32_t project_id,
                                            const std::unordered_map<std::int32_t, BillTally>& tallies) {
  Statement stmt = KV_TRY(prepare(conn, kSelectBills));
  stmt.bind(1, project_id);
  std::vector<BillRow> bills;
  while (KV_TRY(step(stmt))) {
    BillRow bill;
    bill.id = stmt.column_int32(0);
    bill.no = stmt.column_text(1);
    bill.name = stmt.column_text(2);
    bill.kind = stmt.column_text(3);
    bill.pay = stmt.column_opt_text(4);
    bill.method_of_measurement = stmt.column_text(5);
    bill.notes = stmt.column_text(6);
    bill.sort = stmt.column_int32(7);
    // A bill absent from tallies keeps the amount and item count a BillRow starts with.
    if (auto tally = tallies.find(bill.id); tally != tallies.end()) {
      bill.amount = tally->second.amount;
      bill.items = tally->second.items;
    }
    // prefix is NULL here when the join found no rule row, and bill.rule then stays unset.
    if (!stmt.is_null(8)) {
      bill.rule = IdRule{stmt.column_text(8), stmt.column_text(9), stmt.column_int32(10), stmt.column_int64(11),
                         stmt.column_int64(12)};
    }
    bills.push_back(std::move(bill));
  }
  return bills;
}

Result<std::int32_t> bill_project_id(Connection& conn, std::int32_t bill_id) {
  Statement stmt = KV_TRY(prepare(conn, kSelectBillProject));
  stmt.bind(1, bill_id);
  if (!KV_TRY(step(stmt))) return fail(CommandError::not_found(kBillNotFound));
  return stmt.column_int32(0);
}

Result<std::int32_t> next_bill_sort(Connection& conn, std::int32_t project_id) {
  return single_int(conn, kNextBillSort, project_id);
}

Result<std::int32_t> insert_bill_row(Connection& conn, std::int32_t project_id, const BillInput& input,
                                     std::int32_t sort) {
  Statement stmt = KV_TRY(prepare(conn, kInsertBill));
  stmt.bind_all(new_ulid(), project_id, trim_unicode(input.no), trim_unicode(input.name), input.kind, input.pay,
                input.method_of_measurement, input.notes, sort, now_rfc3339());
  KV_CHECK(run(stmt));
  // The rowid belongs to the connection's latest insert, so it is read before anything else can
  // insert on it.
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

// no and name serve only a newly created bill: one that is found keeps its own, even if they
// differ. A deleted bill of the kind does not count, so a new one is made beside it.
Result<std::int32_t> find_or_create_bill_of_kind(Connection& conn, std::int32_t project_id, std::string_view kind,
                                                 std::string_view no, std::string_view name) {
  Statement stmt = KV_TRY(prepare(conn, kFirstBillOfKind));
  stmt.bind_all(project_id, kind);
  if (KV_TRY(step(stmt))) return stmt.column_int32(0);
  std::int32_t sort = KV_TRY(next_bill_sort(conn, project_id));
  BillInput input{.no = std::string(no), .name = std::string(name), .kind = std::string(kind)};
  return insert_bill_row(conn, project_id, input, sort);
}

// An id without a row matches nothing, which SQLite does not report as an error.
Result<void> update_bill_row(Connection& conn, std::int32_t bill_id, const BillInput& input) {
  Statement stmt = KV_TRY(prepare(conn, kUpdateBill));
  stmt.bind_all(bill_id, trim_unicode(input.no), trim_unicode(input.name), input.kind, input.pay,
                input.method_of_measurement, input.notes, now_rfc3339());
  return run(stmt);
}

// Saving replaces all five rule columns, so nothing of an earlier rule survives. Deleting where no
// rule exists changes nothing.
Result<void> save_id_rule(Connection& conn, std::int32_t bill_id, const std::optional<IdRuleInput>& rule) {
  if (!rule) {
    Statement stmt = KV_TRY(prepare(conn, kDeleteRule));
    stmt.bind(1, bill_id);
    return run(stmt);
  }
  Statement stmt = KV_TRY(prepare(conn, kUpsertRule));
  stmt.bind_all(bill_id, trim_unicode(rule->prefix), rule->separator, rule->digits, rule->start, rule->step);
  return run(stmt);
}

Result<std::optional<IdRule>> read_id_rule(Connection& conn, std::int32_t bill_id) {
  Statement stmt = KV_TRY(prepare(conn, kSelectRule));
  stmt.bind(1, bill_id);
  if (!KV_TRY(step(stmt))) return std::optional<IdRule>();
  return IdRule{stmt.column_text(0), stmt.column_text(1), stmt.column_int32(2), stmt.column_int64(3),
                stmt.column_int64(4)};
}

Result<std::int32_t> count_live_bill_items(Connection& conn, std::int32_t bill_id) {
  return single_int(conn, kCountBillItems, bill_id);
}

// Only the bill's own row is stamped, both times with the same value; its items and its rule row
// are left as they are. count_live_bill_items tells a caller beforehand whether live items remain.
Result<void> soft_delete_bill(Connection& conn, std::int32_t bill_id) {
  Statement stmt = KV_TRY(prepare(conn, kDeleteBill));
  stmt.bind_all(bill_id, now_rfc3339());
  return run(stmt);
}

// The order is that of kSelectBills, so positions in this list match those from load_bill_rows.
Result<std::vector<std::int32_t>> live_bill_ids(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(prepare(conn, kSelectBillIds));
  stmt.bind(1, project_id);
  std::vector<std::int32_t> ids;
  while (KV_TRY(step(stmt))) ids.push_back(stmt.column_int32(0));
  return ids;
}

// The ids 7, 3, 9 get the sorts 0, 1, 2. Bills left out of the list keep their old sort and may
// then share one with a listed bill, so pass all of the project's live bills. updated_at is not
// touched.
Result<void> write_bill_sorts(Connection& conn, const std::vector<std::int32_t>& ids) {
  Statement stmt = KV_TRY(prepare(conn, kSetBillSort));
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    stmt.reset();
    stmt.bind_all(ids[i], static_cast<std::int32_t>(i));
    KV_CHECK(run(stmt));
  }
  return ok();
}

Result<nlohmann::json> bill_audit_snapshot(Connection& conn, std::int32_t bill_id) {
  Statement stmt = KV_TRY(prepare(conn, kBillSnapshot));
  stmt.bind(1, bill_id);
  KV_CHECK(single_row(stmt));
  // Parsing with exceptions off gives a discarded value for bad text, which is turned into JSON
  // null. nlohmann::json orders keys by name, whatever order the SELECT lists them in.
  nlohmann::json value = nlohmann::json::parse(stmt.column_text(0), nullptr, false);
  return value.is_discarded() ? nlohmann::json() : value;
}

}  // namespace kv::boq
