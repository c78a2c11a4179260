#pragma once
// One application in full: every BOQ item's previous and to-date quantities
// and values, percent complete and check flag, both sets of certificate lines,
// the bill totals of value to date, and the project's sum, terms and version.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "domain/valuation/period_records.hpp"
#include "repo/db.hpp"
#include "repo/valuation/periods_view.hpp"

namespace kv {

// Takes the items of a detail one at a time, in their order, in place of its list.
class PeriodItemSink {
 public:
  virtual ~PeriodItemSink() = default;
  // Before the items: how many will come.
  virtual void expect(std::size_t count) = 0;
  virtual void add(const PeriodItem& item) = 0;
};

// The detail of the application `period_id` of the loaded data; notFound
// "Payment application not found." when it is not among the data's rows.
// With a sink, its items go to the sink and its list stays empty.
Result<PeriodDetail> build_period_detail(const ValuationData& data, Connection& conn, std::int32_t project_id,
                                         std::int32_t period_id, const CalendarDate& today,
                                         PeriodItemSink* sink = nullptr);

// The value to date of every item of the data (in its order) in the
// application at `position`, on both bases (submitted, certified), to the
// cent, as its detail shows them when it follows the bill of quantities.
std::vector<std::pair<Decimal, Decimal>> item_values_to_date(const ValuationData& data, std::size_t position);

// An item's value to date in the application at `position` of the data, on
// both bases, is an amount its certificate stores: the values of the items
// `item_ids` and of the summary items above them are refused, invalid "The
// submitted value of item {ref} beyond ±{largest} is too large to compute."
// (or "certified"), when one passes the amount's range.
Result<void> check_item_values(const ValuationData& data, std::size_t position,
                               const std::vector<std::int32_t>& item_ids);

}  // namespace kv
