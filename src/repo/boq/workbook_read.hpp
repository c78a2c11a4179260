#pragma once
// The BOQ read as the workbook export writes it: bill by bill, each bill's
// items in view order straight from the statement, then the figures worked
// out from the items read, so that no list of full item rows is held.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "domain/boq/amounts.hpp"
#include "domain/boq/records.hpp"
#include "repo/db.hpp"

namespace kv::boq {

// One live item as the workbook shows it; the texts belong to the statement
// and last only for the call they are handed to.
struct WorkbookItem {
  AmountInput figures;  // id, bill, parent, variation, quantity, rate, summary flag
  std::string_view reference, description, unit, remarks, uuid;
};

// What the items read add up to: each item's amount, the live bills again
// with their amounts and item counts, and the contract totals.
struct WorkbookFigures {
  AmountTable amounts;
  std::vector<BillRow> bills;
  BoqTotals totals;
};

// The receiver of the read, called in this order: bills once (the live bills
// in view order, amounts not yet known), then for each bill begin_bill, item
// for each of its items and end_bill, then figures once. A failure answered
// by any call ends the read with that failure.
class WorkbookSink {
 public:
  virtual ~WorkbookSink() = default;
  virtual Result<void> bills(const std::vector<BillRow>& bills) = 0;
  virtual Result<void> begin_bill(std::size_t at) = 0;
  virtual Result<void> item(const WorkbookItem& item) = 0;
  virtual Result<void> end_bill(std::size_t at) = 0;
  virtual Result<void> figures(const WorkbookFigures& figures) = 0;
};

// Reads the project's BOQ into the sink in one snapshot: the same bills,
// items (view order: bill sort, bill id, item sort, item id), amounts and
// totals as load_boq_workbook_view, plus each item's uuid. Fails as that does,
// or with the sink's failure.
Result<void> read_boq_workbook(Connection& conn, std::int32_t project_id, WorkbookSink& sink);

}  // namespace kv::boq
