#pragma once
// What cost control reads straight from the tables: actual cost from the
// expenses at a cut-off, and the open orders of the commitments register.
// No access checks here; callers check the project first.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/decimal.hpp"
#include "base/result.hpp"
#include "domain/control/cost_figures.hpp"
#include "repo/db.hpp"

namespace kv::control {

// The approved and paid live expenses dated on or before the cut-off, by the
// item they are booked to, each sum at 2 places. Items without such expenses
// have no entry; the expenses booked to no item sum to `unallocated`.
struct ActualCost {
  std::unordered_map<std::int32_t, Decimal> by_item;
  std::optional<Decimal> unallocated;
};

// A live, non-summary item of a live bill with its budget: what the CVR and
// the cost report add up per bill.
struct BudgetItem {
  std::int32_t id = 0;
  std::int32_t bill_id = 0;
  std::optional<std::int64_t> budget_c;
};

// The project's valued items in BOQ order, read without their texts.
Result<std::vector<BudgetItem>> load_budget_items(Connection& conn, std::int32_t project_id);

// One grouped query, whatever the number of expenses.
Result<ActualCost> actual_cost_by_item(Connection& conn, std::int32_t project_id, std::chrono::sys_days cutoff);

// The same rule grouped by the cost category key (exact text).
Result<std::unordered_map<std::string, Decimal>> actual_cost_by_category(Connection& conn, std::int32_t project_id,
                                                                          std::chrono::sys_days cutoff);

// The live rows of the commitments register in the order the database gives
// them, without the "Cancelled" ones (exact) and those ordered after the
// cut-off. A row whose data is not an object of texts counts 0 with no code;
// an unreadable or missing order date keeps the row; an unreadable amount is 0.
Result<std::vector<Commitment>> load_commitments(Connection& conn, std::int32_t project_id,
                                                 std::chrono::sys_days cutoff);

}  // namespace kv::control
