#pragma once
// Bills and their BOQ ID numbering rules as stored.
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/boq/amounts.hpp"
#include "domain/boq/bill_input.hpp"
#include "domain/boq/records.hpp"
#include "base/result.hpp"
#include "repo/db.hpp"

namespace kv::boq {

inline constexpr std::string_view kBillNotFound = "Bill not found.";

// The project's live bills by sort, then id, each with its rule and its tally
// (amount 0.00 and 0 items for a bill without items).
Result<std::vector<BillRow>> load_bill_rows(Connection& conn, std::int32_t project_id,
                                            const std::unordered_map<std::int32_t, BillTally>& tallies);

// The project of a live bill; a missing or deleted bill is notFound "Bill not found.".
Result<std::int32_t> bill_project_id(Connection& conn, std::int32_t bill_id);

// Highest live bill sort of the project + 1; 0 for the first bill.
Result<std::int32_t> next_bill_sort(Connection& conn, std::int32_t project_id);

// Inserts the bill (number and name trimmed, a new ULID, stamps now); answers its id.
Result<std::int32_t> insert_bill_row(Connection& conn, std::int32_t project_id, const BillInput& input,
                                     std::int32_t sort);
// The project's first live bill of the kind by sort; without one, a new bill
// of that kind, number and name after the project's last bill (other columns
// at their defaults). Answers the bill's id.
Result<std::int32_t> find_or_create_bill_of_kind(Connection& conn, std::int32_t project_id, std::string_view kind,
                                                 std::string_view no, std::string_view name);
// Rewrites number, name, kind, pay, method of measurement and notes; keeps sort.
Result<void> update_bill_row(Connection& conn, std::int32_t bill_id, const BillInput& input);
// Stores the rule (prefix trimmed, separator as sent) or, without one, deletes it.
Result<void> save_id_rule(Connection& conn, std::int32_t bill_id, const std::optional<IdRuleInput>& rule);
// The bill's rule; nullopt when the bill has no rule row.
Result<std::optional<IdRule>> read_id_rule(Connection& conn, std::int32_t bill_id);

Result<std::int32_t> count_live_bill_items(Connection& conn, std::int32_t bill_id);
Result<void> soft_delete_bill(Connection& conn, std::int32_t bill_id);
// The project's live bill ids by sort, then id.
Result<std::vector<std::int32_t>> live_bill_ids(Connection& conn, std::int32_t project_id);
// Writes sort = position for every id of the list.
Result<void> write_bill_sorts(Connection& conn, const std::vector<std::int32_t>& ids);

// {"kind", "name", "no", "pay"} of the bill as stored (deleted bills too);
// no row is notFound "Not found.".
Result<nlohmann::json> bill_audit_snapshot(Connection& conn, std::int32_t bill_id);

}  // namespace kv::boq
