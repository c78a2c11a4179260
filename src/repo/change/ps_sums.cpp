/*
 * Picks out a project's provisional and prime-cost items, values them at a cut-off date and stores
 * the instructions that spend them. load_ps_sum_rows builds on load_ps_items: it finds at most one
 * certified application first, then sets each item's allowance (quantity × rate) against what was
 * instructed and what was certified. The instructed figure comes from one shared query, so the sum
 * rows and instructed_c_to agree for the same item and cut-off. Deleting an instruction only
 * stamps deleted_at, and the readers here filter on that column.
 */
#include "repo/change/ps_sums.hpp"

#include "base/clock.hpp"
#include "base/ulid.hpp"
#include "domain/change/sum_patterns.hpp"
#include "domain/valuation/basis.hpp"
#include "repo/sql.hpp"

namespace kv::change {

namespace {

constexpr std::string_view kContractType = "SELECT type FROM contracts WHERE project_id = ?1";
constexpr std::string_view kCandidates =
    "SELECT i.id, i.ref, i.description, b.name, b.kind, i.basis, b.pay, i.qty_s, i.rate_s "
    "FROM boq_items i JOIN bills b ON b.id = i.bill_id "
    "WHERE i.project_id = ?1 AND i.deleted_at IS NULL AND b.deleted_at IS NULL AND i.is_summary = 0 "
    "ORDER BY b.sort, i.sort";
// Cut-offs compare as text, which is date order for YYYY-MM-DD. Among the matches the highest
// number wins, even if a lower-numbered application has a later cut-off.
constexpr std::string_view kLatestCertified =
    "SELECT id FROM periods WHERE project_id = ?1 AND deleted_at IS NULL AND status IN ('certified', 'paid') "
    "AND cutoff <= ?2 ORDER BY no DESC LIMIT 1";
// An aggregate without GROUP BY gives one row even when nothing matches, so an item without
// instructions reads as 0 and 0 and not as a missing row.
constexpr std::string_view kInstructed =
    "SELECT COALESCE(SUM(amount_c), 0), COUNT(*) FROM ps_instructions "
    "WHERE item_id = ?1 AND deleted_at IS NULL AND date <= ?2";
// The certified quantity and kept amount of the item, and its value as the
// certificate was issued when the application keeps its issued figures.
constexpr std::string_view kCertified =
    "SELECT q.appr_qty_s, q.appr_value_c, l.appr_value_c FROM (SELECT ?1 AS period_id, ?2 AS item_id) k "
    "LEFT JOIN period_quantities q ON q.period_id = k.period_id AND q.boq_item_id = k.item_id "
    "LEFT JOIN period_lines l ON l.period_id = k.period_id AND l.boq_item_id = k.item_id";
// The columns stand in the order of the fields in Describe<Instruction>, with amount_c and qty_s
// feeding its two converters; change both together.
constexpr std::string_view kSelectInstructions =
    "SELECT id, item_id, ref, date, description, amount_c, qty_s FROM ps_instructions "
    "WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY date, ref";
constexpr std::string_view kInsertInstruction =
    "INSERT INTO ps_instructions (uuid, project_id, item_id, ref, date, description, amount_c, qty_s, created_at, "
    "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)";
constexpr std::string_view kUpdateInstruction =
    "UPDATE ps_instructions SET item_id = ?2, ref = ?3, date = ?4, description = ?5, amount_c = ?6, qty_s = ?7, "
    "updated_at = ?8 WHERE id = ?1";
constexpr std::string_view kDeleteInstruction = "UPDATE ps_instructions SET deleted_at = ?2 WHERE id = ?1";


}  // namespace

Result<std::vector<PsItem>> load_ps_items(Connection& conn, std::int32_t project_id) {
  std::string contract_type;
  {
    // A project without a contract row fails here, before any item is read, since the contract
    // type is the last fallback for an item's basis.
    Statement type = KV_TRY(single(conn, kContractType, project_id));
    contract_type = type.column_text(0);
  }
  Statement stmt = KV_TRY(bound(conn, kCandidates, project_id));
  std::vector<PsItem> items;
  while (KV_TRY(next_row(stmt))) {
    std::string description = stmt.column_text(2);
    std::string bill = stmt.column_text(3);
    std::string kind = stmt.column_text(4);
    const std::string basis = effective_basis(stmt.column_opt_text(5), stmt.column_opt_text(6), contract_type);
    if (!is_ps_item(basis, kind, description, bill)) continue;
    // Worked out before the push below, which moves description and bill away.
    bool pc = is_pc_item(description, bill);
    items.push_back(PsItem{stmt.column_int32(0), stmt.column_text(1), std::move(description), std::move(bill),
                           Decimal::from_s(stmt.column_int64(7)), Decimal::from_s(stmt.column_int64(8)), pc});
  }
  return items;
}

Result<std::vector<SumRow>> load_ps_sum_rows(Connection& conn, std::int32_t project_id, std::string_view cutoff) {
  std::optional<std::int32_t> period;
  {
    Statement stmt = KV_TRY(bound(conn, kLatestCertified, project_id, cutoff));
    if (KV_TRY(next_row(stmt))) period = stmt.column_int32(0);
  }
  std::vector<PsItem> items = KV_TRY(load_ps_items(conn, project_id));
  std::vector<SumRow> rows;
  rows.reserve(items.size());
  for (const PsItem& item : items) {
    Statement given = KV_TRY(single(conn, kInstructed, item.id, cutoff));
    const std::int64_t instructed_c = given.column_int64(0);
    const std::int32_t count = given.column_int32(1);
    Decimal certified;
    if (period) {
      Statement q = KV_TRY(single(conn, kCertified, *period, item.id));
      // Takes the best figure there is: the value as issued, else the amount kept with the
      // quantity, else quantity × the item's current rate. With both amounts null, a stored
      // quantity of 25000 (2.5) at rate 40 gives 100.00. The query's one-row base table means an
      // item absent from the application still yields a row, with nulls.
      if (!q.is_null(2)) {
        certified = Decimal::from_c(q.column_int64(2));
      } else if (!q.is_null(1)) {
        certified = Decimal::from_c(q.column_int64(1));
      } else if (!q.is_null(0)) {
        certified = round2(Decimal::from_s(q.column_int64(0)) * item.rate);
      }
    }
    Decimal allowance = round2(item.qty * item.rate);
    Decimal instructed = round2(Decimal::from_c(instructed_c));
    SumRow row;
    row.item_id = item.id;
    row.reference = item.reference;
    row.description = item.description;
    row.bill = item.bill;
    row.kind = item.is_pc ? "pc" : "ps";
    row.allowance = decimal_text_2dp(allowance);
    row.instructed = decimal_text_2dp(instructed);
    row.balance = decimal_text_2dp(round2(allowance - instructed));
    row.certified = decimal_text_2dp(certified);
    row.adjustment = decimal_text_2dp(round2(certified - allowance));
    // Flags spending beyond the allowance or certification beyond the instructions. With allowance
    // 1000, instructed 800 and certified 900 the balance is 200 and the adjustment -100, and the
    // row is flagged because 900 exceeds 800. Equal figures are not flagged.
    row.check = instructed > allowance || certified > instructed;
    row.instructions = count;
    rows.push_back(std::move(row));
  }
  return rows;
}

Result<std::int64_t> instructed_c_to(Connection& conn, std::int32_t item_id, std::string_view cutoff) {
  Statement given = KV_TRY(single(conn, kInstructed, item_id, cutoff));
  return given.column_int64(0);
}

Result<std::vector<Instruction>> load_instructions(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn, kSelectInstructions, project_id));
  return read_rows<Instruction>(stmt);
}

Result<std::int32_t> insert_instruction(Connection& conn, std::int32_t project_id, const StoredInstruction& in) {
  KV_CHECK(execute(conn, kInsertInstruction, new_ulid(), project_id, in.item_id, in.reference, in.date,
                   in.description, in.amount_c, in.qty_s, now_rfc3339()));
  // The row id belongs to the connection's latest insert, so no other insert may come between the
  // two calls.
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

Result<void> update_instruction(Connection& conn, std::int32_t id, const StoredInstruction& in) {
  return execute(conn, kUpdateInstruction, id, in.item_id, in.reference, in.date, in.description, in.amount_c,
                 in.qty_s, now_rfc3339());
}

Result<void> soft_delete_instruction(Connection& conn, std::int32_t id) {
  return execute(conn, kDeleteInstruction, id, now_rfc3339());
}

}  // namespace kv::change
