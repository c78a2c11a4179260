/*
 * Loads a project's valuation snapshot and brings it up to date when its applications change. The
 * load order matters: terms come first because an item's basis depends on the contract type, then
 * the items, then the index over them, and last the applications, whose quantities are placed
 * through that index. Vectors are matched by position, rows with inputs and items with priced and
 * the index, so they must change together. refresh_periods replaces rows and inputs alone and
 * relies on the items being unchanged. The stamp and the footprint serve whoever keeps snapshots
 * between calls.
 */
#include "repo/valuation/valuation_data.hpp"

#include <algorithm>
#include <unordered_map>

#include "domain/boq/amounts.hpp"
#include "domain/change/sum_patterns.hpp"
#include "domain/valuation/basis.hpp"
#include "repo/boq/view.hpp"
#include "repo/valuation/hist_json.hpp"
#include "repo/valuation/issued.hpp"
#include "repo/sql.hpp"
#include "repo/valuation/terms.hpp"

namespace kv {

namespace {

// The ids break ties in the sort columns, so the order, and with it the positions in the index, is
// fixed for given rows. read_valuation reads the columns by number; a new column belongs at the
// end or the numbers there must move.
constexpr std::string_view kItems =
    "SELECT i.id, i.bill_id, i.parent_id, i.ref, i.description, i.unit, i.qty_s, i.rate_s, i.is_summary, "
    "i.variation_id, i.basis, b.pay, b.kind, b.name "
    "FROM boq_items i JOIN bills b ON b.id = i.bill_id "
    "WHERE i.project_id = ?1 AND i.deleted_at IS NULL AND b.deleted_at IS NULL ORDER BY b.sort, b.id, i.sort, i.id";
// At least the live items of live bills: room for them is made once.
constexpr std::string_view kItemCount = "SELECT count(*) FROM boq_items WHERE project_id = ?1 AND deleted_at IS NULL";
// The order by number is relied on elsewhere: the next cut-off is worked out from the last row.
constexpr std::string_view kPeriods =
    "SELECT id, no, cutoff, status, mos_c, mos_appr_c, ded_c, hist, submitted_at, certified_at, paid_at, ipc_ref, notes, "
    "issued FROM periods WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY no";
// No item table is joined, so quantities stored for items outside the snapshot can be returned
// too.
constexpr std::string_view kPeriodQuantities =
    "SELECT boq_item_id, sub_qty_s, appr_qty_s, sub_value_c, appr_value_c FROM period_quantities WHERE period_id = ?1";
// What a change that bypassed the version would most likely move: the
// highest item id, the highest quantity row, the applications' and
// bills' rows (their kinds and names decide the sums among the items) and the terms.
constexpr std::string_view kStamp =
    "SELECT (SELECT COALESCE(MAX(id), 0) FROM boq_items WHERE project_id = ?1 AND deleted_at IS NULL)"
    " || '|' || (SELECT COALESCE(MAX(rowid), 0) FROM period_quantities)"
    " || '|' || (SELECT COALESCE(group_concat(id || ',' || no || ',' || cutoff || ',' || status || ',' || mos_c || ',' "
    "|| ifnull(mos_appr_c, '') || ',' || ifnull(ded_c, '') || ',' || ifnull(length(hist), '') || ',' || "
    "ifnull(submitted_at, '') || ',' || ifnull(certified_at, '') || ',' || ifnull(paid_at, '') || ',' || "
    "length(ipc_ref) || ',' || length(notes) || ',' || ifnull(length(issued), '') || ',' || ifnull(deleted_at, ''), ';'), "
    "'') FROM periods WHERE project_id = ?1)"
    " || '|' || (SELECT COALESCE(group_concat(id || ',' || sort || ',' || ifnull(pay, '') || ',' || "
    "ifnull(deleted_at, '') || ',' || kind || ',' || quote(name), ';'), '') FROM bills WHERE project_id = ?1)"
    " || '|' || (SELECT quote(c.type) || quote(c.start) || quote(c.completion) || ps.retention_pct_s || ',' || "
    "ps.retention_limit_pct_s || ',' || ps.advance_pct_s || ',' || ps.recovery_pct_s || ',' || ps.vat_pct_s || ',' || "
    "ps.ipa_days || ',' || ps.ipc_days || ',' || ps.pay_days || quote(ps.cutoff_rule) || quote(ps.cutoff_day) || "
    "quote(ps.cutoff_exceptions) FROM contracts c JOIN project_settings ps ON ps.project_id = c.project_id "
    "WHERE c.project_id = ?1)";
constexpr std::string_view kProjectOfPeriod = "SELECT project_id FROM periods WHERE id = ?1 AND deleted_at IS NULL";
constexpr std::string_view kProjectOfAnyPeriod = "SELECT project_id FROM periods WHERE id = ?1";

// Keeps a null apart from a stored zero, so that an amount not given is not taken for one of 0.
std::optional<Decimal> opt_decimal_at(const Statement& row, int column) {
  if (row.is_null(column)) return std::nullopt;
  return Decimal::from_c(row.column_int64(column));
}

std::optional<std::int64_t> opt_int64(const Statement& row, int column) {
  if (row.is_null(column)) return std::nullopt;
  return row.column_int64(column);
}

// The bytes a text holds apart from itself.
std::size_t heap_bytes(const std::string& text) { return text.capacity() > 15 ? text.capacity() + 1 : 0; }

Result<std::int32_t> project_of(Connection& conn, std::string_view sql, std::int32_t period_id) {
  Statement stmt = KV_TRY(bound(conn, sql, period_id));
  if (!KV_TRY(next_row(stmt))) return fail(CommandError::not_found(kPeriodNotFound));
  return stmt.column_int32(0);
}

// Serves both the first load and refresh_periods, so the two build rows alike. Columns are read by
// their place in kPeriods.
Result<std::vector<PeriodRow>> read_period_rows(Connection& conn, std::int32_t project_id) {
  std::vector<PeriodRow> rows;
  Statement stmt = KV_TRY(bound(conn, kPeriods, project_id));
  while (KV_TRY(next_row(stmt))) {
    PeriodRow row;
    row.id = stmt.column_int32(0);
    row.no = stmt.column_int32(1);
    row.cutoff = stmt.column_text(2);
    row.status = stmt.column_text(3);
    row.mos = Decimal::from_c(stmt.column_int64(4));
    row.mos_appr = opt_decimal_at(stmt, 5);
    row.ded = opt_decimal_at(stmt, 6);
    if (!stmt.is_null(7)) row.hist = read_hist(stmt.column_text(7));
    row.submitted_at = stmt.column_opt_text(8);
    row.certified_at = stmt.column_opt_text(9);
    row.paid_at = stmt.column_opt_text(10);
    row.ipc_ref = stmt.column_text(11);
    row.notes = stmt.column_text(12);
    // Only a certified or paid application keeps what it was issued with.
    if (!stmt.is_null(13) && (row.status == "certified" || row.status == "paid")) {
      row.issued = read_issued(stmt.column_text(13));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Carries over what the row itself knows. Quantities and sums are still missing and must come from
// read_quantities or from a kept input.
PeriodInput period_input(const PeriodRow& row) {
  return PeriodInput{row.status, row.hist, {}, row.mos, row.mos_appr, row.ded, row.issued, std::nullopt};
}

// The application's quantities into `input`, and their sums over `priced`.
Result<void> read_quantities(Connection& conn, std::int32_t period_id, const std::shared_ptr<const ItemIndex>& index,
                             const std::vector<PricedItem>& priced, PeriodInput& input) {
  // A fresh map over the shared index, so nothing of earlier quantities stays behind.
  input.quantities = QuantityMap(index);
  Statement stmt = KV_TRY(bound(conn, kPeriodQuantities, period_id));
  while (KV_TRY(next_row(stmt))) {
    input.quantities.put_stored(stmt.column_int32(0), stmt.column_int64(1), stmt.column_int64(2), opt_int64(stmt, 3),
                                opt_int64(stmt, 4));
  }
  // The sums need the complete quantities, hence after the loop. `priced` must be in the order the
  // index was built from.
  input.sums = value_sums(priced, input.quantities);
  return ok();
}

}  // namespace

Result<void> refresh_periods(Connection& conn, std::int32_t project_id, ValuationData& data,
                             const std::vector<std::int32_t>& reread) {
  // Read before anything is moved, so a failure here leaves the snapshot as it was.
  std::vector<PeriodRow> rows = KV_TRY(read_period_rows(conn, project_id));
  std::unordered_map<std::int32_t, PeriodInput> kept;
  // The old inputs are moved out under their application's id, since positions may shift. From
  // here until the new vectors are stored, data.inputs holds moved-from values, so after an error
  // return the snapshot must be dropped.
  for (std::size_t i = 0; i < data.rows.size(); ++i) kept.emplace(data.rows[i].id, std::move(data.inputs[i]));
  std::vector<PeriodInput> inputs;
  inputs.reserve(rows.size());
  for (const PeriodRow& row : rows) {
    // Built from the new row, so a changed status or amount shows even where the quantities are
    // carried over. With 1, 2 and 3 kept, 2 deleted, 4 added and 3 in `reread`, 1 is carried over,
    // 3 and 4 are read, and 2 falls away.
    PeriodInput input = period_input(row);
    auto at = kept.find(row.id);
    const bool again = std::find(reread.begin(), reread.end(), row.id) != reread.end();
    if (at != kept.end() && !again) {
      input.quantities = std::move(at->second.quantities);
      // The sums depend on the quantities and the priced items; neither has changed here, so they
      // stay valid.
      input.sums = std::move(at->second.sums);
    } else {
      KV_CHECK(read_quantities(conn, row.id, data.index, data.priced, input));
    }
    inputs.push_back(std::move(input));
  }
  // Stored together at the end, which keeps rows and inputs equal in length and position.
  data.rows = std::move(rows);
  data.inputs = std::move(inputs);
  return ok();
}

Result<std::string> valuation_stamp(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(single(conn, kStamp, project_id));
  // In SQL, joining text with a null gives null, so a project without its contracts or settings
  // row has a null stamp, read here as an empty text.
  return stmt.column_opt_text(0).value_or("");
}

Result<std::int32_t> project_of_period(Connection& conn, std::int32_t period_id) {
  return project_of(conn, kProjectOfPeriod, period_id);
}

Result<std::int32_t> project_of_any_period(Connection& conn, std::int32_t period_id) {
  return project_of(conn, kProjectOfAnyPeriod, period_id);
}

Result<ValuationData> read_valuation(Connection& conn, std::int32_t project_id) {
  ValuationData data;
  data.terms = KV_TRY(read_terms(conn, project_id));

  std::vector<boq::AmountInput> amounts;
  {
    const std::size_t count = std::size_t(KV_TRY(single(conn, kItemCount, project_id)).column_int64(0));
    data.items.reserve(count);
    amounts.reserve(count);
    Statement stmt = KV_TRY(bound(conn, kItems, project_id));
    while (KV_TRY(next_row(stmt))) {
      ValuationItem item;
      item.id = stmt.column_int32(0);
      item.bill_id = stmt.column_int32(1);
      if (!stmt.is_null(2)) item.parent_id = stmt.column_int32(2);
      item.reference = stmt.column_text(3);
      item.description = stmt.column_text(4);
      item.unit = stmt.column_text(5);
      // The stored integers are read once and feed both the item and the amount input, so both
      // start from the same exact values.
      const std::int64_t qty_s = stmt.column_int64(6);
      const std::int64_t rate_s = stmt.column_int64(7);
      item.qty = Decimal::from_s(qty_s);
      item.rate = Decimal::from_s(rate_s);
      item.is_summary = stmt.column_int64(8) != 0;
      item.is_vo = !stmt.is_null(9);
      // Worked out from the item's own basis, its bill's pay column and the contract type, so a
      // change of any of these calls for a new snapshot.
      item.basis = effective_basis(stmt.column_opt_text(10), stmt.column_opt_text(11), data.terms.contract_type);
      if (!item.is_summary && change::is_ps_item(item.basis, stmt.column_text(12), item.description, stmt.column_text(13))) {
        data.sum_items.insert(item.id);
      }
      // Counted while the item is at hand, so that valuation_footprint need not walk the items'
      // texts. A text with a capacity of up to 15 counts as nothing, being taken as held inside
      // the string itself; a capacity of 40 counts as 41 with the terminator.
      data.text_bytes +=
          heap_bytes(item.reference) + heap_bytes(item.description) + heap_bytes(item.unit) + heap_bytes(item.basis);
      // A second form of the same row for boq_totals, which saves reading the items again for the
      // original sum.
      boq::AmountInput input;
      input.id = item.id;
      input.bill_id = item.bill_id;
      input.parent_id = item.parent_id;
      if (item.is_vo) input.variation_id = stmt.column_int32(9);
      input.qty_s = qty_s;
      input.rate_s = rate_s;
      input.is_summary = item.is_summary;
      amounts.push_back(input);
      // Moving the item comes last because the lines above still read its fields.
      data.items.push_back(std::move(item));
    }
  }
  data.priced.reserve(data.items.size());
  std::vector<std::int32_t> ids;
  ids.reserve(data.items.size());
  // priced and ids are filled in one pass over the items, so a position from the index fits both
  // data.items and data.priced.
  for (const ValuationItem& item : data.items) {
    data.priced.push_back({item.rate, item.id, item.is_summary, item.is_vo});
    ids.push_back(item.id);
  }
  // Const and shared: the quantity maps refer to this one index, so 24 applications need one and
  // not 24.
  data.index = std::make_shared<const ItemIndex>(std::move(ids));
  data.rows = KV_TRY(read_period_rows(conn, project_id));
  data.inputs.reserve(data.rows.size());
  for (const PeriodRow& row : data.rows) {
    // The input is stored first and then filled in place through back(), so its quantities need no
    // later move.
    data.inputs.push_back(period_input(row));
    KV_CHECK(read_quantities(conn, row.id, data.index, data.priced, data.inputs.back()));
  }
  auto baseline = KV_TRY(boq::contract_baseline_sum(conn, project_id));
  // The amounts of the BOQ rows and the contract baseline go in together; of the totals just the
  // original is kept.
  data.original_sum = KV_TRY(boq::boq_totals(amounts, baseline)).original;
  return data;
}

// The position found fits data.inputs as well, and holds until refresh_periods replaces the rows.
std::optional<std::size_t> period_position(const ValuationData& data, std::int32_t period_id) {
  for (std::size_t i = 0; i < data.rows.size(); ++i)
    if (data.rows[i].id == period_id) return i;
  return std::nullopt;
}

const std::vector<PricedItem>& priced_items(const ValuationData& data) { return data.priced; }

std::optional<std::size_t> item_position(const ValuationData& data, std::int32_t item_id) {
  // The index is null in a snapshot that read_valuation has not filled, and then no item is found.
  return data.index ? data.index->position(item_id) : std::nullopt;
}

std::size_t valuation_footprint(const ValuationData& data) {
  // Capacity is counted, not size, because reserved room is held too: space for 1000 items with
  // 900 live ones counts as 1000.
  std::size_t bytes = sizeof(data) + data.items.capacity() * sizeof(ValuationItem) + data.text_bytes +
                      data.priced.capacity() * sizeof(PricedItem) + data.rows.capacity() * sizeof(PeriodRow) +
                      data.inputs.capacity() * sizeof(PeriodInput);
  if (data.index) bytes += data.index->footprint();
  for (const PeriodRow& row : data.rows) {
    bytes += heap_bytes(row.notes) + heap_bytes(row.ipc_ref) + (row.hist ? sizeof(Hist) : 0);
  }
  for (const PeriodInput& input : data.inputs) bytes += input.quantities.footprint();
  // An estimate for the hash set: four pointers per entry and one per bucket. With 8-byte
  // pointers, 10 entries in 13 buckets count as 320 + 104 = 424 bytes.
  bytes += data.sum_items.size() * 4 * sizeof(void*) + data.sum_items.bucket_count() * sizeof(void*);
  return bytes;
}

}  // namespace kv
