#pragma once
// The valuation basis of a BOQ item: how its quantity to date is found.
#include <optional>
#include <string>
#include <string_view>

namespace kv {

// The key a contract type implies ("costplus" and "targetcost" -> "cost",
// "timecharge" -> "pmc", ...); any other text, "" included, -> "remeasure".
std::string_view basis_key(std::string_view contract_type);

// The item's own basis when set and not empty, else its bill's pay rule when
// set and not empty (both verbatim), else basis_key of the contract type.
std::string effective_basis(const std::optional<std::string>& item_basis, const std::optional<std::string>& bill_pay,
                            std::string_view contract_type);

}  // namespace kv
