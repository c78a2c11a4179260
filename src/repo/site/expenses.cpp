/*
 * Stores a project's expenses and works out actual cost per item from them. expenses_by_item
 * groups the live rows allocated to an item, and cost_to_date then sums one such group up to a
 * cut-off. The status filter sits in that second step, so the groups still hold drafts and
 * rejected rows.
 */
#include "repo/site/expenses.hpp"

#include "base/clock.hpp"
#include "base/ulid.hpp"
#include "domain/text_fields.hpp"
#include "repo/sql.hpp"

namespace kv {

namespace {

constexpr std::string_view kListExpenses =
    "SELECT id, item_id, cost_category, description, vendor, doc_ref, date, budget_c, actual_c, remaining_c, status "
    "FROM expenses WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY date, id";
// ?13 is bound once and fills both timestamps, so they are equal on a new row.
constexpr std::string_view kInsert =
    "INSERT INTO expenses (uuid, project_id, item_id, cost_category, description, vendor, doc_ref, date, budget_c, "
    "actual_c, remaining_c, status, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?13)";
constexpr std::string_view kUpdate =
    "UPDATE expenses SET item_id = ?2, cost_category = ?3, description = ?4, vendor = ?5, doc_ref = ?6, date = ?7, "
    "budget_c = ?8, actual_c = ?9, remaining_c = ?10, status = ?11, updated_at = ?12 WHERE id = ?1";
constexpr std::string_view kDelete = "UPDATE expenses SET deleted_at = ?2 WHERE id = ?1";
constexpr std::string_view kCategories =
    "SELECT key, name FROM cost_categories WHERE project_id IS NULL OR project_id = ?1 ORDER BY sort, name";
constexpr std::string_view kByItem =
    "SELECT item_id, date, actual_c, status FROM expenses "
    "WHERE project_id = ?1 AND deleted_at IS NULL AND item_id IS NOT NULL";

}  // namespace

Result<std::vector<ExpenseRecord>> list_expense_records(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn, kListExpenses, project_id));
  return read_rows<ExpenseRecord>(stmt);
}

// The presence of an id picks update or insert. The update finds its row by id alone and does not
// use project_id, so the caller has to check beforehand that the record belongs to the project.
Result<std::int32_t> write_expense(Connection& conn, std::int32_t project_id, const ExpenseRecord& e) {
  if (e.id) {
    KV_CHECK(execute(conn, kUpdate, *e.id, e.item_id, e.cost_category, e.description, e.vendor, e.doc_ref, e.date,
                     e.budget_c, e.actual_c, e.remaining_c, e.status, now_rfc3339()));
    return *e.id;
  }
  KV_CHECK(execute(conn, kInsert, new_ulid(), project_id, e.item_id, e.cost_category, e.description, e.vendor,
                   e.doc_ref, e.date, e.budget_c, e.actual_c, e.remaining_c, e.status, now_rfc3339()));
  // Has to be read before another insert on this connection replaces it.
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

Result<void> delete_expense(Connection& conn, std::int32_t id) { return execute(conn, kDelete, id, now_rfc3339()); }

Result<std::vector<CostCategory>> list_cost_categories(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn, kCategories, project_id));
  return read_rows<CostCategory>(stmt);
}

Result<std::unordered_map<std::int32_t, std::vector<ItemExpense>>> expenses_by_item(Connection& conn,
                                                                                    std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn, kByItem, project_id));
  std::unordered_map<std::int32_t, std::vector<ItemExpense>> out;
  while (KV_TRY(next_row(stmt))) {
    std::string date = stmt.column_text(1);
    // cost_to_date compares dates as text, which follows the calendar only at fixed width:
    // "2025-1-5" would sort after "2025-01-31", since "1" is greater than "0" at the sixth
    // character.
    if (date.size() != 10 || !is_calendar_date(date)) continue;
    out[stmt.column_int32(0)].push_back(
        ItemExpense{std::move(date), Decimal::from_c(stmt.column_int64(2)), stmt.column_text(3)});
  }
  return out;
}

// With cut-off 2025-03-31, a 100.00 row dated that day counts, while a 40.00 draft from 2025-03-10
// and a 25.50 row dated 2025-04-01 do not, giving 100.00.
Decimal cost_to_date(const std::vector<ItemExpense>& expenses, std::string_view cutoff) {
  Decimal total = Decimal::from_c(0);
  for (const ItemExpense& e : expenses) {
    if (e.date <= cutoff && e.status != "draft" && e.status != "rejected") total += e.actual;
  }
  return total.round_dp(2);
}

}  // namespace kv
