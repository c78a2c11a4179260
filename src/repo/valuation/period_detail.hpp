#pragma once
// One application in full: every BOQ item's previous and to-date quantities
// and values, percent complete and check flag, both sets of certificate lines,
// the bill totals of value to date, and the project's sum, terms and version.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "repo/db.hpp"
#include "repo/valuation/periods_view.hpp"

namespace kv {

struct PeriodItem {
  std::int32_t item_id = 0;
  std::int32_t bill_id = 0;
  std::optional<std::int32_t> parent_id;
  std::string reference;
  std::string description;
  std::string unit;
  bool is_summary = false;
  bool is_vo = false;
  bool is_sum = false;  // a provisional or prime cost sum, which may be valued at an amount
  std::string basis;
  std::string boq_qty;
  std::string rate;
  std::string boq_amount;
  std::string prev_sub;
  std::string sub;
  std::string sub_value;
  std::string prev_appr;
  std::string appr;
  std::string appr_value;
  std::optional<std::string> sub_pct;   // lump-sum items only
  std::optional<std::string> appr_pct;
  std::optional<std::string> flag;
};

struct PeriodBill {
  std::int32_t bill_id = 0;
  std::string no;
  std::string name;
  std::string boq;
  std::string applied;
  std::string certified;
};

struct PeriodDetail {
  std::int32_t version = 0;
  PeriodSummary summary;
  std::optional<std::int32_t> previous_id;
  std::vector<PeriodItem> items;
  Lines applied;
  Lines certified;
  std::string mos;
  std::optional<std::string> mos_appr;
  std::optional<std::string> ded;
  std::string notes;
  std::optional<Hist> hist;
  std::string original_sum;
  Terms terms;
  std::vector<PeriodBill> bills;
};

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

}  // namespace kv
