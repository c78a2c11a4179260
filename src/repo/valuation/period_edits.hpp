#pragma once
// The edit records of an application: one quantity change, and the typed values.
#include <cstdint>
#include <optional>
#include <string>

#include "domain/valuation/certificate.hpp"
#include "repo/record.hpp"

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

inline constexpr EnumTexts<Which, 2> kWhichTexts{"Which", {{{Which::Sub, "sub"}, {Which::Appr, "appr"}}}};

template <>
struct Describe<QtyEdit> {
  static constexpr std::string_view path = "repo::periods::QtyEdit";
  static constexpr auto fields = std::tuple{
      Field{"itemId", &QtyEdit::item_id},
      Field{"which", &QtyEdit::which, {}, AsEnum<kWhichTexts>{}},
      Field{"qty", &QtyEdit::qty, {.optional = true, .doc = " Cumulative quantity to date …"}},
      Field{"pct", &QtyEdit::pct, {.optional = true, .doc = " … or % complete (lump-sum items): qty = % × BOQ quantity."}},
      Field{"thisPeriod", &QtyEdit::this_period,
            {.optional = true, .doc = " … or \"this period\" quantity: cumulative = previous + this."}},
      Field{"value", &QtyEdit::value, {.optional = true}}};
};
template <>
struct Describe<PeriodValues> {
  static constexpr std::string_view path = "repo::periods::PeriodValues";
  static constexpr auto fields = std::tuple{
      Field{"cutoff", &PeriodValues::cutoff, {.optional = true}},
      Field{"mos", &PeriodValues::mos, {.optional = true}},
      Field{"mosAppr", &PeriodValues::mos_appr, {.optional = true}},
      Field{"ded", &PeriodValues::ded, {.optional = true, .doc = " Other deductions to date; empty = carry forward."}},
      Field{"ipcRef", &PeriodValues::ipc_ref, {.optional = true, .label = "IPC reference"}},
      Field{"notes", &PeriodValues::notes, {.optional = true}}};
};

}  // namespace kv
