#pragma once
// Expenses (a project's actual cost) and the cost categories they are booked to.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/decimal.hpp"
#include "base/result.hpp"
#include "domain/site/records.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

namespace kv {

struct CostCategory {
  std::string key;
  std::string name;
};

// The project's live expenses by date, then id.
Result<std::vector<ExpenseRecord>> list_expense_records(Connection& conn, std::int32_t project_id);
// Inserts (no id; new ULID, created_at = updated_at = now) or updates; its id.
Result<std::int32_t> write_expense(Connection& conn, std::int32_t project_id, const ExpenseRecord& expense);
Result<void> delete_expense(Connection& conn, std::int32_t id);

// The workspace-wide categories and the project's own, by sort then name
// (byte order); a key in both is listed twice.
Result<std::vector<CostCategory>> list_cost_categories(Connection& conn, std::int32_t project_id);

// One expense as the actual cost of an item sees it.
struct ItemExpense {
  std::string date;
  Decimal actual;
  std::string status;
};

// The live expenses of the project allocated to an item, by item; a row whose
// date is not YYYY-MM-DD is left out.
Result<std::unordered_map<std::int32_t, std::vector<ItemExpense>>> expenses_by_item(Connection& conn,
                                                                                    std::int32_t project_id);

// The exact sum of the amounts dated on or before `cutoff` (text comparison)
// whose status is neither draft nor rejected, at 2 places; none gives 0.
Decimal cost_to_date(const std::vector<ItemExpense>& expenses, std::string_view cutoff);

template <>
struct Describe<CostCategory> {
  static constexpr std::string_view path = "repo::measure::CostCategory";
  static constexpr auto fields = std::tuple{Field{"key", &CostCategory::key}, Field{"name", &CostCategory::name}};
};

}  // namespace kv
