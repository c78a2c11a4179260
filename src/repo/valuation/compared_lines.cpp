/*
 * Builds two parallel lists of item lines, one per application, for the forensic comparison. Both
 * applications are looked up first, so an id that is not a live one of the project fails before
 * any quantities are read. Quantities and issued lines are then gathered into maps by item id. A
 * single pass over the live items fills both lists together, so position n in one list is the same
 * item as position n in the other.
 */
#include "repo/valuation/compared_lines.hpp"

#include <unordered_map>

#include "domain/valuation/certificate.hpp"
#include "repo/valuation/issued.hpp"
#include "repo/valuation/valuation_data.hpp"
#include "repo/sql.hpp"

namespace kv {

namespace {

constexpr std::string_view kApplication =
    "SELECT no, cutoff FROM periods WHERE id = ?1 AND project_id = ?2 AND deleted_at IS NULL";
// The items of read_valuation, in its order.
constexpr std::string_view kComparedItems =
    "SELECT i.id, i.ref, i.description, i.rate_s, i.is_summary "
    "FROM boq_items i JOIN bills b ON b.id = i.bill_id "
    "WHERE i.project_id = ?1 AND i.deleted_at IS NULL AND b.deleted_at IS NULL ORDER BY b.sort, b.id, i.sort, i.id";
constexpr std::string_view kQuantities =
    "SELECT period_id, boq_item_id, sub_qty_s, appr_qty_s, sub_value_c, appr_value_c FROM period_quantities "
    "WHERE period_id IN (?1, ?2)";

// NULL stays empty here instead of turning into a zero value.
std::optional<Decimal> opt_c(const Statement& row, int column) {
  if (row.is_null(column)) return std::nullopt;
  return Decimal::from_c(row.column_int64(column));
}

Result<ComparedApplication> application(Connection& conn, std::int32_t project_id, std::int32_t id) {
  Statement stmt = KV_TRY(bound(conn, kApplication, id, project_id));
  if (!KV_TRY(next_row(stmt))) return fail(CommandError::not_found(kPeriodNotFound));
  return ComparedApplication{stmt.column_int32(0), stmt.column_text(1), {}};
}

// An issued certificate's lines by item: its rates and values as issued.
Result<std::unordered_map<std::int32_t, IssuedLine>> issued_by_item(Connection& conn, std::int32_t period_id) {
  std::unordered_map<std::int32_t, IssuedLine> out;
  for (IssuedLine& line : KV_TRY(read_issued_lines(conn, period_id))) out.emplace(line.item.id, std::move(line));
  return out;
}

// Either pointer may be null: without `q` the quantities are zero, and without `issued` the values
// are worked out from the live `rate`.
void fill(tasks::ForensicLine& line, const Decimal& rate, const ItemQuantities* q, const IssuedLine* issued) {
  const Decimal sub = q ? q->sub : Decimal(), appr = q ? q->appr : Decimal();
  line.sub = decimal_text(sub);
  line.appr = decimal_text(appr);
  // The issued rate replaces the live one the caller has put in, and the stored values are taken
  // unchanged, so a later edit of the item's rate does not alter an issued certificate.
  if (issued) {
    line.rate = decimal_text(issued->item.rate);
    line.sub_value = decimal_text_2dp(issued->sub_value);
    line.appr_value = decimal_text_2dp(issued->appr_value);
    return;
  }
  const ItemQuantities none;
  // For example, a quantity of 2.5 at a rate of 1.01 comes to 2.525 and is shown as 2.53.
  line.sub_value = decimal_text_2dp(round2(item_value(q ? *q : none, rate, Which::Sub)));
  line.appr_value = decimal_text_2dp(round2(item_value(q ? *q : none, rate, Which::Appr)));
}

}  // namespace

Result<std::pair<ComparedApplication, ComparedApplication>> read_compared_applications(Connection& conn,
                                                                                        std::int32_t project_id,
                                                                                        std::int32_t a,
                                                                                        std::int32_t b) {
  std::pair<ComparedApplication, ComparedApplication> out{KV_TRY(application(conn, project_id, a)),
                                                          KV_TRY(application(conn, project_id, b))};
  std::unordered_map<std::int32_t, ItemQuantities> of_a, of_b;
  {
    Statement stmt = KV_TRY(bound(conn, kQuantities, a, b));
    while (KV_TRY(next_row(stmt))) {
      const std::int32_t period = stmt.column_int32(0);
      const ItemQuantities q{Decimal::from_s(stmt.column_int64(2)), Decimal::from_s(stmt.column_int64(3)),
                             opt_c(stmt, 4), opt_c(stmt, 5)};
      // Two separate tests, not an else: when a and b are the same application the query yields
      // each row once, and both maps need it.
      if (period == a) of_a.emplace(stmt.column_int32(1), q);
      if (period == b) of_b.emplace(stmt.column_int32(1), q);
    }
  }
  const auto issued_a = KV_TRY(issued_by_item(conn, a));
  const auto issued_b = KV_TRY(issued_by_item(conn, b));
  auto find = [](const auto& in, std::int32_t id) {
    auto it = in.find(id);
    return it == in.end() ? nullptr : &it->second;
  };
  // The live items lead the pass, so an item deleted since gets no line even if it has quantities
  // or an issued line.
  Statement stmt = KV_TRY(bound(conn, kComparedItems, project_id));
  while (KV_TRY(next_row(stmt))) {
    tasks::ForensicLine line;
    line.item_id = stmt.column_int32(0);
    line.reference = stmt.column_text(1);
    line.description = stmt.column_text(2);
    const Decimal rate = Decimal::from_s(stmt.column_int64(3));
    line.rate = decimal_text(rate);
    line.is_summary = stmt.column_int64(4) != 0;
    // Copied once the shared fields are set; from here the two lines differ only by what fill puts
    // in. Summary items skip fill and stay identical.
    tasks::ForensicLine other = line;
    if (!line.is_summary) {
      fill(line, rate, find(of_a, line.item_id), find(issued_a, line.item_id));
      fill(other, rate, find(of_b, line.item_id), find(issued_b, line.item_id));
    }
    out.first.lines.push_back(std::move(line));
    out.second.lines.push_back(std::move(other));
  }
  return out;
}

}  // namespace kv
