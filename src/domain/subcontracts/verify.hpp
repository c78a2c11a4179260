#pragma once
// Checking a subcontractor's claimed lines against the subcontract: each
// claim matched to a line by sub-item code, else by BOQ reference, and
// compared with the line's quantity, its agreed rate and the subcontractor's
// share of the quantity measured on the main contract. Findings, amounts at
// risk and the verified quantity per claimed line; exact decimals.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/decimal.hpp"
#include "base/describe.hpp"

namespace kv {

struct ClaimedLine {
  std::string reference;  // as read
  std::string description;
  Decimal qty;
  std::optional<Decimal> rate;
  // Set for a row that cannot be computed (a figure beyond its range): the
  // report names it with this finding and leaves it out of every total.
  std::string refusal;
};

// A subcontract line as the check reads it (quantity and rate as their texts).
struct VerifyScLine {
  std::optional<std::int32_t> boq_item_id;
  std::optional<std::string> item_ref;
  std::string sub_item_code;
  std::string description;
  std::string qty;
  std::string rate;
};

struct VerifyLine {
  std::string reference;
  std::string description;
  Decimal claimed_qty;
  std::optional<Decimal> claimed_rate;
  std::optional<Decimal> line_qty;
  std::optional<Decimal> agreed_rate;
  std::optional<Decimal> measured;
  std::vector<std::string> findings;
  Decimal at_risk;
};

struct VerifyReport {
  std::vector<VerifyLine> lines;
  Decimal claimed, verified, total_at_risk;
  std::int32_t findings = 0;
};

// The report over the claimed lines in order. `measured` and `boq_qty` are by
// BOQ item id; an item missing from `boq_qty` counts as a quantity of 0.
VerifyReport check_claimed_lines(const std::vector<ClaimedLine>& claims, const std::vector<VerifyScLine>& lines,
                                 const std::unordered_map<std::int32_t, Decimal>& measured,
                                 const std::map<std::int32_t, Decimal>& boq_qty);

// `findings` of a line: its texts; of the report: how many lines have any.
template <>
struct Describe<VerifyLine> {
  using T = VerifyLine;
  using Exact = AsText<decimal_text>;
  static constexpr std::string_view path = "repo::subcontract::VerifyLine";
  static constexpr auto fields = std::tuple{Field{"reference", &T::reference},
                                            Field{"description", &T::description},
                                            Field{"claimedQty", &T::claimed_qty, {}, Exact{}},
                                            Field{"claimedRate", &T::claimed_rate, {}, Exact{}},
                                            Field{"lineQty", &T::line_qty, {}, Exact{}},
                                            Field{"agreedRate", &T::agreed_rate, {}, Exact{}},
                                            Field{"measured", &T::measured, {}, Exact{}},
                                            Field{"findings", &T::findings},
                                            Field{"atRisk", &T::at_risk, {}, AsText<decimal_text_2dp>{}}};
};

}  // namespace kv
