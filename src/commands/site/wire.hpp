#pragma once
// The site records on the command interface: the records as a caller sends
// them and as they are stored, each described once beside its struct.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/command.hpp"
#include "base/decimal.hpp"
#include "base/json.hpp"
#include "domain/site/measure_sheet.hpp"
#include "repo/site/inspection_requests.hpp"
#include "repo/site/measurement_sheets.hpp"
#include "repo/site/staff.hpp"
#include "repo/site/expenses.hpp"
#include "repo/record.hpp"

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

// The lines as stored: a compact array of {desc, n, l, w, h, factor}.
std::string write_dim_lines(const std::vector<DimLine>& lines);
// The stored text read back; any text that does not read as such lines is none.
std::vector<DimLine> read_dim_lines(std::string_view text);

// A sheet's stored lines as they travel: the list of line objects.
template <>
struct CodecOps<StoredDimLines> : StoredDimLines {
  static Json encode(const std::string& text);
};

// The result of an import of requests.
struct ImportCount {
  std::int32_t added = 0;
  std::int32_t updated = 0;
};

// The month's attendance grid. `units` and `values` keep the order they were
// filled in (staff and positions as the grid's query gives them).
struct AttendanceMonth {
  std::vector<PositionRecord> positions;
  std::vector<StaffRecord> staff;
  Json units = Json::object();
  Json values = Json::object();
};

// Records come back as the lists send them; a new one has no id, and a
// sheet's quantity is worked out from its lines whatever is sent.
template <>
struct Describe<IrInput> {
  static constexpr std::string_view path = "repo::measure::Ir";
  static constexpr auto fields = std::tuple{Field{"id", &IrInput::id, {.optional = true}},
                                            Field{"no", &IrInput::no, {.label = "IR no."}},
                                            Field{"itemId", &IrInput::item_id, {.optional = true}},
                                            Field{"location", &IrInput::location},
                                            Field{"qty", &IrInput::qty},
                                            Field{"status", &IrInput::status},
                                            Field{"date", &IrInput::date},
                                            Field{"approvedDate", &IrInput::approved_date, {.optional = true}},
                                            Field{"remarks", &IrInput::remarks}};
};
template <>
struct Describe<SheetInput> {
  static constexpr std::string_view path = "repo::measure::Sheet";
  static constexpr auto fields = std::tuple{Field{"id", &SheetInput::id, {.optional = true}},
                                            Field{"no", &SheetInput::no, {.label = "Sheet no."}},
                                            Field{"itemId", &SheetInput::item_id},
                                            Field{"location", &SheetInput::location},
                                            Field{"dims", &SheetInput::dims},
                                            Skipped<std::string>{"qty"},
                                            Field{"status", &SheetInput::status},
                                            Field{"date", &SheetInput::date},
                                            Field{"irId", &SheetInput::ir_id, {.optional = true}}};
};
template <>
struct Describe<PositionInput> {
  static constexpr std::string_view path = "repo::measure::Position";
  static constexpr auto fields = std::tuple{Field{"id", &PositionInput::id, {.optional = true}},
                                            Field{"title", &PositionInput::title},
                                            Field{"unit", &PositionInput::unit},
                                            Field{"rate", &PositionInput::rate},
                                            Field{"itemId", &PositionInput::item_id, {.optional = true}}};
};
template <>
struct Describe<AttendanceEdit> {
  static constexpr std::string_view path = "repo::measure::AttendanceEdit";
  static constexpr auto fields = std::tuple{Field{"staffId", &AttendanceEdit::staff_id},
                                            Field{"date", &AttendanceEdit::date},
                                            Field{"units", &AttendanceEdit::units, {.doc = " Empty = no attendance."}}};
};
template <>
struct Describe<AttendanceMonth> {
  static constexpr std::string_view path = "repo::measure::AttendanceMonth";
  static constexpr auto fields = std::tuple{
      Field{"positions", &AttendanceMonth::positions},
      Field{"staff", &AttendanceMonth::staff},
      Field{"units", &AttendanceMonth::units,
            {.doc = " staff id → (date → units).", .notation = "map<string, map<string, string>>"}},
      Field{"values", &AttendanceMonth::values,
            {.doc = " Value of the month per position (units × rate).", .notation = "map<string, string>"}}};
};
template <>
struct Describe<ExpenseInput> {
  static constexpr std::string_view path = "repo::measure::ExpenseRow";
  static constexpr auto fields = std::tuple{Field{"id", &ExpenseInput::id, {.optional = true}},
                                            Field{"itemId", &ExpenseInput::item_id, {.optional = true}},
                                            Field{"costCategory", &ExpenseInput::cost_category},
                                            Field{"description", &ExpenseInput::description},
                                            Field{"vendor", &ExpenseInput::vendor},
                                            Field{"docRef", &ExpenseInput::doc_ref, {.label = "Document ref."}},
                                            Field{"date", &ExpenseInput::date},
                                            Field{"budget", &ExpenseInput::budget, {.optional = true}},
                                            Field{"actual", &ExpenseInput::actual},
                                            Field{"remaining", &ExpenseInput::remaining, {.optional = true}},
                                            Field{"status", &ExpenseInput::status}};
};
template <>
struct Describe<ImportCount> {
  static constexpr std::string_view path = "commands::measure::ImportCount";
  static constexpr auto fields = std::tuple{Field{"added", &ImportCount::added}, Field{"updated", &ImportCount::updated}};
};

}  // namespace kv
