#pragma once
// The site records on the command interface: the records as a caller sends
// them (decoders throw ArgumentError, like every malformed argument), their
// JSON forms in lists, and the audit images of their saves.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/command.hpp"
#include "base/json.hpp"
#include "domain/site/measure_sheet.hpp"
#include "repo/site/inspection_requests.hpp"
#include "repo/site/measurement_sheets.hpp"
#include "repo/site/staff.hpp"
#include "repo/site/expenses.hpp"

namespace kv {

// An inspection request as received: texts as typed.
struct IrInput {
  std::optional<std::int32_t> id;
  std::string no;
  std::optional<std::int32_t> item_id;
  std::string location;
  std::string qty;
  std::string status;
  std::string date;
  std::optional<std::string> approved_date;
  std::string remarks;
};

// A measurement sheet as received; `qty` is required but never used.
struct SheetInput {
  std::optional<std::int32_t> id;
  std::string no;
  std::int32_t item_id = 0;
  std::string location;
  std::vector<DimLine> dims;
  std::string status;
  std::string date;
  std::optional<std::int32_t> ir_id;
};

// A position as received.
struct PositionInput {
  std::optional<std::int32_t> id;
  std::string title;
  std::string unit;
  std::string rate;
  std::optional<std::int32_t> item_id;
};

// A staff member as received.
struct StaffInput {
  std::optional<std::int32_t> id;
  std::string name;
  std::string id_no;
  std::int32_t position_id = 0;
  std::optional<std::string> start;
  std::optional<std::string> end;
};

// One attendance cell as typed; empty units remove the day.
struct AttendanceEdit {
  std::int32_t staff_id = 0;
  std::string date;
  std::string units;
};

// An expense as received: amounts as typed, budget and remaining optional.
struct ExpenseInput {
  std::optional<std::int32_t> id;
  std::optional<std::int32_t> item_id;
  std::string cost_category;
  std::string description;
  std::string vendor;
  std::string doc_ref;
  std::string date;
  std::optional<std::string> budget;
  std::string actual;
  std::optional<std::string> remaining;
  std::string status;
};

PositionInput read_position_arg(const Args& args, std::string_view key);
StaffInput read_staff_arg(const Args& args, std::string_view key);
std::vector<AttendanceEdit> read_attendance_edits(const Args& args, std::string_view key);
ExpenseInput read_expense_arg(const Args& args, std::string_view key);

Json position_json(const PositionRecord& p);
Json position_audit_image(const PositionInput& p);
Json staff_json(const StaffRecord& s);
// The keys of an ExpenseRow in order, amounts with two decimals.
Json expense_json(const ExpenseRecord& e);
Json expense_audit_image(const ExpenseInput& e);

IrInput read_ir_arg(const Args& args, std::string_view key);
SheetInput read_sheet_arg(const Args& args, std::string_view key);

// The nine keys of an Ir in order; itemId and approvedDate null when absent.
Json ir_json(const IrRecord& ir);
// The request exactly as received, keys in alphabetical order.
Json ir_audit_image(const IrInput& ir);

// The lines as stored: a compact array of {desc, n, l, w, h, factor}.
std::string write_dim_lines(const std::vector<DimLine>& lines);
// The stored text read back; any text that does not read as such lines is none.
std::vector<DimLine> read_dim_lines(std::string_view text);
// The keys of a Sheet in order, dims as an array of line objects.
Json sheet_json(const SheetRecord& sheet);

}  // namespace kv
