/*
 * Plain value types carry the stored rows, with quantities and amounts as scaled integers so that
 * they stay exact. Beside each record a Describe specialisation ties its members to their outward
 * names and, for scaled values, names the conversion to text. Nothing here links a struct to its
 * field tuple, so a member added to one must be added to the other by hand.
 */
#pragma once
// The site records as stored: an inspection request, a measurement sheet and
// an expense.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/decimal.hpp"
#include "base/describe.hpp"

namespace kv {

// One request as stored (dates YYYY-MM-DD, quantity ×10,000).
struct IrRecord {
  std::optional<std::int32_t> id;
  std::string no;
  // May be none, unlike the item of a SheetRecord, which is a plain number.
  std::optional<std::int32_t> item_id;
  std::string location;
  // 12.5 is held as 125000.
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
  // Plain text, so leading zeros and letters in a number survive.
  std::string no;
  std::int32_t item_id = 0;
  std::string location;
  // The default is a valid JSON list with no lines; an empty text would not parse as JSON.
  std::string dims = "[]";
  // Held beside `dims` and not derived from it here, so code that changes the lines must set this
  // too.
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
  // 1234.56 is held as 123456. None means no budget is recorded, which is not the same as a budget
  // of 0.
  std::optional<std::int64_t> budget_c;
  std::int64_t actual_c = 0;
  // Signed and held as its own value: nothing in this struct keeps it in step with the budget and
  // the actual amount.
  std::optional<std::int64_t> remaining_c;
  std::string status;
};

// A sheet's stored lines as they travel: the list of line objects (their
// writing is commands/site/wire.hpp's).
struct StoredDimLines {
  // The line type is named only as text, so this header does not need the one that declares
  // DimLine.
  static constexpr std::string_view notation = "list<DimLine>";
};

// The quoted names are the outward ones and are independent of the members: renaming a member
// leaves them as they are, while editing a string changes what readers of the record see.
template <>
struct Describe<SheetRecord> {
  static constexpr std::string_view path = "repo::measure::Sheet";
  static constexpr auto fields = std::tuple{Field{"id", &SheetRecord::id, {.optional = true}},
                                            Field{"no", &SheetRecord::no},
                                            Field{"itemId", &SheetRecord::item_id},
                                            Field{"location", &SheetRecord::location},
                                            Field{"dims", &SheetRecord::dims, {}, StoredDimLines{}},
                                            Field{"qty", &SheetRecord::qty_s, {}, AsText<scaled_text_from_s>{}},
                                            Field{"status", &SheetRecord::status},
                                            Field{"date", &SheetRecord::date},
                                            Field{"irId", &SheetRecord::ir_id, {.optional = true}}};
};

// Amounts with two decimals.
template <>
struct Describe<ExpenseRecord> {
  static constexpr std::string_view path = "repo::measure::ExpenseRow";
  // Each of the three amounts names the money conversion itself; an amount added without it would
  // be described as its bare integer of hundredths.
  static constexpr auto fields = std::tuple{
      Field{"id", &ExpenseRecord::id, {.optional = true}},
      Field{"itemId", &ExpenseRecord::item_id, {.optional = true}},
      Field{"costCategory", &ExpenseRecord::cost_category},
      Field{"description", &ExpenseRecord::description},
      Field{"vendor", &ExpenseRecord::vendor},
      Field{"docRef", &ExpenseRecord::doc_ref},
      Field{"date", &ExpenseRecord::date},
      Field{"budget", &ExpenseRecord::budget_c, {.optional = true}, AsText<money_text_from_c>{}},
      Field{"actual", &ExpenseRecord::actual_c, {}, AsText<money_text_from_c>{}},
      Field{"remaining", &ExpenseRecord::remaining_c, {.optional = true}, AsText<money_text_from_c>{}},
      Field{"status", &ExpenseRecord::status}};
};

// The item and the approval date are marked optional to match their std::optional members, and the
// quantity uses the same scaled conversion as a sheet's.
template <>
struct Describe<IrRecord> {
  static constexpr std::string_view path = "repo::measure::Ir";
  static constexpr auto fields = std::tuple{Field{"id", &IrRecord::id, {.optional = true}},
                                            Field{"no", &IrRecord::no},
                                            Field{"itemId", &IrRecord::item_id, {.optional = true}},
                                            Field{"location", &IrRecord::location},
                                            Field{"qty", &IrRecord::qty_s, {}, AsText<scaled_text_from_s>{}},
                                            Field{"status", &IrRecord::status},
                                            Field{"date", &IrRecord::date},
                                            Field{"approvedDate", &IrRecord::approved_date, {.optional = true}},
                                            Field{"remarks", &IrRecord::remarks}};
};

}  // namespace kv
