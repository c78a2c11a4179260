#pragma once
// The final account statement: the original contract sum, the remeasurement of
// the contract works against the last certified or paid application, the
// approved variations, the provisional sum adjustment and the certified or
// agreed register figures, summed to the final account, with the contract works
// bill by bill. Amounts are kept unrounded here and rounded to two places only
// where they are written.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/decimal.hpp"
#include "base/result.hpp"
#include "domain/boq/records.hpp"
#include "domain/registers/register_rows.hpp"
#include "domain/reports/report_doc.hpp"

namespace kv {

// BOQ item id → its certified value to date and its basis key, from one application.
struct CertifiedValue {
  Decimal value;
  std::string basis;
};
using CertifiedMap = std::unordered_map<std::int32_t, CertifiedValue>;

struct FinalAccountBill {
  std::string label;  // bill no. and name joined by a blank
  Decimal original;   // unrounded
  Decimal final;      // unrounded
};

// Every figure rounded to two places except `original` (the BOQ's own total).
struct FinalAccountFigures {
  Decimal original;
  Decimal remeasurement;
  Decimal variations;
  Decimal ps_adjustment;
  Decimal claims;
  Decimal dayworks;
  Decimal price_adjustment;
  Decimal contra;  // as the register holds it (positive lowers the account)
  Decimal final_account;
};

struct FinalAccountStatement {
  std::vector<FinalAccountBill> bills;
  FinalAccountFigures figures;
};

// The contract works of every bill but "vo" bills, in view order: the bill's
// items that are not summary items, not created by a variation and not
// provisional or prime cost sums. A lump-sum item counts the smaller of its
// certified value and its amount, an uncertified item 0. Also gives the
// unrounded totals of original and final.
struct ContractWorks {
  std::vector<FinalAccountBill> bills;
  Decimal original;
  Decimal final;
};
Result<ContractWorks> contract_works(const boq::BoqView& view, const CertifiedMap& certified,
                                     const std::unordered_set<std::int32_t>& ps_items);

// The sum of one column of the register over the rows whose status is exactly
// one of `statuses`, rounded to two places; a missing or unreadable value adds 0.
Result<Decimal> register_column_sum(const RegisterView& view, std::string_view column,
                                    std::initializer_list<std::string_view> statuses);

// Final account = original + remeasurement + variations + PS adjustment +
// claims + dayworks + price adjustment − contra, rounded to two places.
Result<Decimal> final_account_total(const FinalAccountFigures& figures);

// Heading "Statement", the summary table (total row "Final account", contra
// shown negated), heading "Contract works", then the bills table with its total,
// all in front of the blocks the document already holds.
void layout_final_account(ReportDoc& doc, const FinalAccountStatement& statement);

inline constexpr std::string_view kFinalAccountTooLarge = "The final account is too large to compute.";

}  // namespace kv
