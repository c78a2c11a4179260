#pragma once
// The comparisons of a project built from its documents: the contract prevails
// over the BOQ and the schedule. Contract dates, the contract price against the
// BOQ, the schedule's dates against the contract, bills matched to WBS branches
// by name, and the BOQ, schedule and document totals bill by bill.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/decimal.hpp"
#include "base/describe.hpp"
#include "domain/boq/import.hpp"

namespace kv::docs {

// A bill of the new project's BOQ as the comparisons see it.
struct ReconBill {
  std::int32_t id = 0;
  std::string no;
  std::string name;
  Decimal amount;
};

// One bill as reported: "no name", the BOQ amount and, when known, the
// schedule cost mapped to it and the total printed in the BOQ document.
struct ReconciliationRow {
  std::string bill;
  std::string boq;
  std::optional<std::string> schedule;
  std::optional<std::string> summary;
  bool operator==(const ReconciliationRow&) const = default;
};

// The commencement value when it is a real day written YYYY-MM-DD; none otherwise.
std::optional<std::string> commencement_day(std::string_view value);

// The commencement day plus the days of the time for completion (a value that
// is not a non-negative whole number counts as 0), as YYYY-MM-DD; none when
// the commencement is not a day or the sum leaves the calendar (after 9999-12-31).
std::optional<std::string> completion_day(std::string_view commencement, std::string_view days);

// The contract price against the BOQ's original total: a "bad" finding when
// they differ by more than 1 (a price that does not read counts as 0).
std::optional<boq::ImportFinding> contract_price_finding(std::string_view price, std::uint32_t page,
                                                         const Decimal& boq_total);

// The schedule's start before the commencement ("warn") and its finish after
// the completion ("bad"), compared as texts; a missing date skips its check.
std::vector<boq::ImportFinding> schedule_date_findings(const std::optional<std::string>& start,
                                                       const std::optional<std::string>& finish,
                                                       const std::optional<std::string>& commencement,
                                                       const std::optional<std::string>& completion);

// Per bill name, the index of the WBS label it matches best (score at least
// 20; of equal scores the later label), or none.
std::vector<std::optional<std::size_t>> match_bills_to_wbs(const std::vector<std::string>& bill_names,
                                                           const std::vector<std::string>& wbs_labels);

// One row per bill in order. `mapped_cost` (bill id -> cost) is absent without
// a saved mapping; `document_bills` absent without a BOQ preview. A printed
// total of "0.00" counts as none.
std::vector<ReconciliationRow> reconciliation_rows(
    const std::vector<ReconBill>& bills,
    const std::optional<std::vector<std::pair<std::int32_t, std::string>>>& mapped_cost,
    const std::vector<boq::ImportBill>* document_bills);

// A "warn" finding per row whose printed total differs from the BOQ amount by more than 1.
std::vector<boq::ImportFinding> bill_total_findings(const std::vector<ReconciliationRow>& rows);

}  // namespace kv::docs

namespace kv {

template <>
struct Describe<docs::ReconciliationRow> {
  using T = docs::ReconciliationRow;
  static constexpr auto fields = std::tuple{Field{"bill", &T::bill}, Field{"boq", &T::boq},
                                            Field{"schedule", &T::schedule}, Field{"summary", &T::summary}};
};

}  // namespace kv
