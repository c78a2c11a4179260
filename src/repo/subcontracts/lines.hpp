#pragma once
// The lines of a subcontract: BOQ items taken whole or split by a percentage
// or a quantity, and free lines. A linked line copies the item's description,
// unit, quantity and rate when it is saved with those left blank.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.hpp"
#include "base/result.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

namespace kv {

struct ScLineInput {
  std::optional<std::int32_t> id;
  std::optional<std::int32_t> boq_item_id;
  std::string sub_item_code;
  std::string description;
  std::string unit;
  std::optional<std::string> qty;
  std::optional<std::string> rate;
  std::optional<std::string> split_pct;
  std::optional<std::string> split_qty;
};

template <>
struct Describe<ScLineInput> {
  using T = ScLineInput;
  static constexpr std::string_view path = "repo::subcontract::ScLineInput";
  static constexpr auto fields = std::tuple{Field{"id", &T::id, {.optional = true}},
                                            Field{"boqItemId", &T::boq_item_id, {.optional = true}},
                                            Field{"subItemCode", &T::sub_item_code, {.label = "Sub-item code"}},
                                            Field{"description", &T::description},
                                            Field{"unit", &T::unit},
                                            Field{"qty", &T::qty, {.optional = true}},
                                            Field{"rate", &T::rate, {.optional = true}},
                                            Field{"splitPct", &T::split_pct, {.optional = true}},
                                            Field{"splitQty", &T::split_qty, {.optional = true}}};
};

inline constexpr std::string_view kScLineNotFound = "Line not found.";

// The quantity of a linked line left blank: the split quantity, else the BOQ
// quantity × split % ÷ 100 (rounded to 4 places, ties away from zero), else the whole item.
Decimal default_line_qty(const Decimal& boq_qty, const std::optional<Decimal>& split_pct,
                         const std::optional<Decimal>& split_qty);

// Checks one line, completes it from its BOQ item (a live item of `project_id`)
// and inserts it at the end of the subcontract or updates the live line; its id.
// Neither access nor version: the callers hold both around it.
Result<std::int32_t> store_sc_line(Connection& conn, std::int32_t subcontract_id, std::int32_t project_id,
                                   const ScLineInput& line);

// Whether the BOQ item id names a summary item (deleted ones too); false for no row.
Result<bool> boq_item_is_summary(Connection& conn, std::int32_t item_id);

// The subcontract of a live line, else notFound "Line not found.".
Result<std::int32_t> sc_line_subcontract(Connection& conn, std::int32_t line_id);

// Whether a live certificate holds a non-zero cumulative quantity of the line.
Result<bool> sc_line_is_certified(Connection& conn, std::int32_t line_id);

Result<void> soft_delete_sc_line(Connection& conn, std::int32_t line_id);

}  // namespace kv
