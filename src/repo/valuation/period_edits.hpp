#pragma once
// The edit records of an application: one quantity change, and the typed values.
#include <cstdint>
#include <optional>
#include <string>

#include "domain/valuation/certificate.hpp"

namespace kv {

// One quantity change: the cumulative quantity to date, or a percentage of the
// BOQ quantity, or this period's quantity added to the previous application's,
// or, for a provisional or prime cost sum, its value to date as an amount
// (pct first, then this_period, then value, then qty; none: 0). Texts as a
// user types them.
struct QtyEdit {
  std::int32_t item_id = 0;
  Which which = Which::Sub;
  std::optional<std::string> qty;
  std::optional<std::string> pct;
  std::optional<std::string> this_period;
  std::optional<std::string> value;
};

// Whether the edit gives the item's value to date rather than a quantity.
inline bool is_amount_edit(const QtyEdit& edit) { return !edit.pct && !edit.this_period && edit.value.has_value(); }

// The values set_period_values may change; a member left out stays as it is.
struct PeriodValues {
  std::optional<std::string> cutoff;
  std::optional<std::string> mos;
  std::optional<std::string> mos_appr;
  std::optional<std::string> ded;  // blank: carry forward
  std::optional<std::string> ipc_ref;
  std::optional<std::string> notes;
};

}  // namespace kv
