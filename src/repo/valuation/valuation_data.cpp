#include "repo/valuation/valuation_data.hpp"

#include "domain/boq/amounts.hpp"
#include "domain/valuation/basis.hpp"
#include "repo/boq/view.hpp"
#include "repo/valuation/hist_json.hpp"
#include "repo/valuation/issued.hpp"
#include "repo/sql.hpp"
#include "repo/valuation/terms.hpp"

namespace kv {

namespace {

constexpr std::string_view kItems =
    "SELECT i.id, i.bill_id, i.parent_id, i.ref, i.description, i.unit, i.qty_s, i.rate_s, i.is_summary, "
    "i.variation_id, i.basis, b.pay "
    "FROM boq_items i JOIN bills b ON b.id = i.bill_id "
    "WHERE i.project_id = ?1 AND i.deleted_at IS NULL AND b.deleted_at IS NULL ORDER BY b.sort, b.id, i.sort, i.id";
constexpr std::string_view kPeriods =
    "SELECT id, no, cutoff, status, mos_c, mos_appr_c, ded_c, hist, submitted_at, certified_at, paid_at, ipc_ref, notes, "
    "issued FROM periods WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY no";
constexpr std::string_view kQuantities =
    "SELECT boq_item_id, sub_qty_s, appr_qty_s, sub_value_c, appr_value_c FROM period_quantities WHERE period_id = ?1";
constexpr std::string_view kProjectOfPeriod = "SELECT project_id FROM periods WHERE id = ?1 AND deleted_at IS NULL";
constexpr std::string_view kProjectOfAnyPeriod = "SELECT project_id FROM periods WHERE id = ?1";

std::optional<Decimal> opt_c(const Statement& row, int column) {
  if (row.is_null(column)) return std::nullopt;
  return Decimal::from_c(row.column_int64(column));
}

Result<std::int32_t> project_of(Connection& conn, std::string_view sql, std::int32_t period_id) {
  Statement stmt = KV_TRY(bound(conn, sql, period_id));
  if (!KV_TRY(next_row(stmt))) return fail(CommandError::not_found(kPeriodNotFound));
  return stmt.column_int32(0);
}

}  // namespace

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
    Statement stmt = KV_TRY(bound(conn, kItems, project_id));
    while (KV_TRY(next_row(stmt))) {
      ValuationItem item;
      item.id = stmt.column_int32(0);
      item.bill_id = stmt.column_int32(1);
      if (!stmt.is_null(2)) item.parent_id = stmt.column_int32(2);
      item.reference = stmt.column_text(3);
      item.description = stmt.column_text(4);
      item.unit = stmt.column_text(5);
      const std::int64_t qty_s = stmt.column_int64(6);
      const std::int64_t rate_s = stmt.column_int64(7);
      item.qty = Decimal::from_s(qty_s);
      item.rate = Decimal::from_s(rate_s);
      item.is_summary = stmt.column_int64(8) != 0;
      item.is_vo = !stmt.is_null(9);
      item.basis = effective_basis(stmt.column_opt_text(10), stmt.column_opt_text(11), data.terms.contract_type);
      boq::AmountInput input;
      input.id = item.id;
      input.bill_id = item.bill_id;
      input.parent_id = item.parent_id;
      if (item.is_vo) input.variation_id = stmt.column_int32(9);
      input.qty_s = qty_s;
      input.rate_s = rate_s;
      input.is_summary = item.is_summary;
      amounts.push_back(input);
      data.items.push_back(std::move(item));
    }
  }
  {
    Statement stmt = KV_TRY(bound(conn, kPeriods, project_id));
    while (KV_TRY(next_row(stmt))) {
      PeriodRow row;
      row.id = stmt.column_int32(0);
      row.no = stmt.column_int32(1);
      row.cutoff = stmt.column_text(2);
      row.status = stmt.column_text(3);
      row.mos = Decimal::from_c(stmt.column_int64(4));
      row.mos_appr = opt_c(stmt, 5);
      row.ded = opt_c(stmt, 6);
      if (!stmt.is_null(7)) row.hist = read_hist(stmt.column_text(7));
      row.submitted_at = stmt.column_opt_text(8);
      row.certified_at = stmt.column_opt_text(9);
      row.paid_at = stmt.column_opt_text(10);
      row.ipc_ref = stmt.column_text(11);
      row.notes = stmt.column_text(12);
      // Only a certified or paid application keeps what it was issued with.
      if (!stmt.is_null(13) && !row.hist && (row.status == "certified" || row.status == "paid")) {
        row.issued = read_issued(stmt.column_text(13));
      }
      data.rows.push_back(std::move(row));
    }
  }
  data.inputs.reserve(data.rows.size());
  for (const PeriodRow& row : data.rows) {
    PeriodInput input{row.status, row.hist, {}, row.mos, row.mos_appr, row.ded, row.issued};
    Statement stmt = KV_TRY(bound(conn, kQuantities, row.id));
    while (KV_TRY(next_row(stmt))) {
      input.quantities.emplace(stmt.column_int32(0),
                               ItemQuantities{Decimal::from_s(stmt.column_int64(1)), Decimal::from_s(stmt.column_int64(2)),
                                              opt_c(stmt, 3), opt_c(stmt, 4)});
    }
    data.inputs.push_back(std::move(input));
  }
  auto baseline = KV_TRY(boq::contract_baseline_sum(conn, project_id));
  data.original_sum = KV_TRY(boq::boq_totals(amounts, baseline)).original;
  return data;
}

std::optional<std::size_t> period_position(const ValuationData& data, std::int32_t period_id) {
  for (std::size_t i = 0; i < data.rows.size(); ++i)
    if (data.rows[i].id == period_id) return i;
  return std::nullopt;
}

std::vector<PricedItem> priced_items(const ValuationData& data) {
  std::vector<PricedItem> out;
  out.reserve(data.items.size());
  for (const ValuationItem& item : data.items) out.push_back({item.rate, item.id, item.is_summary, item.is_vo});
  return out;
}

}  // namespace kv
