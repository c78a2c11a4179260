/*
 * Settles which valuation basis applies to an item by falling from the item's own setting to its
 * bill's and then to a default drawn from the contract type.
 */
#include "domain/valuation/basis.hpp"

#include <array>
#include <utility>

namespace kv {

// Types are compared exactly, case included, so "CostPlus" would get the fallback key. The views
// returned point at string literals and stay valid for the whole run.
std::string_view basis_key(std::string_view contract_type) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kKeys = {{
      {"remeasured", "remeasure"}, {"lumpsum", "lumpsum"}, {"sor", "sor"}, {"milestone", "milestone"},
      {"costplus", "cost"}, {"targetcost", "cost"}, {"timecharge", "pmc"}, {"engineering", "eng"},
  }};
  for (const auto& [type, key] : kKeys)
    if (type == contract_type) return key;
  return "remeasure";
}

std::string effective_basis(const std::optional<std::string>& item_basis, const std::optional<std::string>& bill_pay,
                            std::string_view contract_type) {
  // An empty string counts as unset here, just like a missing value.
  if (item_basis && !item_basis->empty()) return *item_basis;
  if (bill_pay && !bill_pay->empty()) return *bill_pay;
  return std::string(basis_key(contract_type));
}

}  // namespace kv
