/*
 * Reads the figures cost control compares: budgets, actual cost and commitments. Each loader binds
 * one fixed query to the project, steps through its rows and passes any database error back to the
 * caller. The two expense queries share the same WHERE clause, so a total by item and a total by
 * category cover the same expenses; change both together. Commitments are JSON register rows, so
 * their cut-off and clean-up are done in code after the query.
 */
#include "repo/control/cost_sources.hpp"

#include <nlohmann/json.hpp>

#include "base/json.hpp"
#include "base/utf8_chars.hpp"
#include "base/utf8_text.hpp"
#include "domain/calendar_date.hpp"
#include "repo/sql.hpp"

namespace kv::control {

namespace {

// The cut-off compares dates as text, so stored dates must have the form calendar_date_text gives.
// GROUP BY puts all expenses without an item into a single NULL group.
constexpr std::string_view kCostByItem =
    "SELECT item_id, SUM(actual_c) FROM expenses WHERE project_id = ?1 AND deleted_at IS NULL "
    "AND status IN ('approved', 'paid') AND date <= ?2 GROUP BY item_id";

constexpr std::string_view kCostByCategory =
    "SELECT cost_category, SUM(actual_c) FROM expenses WHERE project_id = ?1 AND deleted_at IS NULL "
    "AND status IN ('approved', 'paid') AND date <= ?2 GROUP BY cost_category";

// The ids after each sort value break ties, so items with equal sort values keep a fixed order.
constexpr std::string_view kBudgetItems =
    "SELECT i.id, i.bill_id, i.budget_c FROM boq_items i JOIN bills b ON b.id = i.bill_id WHERE i.project_id = ?1 "
    "AND i.deleted_at IS NULL AND b.deleted_at IS NULL AND i.is_summary = 0 ORDER BY b.sort, b.id, i.sort, i.id";

constexpr std::string_view kCommitments =
    "SELECT data, status FROM register_rows WHERE project_id = ?1 AND register = 'commitments' "
    "AND deleted_at IS NULL";

// The row's data as an object of texts; none when it is anything else.
std::optional<nlohmann::json> text_object(const std::string& data) {
  // With exceptions off, a malformed text gives a discarded value, which is not an object and so
  // ends as none.
  nlohmann::json value = nlohmann::json::parse(data, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  // One member of another type refuses the whole row: {"committed": 500} gives none, {"committed":
  // "500"} passes.
  for (const auto& [key, member] : value.items()) {
    if (!member.is_string()) return std::nullopt;
  }
  return value;
}

// The object must have passed text_object, because get throws on a member that is not a string.
std::string member_text(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? std::string() : it->get<std::string>();
}

}  // namespace

Result<std::vector<BudgetItem>> load_budget_items(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn, kBudgetItems, project_id));
  std::vector<BudgetItem> items;
  while (KV_TRY(next_row(stmt))) {
    BudgetItem item{stmt.column_int32(0), stmt.column_int32(1)};
    // A missing budget stays empty, so callers can tell it from a budget of 0.
    if (!stmt.is_null(2)) item.budget_c = stmt.column_int64(2);
    items.push_back(item);
  }
  return items;
}

Result<ActualCost> actual_cost_by_item(Connection& conn, std::int32_t project_id, std::chrono::sys_days cutoff) {
  Statement stmt = KV_TRY(bound(conn, kCostByItem, project_id, calendar_date_text(cutoff)));
  ActualCost cost;
  while (KV_TRY(next_row(stmt))) {
    Decimal sum = Decimal::from_c(stmt.column_int64(1));
    if (stmt.is_null(0)) {
      cost.unallocated = sum;
    } else {
      cost.by_item.emplace(stmt.column_int32(0), sum);
    }
  }
  return cost;
}

Result<std::unordered_map<std::string, Decimal>> actual_cost_by_category(Connection& conn, std::int32_t project_id,
                                                                          std::chrono::sys_days cutoff) {
  Statement stmt = KV_TRY(bound(conn, kCostByCategory, project_id, calendar_date_text(cutoff)));
  std::unordered_map<std::string, Decimal> cost;
  while (KV_TRY(next_row(stmt))) cost.emplace(stmt.column_text(0), Decimal::from_c(stmt.column_int64(1)));
  return cost;
}

Result<std::vector<Commitment>> load_commitments(Connection& conn, std::int32_t project_id,
                                                 std::chrono::sys_days cutoff) {
  Statement stmt = KV_TRY(bound(conn, kCommitments, project_id));
  std::vector<Commitment> out;
  while (KV_TRY(next_row(stmt))) {
    if (stmt.column_text(1) == "Cancelled") continue;
    auto data = text_object(stmt.column_text(0));
    if (!data) {
      out.push_back(Commitment{});
      continue;
    }
    auto ordered = read_strict_date(member_text(*data, "order_date"));
    // An order dated on the cut-off day itself still counts.
    if (ordered && *ordered > cutoff) continue;
    // Codes are trimmed and lower-cased, so " C-10 " and "c-10" become the same code.
    out.push_back(Commitment{.code = to_lower_unicode(trim_unicode(member_text(*data, "cost_code"))),
                             .amount = parse_decimal_or_zero(member_text(*data, "committed"))});
  }
  return out;
}

}  // namespace kv::control
