#pragma once
// The figures of the two comparisons, from plain records: two applications
// of one project item by item, and bills of several projects with totals per
// currency (never added across currencies).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.hpp"
#include "domain/audit/comparison_records.hpp"

namespace kv::tasks {

// One item line of an application as the comparison reads it (decimal texts).
struct ForensicLine {
  std::int32_t item_id = 0;
  std::string reference;
  std::string description;
  bool is_summary = false;
  std::string rate;
  std::string sub, sub_value;    // applied quantity and value to date
  std::string appr, appr_value;  // certified quantity and value to date
};

// Compares every non-summary item of A (in A's order), then of B not yet seen,
// on certified or applied figures (unreadable numbers count 0; a missing line
// is 0 with an empty rate). Both totals take every compared item; rows are the
// items whose quantity or value differs as numbers or whose rate text differs,
// by the size of the value change, largest first, unchanged values last, in
// comparison order among equals. An application's certificate figure, when
// given, is its total instead: the certificate's own value of the items, and
// what it holds beyond the items' rounded values stands in a last row named
// by outside_bills_label (item id 0), so that the rows add up to the totals.
ForensicView forensic_view(std::string label_a, std::string label_b, const std::vector<ForensicLine>& a,
                           const std::vector<ForensicLine>& b, bool certified,
                           const std::optional<Decimal>& certificate_a = std::nullopt,
                           const std::optional<Decimal>& certificate_b = std::nullopt);

// One bill of one project: its label ("no name"), revised amount (the bill's
// amount), the value of its variation items and its certified value to date.
struct ConsolidatedBill {
  std::string label;
  Decimal revised;
  Decimal variations;
  Decimal certified;
};

struct ConsolidatedProject {
  std::string code;
  std::string currency;
  std::vector<ConsolidatedBill> bills;
  // The certificate's own gross value to date, when the project has one; its
  // bills add rounded item values, and what parts the two stands in a row of
  // its own beneath them.
  std::optional<Decimal> certified_total;
  std::size_t items = 0;  // the BOQ's items, whose rounded values its bills add
};

// The bill rows in the order given (original = revised − variations) and one
// total per currency text, in byte order of the currency; a project with a
// certificate adds that certificate's own value to the certified total.
ConsolidatedView consolidated_view(const std::vector<ConsolidatedProject>& projects);

// certified ÷ revised × 100 to one decimal, half away from zero, without
// trailing zeros ("45.3", "100"); "0" when revised rounds to 0.00.
std::string certified_share_text(const Decimal& certified, const Decimal& revised);

}  // namespace kv::tasks
