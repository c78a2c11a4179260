#pragma once
// The site records as stored: an inspection request, a measurement sheet and
// an expense.
#include <cstdint>
#include <optional>
#include <string>

namespace kv {

// One request as stored (dates YYYY-MM-DD, quantity ×10,000).
struct IrRecord {
  std::optional<std::int32_t> id;
  std::string no;
  std::optional<std::int32_t> item_id;
  std::string location;
  std::int64_t qty_s = 0;
  std::string status;
  std::string date;
  std::optional<std::string> approved_date;
  std::string remarks;
};

// One sheet as stored: `dims` is the JSON text of its lines, `qty_s` the
// computed quantity ×10,000.
struct SheetRecord {
  std::optional<std::int32_t> id;
  std::string no;
  std::int32_t item_id = 0;
  std::string location;
  std::string dims = "[]";
  std::int64_t qty_s = 0;
  std::string status;
  std::string date;
  std::optional<std::int32_t> ir_id;
};

// One expense as stored: amounts ×100, date YYYY-MM-DD.
struct ExpenseRecord {
  std::optional<std::int32_t> id;
  std::optional<std::int32_t> item_id;
  std::string cost_category;
  std::string description;
  std::string vendor;
  std::string doc_ref;
  std::string date;
  std::optional<std::int64_t> budget_c;
  std::int64_t actual_c = 0;
  std::optional<std::int64_t> remaining_c;
  std::string status;
};

}  // namespace kv
