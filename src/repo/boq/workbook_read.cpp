/*
 * Streams a project's bills and items to a sink and works out the amounts and totals at the end.
 * Each bill's rows go out while the statement stands on them, and only their numeric inputs are
 * kept for the figures. The bills are therefore loaded twice, first without tallies and again once
 * the amounts are known. A failure from the queries, the sink or the arithmetic ends the read at
 * once.
 */
#include "repo/boq/workbook_read.hpp"

#include <sqlite3.h>

#include <optional>

#include "repo/boq/bills.hpp"
#include "repo/boq/sql.hpp"
#include "repo/boq/view.hpp"

namespace kv::boq {

namespace {

// One bill's live items in view order; the index on (bill_id, sort) gives
// them in that order without a sort step.
constexpr std::string_view kSelectBillItems =
    "SELECT id, parent_id, ref, description, unit, qty_s, rate_s, remarks, is_summary, variation_id, uuid "
    "FROM boq_items WHERE bill_id = ?1 AND project_id = ?2 AND deleted_at IS NULL ORDER BY sort, id";

std::string_view text_of(const Statement& stmt, int column) {
  // The text is asked for before its byte count, so that the count is of the UTF-8 form returned;
  // NULL becomes an empty view. The view lasts only until the statement is stepped or reset.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.handle(), column));
  if (!text) return {};
  return {text, static_cast<std::size_t>(sqlite3_column_bytes(stmt.handle(), column))};
}

}  // namespace

Result<void> read_boq_workbook(Connection& conn, std::int32_t project_id, WorkbookSink& sink) {
  std::optional<Transaction> snapshot;  // all reads in one snapshot, unless a transaction is open already
  // Autocommit is off inside an open transaction, where SQLite refuses a second BEGIN.
  if (sqlite3_get_autocommit(conn.handle())) {
    auto begun = Transaction::begin(conn, Transaction::Mode::Deferred);
    if (begun) snapshot.emplace(std::move(*begun));
  }
  const std::vector<BillRow> bills = KV_TRY(load_bill_rows(conn, project_id, {}));
  KV_CHECK(sink.bills(bills));

  std::vector<AmountInput> inputs;
  Statement stmt = KV_TRY(prepare(conn, kSelectBillItems));
  for (std::size_t at = 0; at < bills.size(); ++at) {
    KV_CHECK(sink.begin_bill(at));
    stmt.reset();
    stmt.bind(1, bills[at].id);
    stmt.bind(2, project_id);
    while (KV_TRY(step(stmt))) {
      WorkbookItem item;
      AmountInput& in = item.figures;
      in.id = stmt.column_int32(0);
      in.bill_id = bills[at].id;
      in.parent_id = stmt.column_opt_int32(1);
      in.qty_s = stmt.column_int64(5);
      in.rate_s = stmt.column_int64(6);
      in.is_summary = stmt.column_int64(8) != 0;
      in.variation_id = stmt.column_opt_int32(9);
      item.reference = text_of(stmt, 2);
      item.description = text_of(stmt, 3);
      item.unit = text_of(stmt, 4);
      item.remarks = text_of(stmt, 7);
      item.uuid = text_of(stmt, 10);
      KV_CHECK(sink.item(item));
      // Copies the ids, numbers and flag only; the text views end with the next step.
      inputs.push_back(in);
    }
    KV_CHECK(sink.end_bill(at));
  }

  // As load_boq_workbook_view works them out, over the same items in the same order.
  WorkbookFigures figures;
  figures.amounts = KV_TRY(item_amounts(inputs));
  const auto tallies = KV_TRY(bill_tallies(inputs, figures.amounts));
  const LineSums sums = KV_TRY(line_sums(inputs));
  figures.bills = KV_TRY(load_bill_rows(conn, project_id, tallies));
  auto baseline = KV_TRY(contract_baseline_sum(conn, project_id));
  figures.totals = KV_TRY(totals_from_sums(sums, baseline));
  return sink.figures(figures);
}

}  // namespace kv::boq
